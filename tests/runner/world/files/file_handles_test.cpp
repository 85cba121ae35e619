// The file_text_* and file_bin_* built-ins: line ends, the handle tables'
// limits, where files are read from and where they are written to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_builtins_fixture.h"

namespace {

using filestest::ReadFile;
using filestest::WriteFile;
using zqtest::Number;
using zqtest::String;

class FileHandles : public FileBuiltinsFixture {
 protected:
  RValue H(const std::string& handle) { return Number(std::stod(handle)); }
};

TEST_F(FileHandles, WrittenTextGetsCrLfAndReadsBackLineByLine) {
  struct {
    const char* written;
    const char* onDisk;
  } rows[] = {
      {"one\ntwo", "one\r\ntwo"},
      {"one\r\ntwo", "one\r\ntwo"},  // a line end that has its CR keeps one
      {"\none", "\r\none"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.written);
    const auto before = ReadFile(Save() + "/notes/t.txt");
    std::string h = Call("file_text_open_write", {String("notes/t.txt")});
    ASSERT_NE(h, "-1");
    Call("file_text_write_string", {H(h), String(row.written)});
    EXPECT_EQ(ReadFile(Save() + "/notes/t.txt"), before) << "nothing reaches the disk before the close";
    Call("file_text_close", {H(h)});
    EXPECT_EQ(ReadFile(Save() + "/notes/t.txt"), row.onDisk);
    EXPECT_FALSE(ReadFile(Game() + "/notes/t.txt").has_value());
  }
  std::string h = Call("file_text_open_read", {String("notes/t.txt")});
  EXPECT_EQ(Call("file_text_read_string", {H(h)}), "");
  EXPECT_EQ(Call("file_text_eoln", {H(h)}), "true");
  EXPECT_EQ(Call("file_text_readln", {H(h)}), "\r\n");
  EXPECT_EQ(Call("file_text_read_string", {H(h)}), "one");
  EXPECT_EQ(Call("file_text_eof", {H(h)}), "true");
  EXPECT_EQ(Call("file_text_readln", {H(h)}), "");
  Call("file_text_close", {H(h)});
}

TEST_F(FileHandles, ReadsLfAndCrLfFilesAlike) {
  for (const char* text : {"a b\nc\n", "a b\r\nc\r\n"}) {
    SCOPED_TRACE(text);
    WriteFile(Game() + "/lines.txt", text);
    std::string h = Call("file_text_open_read", {String("lines.txt")});
    ASSERT_NE(h, "-1");
    std::vector<std::string> got;
    while (Call("file_text_eof", {H(h)}) == "false") {
      got.push_back(Call("file_text_read_string", {H(h)}));
      Call("file_text_readln", {H(h)});
    }
    Call("file_text_close", {H(h)});
    EXPECT_EQ(got, (std::vector<std::string>{"a b", "c"}));
  }
}

TEST_F(FileHandles, NumbersAndTheByteOrderMark) {
  std::string h = Call("file_text_open_write", {String("n.txt")});
  Call("file_text_write_real", {H(h), Number(3)});
  Call("file_text_write_real", {H(h), Number(-2.5)});
  Call("file_text_writeln", {H(h)});
  Call("file_text_close", {H(h)});
  EXPECT_EQ(ReadFile(Save() + "/n.txt"), "3 -2.5 \r\n");

  WriteFile(Game() + "/bom.txt", "\xEF\xBB\xBF  7\r\n8.5x");
  h = Call("file_text_open_read", {String("bom.txt")});
  EXPECT_EQ(Call("file_text_read_real", {H(h)}), "7");
  EXPECT_EQ(Call("file_text_read_real", {H(h)}), "8.5") << "white space and line ends before a number are skipped";
  EXPECT_EQ(Call("file_text_read_string", {H(h)}), "x");
  Call("file_text_close", {H(h)});

  h = Call("file_text_open_from_string", {String("\xEF\xBB\xBFq")});
  EXPECT_EQ(Call("file_text_read_string", {H(h)}), "\xEF\xBB\xBFq") << "a text is taken as it stands";
  Call("file_text_close", {H(h)});
  EXPECT_EQ(Call("file_text_open_from_string", {Number(4)}), "-1");
  EXPECT_NE(filestest::Captured().find("ERROR!!! :: wrong type for filename\n"), std::string::npos);
}

TEST_F(FileHandles, TheSaveAreaCopyHidesTheGameFoldersAndAppendCopiesIntoIt) {
  WriteFile(Game() + "/both.txt", "game");
  WriteFile(Save() + "/both.txt", "save");
  std::string h = Call("file_text_open_read", {String("both.txt")});
  EXPECT_EQ(Call("file_text_read_string", {H(h)}), "save");
  Call("file_text_close", {H(h)});

  WriteFile(Game() + "/log.txt", "first\r\n");
  h = Call("file_text_open_append", {String("log.txt")});
  ASSERT_NE(h, "-1");
  Call("file_text_write_string", {H(h), String("second\n")});
  Call("file_text_close", {H(h)});
  EXPECT_EQ(ReadFile(Game() + "/log.txt"), "first\r\n");
  EXPECT_EQ(ReadFile(Save() + "/log.txt"), "first\r\nsecond\r\n");

  EXPECT_EQ(Call("file_text_open_read", {String("missing.txt")}), "-1");
  EXPECT_NE(filestest::Captured().find("ERROR!!! :: Failed to open file: missing.txt\n"), std::string::npos);
}

TEST_F(FileHandles, NamesOutsideBothAreasAreRefused) {
  WriteFile(Outside() + "/secret.txt", "s");
  const std::string secret = Outside() + "/secret.txt";
  EXPECT_EQ(Call("file_text_open_read", {String(secret.c_str())}), "-1");
  EXPECT_EQ(Call("file_bin_open", {String(secret.c_str()), Number(0)}), "-1");
  for (const std::string& name : {Outside() + "/new.txt", std::string("../outside/new.txt")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Call("file_text_open_write", {String(name.c_str())}), "-1");
    EXPECT_EQ(Call("file_text_open_append", {String(name.c_str())}), "-1");
    EXPECT_EQ(Call("file_bin_open", {String(name.c_str()), Number(1)}), "-1");
  }
  EXPECT_FALSE(ReadFile(Outside() + "/new.txt").has_value());
  EXPECT_EQ(ReadFile(secret), "s");
  EXPECT_NE(filestest::Captured().find("Error opening binary file"), std::string::npos);
}

TEST_F(FileHandles, ThirtyOneHandlesOfEachKindThenTheLimitError) {
  for (int i = 1; i <= 31; ++i) {
    ASSERT_EQ(Call("file_text_open_from_string", {String("x")}), std::to_string(i));
    ASSERT_EQ(Call("file_bin_open", {String(("b" + std::to_string(i)).c_str()), Number(1)}), std::to_string(i));
  }
  EXPECT_NE(ErrorOf("file_text_open_from_string", {String("x")}).find("Cannot open another file (maximum exceeded)."),
            std::string::npos);
  EXPECT_NE(ErrorOf("file_text_open_write", {String("w.txt")}).find("Cannot open another file (maximum exceeded)."),
            std::string::npos);
  EXPECT_NE(ErrorOf("file_bin_open", {String("b.bin"), Number(2)}).find("Cannot open another file (maximum exceeded)."),
            std::string::npos);
  // A closed handle is handed out again.
  Call("file_text_close", {Number(7)});
  Call("file_bin_close", {Number(9)});
  EXPECT_EQ(Call("file_text_open_from_string", {String("x")}), "7");
  EXPECT_EQ(Call("file_bin_open", {String("again"), Number(1)}), "9");
}

TEST_F(FileHandles, BadHandlesRaiseEachOperationsError) {
  std::string text = Call("file_text_open_from_string", {String("r")});
  std::string written = Call("file_text_open_write", {String("w.txt")});
  struct {
    const char* name;
    bool withValue;
    const char* message;
  } rows[] = {
      {"file_text_read_string", false, "File is not opened for reading."},
      {"file_text_readln", false, "File is not opened for reading."},
      {"file_text_read_real", false, "File is not opened for reading."},
      {"file_text_eof", false, "File is not opened for reading."},
      {"file_text_write_string", true, "File not opened for writing."},
      {"file_text_writeln", false, "File not opened for writing."},
      {"file_text_close", false, "Trying to close text file that has not been opened."},
      {"file_bin_position", false, "File is not opened."},
      {"file_bin_size", false, "File is not opened."},
      {"file_bin_seek", true, "File is not opened."},
      {"file_bin_read_byte", false, "File is not opened."},
      {"file_bin_write_byte", true, "File is not opened."},
      {"file_bin_rewrite", false, "Trying to rewrite unopened file."},
      {"file_bin_close", false, "Trying to close unopened file."},
  };
  for (const auto& row : rows) {
    std::vector<std::string> handles = {"0", "32"};
    // A text handle open the other way round fails too (text operations).
    if (std::string(row.name).rfind("file_text_read", 0) == 0 || std::string(row.name) == "file_text_eof")
      handles.push_back(written);
    if (std::string(row.name).rfind("file_text_write", 0) == 0) handles.push_back(text);
    if (std::string(row.name).rfind("file_bin_", 0) == 0) handles.push_back("5");  // in range, never opened
    for (const std::string& handle : handles) {
      SCOPED_TRACE(std::string(row.name) + " " + handle);
      std::vector<RValue> args = {H(handle)};
      if (row.withValue) args.push_back(Number(1));
      std::string message = ErrorOf(row.name, args);
      EXPECT_NE(message.find(row.message), std::string::npos) << message;
    }
  }
  zqtest::ExpectNoScriptError([&] { Call("file_text_close", {Number(20)}); });  // a free slot in range
}

TEST_F(FileHandles, BinaryModesAndPositions) {
  WriteFile(Game() + "/data.bin", std::string("\x01\x02\x03", 3));
  // Read only: bytes in order, then the read error at the end.
  std::string h = Call("file_bin_open", {String("data.bin"), Number(0)});
  ASSERT_NE(h, "-1");
  EXPECT_EQ(Call("file_bin_size", {H(h)}), "3");
  EXPECT_EQ(Call("file_bin_position", {H(h)}), "0") << "taking the size does not move";
  Call("file_bin_seek", {H(h), Number(2)});
  EXPECT_EQ(Call("file_bin_read_byte", {H(h)}), "3");
  EXPECT_NE(ErrorOf("file_bin_read_byte", {H(h)}).find("Error reading byte."), std::string::npos);
  Call("file_bin_write_byte", {H(h), Number(9)});  // ignored in mode 0
  Call("file_bin_close", {H(h)});
  EXPECT_FALSE(ReadFile(Save() + "/data.bin").has_value());

  // Read and write: the game folder's bytes, changed, land in the save area.
  h = Call("file_bin_open", {String("data.bin"), Number(2)});
  Call("file_bin_seek", {H(h), Number(1)});
  Call("file_bin_write_byte", {H(h), Number(0x1FF)});  // the low 8 bits
  Call("file_bin_seek", {H(h), Number(4)});
  Call("file_bin_write_byte", {H(h), Number(7)});  // past the end: the gap is filled with 0
  EXPECT_EQ(Call("file_bin_size", {H(h)}), "5");
  Call("file_bin_seek", {H(h), Number(0)});
  EXPECT_EQ(Call("file_bin_read_byte", {H(h)}), "1");
  Call("file_bin_close", {H(h)});
  EXPECT_EQ(ReadFile(Save() + "/data.bin"), std::string("\x01\xFF\x03\x00\x07", 5));
  EXPECT_EQ(ReadFile(Game() + "/data.bin"), std::string("\x01\x02\x03", 3));

  // Write: starts empty and cannot be read.
  h = Call("file_bin_open", {String("data.bin"), Number(1)});
  EXPECT_EQ(Call("file_bin_size", {H(h)}), "0");
  Call("file_bin_write_byte", {H(h), Number(65)});
  Call("file_bin_seek", {H(h), Number(0)});
  EXPECT_NE(ErrorOf("file_bin_read_byte", {H(h)}).find("Error reading byte."), std::string::npos);
  Call("file_bin_close", {H(h)});
  EXPECT_EQ(ReadFile(Save() + "/data.bin"), "A");

  // Rewrite writes back what was there and starts over empty in mode 1.
  h = Call("file_bin_open", {String("sub/r.bin"), Number(2)});
  Call("file_bin_write_byte", {H(h), Number(66)});
  Call("file_bin_rewrite", {H(h)});
  EXPECT_EQ(ReadFile(Save() + "/sub/r.bin"), "B");
  EXPECT_EQ(Call("file_bin_size", {H(h)}), "0");
  Call("file_bin_write_byte", {H(h), Number(67)});
  File_CloseAll();  // shutdown writes open binary files back
  EXPECT_EQ(ReadFile(Save() + "/sub/r.bin"), "C");
  EXPECT_EQ(Call("file_bin_open", {String("absent.bin"), Number(0)}), "-1");
}

}  // namespace
