// Secure maps: a map's JSON text in Base64 behind an 80-digit header derived
// from the machine identifier. The header binds a save to the machine that
// wrote it; it does not hide or authenticate the body, which anyone can
// decode. Files go through the file layer the runner installs for this
// library (Buffer_FileHooks); digest and Base64 are the buffers' own.
#include "runner/stdlib/ds_builtins/ds_secure.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/stdlib/buffer/base64.h"
#include "runner/stdlib/buffer/buffer_builtins.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/buffer/digest.h"
#include "runner/stdlib/json/json.h"

namespace {

// A secure file larger than this is not a save the runner wrote: refused
// before it is decoded.
constexpr int32_t kMaxSecureFileBytes = 64 * 1024 * 1024;
constexpr size_t kHeaderLength = 80;
// Buffer value type 13: a text without terminator.
constexpr int32_t kBufferTypeTextNoTerminator = 13;

MachineIdFn g_machineIdSource = nullptr;

std::string DefaultMachineId() {
  std::ifstream in("/etc/machine-id");
  std::string line;
  if (!in || !std::getline(in, line)) return std::string();
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

void Sha1Of(const std::string& text, uint32_t words[5]) {
  Sha1State state;
  Sha1_Init(&state);
  // The digest covers the text and its terminating zero byte.
  Sha1_Update(&state, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
  Sha1_Final(&state, words);
}

// The identifier with a short number inserted (text A) and the number alone
// (text B). The position comes from the identifier's bytes, the number from
// the character there mixed with the mask of the position's parity, written
// with three digits.
void DeriveTexts(const std::string& id, std::string* a, std::string* b) {
  size_t position = 0;
  if (!id.empty()) {
    uint32_t sum = 0;
    for (unsigned char c : id) sum += c;
    position = sum % id.size();
  }
  const uint8_t c = position < id.size() ? static_cast<uint8_t>(id[position]) : 0;
  const SecureSettings& s = Secure_Settings();
  const uint8_t mask = (position % 2 == 0) ? s.maskEven : s.maskOdd;
  char digits[8];
  snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(c ^ mask));
  *b = digits;
  *a = id.substr(0, position) + digits + id.substr(position);
}

}  // namespace

// --- Machine identifier and header -------------------------------------------------------------

void Secure_SetMachineIdSource(MachineIdFn fn) { g_machineIdSource = fn; }

std::string Secure_MachineId() { return g_machineIdSource != nullptr ? g_machineIdSource() : DefaultMachineId(); }

SecureSettings& Secure_Settings() {
  static SecureSettings settings;
  return settings;
}

std::string Secure_Header() {
  std::string a, b;
  DeriveTexts(Secure_MachineId(), &a, &b);
  uint32_t da[5], db[5];
  Sha1Of(a, da);
  Sha1Of(b, db);
  std::string header;
  char word[16];
  for (int i = 0; i < 5; ++i) {
    snprintf(word, sizeof word, "%08x", da[i]);
    header += word;
    snprintf(word, sizeof word, "%08x", db[i]);
    header += word;
  }
  return header;
}

std::string Secure_MapToData(int32_t mapHandle) {
  std::string json;
  Json_MapToText(mapHandle, &json);
  // The JSON text with its terminating zero byte.
  const int64_t bytes = static_cast<int64_t>(json.size()) + 1;
  const int64_t encodedSize = Base64_EncodedSize(bytes);
  if (bytes > INT32_MAX || encodedSize > INT32_MAX) return Secure_Header();
  std::string encoded(static_cast<size_t>(encodedSize), '\0');
  Base64_Encode(json.c_str(), static_cast<int32_t>(bytes), encoded.data(), static_cast<int32_t>(encodedSize));
  encoded.resize(std::strlen(encoded.c_str()));
  return Secure_Header() + encoded;
}

int32_t Secure_DataToMap(const char* data, size_t length) {
  if (data == nullptr || length < kHeaderLength || length > static_cast<size_t>(kMaxSecureFileBytes)) return -1;
  if (Secure_Header().compare(0, kHeaderLength, data, kHeaderLength) != 0) return -1;
  // The body as a terminated text (decoding also stops at a zero byte, which
  // lies outside the alphabet).
  const std::string body(data + kHeaderLength, length - kHeaderLength);
  std::vector<uint8_t> text(body.size() / 4 * 3 + 4, 0);
  Base64_Decode(body.c_str(), static_cast<int32_t>(text.size()), text.data(), true);
  // The decoded text ends at its first zero byte.
  return Json_TextToMap(reinterpret_cast<const char*>(text.data()), -1);
}

// --- Built-ins -------------------------------------------------------------------------------

ZQ_BUILTIN(F_DsMapSecureSave) {
  const int32_t map = Arg_GetInt32(args, 0);
  const char* name = Arg_GetString(args, 1);
  const std::string data = Secure_MapToData(map);
  // A failed write still gives 0.
  const BufferFileHooks& files = Buffer_FileHooks();
  if (files.writeFile != nullptr && name != nullptr) files.writeFile(name, data.data(), static_cast<int32_t>(data.size()));
  builtin::ReplaceReal(result, 0);
}

ZQ_BUILTIN(F_DsMapSecureSaveBuffer) {
  const int32_t map = Arg_GetInt32(args, 0);
  const int32_t buffer = Arg_GetInt32(args, 1);
  const std::string data = Secure_MapToData(map);
  RValue text;
  RValue_InitString(&text, data.c_str());
  const int32_t code = Buffer_WriteValue(buffer, kBufferTypeTextNoTerminator, &text);
  RValue_Free(&text);
  builtin::ReplaceReal(result, code);
}

ZQ_BUILTIN(F_DsMapSecureLoad) {
  const char* name = Arg_GetString(args, 0);
  int32_t handle = -1;
  const BufferFileHooks& files = Buffer_FileHooks();
  if (files.readSaveFile != nullptr && name != nullptr) {
    int32_t size = 0;
    if (uint8_t* block = files.readSaveFile(name, &size)) {
      handle = Secure_DataToMap(reinterpret_cast<const char*>(block), size > 0 ? static_cast<size_t>(size) : 0);
      if (files.freeFile != nullptr) files.freeFile(block);
    }
  }
  builtin::ReplaceReal(result, handle);
}

ZQ_BUILTIN(F_DsMapSecureLoadBuffer) {
  const int32_t index = Arg_GetInt32(args, 0);
  int32_t handle = -1;
  if (IBuffer* buffer = Buffer_FromIndex(index)) {
    // The header from the position, then the bytes that follow up to the size.
    const int32_t available = buffer->m_size - buffer->m_position;
    if (available > 0) {
      std::string bytes(static_cast<size_t>(available), '\0');
      const int32_t header = buffer->ReadData(bytes.data(), 1, static_cast<int32_t>(kHeaderLength));
      const int32_t tail = buffer->ReadData(bytes.data() + header, 1, available - header);
      bytes.resize(static_cast<size_t>(header + tail));
      handle = Secure_DataToMap(bytes.data(), bytes.size());
    }
  }
  builtin::ReplaceReal(result, handle);
}
