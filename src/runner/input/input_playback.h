// Input record and playback, two independent ways:
//  - the input file of the command line ("-record <file>", "-playback
//    <file>"): raw fixed-size frame records (input_main.h), one a frame;
//  - the input recording started by scripts: a header with the random
//    generator's state, then one block of mouse and key values a frame,
//    saved zlib-compressed into the save area and played back frame by frame
//    (the same random numbers are drawn from the point of loading on).
// Both run inside the frame's input step. Every refusal or failure prints a
// line to the debug console; nothing here raises a script error. Main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// --- Input file -------------------------------------------------------------------------
// Opens the file the command line named (playback wins over record).
void InputFile_OpenFromCommandLine();
void InputFile_Open(const char* path, bool playback);
void InputFile_Close();
// In playback mode reads this frame's record into the current state and
// answers true (also once the file has ended or failed to open: live input
// stays ignored for the whole run). A record cut short is applied as far as
// it goes and ends playback with a console line. False when not in playback.
bool InputFile_PlayFrame();
// In record mode writes the current state as one record and flushes.
void InputFile_RecordFrame();
bool InputFile_IsPlayback();

// --- Input recording ------------------------------------------------------------------------
constexpr int32_t kInputRecordingVersion = 20817;
constexpr int32_t INPUT_RECORD_MOUSE0 = 1;
constexpr int32_t INPUT_RECORD_ALL_MICE = 2;  // wins over INPUT_RECORD_MOUSE0
constexpr int32_t INPUT_RECORD_KEYS = 4;

void InputPlayback_Record(int32_t flags);
void InputPlayback_Save(const char* fileName);
// Reads the file from the game folder, else from the save area.
void InputPlayback_Load(const char* fileName);
// Loads a decompressed recording: checks the version and the header's
// lengths, restores the random generator. False (with a console line) when
// the data is not a recording.
bool InputPlayback_LoadData(const uint8_t* data, size_t size);
// A zlib stream holding a recording (the saved file's bytes); name is for
// the messages.
bool InputPlayback_LoadCompressed(const uint8_t* data, size_t size, const char* name);
void InputPlayback_Play();
void InputPlayback_RecordFrame();
void InputPlayback_PlayFrame();
bool InputPlayback_IsRecording();
bool InputPlayback_IsPlaying();
int32_t InputPlayback_FrameCount();
int32_t InputPlayback_FramesDone();
// The uncompressed bytes recorded so far (tests, the fuzz target).
const std::vector<uint8_t>& InputPlayback_RecordedBytes();
// The queued system event at the end of playback; installed at start-up.
void InputPlayback_SetStoppedEventSink(void (*sink)());

void InputPlayback_Reset();

// The fuzz body: the first byte picks a compressed recording, a plain one or
// a frame record of the input file; the rest is the data. Always 0.
int InputPlayback_FuzzOneInput(const uint8_t* data, size_t size);
