// Line tables, operand sizes and the instruction dump of the debugger link.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/net/debugger_code.h"

namespace {

class TextConsole : public tagIConsole {
 public:
  void Output(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
  }
  void OutputV(const char* format, va_list args) override {
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    text += buffer;
  }
  std::string text;
};

// The dumped line without its address column, which depends on where the
// code happens to lie.
std::string DumpOne(const std::vector<uint8_t>& code, uint32_t offset, uint32_t* next = nullptr) {
  TextConsole console;
  const uint32_t after = Debug_DumpInstruction(code.data(), static_cast<uint32_t>(code.size()), offset, console);
  if (next != nullptr) *next = after;
  return console.text.substr(11);
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    const auto* p = reinterpret_cast<const uint8_t*>(&w);
    out.insert(out.end(), p, p + 4);
  }
  return out;
}

TEST(DebuggerLines, LineDirectiveRenumbersAndNamesLaterLines) {
  // Characters: "a\n" 0-1, "b\n" 2-3, "#line foo 10\n" 4-16, "c" 17.
  static const char text[] = "a\nb\n#line foo 10\nc";
  struct Case {
    uint32_t position;
    int32_t line;
    const char* name;
    const char* lineText;
  };
  const Case cases[] = {
      {0, 1, "", "a"}, {2, 2, "", "b"}, {5, 3, "", "#line foo 10"}, {17, 10, "foo", "c"},
      // Past the end: no line number, and the text of the last line.
      {400, -1, "", "c"},
  };
  for (const Case& c : cases) {
    const DebugLineEntry entry{0, c.position};
    std::string name = "unset";
    const int32_t line = Debug_GetLineForPosition(&entry, text, &name);
    EXPECT_EQ(line, c.line) << c.position;
    if (line >= 0) {
      EXPECT_EQ(name, c.name) << c.position;
    }
    EXPECT_STREQ(Debug_GetSourceLine(&entry, text), c.lineText) << c.position;
  }
  EXPECT_EQ(Debug_GetLineForPosition(nullptr, text, nullptr), -1);
  EXPECT_STREQ(Debug_GetSourceLine(nullptr, text), "<unknown source line>");
}

TEST(DebuggerLines, PositionsCountCharactersAndLongLinesAreCut) {
  // "é" is two bytes but one character: position 2 is the newline, 3 is "x".
  std::string text = "\xC3\xA9\xC3\xA9\nx" + std::string(300, 'y');
  const DebugLineEntry second{0, 3};
  EXPECT_EQ(Debug_GetLineForPosition(&second, text.c_str(), nullptr), 2);
  EXPECT_EQ(std::strlen(Debug_GetSourceLine(&second, text.c_str())), 255u);
  // The same buffer changed in place (as a freed text whose address is
  // reused would be) is not read through its old table.
  const DebugLineEntry fifth{0, 5};
  EXPECT_EQ(Debug_GetLineForPosition(&fifth, text.c_str(), nullptr), 2);
  text[6] = '\n';
  EXPECT_EQ(Debug_GetLineForPosition(&fifth, text.c_str(), nullptr), 3);
}

TEST(DebuggerLines, FindLineInfoTakesTheLastEntryAtOrBelowTheOffset) {
  const DebugLineEntry table[] = {{4, 10}, {12, 20}, {20, 30}};
  EXPECT_EQ(Debug_FindLineInfo(table, sizeof table, 3), nullptr);
  EXPECT_EQ(Debug_FindLineInfo(table, sizeof table, 4), &table[0]);
  EXPECT_EQ(Debug_FindLineInfo(table, sizeof table, 19), &table[1]);
  EXPECT_EQ(Debug_FindLineInfo(table, sizeof table, 1000), &table[2]);
  EXPECT_EQ(Debug_FindLineInfo(nullptr, 0, 4), nullptr);
}

TEST(DebuggerDump, OperandSizesByTypeCode) {
  const int32_t sizes[16] = {8, 4, 4, 8, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (uint32_t code = 0; code < 16; ++code) {
    EXPECT_EQ(GameData_TypeSize(code), sizes[code]) << code;
    EXPECT_EQ(GameData_TypeSize(code | 0xF0), sizes[code]) << code;  // only the low 4 bits count
  }
}

TEST(DebuggerDump, InstructionLines) {
  uint32_t next = 0;
  // push.i -1: one suffix, the 16-bit operand as a number.
  std::string line = DumpOne(Words({0x8402FFFFu}), 0, &next);
  EXPECT_EQ(line, "00000000 : ffff0284      push.i.i  -1\n");
  EXPECT_EQ(next, 4u);

  // A branch whose 23-bit value is -1, at offset 8: the word before.
  line = DumpOne(Words({0, 0, 0xB67FFFFFu}), 8);
  EXPECT_NE(line.find(" b "), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - 11), "0x00000004\n");

  // push.b of the bool 1: the word and its 4-byte operand, then "true" only.
  line = DumpOne(Words({0xC3040000u, 1}), 0, &next);
  EXPECT_EQ(next, 8u);
  EXPECT_EQ(line.substr(line.size() - 5), "true\n");
  EXPECT_NE(line.find("000004c301000000"), std::string::npos) << line;

  // Two suffixes for an arithmetic opcode; 0xFFFF0000 is the break word.
  EXPECT_NE(DumpOne(Words({0x0C520000u}), 0).find("add.i.v"), std::string::npos);
  EXPECT_NE(DumpOne(Words({0xFFFF0000u}), 0).find("break"), std::string::npos);
  EXPECT_NE(DumpOne(Words({0xFFFFFFFFu}), 0).find("chkindex"), std::string::npos);
}

TEST(DebuggerDump, TruncatedOperandEndsTheWalk) {
  // push.d announces 8 operand bytes; only 2 follow.
  std::vector<uint8_t> code = Words({0xC0000000u});
  code.push_back(1);
  code.push_back(2);
  TextConsole console;
  Debug_DumpCode("short", code.data(), static_cast<uint32_t>(code.size()), console);
  EXPECT_NE(console.text.find("000000c00102"), std::string::npos) << console.text;
  EXPECT_EQ(Debug_DumpInstruction(code.data(), static_cast<uint32_t>(code.size()), 0, console), code.size());
}

}  // namespace
