// Secure maps: a map's JSON text in Base64 behind an 80-digit header derived
// from the machine identifier. The header binds a save to the machine that
// wrote it; it does not hide or authenticate the body, which anyone can
// decode.
#include "runner/stdlib/ds_builtins/ds_secure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runner/script/convert.h"
#include "runner/stdlib/json/json.h"

namespace {

// A secure file larger than this is not a save the runner wrote: refused
// before anything is allocated for it.
constexpr long kMaxSecureFileBytes = 64L * 1024 * 1024;
constexpr size_t kHeaderLength = 80;

MachineIdFn g_machineIdSource = nullptr;
SecureBufferHooks g_bufferHooks;
std::string g_saveRoot;

std::string DefaultMachineId() {
  std::ifstream in("/etc/machine-id");
  std::string line;
  if (!in || !std::getline(in, line)) return std::string();
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

void SetResultNumber(RValue* result, double d) {
  RValue_Free(result);
  RValue_InitReal(result, d);
  result->flags = 0;
}

uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Sha1Block(uint32_t h[5], const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i)
    w[i] = (static_cast<uint32_t>(block[4 * i]) << 24) | (static_cast<uint32_t>(block[4 * i + 1]) << 16) |
           (static_cast<uint32_t>(block[4 * i + 2]) << 8) | static_cast<uint32_t>(block[4 * i + 3]);
  for (int i = 16; i < 80; ++i) w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t t = RotateLeft(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = RotateLeft(b, 30);
    b = a;
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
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

// --- Save area -------------------------------------------------------------------------------

// The real path of an existing file or folder, empty when it has none.
std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  std::string out = resolved;
  free(resolved);
  return out;
}

bool Inside(const std::string& path, const std::string& root) {
  if (root.empty() || path.empty()) return false;
  if (path == root) return true;
  const std::string prefix = root.back() == '/' ? root : root + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

// The name under the save area, or empty when the name is absolute, climbs
// with "..", or is empty. Windows separators are taken as folder separators.
std::string LexicalCandidate(const char* name) {
  if (g_saveRoot.empty() || name == nullptr || name[0] == '\0') return std::string();
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  if (n[0] == '/' || (n.size() > 1 && n[1] == ':')) return std::string();
  size_t start = 0;
  while (start <= n.size()) {
    size_t end = n.find('/', start);
    if (end == std::string::npos) end = n.size();
    if (n.compare(start, end - start, "..") == 0 && end - start == 2) return std::string();
    start = end + 1;
  }
  if (n.back() == '/') return std::string();
  return g_saveRoot + "/" + n;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  // Written beside the target and renamed over it: a reader never sees half a
  // save, and a symlink in the target's place is replaced, not followed. The
  // temporary file is made afresh (never through a link left in its place).
  const std::string temporary = path + ".tmp";
  unlink(temporary.c_str());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bool ok = fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? ftell(f) : -1;
  ok = ok && size >= 0 && size <= kMaxSecureFileBytes && fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    ok = size == 0 || fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
  }
  fclose(f);
  return ok;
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
  // Each digest covers the text and its terminating zero byte.
  Secure_Sha1(a.c_str(), a.size() + 1, da);
  Secure_Sha1(b.c_str(), b.size() + 1, db);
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
  return Secure_Header() + Secure_Base64Encode(json.c_str(), json.size() + 1);
}

int32_t Secure_DataToMap(const char* data, size_t length) {
  if (data == nullptr || length < kHeaderLength) return -1;
  if (Secure_Header().compare(0, kHeaderLength, data, kHeaderLength) != 0) return -1;
  const std::string text = Secure_Base64Decode(data + kHeaderLength, length - kHeaderLength);
  // The decoded text ends at its first zero byte.
  return Json_TextToMap(text.c_str(), -1);
}

void Secure_SetBufferHooks(const SecureBufferHooks& hooks) { g_bufferHooks = hooks; }

// --- SHA-1 and Base64 ------------------------------------------------------------------------

void Secure_Sha1(const void* bytes, size_t length, uint32_t words[5]) {
  uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  const auto* p = static_cast<const uint8_t*>(bytes);
  size_t done = 0;
  for (; length - done >= 64; done += 64) Sha1Block(h, p + done);
  uint8_t tail[128] = {};
  const size_t rest = length - done;
  if (rest > 0) memcpy(tail, p + done, rest);
  tail[rest] = 0x80;
  const size_t tailLength = rest + 1 + 8 <= 64 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(length) * 8;
  for (int i = 0; i < 8; ++i) tail[tailLength - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  Sha1Block(h, tail);
  if (tailLength == 128) Sha1Block(h, tail + 64);
  for (int i = 0; i < 5; ++i) words[i] = h[i];
}

std::string Secure_Base64Encode(const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t v = (static_cast<uint32_t>(p[i]) << 16) | (static_cast<uint32_t>(p[i + 1]) << 8) | p[i + 2];
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  if (length - i == 1) {
    const uint32_t v = static_cast<uint32_t>(p[i]) << 16;
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += "==";
  } else if (length - i == 2) {
    const uint32_t v = (static_cast<uint32_t>(p[i]) << 16) | (static_cast<uint32_t>(p[i + 1]) << 8);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string Secure_Base64Decode(const char* text, size_t length) {
  std::string out;
  out.reserve(length / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < length; ++i) {
    const int v = Base64Value(text[i]);
    if (v < 0) break;  // "=" or any character outside the alphabet ends it
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>((bits >> 16) & 0xFF);
      out += static_cast<char>((bits >> 8) & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  if (count == 2) {
    out += static_cast<char>((bits >> 4) & 0xFF);
  } else if (count == 3) {
    out += static_cast<char>((bits >> 10) & 0xFF);
    out += static_cast<char>((bits >> 2) & 0xFF);
  }
  return out;
}

// --- Save area -------------------------------------------------------------------------------

void SaveArea_SetRoot(const std::string& folder) {
  std::string root = folder.empty() ? std::string() : RealPath(folder);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  g_saveRoot = root;
}

const std::string& SaveArea_Root() { return g_saveRoot; }

std::string SaveArea_ResolveRead(const char* name) {
  const std::string candidate = LexicalCandidate(name);
  if (candidate.empty()) return std::string();
  // Symlinks are followed to where they lead, which must still be inside.
  const std::string real = RealPath(candidate);
  return Inside(real, g_saveRoot) && real != g_saveRoot ? candidate : std::string();
}

std::string SaveArea_ResolveWrite(const char* name) {
  const std::string candidate = LexicalCandidate(name);
  if (candidate.empty()) return std::string();
  const size_t slash = candidate.rfind('/');
  const std::string folder = RealPath(candidate.substr(0, slash));
  if (!Inside(folder, g_saveRoot)) return std::string();
  // An existing entry of that name must not lead outside either.
  struct stat st;
  if (lstat(candidate.c_str(), &st) == 0) {
    const std::string real = RealPath(candidate);
    if (!real.empty() && !Inside(real, g_saveRoot)) return std::string();
  }
  return candidate;
}

// --- Built-ins -------------------------------------------------------------------------------

void F_DsMapSecureSave(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  const int32_t map = Arg_GetInt32(args, 0);
  const char* name = Arg_GetString(args, 1);
  const std::string data = Secure_MapToData(map);
  const std::string path = SaveArea_ResolveWrite(name);
  if (!path.empty()) WriteWholeFile(path, data);
  SetResultNumber(result, 0);
}

void F_DsMapSecureSaveBuffer(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  const int32_t map = Arg_GetInt32(args, 0);
  const int32_t buffer = Arg_GetInt32(args, 1);
  const std::string data = Secure_MapToData(map);
  int32_t code = -1;
  if (g_bufferHooks.write != nullptr) code = g_bufferHooks.write(buffer, data.data(), data.size());
  SetResultNumber(result, code);
}

void F_DsMapSecureLoad(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  const char* name = Arg_GetString(args, 0);
  int32_t handle = -1;
  const std::string path = SaveArea_ResolveRead(name);
  std::string bytes;
  if (!path.empty() && ReadWholeFile(path, &bytes)) handle = Secure_DataToMap(bytes.data(), bytes.size());
  SetResultNumber(result, handle);
}

void F_DsMapSecureLoadBuffer(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  const int32_t buffer = Arg_GetInt32(args, 0);
  int32_t handle = -1;
  std::string bytes;
  if (g_bufferHooks.read != nullptr && g_bufferHooks.read(buffer, &bytes))
    handle = Secure_DataToMap(bytes.data(), bytes.size());
  SetResultNumber(result, handle);
}
