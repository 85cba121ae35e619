// OS information and status, URLs, the clipboard, base64, digests and the
// analytics stubs.
#include "runner/world/os/os_builtins.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/machine_id.h"
#include "platform/process.h"
#include "runner/core/console.h"
#include "runner/core/mutex.h"
#include "runner/core/zq_assert.h"
#include "runner/core/memory.h"
#include "runner/core/timing.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/buffer/base64.h"
#include "runner/stdlib/buffer/digest.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/stdlib/string/utf8.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/files/load_save.h"
#include "runner/world/os/clipboard.h"

namespace {

UrlLauncher g_launcher = nullptr;
OsAdapterProvider g_adapterProvider = nullptr;

bool StartProcess(const std::vector<std::string>& argv) {
  ProcessStartOptions options;
  options.argv = argv;
  return Process_Start(options).started;
}

void SetText(RValue* result, const char* text) {
  RValue_Free(result);
  result->flags = 0;
  RValue_InitString(result, text != nullptr ? text : "");
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix)
    if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}

// The built-in of url_open and its two wider forms (which pass one argument).
int32_t UrlOpenWorker(const char* text) {
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr || colon - text == 1) {
    std::string path;
    if (LoadSave_SaveFileExists(text))
      path = LoadSave_SavePath(text);
    else if (LoadSave_BundleFileExists(text))
      path = LoadSave_BundlePath(text);
    else {
      Error_Report("Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
                   "included file.");
      return 0;
    }
    // An absolute path already starts with its '/': "file:/tmp/x".
    if (!path.empty()) return OpenURL(((path[0] == '/' ? "file:" : "file:/") + path).c_str());
  }
  if (StartsWithNoCase(text, "file:/") || StartsWithNoCase(text, "javascript:")) {
    Error_Report("Requested URI protocol is not supported.");
    return 0;
  }
  return OpenURL(text);
}

void UrlOpen(RValue* result, int32_t argc, RValue* args) {
  builtin::SetReal(result, 0);
  if (argc != 1) {
    Error_Report("Illegal argument count");
    return;
  }
  if (args[0].Kind() != KIND_STRING) {
    Error_Report("Illegal argument type");
    return;
  }
  builtin::SetReal(result, UrlOpenWorker(RValue_GetCString(&args[0])));
}

void F_UrlOpen(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { UrlOpen(result, argc, args); }
void F_UrlOpenWider(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  UrlOpen(result, argc >= 1 ? 1 : argc, args);
}
void F_UrlGetDomain(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { SetText(result, "localhost"); }

void F_ClipboardGetText(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  SetText(result, Clipboard_GetText().c_str());
}
void F_ClipboardHasText(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  builtin::SetReal(result, Clipboard_HasText() ? 1 : 0);
}
void F_ClipboardSetText(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) {
  builtin::FixedArgs<1> a(args, argc);
  Clipboard_SetText(Arg_GetString(a.get(), 0));
}

void F_Base64Encode(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  builtin::FixedArgs<1> a(args, argc);
  const char* text = Arg_GetString(a.get(), 0);
  const auto n = static_cast<int32_t>(std::strlen(text));
  std::vector<char> out(static_cast<size_t>(Base64_EncodedSize(n)) + 4, '\0');
  Base64_Encode(text, n, out.data(), static_cast<int32_t>(out.size()));
  SetText(result, out.data());
}

void F_Base64Decode(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  builtin::FixedArgs<1> a(args, argc);
  const char* text = Arg_GetString(a.get(), 0);
  std::vector<uint8_t> out(std::strlen(text) * 3 / 4 + 4, 0);
  Base64_Decode(text, static_cast<int32_t>(out.size()), out.data(), true);
  SetText(result, reinterpret_cast<const char*>(out.data()));
}

using HexDigest = std::string (*)(const uint8_t*, size_t);

void DigestUtf8(RValue* result, int32_t argc, RValue* args, HexDigest digest) {
  builtin::FixedArgs<1> a(args, argc);
  const char* text = Arg_GetString(a.get(), 0);
  SetText(result, digest(reinterpret_cast<const uint8_t*>(text), std::strlen(text)).c_str());
}

void DigestUnicode(RValue* result, int32_t argc, RValue* args, HexDigest digest) {
  builtin::FixedArgs<1> a(args, argc);
  const std::vector<uint8_t> units = Text_ToUnicodeUnits(Arg_GetString(a.get(), 0));
  SetText(result, digest(units.data(), units.size()).c_str());
}

void DigestFile(RValue* result, int32_t argc, RValue* args, HexDigest digest) {
  builtin::FixedArgs<1> a(args, argc);
  const char* name = Arg_GetString(a.get(), 0);
  int32_t size = 0;
  uint8_t* bytes = nullptr;
  if (LoadSave_SaveFileExists(name))
    bytes = LoadSave_ReadSaveFile(name, &size);
  else if (LoadSave_BundleFileExists(name))
    bytes = LoadSave_ReadBundleFile(name, &size);
  if (bytes == nullptr) {
    SetText(result, "");
    return;
  }
  SetText(result, digest(bytes, static_cast<size_t>(size)).c_str());
  MemoryManager::Free(bytes);
}

void F_Md5StringUtf8(RValue* r, CInstance*, CInstance*, int32_t c, RValue* a) { DigestUtf8(r, c, a, Md5_Hex); }
void F_Sha1StringUtf8(RValue* r, CInstance*, CInstance*, int32_t c, RValue* a) { DigestUtf8(r, c, a, Sha1_Hex); }
void F_Md5StringUnicode(RValue* r, CInstance*, CInstance*, int32_t c, RValue* a) { DigestUnicode(r, c, a, Md5_Hex); }
void F_Sha1StringUnicode(RValue* r, CInstance*, CInstance*, int32_t c, RValue* a) {
  DigestUnicode(r, c, a, Sha1_Hex);
}
void F_Md5File(RValue* r, CInstance*, CInstance*, int32_t c, RValue* a) { DigestFile(r, c, a, Md5_Hex); }
void F_Sha1File(RValue* r, CInstance*, CInstance*, int32_t c, RValue* a) { DigestFile(r, c, a, Sha1_Hex); }

void F_AnalyticsEvent(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) {
  builtin::FixedArgs<1> a(args, argc);
  (void)Arg_GetString(a.get(), 0);
}

void F_AnalyticsEventExt(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 3) return;
  for (int32_t k = 0; k < (argc - 1) / 2; ++k) {
    if (args[1 + 2 * k].Kind() != KIND_STRING || args[2 + 2 * k].Kind() != KIND_NUMBER) {
      Error_Report("malformed analytics parameter must be string, number pair");
      return;
    }
  }
}

// --- OS information ---

void F_OsGetInfo(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  const int32_t map = OS_BuildInfoMap();
  if (map >= 0) {
    char* guid = nullptr;
    OS_GetMachineGuid(&guid);
    ZQ_ASSERT(guid != nullptr, "the machine id reader always gives a text");
    std::string udid = guid;
    MemoryManager::Free(guid);
    if (udid.size() > 2047) udid.resize(2047);
    DsMap_AddString(map, "udid", udid.c_str());
    DsMap_AddReal(map, "is64bit", 1);
  }
  builtin::SetReal(result, map);
}

void F_OsGetLanguage(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  SetText(result, OS_GetLanguageCode());
}
void F_OsGetRegion(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { SetText(result, OS_GetRegionCode()); }
void F_OsGetConfig(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  SetText(result, GameFile_Header().configName);
}
void F_GetTimer(RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
  builtin::SetReal(result, static_cast<double>(Timing_Microseconds()));
}
void F_One(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { builtin::SetReal(result, 1); }
void F_Zero(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { builtin::SetReal(result, 0); }
void F_MinusOne(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { builtin::SetReal(result, -1); }
void F_Nothing(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

// Connected: some interface other than loopback is up and running.
bool NetworkConnected() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool connected = false;
  for (ifaddrs* i = list; i != nullptr && !connected; i = i->ifa_next)
    connected = i->ifa_addr != nullptr && (i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_RUNNING) != 0 &&
                (i->ifa_flags & IFF_LOOPBACK) == 0;
  freeifaddrs(list);
  return connected;
}

void F_OsIsNetworkConnected(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  builtin::SetBool(result, false);
  const int32_t attempt = argc >= 1 ? Arg_GetInt32(args, 0) : 1;
  if (attempt < 0 || attempt > 3) {
    Error_Report("os_is_network_connected called with unsupported attempt_connection parameter (%d)\n", attempt);
    return;
  }
  builtin::SetBool(result, NetworkConnected());
}

const BuiltinDef kClipboard[] = {
    {"clipboard_get_text", F_ClipboardGetText, 0},
    {"clipboard_has_text", F_ClipboardHasText, 0},
    {"clipboard_set_text", F_ClipboardSetText, 1},
};

const BuiltinDef kOs[] = {
    {"os_get_info", F_OsGetInfo, 0},
    {"os_get_language", F_OsGetLanguage, 0},
    {"os_get_region", F_OsGetRegion, 0},
    {"os_get_config", F_OsGetConfig, 0},
    {"Quillon_GetConfig", F_OsGetConfig, 0},
    {"get_timer", F_GetTimer, 0},
    {"Quillon_GetTimer", F_GetTimer, 0},
    {"code_is_compiled", F_One, 0},
    {"Quillon_GetDevice", F_MinusOne, 0},
    {"Quillon_GetCPUDetails", F_Zero, 0},
    // No window layer yet: never paused, never focused.
    {"os_is_network_connected", F_OsIsNetworkConnected, -1},
    {"os_powersave_enable", F_Nothing, 1},
    {"os_lock_orientation", F_Zero, 1},
    {"os_set_orientation_lock", F_Zero, 2},
    {"url_open", F_UrlOpen, -1},
    {"Quillon_OpenURL", F_UrlOpen, -1},
    {"url_open_ext", F_UrlOpenWider, -1},
    {"Quillon_OpenURL_ext", F_UrlOpenWider, -1},
    {"url_open_full", F_UrlOpenWider, -1},
    {"Quillon_OpenURL_full", F_UrlOpenWider, -1},
    {"url_get_domain", F_UrlGetDomain, -1},
    {"base64_encode", F_Base64Encode, 1},
    {"base64_decode", F_Base64Decode, 1},
    {"md5_string_utf8", F_Md5StringUtf8, 1},
    {"md5_string_unicode", F_Md5StringUnicode, 1},
    {"md5_file", F_Md5File, 1},
    {"sha1_string_utf8", F_Sha1StringUtf8, 1},
    {"sha1_string_unicode", F_Sha1StringUnicode, 1},
    {"sha1_file", F_Sha1File, 1},
    {"analytics_event", F_AnalyticsEvent, 1},
    {"analytics_event_ext", F_AnalyticsEventExt, -1},
};

}  // namespace

std::string OpenURL_Normalise(const char* url) {
  std::string text = url != nullptr ? url : "";
  for (char& c : text)
    if (c == '\\') c = '/';
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == '/' && text[i + 1] == '/' && (i == 0 || text[i - 1] != ':')) {
      text.erase(i, 1);
      continue;
    }
    ++i;
  }
  return text;
}

void OpenURL_SetLauncher(UrlLauncher launcher) { g_launcher = launcher; }

void OS_SetAdapterProvider(OsAdapterProvider provider) { g_adapterProvider = provider; }

int32_t OS_BuildInfoMap() {
  OsAdapterInfo adapter;
  if (g_adapterProvider == nullptr || !g_adapterProvider(&adapter)) adapter = OsAdapterInfo{};
  std::lock_guard<Mutex> lock(Ds_Mutex());
  const int32_t map = DsMap_CreateWith(0);
  if (map < 0) return map;
  DsMap_AddString(map, "video_adapter_description", adapter.description.c_str());
  const struct {
    const char* key;
    double value;
  } numbers[] = {
      {"video_adapter_vendorid", static_cast<double>(adapter.vendorId)},
      {"video_adapter_deviceid", static_cast<double>(adapter.deviceId)},
      {"video_adapter_subsysid", static_cast<double>(adapter.subSysId)},
      {"video_adapter_revision", static_cast<double>(adapter.revision)},
      {"video_adapter_dedicatedvideomemory", static_cast<double>(adapter.dedicatedVideoMemory)},
      {"video_adapter_dedicatedsystemmemory", static_cast<double>(adapter.dedicatedSystemMemory)},
      {"video_adapter_sharedsystemmemory", static_cast<double>(adapter.sharedSystemMemory)},
  };
  for (const auto& n : numbers) DsMap_AddReal(map, n.key, n.value);
  const struct {
    const char* key;
    void* value;
  } pointers[] = {
      {"video_d3d11_device", adapter.device},
      {"video_d3d11_context", adapter.context},
      {"video_d3d11_swapchain", adapter.swapChain},
  };
  for (const auto& p : pointers) {
    RValue key;
    RValue_InitString(&key, p.key);
    RValue value;
    RValue_InitUndefined(&value);
    value.ptr = p.value;
    value.kind = KIND_PTR;
    DsMap_AddValue(map, &key, &value);
    RValue_Free(&key);
  }
  return map;
}

int32_t OpenURL(const char* url) {
  const std::vector<std::string> argv = {"xdg-open", OpenURL_Normalise(url)};
  const bool started = g_launcher != nullptr ? g_launcher(argv) : StartProcess(argv);
  if (started) return 0;
  DebugConsole().Output("OpenURL: xdg-open could not be started.\n");
  return 1;
}

std::string Md5_Hex(const uint8_t* data, size_t n) {
  Md5State state;
  Md5_Init(&state);
  Md5_Update(&state, data, n);
  uint8_t digest[16];
  Md5_Final(&state, digest);
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return text;
}

std::string Sha1_Hex(const uint8_t* data, size_t n) {
  Sha1State state;
  Sha1_Init(&state);
  Sha1_Update(&state, data, n);
  uint32_t words[5];
  Sha1_Final(&state, words);
  char text[41];
  for (int i = 0; i < 5; ++i) std::snprintf(text + 8 * i, 9, "%08x", words[i]);
  return text;
}

std::vector<uint8_t> Text_ToUnicodeUnits(const char* text) {
  std::vector<uint8_t> bytes;
  const char* cursor = text != nullptr ? text : "";
  while (*cursor != '\0') {
    const uint32_t c = UTF8_DecodeChar(&cursor);
    if (c == 0) break;
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
    if (c >= 0x10000) {
      bytes.push_back(static_cast<uint8_t>(c >> 16));
      bytes.push_back(static_cast<uint8_t>(c >> 24));
    }
  }
  return bytes;
}

void Register_ClipboardFunctions() { Builtin_RegisterTable(kClipboard); }
void Register_OsFunctions() { Builtin_RegisterTable(kOs); }
