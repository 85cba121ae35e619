// INI parsing, writing and the round trip through text and the save area.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "files_fixture.h"
#include "runner/core/memory.h"
#include "runner/world/files/ini_file.h"

namespace {

using Pairs = std::map<std::string, std::map<std::string, std::string>>;

// What a lookup of every section and key name sees (the newest one wins).
Pairs Visible(const IniFile& ini) {
  Pairs pairs;
  for (IniSection* s = ini.Sections(); s != nullptr; s = s->next)
    for (IniKey* k = s->keys; k != nullptr; k = k->next)
      if (pairs[s->name].count(k->key) == 0) pairs[s->name][k->key] = ini.Find(s->name, k->key)->value;
  return pairs;
}

std::string Text(IniFile& ini) {
  char* text = ini.ToText();
  std::string out = text;
  MemoryManager::Free(text);
  return out;
}

struct ParseCase {
  const char* what;
  const char* text;
  Pairs expected;
};

TEST(IniParse, Dialect) {
  const ParseCase cases[] = {
      {"CR LF lines", "[a]\r\nk=v\r\n", {{"a", {{"k", "v"}}}}},
      {"comment line before a key, LF", "[a]\n; note\nk2=5\n", {{"a", {{"k2", "5"}}}}},
      {"comment line, CR LF", "[a]\r\n# note\r\nk2=5\r\n", {{"a", {{"k2", "5"}}}}},
      {"spaces and a trailing comment", "[a]\nk = hello world  ; note\n", {{"a", {{"k", "hello world"}}}}},
      {"tabs around", "[a]\n\tk\t=\tv\t\n", {{"a", {{"k", "v"}}}}},
      {"double quotes keep ';'", "[a]\nk=\"x;y\" trailing\n", {{"a", {{"k", "x;y"}}}}},
      {"single quotes are removed", "[a]\nk='v w'\n", {{"a", {{"k", "v w"}}}}},
      {"unclosed quote ends at the line", "[a]\nk=\"open\nj=1\n", {{"a", {{"k", "open"}, {"j", "1"}}}}},
      {"quote inside an unquoted value stays", "[a]\nk=it\"s\n", {{"a", {{"k", "it\"s"}}}}},
      {"'=' then line end drops the key", "[a]\nk=\nj=1\n", {{"a", {{"j", "1"}}}}},
      {"only a comment after '=' drops the key", "[a]\nk= ;c\nj=1\n", {{"a", {{"j", "1"}}}}},
      {"last line without line end keeps an empty value", "[a]\nk=", {{"a", {{"k", ""}}}}},
      {"keys before the first section are ignored", "k=1\n[a]\nj=2\n", {{"a", {{"j", "2"}}}}},
      {"a line without '=' joins the next key", "[a]\nbare\nk=1\n", {{"a", {{"bare\nk", "1"}}}}},
      {"later key wins", "[a]\nk=1\nk=2\n", {{"a", {{"k", "2"}}}}},
      {"later section wins", "[a]\nk=1\n[a]\nk=2\n", {{"a", {{"k", "2"}}}}},
      {"section name verbatim", "[ odd name ]\nk=v\n", {{" odd name ", {{"k", "v"}}}}},
      {"byte-order mark", "\xEF\xBB\xBF[a]\nk=v\n", {{"a", {{"k", "v"}}}}},
      {"empty section", "[a]\n[b]\nk=v\n", {{"b", {{"k", "v"}}}}},
      {"'[' without ']' ends the parse", "[a]\nk=v\n[broken\nj=1\n", {{"a", {{"k", "v"}}}}},
      {"no section at all", "k=v\nj=w\n", {}},
      {"empty text", "", {}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    IniFile ini(c.text);
    EXPECT_EQ(Visible(ini), c.expected);
    EXPECT_FALSE(ini.Dirty());
  }
}

TEST(IniParse, EmptySectionStillExists) {
  IniFile ini("[a]\n[b]\nk=v\n");
  EXPECT_NE(ini.FindSection("a"), nullptr);
  EXPECT_EQ(ini.FindSection("A"), nullptr) << "names compare case-sensitively";
}

TEST(IniWrite, WrittenFormQuotesValuesAndReversesOrder) {
  IniFile ini("[a]\r\nk=v\r\nj=w\r\n[b]\r\nx=1\r\n");
  EXPECT_EQ(Text(ini), "[b]\r\nx=\"1\"\r\n[a]\r\nj=\"w\"\r\nk=\"v\"\r\n");
}

TEST(IniWrite, RoundTripKeepsEveryValue) {
  const char* source =
      "; leading comment\n"
      "\xEF\xBB"  // not a mark here: just bytes before the first section
      "[Game]   # trailing comment\n"
      "   name   =   Quest of \"Things\"   ; note\n"
      "\tlevel=\t3\n"
      "empty=\"\"\n"
      "path='C:\\games\\x'\n"
      "\n\n# gap\n"
      "[Window]\r\n"
      "width = 640\r\n"
      "title = \"a;b#c\"\r\n";
  IniFile first(source);
  Pairs original = Visible(first);
  ASSERT_EQ(original["Game"]["name"], "Quest of \"Things\"");
  ASSERT_EQ(original["Game"]["path"], "C:\\games\\x");
  ASSERT_EQ(original["Window"]["title"], "a;b#c");
  ASSERT_EQ(original["Game"]["empty"], "");

  // Values with quotes do not survive: the writer adds none of its own escapes.
  first.SetValue("Game", "name", "plain");
  original["Game"]["name"] = "plain";
  std::string once = Text(first);
  IniFile second(once.c_str());
  EXPECT_EQ(Visible(second), original);
  // Two writes restore the first order.
  std::string twice = Text(second);
  IniFile third(twice.c_str());
  EXPECT_EQ(Text(third), once);
}

TEST(IniWrite, QuoteInsideAValueIsCutOnTheWayBack) {
  IniFile ini("");
  ini.SetValue("s", "k", "say \"hi\"");
  std::string text = Text(ini);
  IniFile back(text.c_str());
  EXPECT_STREQ(back.Find("s", "k")->value, "say ");
}

TEST(IniEdit, SetDeleteAndTheCommandChannel) {
  IniFile ini("[a]\nk=1\n");
  EXPECT_TRUE(ini.SetValue("a", "k", "2"));
  EXPECT_TRUE(ini.SetValue("new", "x", nullptr));
  EXPECT_STREQ(ini.Find("new", "x")->value, "");
  EXPECT_FALSE(ini.SetValue(nullptr, "x", "1"));
  EXPECT_FALSE(ini.SetValue("a", nullptr, "1"));
  EXPECT_TRUE(ini.Dirty());

  EXPECT_TRUE(ini.SetValue("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
  EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);

  EXPECT_TRUE(ini.DeleteKey("a", "k"));
  EXPECT_FALSE(ini.DeleteKey("a", "k"));
  EXPECT_FALSE(ini.DeleteKey("zz", "k"));
  EXPECT_TRUE(ini.DeleteSection("new"));
  EXPECT_FALSE(ini.DeleteSection("new"));
  EXPECT_EQ(Text(ini), "[a]\r\n");
}

TEST(IniDamaged, ArbitraryBytesNeverBreakTheParser) {
  // Mutations of a valid text and plain noise, parsed and written out again.
  const std::string seed = "[a]\r\nk = \"v;1\" # c\r\n'q'='x'\n[b]\nz=\nlast=1";
  std::mt19937 random(20240611);
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed;
    int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
      size_t at = random() % (text.size() + 1);
      switch (random() % 3) {
        case 0: text.insert(at, 1, static_cast<char>(1 + random() % 255)); break;
        case 1: if (at < text.size()) text.erase(at, 1 + random() % 4); break;
        default: if (at < text.size()) text[at] = "[]=\"';#\r\n \t"[random() % 11]; break;
      }
    }
    if (round % 10 == 0) {
      text.resize(random() % 64);
      for (char& c : text) c = static_cast<char>(1 + random() % 255);
    }
    IniFile ini(text.c_str());
    std::string written = Text(ini);
    IniFile again(written.c_str());
    (void)Visible(again);
  }
}

// --- Named INI files and the save area ---------------------------------------------------

class IniFiles : public FilesFixture {};

TEST_F(IniFiles, NamedIniReadsTheSaveCopyFirstAndWritesOnlyThere) {
  filestest::WriteFile(Game() + "/settings.ini", "[s]\nfrom=bundle\n");
  {
    IniFile ini("settings.ini", true);
    EXPECT_STREQ(ini.Find("s", "from")->value, "bundle");
    char* unchanged = ini.ToText();
    MemoryManager::Free(unchanged);
    EXPECT_FALSE(filestest::ReadFile(Save() + "/settings.ini").has_value()) << "nothing changed, nothing written";
    ini.SetValue("s", "from", "save");
    MemoryManager::Free(ini.ToText());
    EXPECT_FALSE(ini.Dirty());
  }
  EXPECT_EQ(filestest::ReadFile(Save() + "/settings.ini"), "[s]\r\nfrom=\"save\"\r\n");
  EXPECT_EQ(filestest::ReadFile(Game() + "/settings.ini"), "[s]\nfrom=bundle\n");
  IniFile again("settings.ini", false);
  EXPECT_STREQ(again.Find("s", "from")->value, "save");
}

TEST_F(IniFiles, FlushCommandWritesAtOnce) {
  IniFile ini("flush.ini", true);
  ini.SetValue("s", "k", "1");
  EXPECT_FALSE(filestest::ReadFile(Save() + "/flush.ini").has_value());
  ini.SetValue("SYSTEM_COMMAND", "INI_FILE_FLUSH", "LATER");
  EXPECT_FALSE(filestest::ReadFile(Save() + "/flush.ini").has_value());
  ini.SetValue("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW");
  EXPECT_EQ(filestest::ReadFile(Save() + "/flush.ini"), "[s]\r\nk=\"1\"\r\n");
}

TEST_F(IniFiles, MissingFileOpensEmptyAndUnnamedIniIsNeverWritten) {
  IniFile missing("nothing.ini", true);
  EXPECT_EQ(missing.Sections(), nullptr);
  IniFile fromText("[a]\nk=1\n");
  fromText.SetValue("a", "k", "2");
  MemoryManager::Free(fromText.ToText());
  EXPECT_FALSE(filestest::ReadFile(Save() + "/nothing.ini").has_value());
}

}  // namespace
