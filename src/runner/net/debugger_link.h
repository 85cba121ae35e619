// The debugger link: a development tool connects over TCP on loopback, asks
// for the game's state and steers it (pause, resume, frame step, restart,
// breakpoints, quit). The link is off unless the command line asks for it
// ("-debugger <port>"); it listens on 127.0.0.1 only, serves one debugger at
// a time, and every request is read through bounds-checked readers.
//
// Main thread only, except the server service, which takes the link's lock.
#pragma once

#include <cstddef>
#include <cstdint>

class DebugReply;

// Makes the debug server on 127.0.0.1:port (0: any free port) and turns on
// the collection of console text. False (and nothing made) when the port
// cannot be had or a server exists.
bool Debug_StartServer(uint16_t port);
// The port the server listens on; 0 when there is none.
uint16_t Debug_ServerPort();
// Closes the server and any debugger connection; the link's state goes back
// to its start.
void Debug_StopServer();
bool Debug_ServerExists();
// Until a debugger connects, announce the link with a datagram to
// 127.0.0.1:port every 500 ms (port 0: no announcing).
void Debug_SetPingPort(uint16_t port);

// Once per frame: service the server, announce, sample the frame time, stop
// the server after a quit request once the debugger has gone. Does nothing
// while no server exists.
void Debug_Tick();
// Answers one whole request packet (header included) into reply; false when
// nothing is to be sent.
bool ProcessDebugPacket(const uint8_t* packet, size_t length, DebugReply& reply);
void Debug_OnConnect(bool connected);
bool Debug_IsConnected();
bool Debug_IsPaused();

// Queues an event message for the next status reply (at most 4096 waiting;
// later ones are dropped until a status reply empties the queue). Only while
// the data file is a debug build (it came with its debug companion).
[[gnu::format(printf, 2, 3)]] void Debug_QueueMessage(int32_t type, const char* format, ...);
int32_t Debug_QueuedMessageCount();
// The console's line sink while the link collects console text: a line that
// would take the text past 32766 bytes is dropped whole.
void Debug_AppendLogText(const char* text);

// Pauses inside running code (a breakpoint or a step reached a line):
// services the debugger until it resumes (0) or asks for a step (1). Returns
// 0 at once when no debugger is connected; a debugger that goes away
// resumes the game.
int32_t Debug_WaitWhilePaused();

// The error dialog's place while a debugger is connected: the framed error
// text becomes the pending message, the game stops (break state -1) and
// waits until the debugger resumes it.
void Debug_TakeError(const char* text);
// The pending message: set while an error is shown to the debugger, sent
// once (Debug_WritePendingString) and cleared.
const char* Debug_PendingMessage();
// Appends the pending message as a reply string (empty when none) and clears it.
void Debug_WritePendingString(DebugReply& reply);
// The break state: -1 while stopped at an error, else 0.
int32_t Debug_BreakState();

// Around a modal dialog that blocks the main thread while a debugger is
// connected: the "Debugger Thread" serves the link every 16 ms until the
// dialog ends. Nested calls share one thread.
void Debug_BeginModal();
void Debug_EndModal();
bool Debug_ModalThreadRunning();

// Writes the break word into every breakpoint's code word when the
// breakpoints changed. Runs with the room-change handling.
void Debug_ApplyBreakpoints();

// Installs the link's frame hook and, when the command line asks for it,
// starts the server.
void Debugger_Install();
