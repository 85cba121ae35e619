// The runner's dialogs behind one backend record: modal questions and text
// input, the open and save file dialogs, and the modeless dialogs of the
// asynchronous requests. A desktop backend draws real windows; the headless
// backend (the default) prints each dialog to the standard error and takes
// its default answer at once.
//
// Asynchronous dialogs: each request is listed in the async request list
// with the next id of the shared request counter and waits in the dialog
// queue. Only the oldest is on screen; when the backend answers it
// (Dialog_PostResult / LoginDialog_PostResult) the next async stage raises
// the dialog async event (subtype 63) with its map, and the next queued
// dialog is shown.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int32_t kDialogAsyncSubtype = 63;

enum DialogKind : int32_t { DIALOG_INPUT = 0, DIALOG_QUESTION = 1, DIALOG_MESSAGE = 2, DIALOG_LOGIN = 3 };

// What a modeless dialog shows. Texts are valid during the show call only.
struct DialogShowInfo {
  int32_t id = 0;
  DialogKind kind = DIALOG_MESSAGE;
  const char* caption = "";
  const char* text = "";         // prompt or message; the login's default user name
  const char* defaultText = "";  // the input's default answer; the login's default password
};

struct DialogBackend {
  // "IDD_QUESTION": true for Yes.
  bool (*question)(const char* caption, const char* text) = nullptr;
  // "IDD_INPUTQUERY": true for OK with *answer set; false (answer untouched)
  // when cancelled.
  bool (*inputQuery)(const char* caption, const char* prompt, const char* defaultText, std::string* answer) = nullptr;
  // The standard file dialogs; filter pairs are separated by '|'; folder and
  // title may be null. True with *path when the user picked one.
  bool (*openFile)(const char* filter, const char* fileName, const char* folder, const char* title,
                   std::string* path) = nullptr;
  bool (*saveFile)(const char* filter, const char* fileName, const char* folder, const char* title,
                   const char* defaultExtension, std::string* path) = nullptr;
  // Shows the dialog of an asynchronous request; its answer comes back later
  // through the post routines below.
  void (*showModeless)(const DialogShowInfo& info) = nullptr;
};
// Unset entries fall back to the headless behaviour.
DialogBackend& Dialog_Backend();

// --- Modal forms (the installed backend or the headless answer) --------------------
bool QuestionDialog(const char* caption, const char* text);
bool InputQuery(const char* caption, const char* prompt, const char* defaultText, std::string* answer);
// Empty when cancelled.
std::string Dialog_GetOpenFilename(const char* filter, const char* fileName, const char* folder, const char* title);
std::string Dialog_GetSaveFilename(const char* filter, const char* fileName, const char* folder, const char* title);
// The save dialog's default extension: what follows the first '.' after the
// first '|' of the filter, up to the next '|' ("" when there is none).
std::string Dialog_DefaultExtension(const char* filter);

// --- Asynchronous forms: each returns the request id --------------------------------
int32_t InputQuery_Async(const char* caption, const char* prompt, const char* defaultText);
int32_t QuestionDialog_Async(const char* caption, const char* text);
int32_t MessageDialog_Async(const char* caption, const char* text);
int32_t LoginDialog_Async(const char* userName, const char* password);

// The answer of the dialog shown for request id (status: 1 OK / Yes, 0
// cancelled / No). An id no longer listed is ignored.
void Dialog_PostResult(int32_t id, int32_t status, const char* text);
// A login's answer: ok false for Cancel.
void LoginDialog_PostResult(int32_t id, bool ok, const char* userName, const char* password);

// Requests waiting in the dialog queue, the shown one included.
int32_t Dialog_QueuedCount();

// Headless backend again and an empty queue (the listed requests belong to
// the async request list and go with it).
void Dialogs_Reset();
