// The saved game: the whole running game (game globals, script globals,
// cameras, every running room with its tiles, layers and instances, the
// virtual keys) written into a byte buffer, and a queued load that replaces
// the running game with such a state at the start of the next frame, when
// no event runs.
//
// A load reads the whole state aside first and changes nothing until every
// part of it has been read and checked: a damaged state, a foreign one or
// one from a changed game leaves the running game exactly as it was.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "runner/script/builtins.h"

class IBuffer;
class StateReader;
class StateWriter;

constexpr int32_t SAVE_STATE_TAG = 852;
// The grow buffer that game_save writes into before the file.
constexpr int32_t SAVE_STATE_START_SIZE = 131072;

// What subsystems not present yet keep in the state. Without a hook the
// state holds no cameras (saved cameras are checked and dropped) and a
// cursor image index of 0.
struct SaveStateHooks {
  // Writes the camera slot count and each slot (see the format).
  bool (*writeCameras)(StateWriter* writer) = nullptr;
  // Reads the camera section; with apply clear it only checks it. A check
  // that passed guarantees that the applying read succeeds.
  bool (*readCameras)(StateReader* reader, bool apply) = nullptr;
  int32_t (*cursorImageIndex)() = nullptr;
  void (*setCursorImageIndex)(int32_t index) = nullptr;
};
SaveStateHooks& SaveState_Hooks();

// Writes the state at the buffer's position. False when the buffer refused
// a value; saving in a room with physics reports a runtime error.
bool GameState_Write(IBuffer* buffer);

// game_save: the state into a new buffer, then into the file in the save
// area.
void Command_GameSave(const char* fileName);
// game_save_buffer: false when the index names no buffer.
bool Command_GameSaveBuffer(int32_t bufferIndex);
// game_load: the file (save area first, then the game's folder) read into a
// new buffer and queued.
void Command_GameLoad(const char* fileName);
// game_load_buffer: true when the buffer was queued.
bool Command_GameLoadBuffer(int32_t bufferIndex);

// The frame start: applies the queued state. False when nothing was queued
// or the state could not be loaded.
bool GameState_ApplyQueuedLoad();
// The queued buffer (-1 none) and the buffer game_load made for it (-1 none).
int32_t SaveState_QueuedBuffer();
int32_t SaveState_PendingLoadBuffer();

// Installs the frame-start step in the world seam.
void SaveState_Install();
// Queue and hooks back to empty (tests); a buffer game_load made is destroyed.
void SaveState_Reset();

// game_load, game_save, game_save_buffer, game_load_buffer (the game family
// registers them in its order); and all of them entered in table order.
std::span<const BuiltinDef> SaveState_Builtins();
void Register_SaveStateFunctions();
