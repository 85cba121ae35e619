// The buffer_* built-ins called by name through the built-in call routine, so
// argument conversion and the thrown error texts are the ones scripts meet.
#include "runner/stdlib/buffer/buffer_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/script/array.h"
#include "runner/script/convert.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/ds_builtins/ds_builtins_test_support.h"

namespace {

using dstest::Call;
using dstest::Error;
using dstest::Num;
using dstest::V;

namespace fs = std::filesystem;

// A numeric result of any number kind as a double.
template <typename... A>
double Value(const char* name, const A&... args) {
  V r = Call(name, args...);
  return RValue_ToReal(&r.v);
}

// Files live in one scratch folder per test; names are relative to it.
fs::path& Folder() {
  static fs::path folder;
  return folder;
}

uint8_t* ReadFile(const char* name, int32_t* size) {
  std::ifstream in(Folder() / name, std::ios::binary);
  if (!in) return nullptr;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *size = static_cast<int32_t>(bytes.size());
  auto* block = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

bool WriteFile(const char* name, const void* data, int32_t size) {
  std::ofstream out(Folder() / name, std::ios::binary);
  if (!out) return false;
  out.write(static_cast<const char*>(data), size);
  return static_cast<bool>(out);
}

struct BufferBuiltinsTest : ScriptLinkFixture {
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Capture(const char* text) { Lines().emplace_back(text); }

  void SetUp() override {
    ScriptLinkFixture::SetUp();
    Buffers_Reset();
    Register_BufferFunctions();
    Lines().clear();
    savedHook_ = Console_Settings().textHook;
    Console_Settings().textHook = Capture;
    Folder() = fs::temp_directory_path() / ("buffer_builtins_" + std::to_string(::getpid()));
    fs::create_directories(Folder());
    BufferFileHooks hooks;
    hooks.readFile = ReadFile;
    hooks.freeFile = [](uint8_t* block) { std::free(block); };
    hooks.writeFile = WriteFile;
    Buffer_SetFileHooks(hooks);
  }
  void TearDown() override {
    Buffer_SetFileHooks(BufferFileHooks{});
    fs::remove_all(Folder());
    Console_Settings().textHook = savedHook_;
    Error_State().errorsSuppressed = false;
    Buffers_Reset();
    ScriptLinkFixture::TearDown();
  }
  static bool Printed(const std::string& text) {
    for (const std::string& l : Lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  void (*savedHook_)(const char*) = nullptr;
};

struct TypeCase {
  int32_t type;
  double value;     // numbers
  const char* text; // the text types
  double readBack;
};

// Every data type, written one after another into one grow buffer and read
// back in order: checks each encoding, its width and the running position.
TEST_F(BufferBuiltinsTest, EveryTypeRoundTripsInOrder) {
  const TypeCase cases[] = {
      {buffer_u8, 255, nullptr, 255},
      {buffer_s8, -128, nullptr, -128},
      {buffer_u16, 65535, nullptr, 65535},
      {buffer_s16, -32768, nullptr, -32768},
      {buffer_u32, 4294967295.0, nullptr, 4294967295.0},
      {buffer_s32, -2147483648.0, nullptr, -2147483648.0},
      {buffer_f16, 1.00048828125, nullptr, 1.0009765625},  // the tie rounds away from zero
      {buffer_f32, 0.1, nullptr, static_cast<double>(0.1f)},
      {buffer_f64, M_PI, nullptr, M_PI},
      {buffer_bool, 7, nullptr, 1},
      {buffer_string, 0, "hi", 0},
      {buffer_u64, 1099511627776.0, nullptr, 1099511627776.0},
      {buffer_text, 0, "end", 0},
  };
  const int32_t b = Num("buffer_create", 1, buffer_grow, 1);
  int32_t expectedPosition = 0;
  for (const TypeCase& c : cases) {
    const V value = c.text != nullptr ? V(c.text) : V(c.value);
    EXPECT_EQ(Num("buffer_write", b, c.type, value), 0) << "type " << c.type;
    expectedPosition += c.text != nullptr ? static_cast<int32_t>(std::strlen(c.text)) + (c.type == buffer_string)
                                          : Num("buffer_sizeof", c.type);
    EXPECT_EQ(Num("buffer_tell", b), expectedPosition) << "type " << c.type;
  }
  Call("buffer_seek", b, buffer_seek_start, 0);
  for (const TypeCase& c : cases) {
    V got = Call("buffer_read", b, c.type);
    if (c.text != nullptr) {
      EXPECT_EQ(got.Text(), c.text);
    } else {
      EXPECT_EQ(RValue_ToReal(&got.v), c.readBack) << "type " << c.type;
    }
  }
}

TEST_F(BufferBuiltinsTest, ReadPastTheEnd) {
  const int32_t b = Num("buffer_create", 2, buffer_fixed, 1);
  EXPECT_EQ(Error("buffer_read", b, buffer_u32), "Attempting to read from outside the buffer, returning 0");
  // With errors suppressed the caller sees 0, not the internal -3.
  Error_State().errorsSuppressed = true;
  EXPECT_EQ(Call("buffer_read", b, buffer_u32).Real(), 0);
  Error_State().errorsSuppressed = false;
  // An unknown type and a fast buffer's refusals are silent zeros.
  EXPECT_EQ(Call("buffer_read", b, 0).Real(), 0);
  const int32_t fast = Num("buffer_create", 1, buffer_fast, 1);
  Call("buffer_read", fast, buffer_u8);
  EXPECT_EQ(Call("buffer_read", fast, buffer_u8).Real(), 0);
  EXPECT_EQ(Call("buffer_read", fast, buffer_s16).Real(), 0);
}

TEST_F(BufferBuiltinsTest, BadHandlesReportTheirIndex) {
  const int32_t gone = Num("buffer_create", 8, buffer_grow, 1);
  Call("buffer_delete", gone);
  struct Case {
    const char* name;
    std::vector<V> rest;  // the arguments after the handle
  };
  const std::vector<Case> cases = {
      {"buffer_write", {V(1), V(1)}},       {"buffer_read", {V(1)}},
      {"buffer_poke", {V(0), V(1), V(1)}},  {"buffer_peek", {V(0), V(1)}},
      {"buffer_seek", {V(0), V(0)}},        {"buffer_save", {V("x.bin")}},
      {"buffer_save_ext", {V("x"), V(0), V(-1)}}, {"buffer_load_ext", {V("x"), V(0)}},
      {"buffer_load_partial", {V("x"), V(0), V(-1), V(0)}},
      {"buffer_fill", {V(0), V(1), V(1), V(-1)}},
      {"buffer_get_size", {}},              {"buffer_tell", {}},
      {"buffer_resize", {V(4)}},            {"buffer_md5", {V(0), V(-1)}},
      {"buffer_sha1", {V(0), V(-1)}},       {"buffer_crc32", {V(0), V(-1)}},
      {"buffer_base64_encode", {V(0), V(-1)}}, {"buffer_base64_decode_ext", {V("AA=="), V(0)}},
      {"buffer_get_address", {}},           {"buffer_set_used_size", {V(0)}},
  };
  for (int32_t handle : {gone, 40, -1}) {
    const V h(handle);
    for (const Case& c : cases) {
      std::vector<const V*> args{&h};
      for (const V& v : c.rest) args.push_back(&v);
      EXPECT_EQ(zqtest::ExpectScriptError([&] { dstest::CallArgs(c.name, args); }),
                "Illegal Buffer Index " + std::to_string(handle))
          << c.name;
    }
  }
  const int32_t live = Num("buffer_create", 8, buffer_grow, 1);
  EXPECT_EQ(Error("buffer_copy", 40, 0, -1, live, 0), "Illegal Source Buffer Index 40");
  EXPECT_EQ(Error("buffer_copy", live, 0, -1, 40, 0), "Illegal Destination Buffer Index 40");
  EXPECT_EQ(Error("buffer_copy", live, 0, -1, live, 0), "Source and Destination buffers can't be the same");
  EXPECT_EQ(Error("buffer_compress", 40, 0, -1), "Error in buffer_compress(): Illegal Buffer Index");
  EXPECT_EQ(Error("buffer_decompress", 40), "Error in buffer_decompress(): Illegal Buffer Index");
  // With errors suppressed the documented fall-back results come through.
  Error_State().errorsSuppressed = true;
  EXPECT_EQ(Call("buffer_write", 40, 1, 1).Real(), -1);
  EXPECT_EQ(Call("buffer_seek", 40, 0, 0).Real(), -1);
  EXPECT_EQ(Call("buffer_get_size", 40).Real(), -1);
  EXPECT_EQ(Call("buffer_save", 40, "x").Real(), 0);
}

TEST_F(BufferBuiltinsTest, CreateChecksAndHandleReuse) {
  EXPECT_EQ(Error("buffer_create", -1, buffer_grow, 1), "buffer_create: Illegal size -1");
  EXPECT_EQ(Error("buffer_create", 4, buffer_grow, 0), "buffer_create: Illegal alignment size 0");
  EXPECT_EQ(Error("buffer_create", 4, buffer_grow, 1025), "buffer_create: Illegal alignment size 1025");
  EXPECT_EQ(Error("buffer_create", 4, 7, 1),
            "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
  // None of the refusals used up a slot; a deleted slot is reused first.
  EXPECT_EQ(Num("buffer_create", 0, buffer_grow, 1), 0);
  EXPECT_EQ(Num("buffer_create", 4, buffer_wrap, 4), 1);
  EXPECT_EQ(Num("buffer_create", 4, buffer_fixed, 1), 2);
  Call("buffer_delete", 1);
  EXPECT_EQ(Num("buffer_create", 4, buffer_fast, 1), 1);
  EXPECT_EQ(Num("buffer_get_type", 1), buffer_fast);
  EXPECT_EQ(Num("buffer_get_alignment", 1), 1);

  Error_State().errorsSuppressed = true;
  EXPECT_EQ(Call("buffer_create", 4, 9, 1).Real(), -1);
}

TEST_F(BufferBuiltinsTest, DeleteIgnoresBadHandlesAndRefusesBusyBuffers) {
  zqtest::ExpectNoScriptError([] {
    Call("buffer_delete", -1);
    Call("buffer_delete", 5);
  });
  const int32_t b = Num("buffer_create", 4, buffer_grow, 1);
  Buffer_FromIndex(b)->m_refCount = 1;
  EXPECT_EQ(Error("buffer_delete", b), "Cannot delete buffer, it's in use by 1 others");
  EXPECT_TRUE(Call("buffer_exists", b).Real());
  Buffer_FromIndex(b)->m_refCount = 0;
  Call("buffer_delete", b);
  zqtest::ExpectNoScriptError([&] { Call("buffer_delete", b); });
  EXPECT_FALSE(Call("buffer_exists", b).Real());
}

TEST_F(BufferBuiltinsTest, QueriesNeverRaise) {
  const int32_t b = Num("buffer_create", 4, buffer_wrap, 8);
  RValue arr;
  arr.v64 = 0;
  arr.flags = 0;
  arr.kind = KIND_ARRAY;
  arr.arr = Array_Create();
  V array{arr};
  for (const char* name : {"buffer_exists", "buffer_get_type", "buffer_get_alignment"}) {
    zqtest::ExpectNoScriptError([&] {
      V undefinedResult = Call(name, dstest::Undef());
      V arrayResult = Call(name, array);
      V staleResult = Call(name, 9);
      const double none = std::string(name) == "buffer_exists" ? 0 : -1;
      EXPECT_EQ(undefinedResult.Real(), none) << name;
      EXPECT_EQ(arrayResult.Real(), none) << name;
      EXPECT_EQ(staleResult.Real(), none) << name;
    });
  }
  V exists = Call("buffer_exists", dstest::I32(b));
  EXPECT_EQ(exists.Kind(), KIND_BOOL);
  EXPECT_TRUE(exists.Real());
  EXPECT_EQ(Num("buffer_get_type", "0"), buffer_wrap);  // a text names a handle too
  EXPECT_EQ(Num("buffer_get_alignment", b), 8);
}

TEST_F(BufferBuiltinsTest, PeekPokeAndUsedSize) {
  const int32_t b = Num("buffer_create", 4, buffer_fixed, 1);
  Call("buffer_poke", b, 2, buffer_u16, 0xBEEF);
  EXPECT_EQ(Value("buffer_peek", b, 2, buffer_u16), 0xBEEF);
  EXPECT_TRUE(Call("buffer_peek", b, 3, buffer_u16).IsUndefined());
  EXPECT_EQ(Num("buffer_tell", b), 0);

  const int32_t fast = Num("buffer_create", 2, buffer_fast, 1);
  V outside = Call("buffer_peek", fast, 9, buffer_u8);
  EXPECT_EQ(outside.Kind(), KIND_NUMBER);
  EXPECT_EQ(outside.Real(), 0);

  // The used size only rises, and never past the size.
  const int32_t u = Num("buffer_create", 10, buffer_fixed, 1);
  struct { int32_t request, expected; } steps[] = {{4, 4}, {2, 4}, {50, 10}};
  for (const auto& s : steps) {
    Call("buffer_set_used_size", u, s.request);
    EXPECT_EQ(Buffer_FromIndex(u)->m_usedSize, s.expected) << s.request;
  }
  EXPECT_EQ(Error("buffer_set_used_size", u, -3), "Illegal size passed to buffer_set_used_size -3");
}

TEST_F(BufferBuiltinsTest, FillCopyResizeAndDigests) {
  const int32_t b = Num("buffer_create", 3, buffer_grow, 1);
  Call("buffer_write", b, buffer_text, "abc");
  EXPECT_EQ(Value("buffer_crc32", b, 0, -1), 3403398717.0);
  EXPECT_EQ(Call("buffer_md5", b, 0, -1).Text(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Call("buffer_sha1", b, 0, -1).Text(), "a9993e364706816aba3e25717850c26c9cd0d89d");

  const int32_t d = Num("buffer_create", 6, buffer_fixed, 1);
  Call("buffer_fill", d, 0, buffer_u8, 0x2E, -1);
  EXPECT_EQ(Num("buffer_copy", b, 0, -1, d, 2), 0);
  const char expected[] = "..abc.";
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Value("buffer_peek", d, i, buffer_u8), expected[i]) << i;

  Call("buffer_resize", d, 12);
  EXPECT_EQ(Num("buffer_get_size", d), 12);
  V address = Call("buffer_get_address", d);
  ASSERT_EQ(address.Kind(), KIND_PTR);
  EXPECT_EQ(static_cast<const char*>(address.v.ptr)[2], 'a');
}

TEST_F(BufferBuiltinsTest, Base64AndCompressionRoundTrip) {
  const int32_t b = Num("buffer_create", 0, buffer_grow, 1);
  for (int i = 0; i < 300; ++i) Call("buffer_write", b, buffer_u8, i % 7);
  const std::string text = Call("buffer_base64_encode", b, 0, -1).Text();
  const int32_t decoded = Num("buffer_base64_decode", text.c_str());
  ASSERT_GE(decoded, 0);
  EXPECT_EQ(Num("buffer_get_size", decoded), 300);
  EXPECT_EQ(Call("buffer_md5", decoded, 0, -1).Text(), Call("buffer_md5", b, 0, 300).Text());
  EXPECT_EQ(Num("buffer_base64_decode", "!!"), -1);

  for (int32_t kind : {buffer_grow, buffer_fast}) {
    const int32_t source = Num("buffer_create", 300, kind, 1);
    Call("buffer_copy", b, 0, 300, source, 0);
    const int32_t packed = Num("buffer_compress", source, 0, -1);
    ASSERT_GE(packed, 0);
    EXPECT_LT(Num("buffer_get_size", packed), 300);
    EXPECT_EQ(Num("buffer_get_type", packed), kind);
    const int32_t unpacked = Num("buffer_decompress", packed);
    ASSERT_GE(unpacked, 0);
    EXPECT_EQ(Num("buffer_get_size", unpacked), 300);
    EXPECT_EQ(Buffer_FromIndex(unpacked)->m_usedSize, 300);
    EXPECT_EQ(Call("buffer_md5", unpacked, 0, -1).Text(), Call("buffer_md5", b, 0, 300).Text());
  }

  const int32_t empty = Num("buffer_create", 4, buffer_grow, 1);
  EXPECT_EQ(Num("buffer_compress", empty, 0, -1), -1);
  Call("buffer_write", empty, buffer_u32, 12345);
  EXPECT_EQ(Num("buffer_decompress", empty), -1);
  EXPECT_TRUE(Printed("inflate failed with error:"));
}

TEST_F(BufferBuiltinsTest, SaveAndLoadFiles) {
  const int32_t b = Num("buffer_create", 16, buffer_fixed, 1);
  Call("buffer_write", b, buffer_text, "0123456789");
  EXPECT_EQ(Num("buffer_save", b, "all.bin"), 0);
  Call("buffer_save_ext", b, "part.bin", 2, 3);
  const int32_t all = Num("buffer_load", "all.bin");
  ASSERT_GE(all, 0);
  EXPECT_EQ(Num("buffer_get_size", all), 10);  // the used bytes only
  EXPECT_EQ(Num("buffer_get_type", all), buffer_grow);
  EXPECT_EQ(Call("buffer_read", all, buffer_text).Text(), "0123456789");

  struct Case {
    int32_t kind, size, sourceOffset, sourceSize, destOffset;
    std::string bytes;  // the whole buffer afterwards, '.' for untouched
    int32_t used;
  };
  const Case cases[] = {
      {buffer_fixed, 6, 0, -1, 4, "....01", 6},                 // cut at the end
      {buffer_wrap, 6, 0, -1, 4, "894567", 6},                  // continues at the start, twice
      {buffer_grow, 2, 1, 3, 3, std::string("..\0" "123", 6), 6}, // grows to fit exactly
      {buffer_fixed, 6, 8, 50, -2, "89....", 2},                // offsets raised to 0, size cut to the file
  };
  for (const Case& c : cases) {
    const int32_t d = Num("buffer_create", c.size, c.kind, 1);
    Call("buffer_fill", d, 0, buffer_u8, '.', -1);
    Buffer_FromIndex(d)->m_usedSize = 0;
    Call("buffer_load_partial", d, "all.bin", c.sourceOffset, c.sourceSize, c.destOffset);
    const IBuffer* buffer = Buffer_FromIndex(d);
    const std::string got(reinterpret_cast<const char*>(buffer->m_pData), static_cast<size_t>(buffer->m_size));
    EXPECT_EQ(got, c.bytes) << "kind " << c.kind << " at " << c.destOffset;
    EXPECT_EQ(buffer->m_usedSize, c.used) << "kind " << c.kind << " at " << c.destOffset;
    EXPECT_EQ(Num("buffer_tell", d), 0);
  }

  const int32_t part = Num("buffer_load", "part.bin");
  EXPECT_EQ(Call("buffer_read", part, buffer_text).Text(), "234");
  EXPECT_EQ(Num("buffer_load", "missing.bin"), -1);
  EXPECT_TRUE(Printed("ERROR!!! :: Failed to open file: missing.bin for buffer_load()"));
  EXPECT_EQ(Num("buffer_load", "http://example.com/x"), -1);
}

}  // namespace
