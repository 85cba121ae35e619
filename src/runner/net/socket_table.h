// The socket table: the scripts' socket handles (0 to 1023) mapped to socket
// and server objects, the per-frame service, the networking events (async
// subtype 68) and the release of everything at exit.
#pragma once

#include <cstdint>

class zqSocket;
class zqServer;

constexpr int32_t kSocketTableSize = 1024;
constexpr int32_t kNetworkAsyncSubtype = 68;

enum NetworkEventType : int32_t {
  NETWORK_EVENT_CONNECT = 1,
  NETWORK_EVENT_DISCONNECT = 2,
  NETWORK_EVENT_DATA = 3,
  NETWORK_EVENT_CONNECT_RESULT = 4,
};

struct SocketSlot {
  bool inUse = false;
  bool accepted = false;  // a server's connection: serviced and freed by it
  zqSocket* socket = nullptr;
  zqServer* server = nullptr;
};

// Clears every slot (at the family's registration).
void SocketTable_Clear();
// The lowest free slot, claimed; -1 when none.
int32_t SocketTable_AllocSlot();
// Null outside 0..1023.
SocketSlot* SocketTable_Slot(int32_t index);
// Frees a slot: a server with its accepted connections, or a socket.
void FreeSocket(int32_t index);
// The slot index of that socket, freed; -1 (nothing done) when no slot has it.
int32_t FreeSocket(zqSocket* socket);

// Empties the slot holding that socket without destroying it; its index or -1.
int32_t SocketTable_Detach(zqSocket* socket);

void Socket_ProcessAll();
void Socket_FreeAll();

// Where the networking events go: by default the frame's asynchronous event
// queue (a buffer of -1 means none). Tests may watch them instead.
struct NetworkEventHooks {
  void (*queue)(int32_t map, int32_t buffer) = nullptr;
};
NetworkEventHooks& Network_EventHooks();

// The events, in the key order the scripts see.
void Network_PostConnectEvent(int32_t type, int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort,
                              const char* ip);
void Network_PostDataEvent(int32_t id, int32_t buffer, int32_t size, const char* ip, int32_t port,
                           int32_t messageType);
void Network_PostConnectResult(int32_t socketId, bool succeeded, const char* ip, int32_t port);
