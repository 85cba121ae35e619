// The socket table, the per-frame service, the networking events and the
// release of every socket and server at exit.
#include "runner/net/socket_table.h"

#include <mutex>

#include "runner/core/console.h"
#include "runner/core/mutex.h"
#include "runner/net/reliable_udp.h"
#include "runner/net/server.h"
#include "runner/net/socket.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/stages/stages.h"

namespace {

SocketSlot g_slots[kSocketTableSize];

void QueueToAsyncStage(int32_t map, int32_t buffer) {
  if (buffer >= 0)
    Async_QueueEventRequest(map, buffer, kNetworkAsyncSubtype);
  else
    Async_CreateEventWithMap(map, kNetworkAsyncSubtype);
}

NetworkEventHooks g_eventHooks{&QueueToAsyncStage};

void Queue(int32_t map, int32_t buffer) {
  if (g_eventHooks.queue != nullptr) g_eventHooks.queue(map, buffer);
}

void DestroySocket(zqSocket* socket) {
  for (SocketSlot& other : g_slots)
    if (other.server != nullptr) other.server->RemoveClient(socket);
  socket->CloseSocket();
  socket->state = SOCKET_STATE_CLOSED;
  delete socket;
}

}  // namespace

NetworkEventHooks& Network_EventHooks() { return g_eventHooks; }

void SocketTable_Clear() {
  std::lock_guard<Mutex> lock(Socket_Mutex());
  for (SocketSlot& slot : g_slots) slot = SocketSlot{};
  Rely_Global().Clear();
}

int32_t SocketTable_AllocSlot() {
  std::lock_guard<Mutex> lock(Socket_Mutex());
  for (int32_t i = 0; i < kSocketTableSize; ++i) {
    if (!g_slots[i].inUse) {
      g_slots[i] = SocketSlot{};
      g_slots[i].inUse = true;
      return i;
    }
  }
  return -1;
}

SocketSlot* SocketTable_Slot(int32_t index) {
  return index >= 0 && index < kSocketTableSize ? &g_slots[index] : nullptr;
}

void FreeSocket(int32_t index) {
  if (index < 0 || index >= kSocketTableSize) {
    DebugConsole_Printf("FreeSocket: Specified socket %d invalid\n", index);
    return;
  }
  std::lock_guard<Mutex> lock(Socket_Mutex());
  SocketSlot& slot = g_slots[index];
  if (!slot.inUse) return;
  slot.inUse = false;
  slot.accepted = false;
  Rely_Global().ForgetSocket(index);
  if (zqServer* server = slot.server) {
    slot.server = nullptr;
    for (SocketSlot& other : g_slots) {
      if (!other.accepted || other.socket == nullptr || !server->HasClient(other.socket)) continue;
      server->RemoveClient(other.socket);
      zqSocket* connection = other.socket;
      other = SocketSlot{};
      connection->CloseSocket();
      delete connection;
    }
    delete server;
  }
  if (zqSocket* socket = slot.socket) {
    slot.socket = nullptr;
    DestroySocket(socket);
  }
  slot = SocketSlot{};
}

int32_t SocketTable_Detach(zqSocket* socket) {
  std::lock_guard<Mutex> lock(Socket_Mutex());
  for (int32_t i = 0; i < kSocketTableSize; ++i) {
    if (g_slots[i].inUse && g_slots[i].socket == socket) {
      g_slots[i] = SocketSlot{};
      return i;
    }
  }
  return -1;
}

int32_t FreeSocket(zqSocket* socket) {
  std::lock_guard<Mutex> lock(Socket_Mutex());
  for (int32_t i = 0; i < kSocketTableSize; ++i) {
    if (g_slots[i].inUse && g_slots[i].socket == socket) {
      FreeSocket(i);
      return i;
    }
  }
  return -1;
}

void Socket_ServiceServers() {
  std::lock_guard<Mutex> lock(Socket_Mutex());
  for (SocketSlot& slot : g_slots)
    if (slot.inUse && slot.server != nullptr) slot.server->Process();
}

void Socket_ProcessAll() {
  std::lock_guard<Mutex> lock(Socket_Mutex());
  for (SocketSlot& slot : g_slots) {
    if (!slot.inUse) continue;
    if (slot.socket != nullptr && !slot.accepted) slot.socket->ProcessConnect();
    if (slot.server != nullptr) {
      slot.server->Process();
      continue;
    }
    zqSocket* socket = slot.socket;
    if (socket == nullptr || slot.accepted || socket->receive.empty() || socket->ConnectPending()) continue;
    if (SocketType_IsStream(socket->kind))
      socket->ReceiveStream(nullptr);
    else
      socket->ReceiveUDP();
  }
  Rely_Global().RunTimers();
}

void Socket_FreeAll() {
  for (int32_t i = 0; i < kSocketTableSize; ++i) FreeSocket(i);
}

// --- Events -------------------------------------------------------------------

void Network_PostConnectEvent(int32_t type, int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort,
                              const char* ip) {
  const int32_t map = DsMap_CreateWith(6, "type", double(type), nullptr, "id", double(serverId), nullptr, "socket",
                                       double(socketId), nullptr, "port", double(port), nullptr, "other_port",
                                       double(otherPort), nullptr, "ip", 0.0, ip);
  Queue(map, -1);
}

void Network_PostDataEvent(int32_t id, int32_t buffer, int32_t size, const char* ip, int32_t port,
                           int32_t messageType) {
  const int32_t map = messageType > 0
                          ? DsMap_CreateWith(7, "type", double(NETWORK_EVENT_DATA), nullptr, "id", double(id), nullptr,
                                             "buffer", double(buffer), nullptr, "size", double(size), nullptr, "ip",
                                             0.0, ip, "port", double(port), nullptr, "message_type",
                                             double(messageType), nullptr)
                          : DsMap_CreateWith(6, "type", double(NETWORK_EVENT_DATA), nullptr, "id", double(id), nullptr,
                                             "buffer", double(buffer), nullptr, "size", double(size), nullptr, "ip",
                                             0.0, ip, "port", double(port), nullptr);
  Queue(map, buffer);
}

void Network_PostConnectResult(int32_t socketId, bool succeeded, const char* ip, int32_t port) {
  const int32_t map = DsMap_CreateWith(6, "type", double(NETWORK_EVENT_CONNECT_RESULT), nullptr, "socket",
                                       double(socketId), nullptr, "id", double(socketId), nullptr, "succeeded",
                                       succeeded ? 1.0 : 0.0, nullptr, "ip", 0.0, ip, "port", double(port), nullptr);
  Queue(map, -1);
}
