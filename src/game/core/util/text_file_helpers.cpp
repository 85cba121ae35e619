// Text file helpers: a whole file read into one string, a line appended or
// written over a file, and a walk of a folder tree by file mask.
#include "game/core/util/util_scripts.h"

ZQ_FUNC(buffer_create);
ZQ_FUNC(buffer_delete);
ZQ_FUNC(buffer_read);
ZQ_FUNC(buffer_seek);
ZQ_FUNC(buffer_write);
ZQ_FUNC(debug_get_callstack);
ZQ_FUNC(file_find_first);
ZQ_FUNC(file_find_next);
ZQ_FUNC(file_text_close);
ZQ_FUNC(file_text_eof);
ZQ_FUNC(file_text_open_append);
ZQ_FUNC(file_text_open_read);
ZQ_FUNC(file_text_open_write);
ZQ_FUNC(file_text_read_string);
ZQ_FUNC(file_text_readln);
ZQ_FUNC(file_text_write_string);
ZQ_FUNC(file_text_writeln);
ZQ_FUNC(show_debug_message);
ZQ_FUNC(string);
ZQ_VAR(directory_files_push_list);
ZQ_VAR(function_dummy);
ZQ_VAR(os_type);
ZQ_VAR(string_append_file);
ZQ_VAR(string_read_file);
ZQ_VAR(string_save_file);

using zq::Arg;
using zq::Return;
using zq::Value;

constexpr int READ_BUFFER_SIZE = 512;
constexpr int BUFFER_GROW = 1;
constexpr int BUFFER_U8 = 1;
constexpr int BUFFER_STRING = 11;
constexpr int BUFFER_TEXT = 13;
constexpr int BUFFER_SEEK_START = 0;
constexpr int FA_PLAIN_FILES = 0;
constexpr int FA_DIRECTORY = 16;
constexpr int OS_WINDOWS = 0;
constexpr int OS_MACOS = 1;
constexpr int OS_LINUX = 6;
constexpr int CALLSTACK_DEPTH = 3;

ZQ_SCRIPT(string_read_file) {
  Value f = zq::Call(zqf_file_text_open_read, self, other, Arg(argc, argv, 0));
  if (f < 0) return Return(result, Value(""));
  Value buffer = zq::Call(zqf_buffer_create, self, other, READ_BUFFER_SIZE, BUFFER_GROW, 1);
  while (!zq::Call(zqf_file_text_eof, self, other, f).Truthy()) {
    zq::Call(zqf_buffer_write, self, other, buffer, BUFFER_TEXT, zq::Call(zqf_file_text_read_string, self, other, f));
    zq::Call(zqf_file_text_readln, self, other, f);
  }
  zq::Call(zqf_file_text_close, self, other, f);
  zq::Call(zqf_buffer_write, self, other, buffer, BUFFER_U8, 0);
  zq::Call(zqf_buffer_seek, self, other, buffer, BUFFER_SEEK_START, 0);
  Value text = zq::Call(zqf_buffer_read, self, other, buffer, BUFFER_STRING);
  zq::Call(zqf_buffer_delete, self, other, buffer);
  return Return(result, text);
}

// The text and one line break, then the file closed.
static void write_line_and_close(CInstance* self, CInstance* other, const Value& f, const RValue& text) {
  zq::Call(zqf_file_text_write_string, self, other, f, text);
  zq::Call(zqf_file_text_writeln, self, other, f);
  zq::Call(zqf_file_text_close, self, other, f);
}

ZQ_SCRIPT(string_append_file) {
  Value f = zq::Call(zqf_file_text_open_append, self, other, Arg(argc, argv, 0));
  write_line_and_close(self, other, f, Arg(argc, argv, 1));
  return Return(result, Value());
}

ZQ_SCRIPT(string_save_file) {
  Value os = zq::BuiltinVariable(zqv_os_type, self);
  if (os != OS_WINDOWS && os != OS_LINUX && os != OS_MACOS) {
    Value stack = zq::Call(zqf_string, self, other, zq::Call(zqf_debug_get_callstack, self, other, CALLSTACK_DEPTH));
    zq::Call(zqf_show_debug_message, self, other, Value("calling string_save_file from non-desktop platform: ") + stack);
  }
  Value f = zq::Call(zqf_file_text_open_write, self, other, Arg(argc, argv, 0));
  write_line_and_close(self, other, f, Arg(argc, argv, 1));
  return Return(result, Value());
}

ZQ_SCRIPT(directory_files_push_list) {
  Value folder = Arg(argc, argv, 0);
  Value mask = Arg(argc, argv, 1);
  Value prefix = argc > 2 ? Value(Arg(argc, argv, 2)) : Value("");
  // The plain files of this folder.
  for (Value name = zq::Call(zqf_file_find_first, self, other, folder + Value("/") + mask, FA_PLAIN_FILES);
       name != Value(""); name = zq::Call(zqf_file_find_next, self, other)) {
    zq::CallGlobal(zqv_function_dummy, self, other, prefix + name);
  }
  // The runner keeps one search at a time: list the folder whole before
  // the nested calls start their own.
  Value below = Value::NewArray();
  int32_t count = 0;
  for (Value name = zq::Call(zqf_file_find_first, self, other, folder + Value("/*"), FA_DIRECTORY);
       name != Value(""); name = zq::Call(zqf_file_find_next, self, other)) {
    zq::SetElement(below, count++, name);
  }
  for (int32_t i = 0; i < count; ++i) {
    Value name = zq::Element(below, i);
    zq::CallScript(fkl_Script_directory_files_push_list, self, other, folder + Value("/") + name, mask,
                   prefix + name + Value("/"));
  }
  return Return(result, Value());
}

// Each helper's asset binds it by name.
ZQ_GLOBAL_SCRIPT(string_read_file) {
  zq::BindGlobalFunction(zqv_string_read_file, fkl_Script_string_read_file);
  return result;
}
ZQ_GLOBAL_SCRIPT(string_append_file) {
  zq::BindGlobalFunction(zqv_string_append_file, fkl_Script_string_append_file);
  return result;
}
ZQ_GLOBAL_SCRIPT(string_save_file) {
  zq::BindGlobalFunction(zqv_string_save_file, fkl_Script_string_save_file);
  return result;
}
ZQ_GLOBAL_SCRIPT(directory_files_push_list) {
  zq::BindGlobalFunction(zqv_directory_files_push_list, fkl_Script_directory_files_push_list);
  return result;
}
