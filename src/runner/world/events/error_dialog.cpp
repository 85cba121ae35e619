// The "Code Error" dialog's behaviour and its default (window-less) backend.
#include "runner/world/events/error_dialog.h"

#include <csignal>
#include <cstdio>
#include <ctime>

#include "runner/world/run/main_loop.h"

const ErrorDialogControl kErrorDialogControls[kErrorDialogControlCount] = {
    {ERROR_DIALOG_COPY, "button", "Copy", 291, 286, 50, 14, true},
    {ERROR_DIALOG_CLEAR, "button", "Clear", 342, 286, 50, 14, false},
    {ERROR_DIALOG_ABORT, "button", "Abort", 7, 286, 50, 14, true},
    {ERROR_DIALOG_IGNORE, "button", "Ignore", 65, 286, 50, 14, true},
    {ERROR_DIALOG_EDIT, "edit", "", 7, 7, 385, 273, false},
};

namespace {

ErrorDialogBackend g_backend;

void SleepMilliseconds(int32_t ms) {
  if (g_backend.sleepMilliseconds != nullptr) {
    g_backend.sleepMilliseconds(ms);
    return;
  }
  timespec wait{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

void DrainMessages() {
  if (g_backend.processMessages != nullptr)
    g_backend.processMessages();
  else
    Run_ProcessMessages();
}

}  // namespace

ErrorDialog::ErrorDialog(const ErrorRecord& record) {
  hasText_ = record.text != nullptr;
  if (hasText_) text_ = record.text;
  editText_ = text_;
  ignoreVisible_ = record.mayIgnore;
}

bool ErrorDialog::Press(int32_t controlId, int32_t* endValue) {
  switch (controlId) {
    case ERROR_DIALOG_ABORT: *endValue = 1; return true;
    case ERROR_DIALOG_IGNORE:
      if (!ignoreVisible_) return false;  // a hidden button cannot be pressed
      *endValue = 0;
      return true;
    case ERROR_DIALOG_COPY:
      if (hasText_ && g_backend.setClipboard != nullptr) g_backend.setClipboard(text_.c_str());
      return false;
    case ERROR_DIALOG_CLEAR:
      text_.clear();
      hasText_ = false;
      editText_ = " ";
      return false;
    default: return false;
  }
}

ErrorDialogBackend& ErrorDialog_Backend() { return g_backend; }

int32_t ErrorDialog_Show(const ErrorRecord& record) {
  if (g_backend.breakOnError != nullptr && g_backend.breakOnError() && g_backend.debuggerAttached != nullptr &&
      g_backend.debuggerAttached())
    std::raise(SIGTRAP);
  SleepMilliseconds(100);
  DrainMessages();
  SleepMilliseconds(100);
  DrainMessages();
  ErrorDialog dialog(record);
  if (g_backend.run != nullptr) return g_backend.run(dialog);
  std::fprintf(stderr, "%s: %s\n", kErrorDialogCaption, dialog.EditText().c_str());
  return 1;
}
