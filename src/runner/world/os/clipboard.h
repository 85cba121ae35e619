// The clipboard's text behind clipboard_get_text / clipboard_has_text /
// clipboard_set_text. A real window installs a backend over the desktop's
// clipboard (graphics start-up); headless runs and tests keep the text in a
// process-local stand-in.
#pragma once

#include <string>

struct ClipboardBackend {
  bool (*hasText)() = nullptr;
  std::string (*getText)() = nullptr;  // UTF-8; "" when there is none
  void (*setText)(const char* text) = nullptr;
};
// The process-local stand-in until a backend is installed; a backend with a
// missing operation falls back to the stand-in's.
void Clipboard_SetBackend(const ClipboardBackend& backend);
void Clipboard_ResetBackend();  // back to the stand-in, emptied

bool Clipboard_HasText();
std::string Clipboard_GetText();
// An empty text empties the clipboard.
void Clipboard_SetText(const char* text);
