// The clipboard stand-in and the backend switch.
#include "runner/world/os/clipboard.h"

namespace {

std::string g_text;
ClipboardBackend g_backend;

bool LocalHas() { return !g_text.empty(); }
std::string LocalGet() { return g_text; }
void LocalSet(const char* text) { g_text = text != nullptr ? text : ""; }

}  // namespace

void Clipboard_SetBackend(const ClipboardBackend& backend) { g_backend = backend; }

void Clipboard_ResetBackend() {
  g_backend = ClipboardBackend{};
  g_text.clear();
}

bool Clipboard_HasText() { return g_backend.hasText != nullptr ? g_backend.hasText() : LocalHas(); }
std::string Clipboard_GetText() { return g_backend.getText != nullptr ? g_backend.getText() : LocalGet(); }
void Clipboard_SetText(const char* text) {
  if (g_backend.setText != nullptr)
    g_backend.setText(text);
  else
    LocalSet(text);
}
