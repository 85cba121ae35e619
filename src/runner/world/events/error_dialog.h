// The modal "Code Error" dialog in which the runner shows a runtime error to
// the player: the error text in a multi-line edit, "Abort" (ends with 1),
// "Ignore" (ends with 0; shown only when the error may be ignored), "Copy"
// (the text to the clipboard) and "Clear" (forgets the text). The dialog's
// behaviour is the ErrorDialog record; a backend shows it. Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct ErrorRecord {
  const char* text = nullptr;  // UTF-8; null: no text
  bool mayIgnore = false;
};

// The dialog resource "IDD_ERROR_CODE" (dialog units).
enum ErrorDialogControlId : int32_t {
  ERROR_DIALOG_ABORT = 3,
  ERROR_DIALOG_IGNORE = 4,
  ERROR_DIALOG_EDIT = 1001,
  ERROR_DIALOG_COPY = 1063,
  ERROR_DIALOG_CLEAR = 1064,
};
struct ErrorDialogControl {
  int32_t id;
  const char* kind;  // "button" or "edit"
  const char* text;  // the edit's text is the error's
  int32_t x, y, width, height;
  bool isDefault;
};
inline constexpr const char kErrorDialogCaption[] = "Code Error";
inline constexpr const char kErrorDialogFont[] = "MS Shell Dlg";
constexpr int32_t kErrorDialogFontSize = 8;
constexpr int32_t kErrorDialogWidth = 399;
constexpr int32_t kErrorDialogHeight = 307;
constexpr int32_t kErrorDialogControlCount = 5;
extern const ErrorDialogControl kErrorDialogControls[kErrorDialogControlCount];

class ErrorDialog {
 public:
  explicit ErrorDialog(const ErrorRecord& record);

  bool IgnoreVisible() const { return ignoreVisible_; }
  const std::string& EditText() const { return editText_; }
  bool HasText() const { return hasText_; }
  // A button press. True when it ends the dialog, with its end value.
  bool Press(int32_t controlId, int32_t* endValue);

 private:
  std::string text_;
  std::string editText_;
  bool hasText_ = false;
  bool ignoreVisible_ = false;
};

// What shows the dialog and reaches the system. Without a run function the
// dialog prints its text to the standard error and ends with Abort.
struct ErrorDialogBackend {
  // Shows the dialog, feeds the player's presses to Press until one ends it,
  // and returns the end value.
  int32_t (*run)(ErrorDialog& dialog) = nullptr;
  // Replaces the clipboard's contents with 8-bit text.
  void (*setClipboard)(const char* text) = nullptr;
  // The waits and message drains before the dialog (null: the real sleep and
  // Run_ProcessMessages).
  void (*sleepMilliseconds)(int32_t ms) = nullptr;
  void (*processMessages)() = nullptr;
  // "BreakOnError" with a debugger attached breaks into it first.
  bool (*breakOnError)() = nullptr;
  bool (*debuggerAttached)() = nullptr;
};
ErrorDialogBackend& ErrorDialog_Backend();

// Shows the dialog; 1 when the player chose "Abort", 0 for "Ignore".
int32_t ErrorDialog_Show(const ErrorRecord& record);
