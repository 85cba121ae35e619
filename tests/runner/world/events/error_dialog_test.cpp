// The "Code Error" dialog: its buttons, the clipboard copy and clearing.
#include "runner/world/events/error_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_clipboard;
std::vector<int32_t> g_presses;

struct ErrorDialogTest : ::testing::Test {
  void SetUp() override {
    g_clipboard.clear();
    g_presses.clear();
    ErrorDialog_Backend() = ErrorDialogBackend{};
    ErrorDialog_Backend().setClipboard = [](const char* text) { g_clipboard.push_back(text); };
    ErrorDialog_Backend().sleepMilliseconds = [](int32_t) {};
    ErrorDialog_Backend().processMessages = [] {};
    // The player presses the buttons of g_presses in order.
    ErrorDialog_Backend().run = [](ErrorDialog& dialog) {
      for (int32_t id : g_presses) {
        int32_t end = -1;
        if (dialog.Press(id, &end)) return end;
      }
      return -1;
    };
  }
  void TearDown() override { ErrorDialog_Backend() = ErrorDialogBackend{}; }
};

TEST_F(ErrorDialogTest, AbortEndsWithOneAndIgnoreWithZeroWhenOffered) {
  g_presses = {ERROR_DIALOG_ABORT};
  EXPECT_EQ(ErrorDialog_Show({"oops", true}), 1);
  g_presses = {ERROR_DIALOG_IGNORE};
  EXPECT_EQ(ErrorDialog_Show({"oops", true}), 0);
  // Without the offer the hidden Ignore does nothing.
  g_presses = {ERROR_DIALOG_IGNORE, ERROR_DIALOG_ABORT};
  EXPECT_EQ(ErrorDialog_Show({"oops", false}), 1);
  EXPECT_TRUE(g_clipboard.empty());
}

TEST_F(ErrorDialogTest, CopyPutsTheTextOnTheClipboardUntilClearForgetsIt) {
  ErrorDialog dialog({"line one\nline two", false});
  EXPECT_FALSE(dialog.IgnoreVisible());
  EXPECT_EQ(dialog.EditText(), "line one\nline two");
  int32_t end = -1;
  EXPECT_FALSE(dialog.Press(ERROR_DIALOG_COPY, &end));
  ASSERT_EQ(g_clipboard.size(), 1u);
  EXPECT_EQ(g_clipboard[0], "line one\nline two");
  EXPECT_FALSE(dialog.Press(ERROR_DIALOG_CLEAR, &end));
  EXPECT_EQ(dialog.EditText(), " ");
  EXPECT_FALSE(dialog.Press(ERROR_DIALOG_COPY, &end));
  EXPECT_EQ(g_clipboard.size(), 1u);  // nothing copied after Clear
  ErrorDialog empty({nullptr, true});
  EXPECT_FALSE(empty.Press(ERROR_DIALOG_COPY, &end));
  EXPECT_EQ(g_clipboard.size(), 1u);
}

TEST_F(ErrorDialogTest, WaitsAndDrainsMessagesBeforeShowing) {
  static std::vector<std::string> steps;
  steps.clear();
  ErrorDialog_Backend().sleepMilliseconds = [](int32_t ms) { steps.push_back("sleep " + std::to_string(ms)); };
  ErrorDialog_Backend().processMessages = [] { steps.push_back("drain"); };
  g_presses = {ERROR_DIALOG_ABORT};
  ErrorDialog_Show({"x", false});
  EXPECT_EQ(steps, (std::vector<std::string>{"sleep 100", "drain", "sleep 100", "drain"}));
}

}  // namespace
