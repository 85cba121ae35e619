// Base64: the RFC 4648 vectors both ways, where decoding stops, how the
// terminator is placed in a tight output, and a too-small encode output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/script/test_support.h"
#include "runner/stdlib/buffer/base64.h"

namespace {

struct Base64Test : ScriptRuntimeFixture {};

TEST_F(Base64Test, Rfc4648VectorsBothWays) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(plain);
    std::vector<char> out(static_cast<size_t>(Base64_EncodedSize(static_cast<int64_t>(plain.size()))), 'x');
    ASSERT_TRUE(Base64_Encode(plain.data(), static_cast<int32_t>(plain.size()), out.data(),
                              static_cast<int32_t>(out.size())));
    EXPECT_EQ(std::string(out.data()), encoded);
    EXPECT_EQ(out.size(), encoded.size() + 1);  // exactly 4*ceil(n/3)+1

    const int32_t n = Base64_DecodedSize(encoded.c_str());
    EXPECT_EQ(n, static_cast<int32_t>(plain.size()));
    // With terminate the last byte is never written, so room for the 0 is n + 2.
    std::vector<uint8_t> back(plain.size() + 2, 0xAA);
    EXPECT_EQ(Base64_Decode(encoded.c_str(), static_cast<int32_t>(back.size()), back.data(), true),
              static_cast<int32_t>(plain.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data())), plain);
  }
}

TEST_F(Base64Test, AllByteValuesRoundTrip) {
  std::vector<uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
  std::vector<char> text(static_cast<size_t>(Base64_EncodedSize(256)));
  ASSERT_TRUE(Base64_Encode(bytes.data(), 256, text.data(), static_cast<int32_t>(text.size())));
  ASSERT_EQ(Base64_DecodedSize(text.data()), 256);
  std::vector<uint8_t> back(256);
  EXPECT_EQ(Base64_Decode(text.data(), 256, back.data(), false), 256);
  EXPECT_EQ(back, bytes);
}

TEST_F(Base64Test, DecodingStopsAtFillOrForeignCharacter) {
  uint8_t out[8] = {};
  // Two valid characters, a space, two more: only the first pair counts.
  EXPECT_EQ(Base64_Decode("QU JD", 8, out, false), 1);
  EXPECT_EQ(out[0], 'A');
  EXPECT_EQ(Base64_Decode("QQ==QUJD", 8, out, false), 1);
  EXPECT_EQ(Base64_DecodedSize(""), 0);
  EXPECT_EQ(Base64_DecodedSize("QUJD"), 3);
  EXPECT_EQ(Base64_DecodedSize("QUI="), 2);
  EXPECT_EQ(Base64_DecodedSize("QQ=="), 1);
  EXPECT_EQ(Base64_DecodedSize("QUJDRA"), 4);  // unpadded tail counts its characters
}

TEST_F(Base64Test, TerminatorOnlyBeforeTheLastOutputByte) {
  struct Case {
    int32_t size;
    int32_t stored;
    bool zeroAt3;
  } cases[] = {{5, 3, true}, {4, 3, false}, {3, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    uint8_t out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(Base64_Decode("QUJD", c.size, out, true), c.stored);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(c.stored)), std::string("ABC", c.stored));
    EXPECT_EQ(out[3] == 0, c.zeroAt3);
    EXPECT_EQ(out[c.size - 1], 0xEE) << "the last byte stays untouched";
    EXPECT_EQ(out[5], 0xEE);
  }
}

TEST_F(Base64Test, TooSmallEncodeOutputIsReported) {
  char out[4] = {'x', 'x', 'x', 'x'};
  const std::string message = zqtest::ExpectScriptError([&] { Base64_Encode("abc", 3, out, 4); });
  EXPECT_NE(message.find("base64_encode:: error too small a buffer passed in to base64_encode, encoded size 5, "
                         "buffer size 4"),
            std::string::npos)
      << message;
  EXPECT_EQ(out[0], 0);
}

}  // namespace
