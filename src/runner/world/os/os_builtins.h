// The OS information and status built-ins, the URL, clipboard, base64,
// hashing and analytics built-ins.
//
// url_open starts the user's browser as "xdg-open <url>" with an argument
// vector (never a shell); file names are opened as file: URLs of the save
// area or the game's files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/script/rvalue.h"

class CInstance;

// The URL as the browser receives it: '\' becomes '/', and a doubled slash
// that is at the start or not after ':' loses one slash.
std::string OpenURL_Normalise(const char* url);
// Starts the browser on the URL: 0 started, 1 not (logged to the debug
// console as "OpenURL: ..."). The launcher receives the argument vector;
// the runner's own starts the process (replaceable so the start can be
// observed).
using UrlLauncher = bool (*)(const std::vector<std::string>& argv);
void OpenURL_SetLauncher(UrlLauncher launcher);  // null: the process starter
int32_t OpenURL(const char* url);

// Lower-case hexadecimal digests of bytes (one MD5 and one SHA-1 in the
// project: those of the buffer layer).
std::string Md5_Hex(const uint8_t* data, size_t n);
std::string Sha1_Hex(const uint8_t* data, size_t n);
// The text's code points as 16-bit little-endian units: one unit below
// U+10000, else the low 16 bits and then the bits above them.
std::vector<uint8_t> Text_ToUnicodeUnits(const char* text);

// The graphics adapter in use, as os_get_info reports it. The graphics layer
// installs the provider at start-up; without a device (headless, or before
// the device exists) the description is empty, the numbers 0 and the
// pointers null.
struct OsAdapterInfo {
  std::string description;
  uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
  uint64_t dedicatedVideoMemory = 0, dedicatedSystemMemory = 0, sharedSystemMemory = 0;
  void* device = nullptr;
  void* context = nullptr;
  void* swapChain = nullptr;
};
// Fills the record and gives true, or gives false when there is no device.
using OsAdapterProvider = bool (*)(OsAdapterInfo* out);
void OS_SetAdapterProvider(OsAdapterProvider provider);  // null: none
// The map os_get_info starts from, built under "DsMutex": the adapter's
// description, its four ids and three memory sizes as numbers, and the
// device, context and swap chain as pointer values. Its index.
int32_t OS_BuildInfoMap();

// clipboard_get_text (0), clipboard_has_text (0), clipboard_set_text (1):
// the miscellaneous family's.
void Register_ClipboardFunctions();
// The platform family's OS, URL, encoding, hashing and analytics built-ins.
void Register_OsFunctions();
