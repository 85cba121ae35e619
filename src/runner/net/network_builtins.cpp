// The network_* built-ins over the socket table, and the network layer's
// installer.
#include "runner/net/network_builtins.h"

#include <cstring>
#include <mutex>

#include "runner/core/console.h"
#include "runner/core/mutex.h"
#include "runner/net/reliable_udp.h"
#include "runner/net/server.h"
#include "runner/net/socket.h"
#include "runner/net/socket_table.h"
#include "runner/net/websocket_client.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/js_internal.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"

namespace {

// The slot's socket, or the server's listening socket; null for an index
// outside the table or a free slot.
zqSocket* SlotSocket(int32_t index) {
  SocketSlot* slot = SocketTable_Slot(index);
  if (slot == nullptr || !slot->inUse) return nullptr;
  if (slot->socket != nullptr) return slot->socket;
  return slot->server != nullptr ? slot->server->listener.get() : nullptr;
}

// The bytes of a buffer to send: the first size bytes, never past its end.
const uint8_t* BufferBytes(int32_t index, int32_t* size) {
  IBuffer* buffer = Buffer_FromIndex(index);
  if (buffer == nullptr || buffer->m_pData == nullptr) return nullptr;
  if (*size < 0) *size = 0;
  if (*size > buffer->m_size) *size = buffer->m_size;
  return buffer->m_pData;
}

int32_t CreateSocket(int32_t kind, bool bindPort, int32_t port) {
  if (kind == eSocketType_bluetooth) {
    Error_Report("Error: Bluetooth not yet implemented");
    return -1;
  }
  if (kind < 0 || kind > eSocketType_wss) return -1;
  const int32_t index = SocketTable_AllocSlot();
  if (index < 0) {
    Error_Report("Cannot allocate any more sockets");
    return -1;
  }
  auto* socket = new zqSocket(kind);
  socket->socketId = index;
  socket->receive.resize(64 * 1024);
  SocketTable_Slot(index)->socket = socket;
  const bool handleNow = bindPort ? true : (kind == eSocketType_udp || kind == 4 || kind == 5);
  if (handleNow && !SocketType_IsWebSocket(kind)) {
    if (kind != eSocketType_udp) socket->kind = kind;  // a TCP handle for the other kinds
    if (socket->CreateHandle() != 0 || (bindPort && kind != eSocketType_tcp_unbound && socket->Bind(port) != 0)) {
      FreeSocket(index);
      return -1;
    }
  }
  return index;
}

ZQ_BUILTIN(F_NetworkCreateSocket) {
  builtin::SetReal(result, -1.0);
  builtin::FixedArgs<1> a(args, argc);
  std::lock_guard<Mutex> lock(Socket_Mutex());
  builtin::SetReal(result, CreateSocket(Arg_GetInt32(a.get(), 0), false, 0));
}

ZQ_BUILTIN(F_NetworkCreateSocketExt) {
  builtin::SetReal(result, -1.0);
  builtin::FixedArgs<2> a(args, argc);
  std::lock_guard<Mutex> lock(Socket_Mutex());
  builtin::SetReal(result, CreateSocket(Arg_GetInt32(a.get(), 0), true, Arg_GetInt32(a.get(), 1)));
}

void CreateServer(RValue* result, RValue* args, int32_t argc, bool raw) {
  builtin::SetReal(result, -1.0);
  builtin::FixedArgs<3> a(args, argc);
  const int32_t kind = Arg_GetInt32(a.get(), 0);
  const int32_t port = Arg_GetInt32(a.get(), 1);
  const int32_t most = Arg_GetInt32(a.get(), 2);
  if (most > kServerMaxClients) {
    Error_Report("Maximum number of clients for server must be less than %d on this platform", kServerMaxClients);
    return;
  }
  if (most < 1) return Error_Report("Maximum number of clients for server cannot be less than 1");
  if (kind == eSocketType_bluetooth) return Error_Report("Error: Bluetooth not yet implemented");
  if (kind == eSocketType_wss) return Error_Report("Error: WSS not yet implemented");
  std::lock_guard<Mutex> lock(Socket_Mutex());
  const int32_t index = SocketTable_AllocSlot();
  if (index < 0) return Error_Report("Cannot allocate anymore sockets");
  auto* server = new zqServer(raw);
  server->socketId = index;
  SocketTable_Slot(index)->server = server;
  if (server->Start(kind, port, most) != 0) {
    FreeSocket(index);
    return;
  }
  server->listener->socketId = index;
  builtin::SetReal(result, index);
}

ZQ_BUILTIN(F_NetworkCreateServer) { CreateServer(result, args, argc, false); }
ZQ_BUILTIN(F_NetworkCreateServerRaw) { CreateServer(result, args, argc, true); }

// The four connects: framed or raw, waiting or not.
void Connect(RValue* result, RValue* args, int32_t argc, bool raw, bool async) {
  builtin::SetReal(result, -1.0);
  if (!raw && argc != 3) return Error_Report("Illegal argument count");
  builtin::FixedArgs<3> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  if (index < 0) return Error_Report("Illegal socket index");
  const char* url = Arg_GetString(a.get(), 1);
  const int32_t port = Arg_GetInt32(a.get(), 2);
  std::lock_guard<Mutex> lock(Socket_Mutex());
  SocketSlot* slot = SocketTable_Slot(index);
  if (slot == nullptr || !slot->inUse || slot->socket == nullptr || url == nullptr) return;
  zqSocket* socket = slot->socket;
  SocketConnectConfig& config = Socket_ConnectConfig();
  const bool wasNonBlocking = config.nonBlocking;
  if (async) config.nonBlocking = true;
  socket->raw = raw;
  int32_t r;
  if (raw && !SocketType_IsWebSocket(socket->kind)) {
    socket->handshakeWanted = false;
    socket->connectStart = 0;
    r = socket->ConnectTCP(url, port);
  } else {
    r = socket->ConnectWrap(url, port, !raw);
  }
  config.nonBlocking = wasNonBlocking;
  builtin::SetReal(result, async ? (r == 0 ? index : -1) : r);
}

ZQ_BUILTIN(F_NetworkConnect) { Connect(result, args, argc, false, false); }
ZQ_BUILTIN(F_NetworkConnectAsync) { Connect(result, args, argc, false, true); }
ZQ_BUILTIN(F_NetworkConnectRaw) { Connect(result, args, argc, true, false); }
ZQ_BUILTIN(F_NetworkConnectRawAsync) { Connect(result, args, argc, true, true); }

ZQ_BUILTIN(F_NetworkSendPacket) {
  builtin::SetReal(result, -1.0);
  builtin::FixedArgs<3> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  const int32_t bufferIndex = Arg_GetInt32(a.get(), 1);
  int32_t size = Arg_GetInt32(a.get(), 2);
  std::lock_guard<Mutex> lock(Socket_Mutex());
  SocketSlot* slot = SocketTable_Slot(index);
  if (slot == nullptr || !slot->inUse || slot->socket == nullptr) return;
  zqSocket* socket = slot->socket;
  if (SocketType_IsStream(socket->kind) && socket->raw)
    DebugConsole_Printf(
        "WARNING: network_send_packet() called on RAW socket - you appear to be mixing raw/non-raw APIs.\n");
  const uint8_t* bytes = BufferBytes(bufferIndex, &size);
  if (bytes == nullptr) return;
  if (SocketType_IsWebSocket(socket->kind)) {
    builtin::SetReal(result, socket->SendWebSocket(bytes, size, true, false));
    return;
  }
  if (socket->handle < 0) return;
  builtin::SetReal(result, socket->SendPacket(bytes, size));
}

ZQ_BUILTIN(F_NetworkSendRaw) {
  builtin::SetReal(result, -1.0);
  builtin::FixedArgs<3> a(args, argc);
  const int32_t options = argc > 3 ? Arg_GetInt32(args, 3) : 0;
  if (options == 3)
    return Error_Report("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
  if (options > 3 || options < 0) return Error_Report("network_send_raw() - Invalid 'options' parameter");
  const int32_t index = Arg_GetInt32(a.get(), 0);
  const int32_t bufferIndex = Arg_GetInt32(a.get(), 1);
  int32_t size = Arg_GetInt32(a.get(), 2);
  std::lock_guard<Mutex> lock(Socket_Mutex());
  SocketSlot* slot = SocketTable_Slot(index);
  if (slot == nullptr || !slot->inUse || slot->socket == nullptr) return;
  zqSocket* socket = slot->socket;
  if (SocketType_IsStream(socket->kind) && !socket->raw)
    DebugConsole_Printf(
        "WARNING: network_send_raw() called on NON-RAW socket - you appear to be mixing raw/non-raw APIs.\n");
  const uint8_t* bytes = BufferBytes(bufferIndex, &size);
  if (bytes == nullptr) return;
  if (SocketType_IsWebSocket(socket->kind)) {
    builtin::SetReal(result, socket->SendWebSocket(bytes, size, false, (options & 2) != 0));
    return;
  }
  if (options & 1)
    return Error_Report("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
  if (options & 2)
    return Error_Report("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
  if (socket->handle < 0) return;
  builtin::SetReal(result, socket->Write(bytes, size));
}

ZQ_BUILTIN(F_NetworkSendBroadcast) {
  builtin::SetReal(result, -1.0);
  builtin::FixedArgs<4> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  const int32_t port = Arg_GetInt32(a.get(), 1);
  int32_t size = Arg_GetInt32(a.get(), 3);
  const uint8_t* bytes = BufferBytes(Arg_GetInt32(a.get(), 2), &size);
  if (bytes == nullptr) return Error_Report("Illegal Buffer ID");
  std::lock_guard<Mutex> lock(Socket_Mutex());
  zqSocket* socket = SlotSocket(index);
  if (socket == nullptr) return;
  const int32_t r = socket->SendBroadcast(port, bytes, size);
  builtin::SetReal(result, r == 0 ? size : r);
}

void SendUdp(RValue* result, RValue* args, int32_t argc, bool framed) {
  builtin::SetReal(result, -1.0);
  builtin::FixedArgs<5> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  const char* url = Arg_GetString(a.get(), 1);
  const int32_t port = Arg_GetInt32(a.get(), 2);
  int32_t size = Arg_GetInt32(a.get(), 4);
  std::lock_guard<Mutex> lock(Socket_Mutex());
  zqSocket* socket = SlotSocket(index);
  if (socket == nullptr || url == nullptr) return;
  const uint8_t* bytes = BufferBytes(Arg_GetInt32(a.get(), 3), &size);
  if (bytes == nullptr) return;
  if (framed && socket->reliableUdp) return builtin::SetReal(result, Rely_Global().Send(index, url, port, bytes, size));
  const int32_t r = socket->SendDatagram(url, port, bytes, size, framed);
  builtin::SetReal(result, r < 0 ? r : (framed ? r : size));
}

ZQ_BUILTIN(F_NetworkSendUdp) { SendUdp(result, args, argc, true); }
ZQ_BUILTIN(F_NetworkSendUdpRaw) { SendUdp(result, args, argc, false); }

ZQ_BUILTIN(F_NetworkResolve) {
  builtin::FixedArgs<1> a(args, argc);
  char text[16] = {0};
  if (!Socket_ResolveToText(Arg_GetString(a.get(), 0), text)) text[0] = '\0';
  jsdetail::SetString(result, text);
}

ZQ_BUILTIN(F_NetworkDestroy) {
  builtin::FixedArgs<1> a(args, argc);
  FreeSocket(Arg_GetInt32(a.get(), 0));
}

ZQ_BUILTIN(F_NetworkSetTimeout) {
  builtin::SetReal(result, 0.0);
  builtin::FixedArgs<3> a(args, argc);
  std::lock_guard<Mutex> lock(Socket_Mutex());
  zqSocket* socket = SlotSocket(Arg_GetInt32(a.get(), 0));
  if (socket == nullptr) return;
  if (socket->SetTimeouts(Arg_GetInt32(a.get(), 1), Arg_GetInt32(a.get(), 2)) != 0) builtin::SetReal(result, -1.0);
}

ZQ_BUILTIN(F_NetworkSetConfig) {
  builtin::SetReal(result, 0.0);
  if (argc < 1) return builtin::ReportCount("Illegal argument count");
  const int32_t option = Arg_GetInt32(args, 0);
  std::lock_guard<Mutex> lock(Socket_Mutex());
  if (option == 0 || option == 1) {
    if (argc < 2) return;
    if (option == 0)
      Socket_ConnectConfig().timeoutMs = Arg_GetInt32(args, 1);
    else
      Socket_ConnectConfig().nonBlocking = Arg_GetBool(args, 1);
    return;
  }
  if (option < 0 || option > 5) {
    builtin::SetReal(result, -1.0);
    return Error_Report("network_set_config : unknown parameter");
  }
  if (argc < 2) return;
  SocketSlot* slot = SocketTable_Slot(Arg_GetInt32(args, 1));
  if (slot == nullptr || !slot->inUse) return;
  static const char* const kServerRefusals[] = {
      "unable to enable reliable UDP on a server it must be a socket",
      "unable to disable reliable UDP on a server it must be a socket", nullptr,
      "unable to set WS Protocol on a server it must be a socket"};
  if (slot->server != nullptr && kServerRefusals[option - 2] != nullptr)
    return Error_Report("%s", kServerRefusals[option - 2]);
  zqSocket* socket = SlotSocket(Arg_GetInt32(args, 1));
  if (socket == nullptr) return;
  switch (option) {
    case 2: socket->reliableUdp = true; break;
    case 3: socket->reliableUdp = false; break;
    case 4:
      if (socket->SetHardClose() != 0) builtin::SetReal(result, -1.0);
      break;
    case 5: {
      const char* text = argc > 2 ? Arg_GetString(args, 2) : nullptr;
      if (text != nullptr) socket->wsProtocol.assign(text, text + std::strlen(text) + 1);
      break;
    }
    default: break;
  }
}

const BuiltinDef kNetworkFunctions[] = {
    {"network_create_socket", F_NetworkCreateSocket, 1},
    {"network_create_socket_ext", F_NetworkCreateSocketExt, 2},
    {"network_create_server", F_NetworkCreateServer, 3},
    {"network_create_server_raw", F_NetworkCreateServerRaw, 3},
    {"network_connect", F_NetworkConnect, 3},
    {"network_connect_raw", F_NetworkConnectRaw, 3},
    {"network_connect_async", F_NetworkConnectAsync, 3},
    {"network_connect_raw_async", F_NetworkConnectRawAsync, 3},
    {"network_send_packet", F_NetworkSendPacket, 3},
    {"network_send_raw", F_NetworkSendRaw, 3},
    {"network_send_broadcast", F_NetworkSendBroadcast, 3},
    {"network_send_udp", F_NetworkSendUdp, 5},
    {"network_send_udp_raw", F_NetworkSendUdpRaw, 5},
    {"network_resolve", F_NetworkResolve, 1},
    {"network_destroy", F_NetworkDestroy, 1},
    {"network_set_timeout", F_NetworkSetTimeout, 3},
    {"network_set_config", F_NetworkSetConfig, -1},
};

}  // namespace

void Register_NetworkFunctions() {
  SocketTable_Clear();
  Socket_SetDebug(CommandLine_Options().networkDebug);
  Builtin_RegisterTable(kNetworkFunctions);
}

void Network_Install() {
  Runner_SetFamilyRegistration("Networking..", &Register_NetworkFunctions);
  NetworkSeam& seam = Seam_Network();
  seam.socketsProcess = &Socket_ProcessAll;
  seam.shutdown = &Socket_FreeAll;
  Socket_SetWebSocketClientFactory(&WebSocketClient_Create);
}
