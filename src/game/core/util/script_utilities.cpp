// General script utilities: making, copying and filtering structs and arrays,
// picking and searching, easing toward a target, writing a text line.
#include "game/core/util/util_scripts.h"

ZQ_FUNC(array_create);
ZQ_FUNC(array_length);
ZQ_FUNC(array_resize);
ZQ_FUNC(file_text_write_string);
ZQ_FUNC(file_text_writeln);
ZQ_FUNC(is_array);
ZQ_FUNC(is_struct);
ZQ_FUNC(max);
ZQ_FUNC(min);
ZQ_FUNC(texture_flush);
ZQ_FUNC(texturegroup_get_textures);
ZQ_FUNC(variable_struct_get);
ZQ_FUNC(variable_struct_get_names);
ZQ_FUNC(variable_struct_set);
ZQ_VAR(approach);
ZQ_VAR(array_clone_and_filter);
ZQ_VAR(array_find_index_2d);
ZQ_VAR(array_find_index_OLD);
ZQ_VAR(file_text_write_line);
ZQ_VAR(new_struct);
ZQ_VAR(select);
ZQ_VAR(string_format_commas);
ZQ_VAR(string_format_date_day);
ZQ_VAR(string_format_date_day_and_time);
ZQ_VAR(string_format_date_time);
ZQ_VAR(struct_clone_and_filter);
ZQ_VAR(texture_flush_group);
ZQ_VAR(variable_struct_copy);

using zq::Arg;
using zq::Return;
using zq::Value;

// What a filter returns to drop an entry.
static bool is_dropped(const Value& kept) { return kept == Value::Undefined() || kept == Value::PointerNull(); }

ZQ_SCRIPT(new_struct) { return Return(result, Value::NewStruct()); }

ZQ_SCRIPT(select) {
  const int32_t position = (Value(Arg(argc, argv, 0)) + 1).Int();
  // A negative index names no choice (the index itself sits at position 0).
  if (position < 1 || position >= argc) return Return(result, Value());
  return Return(result, Arg(argc, argv, position));
}

ZQ_SCRIPT(approach) {
  Value value = Arg(argc, argv, 0);
  Value target = Arg(argc, argv, 1);
  Value amount = Arg(argc, argv, 2);
  if (value < target) return Return(result, zq::Call(zqf_min, self, other, value + amount, target));
  return Return(result, zq::Call(zqf_max, self, other, value - amount, target));
}

ZQ_SCRIPT(variable_struct_copy) {
  const RValue& source = Arg(argc, argv, 0);
  const RValue& target = Arg(argc, argv, 1);
  Value names = zq::Call(zqf_variable_struct_get_names, self, other, source);
  const int32_t count = zq::Call(zqf_array_length, self, other, names).Int();
  for (int32_t i = 0; i < count; ++i) {
    Value name = zq::Element(names, i);
    zq::Call(zqf_variable_struct_set, self, other, target, name,
             zq::Call(zqf_variable_struct_get, self, other, source, name));
  }
  return result;
}

ZQ_SCRIPT(struct_clone_and_filter) {
  const RValue& source = Arg(argc, argv, 0);
  const RValue& filter = Arg(argc, argv, 1);
  if (!zq::Call(zqf_is_struct, self, other, source).Truthy()) return Return(result, Value::NewStruct());
  Value out = zq::CallScript(fkl_Script_new_struct, self, other);
  Value names = zq::Call(zqf_variable_struct_get_names, self, other, source);
  const int32_t count = zq::Call(zqf_array_length, self, other, names).Int();
  for (int32_t i = 0; i < count; ++i) {
    Value name = zq::Element(names, i);
    Value kept = zq::CallMethod(filter, self, other, zq::Call(zqf_variable_struct_get, self, other, source, name), name);
    if (!is_dropped(kept)) zq::Call(zqf_variable_struct_set, self, other, out, name, kept);
  }
  return Return(result, out);
}

ZQ_SCRIPT(array_clone_and_filter) {
  const RValue& source = Arg(argc, argv, 0);
  const RValue& filter = Arg(argc, argv, 1);
  if (!zq::Call(zqf_is_array, self, other, source).Truthy()) return Return(result, Value::NewArray());
  const int32_t n = zq::Call(zqf_array_length, self, other, source).Int();
  Value out = zq::Call(zqf_array_create, self, other, n);
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    Value kept = zq::CallMethod(filter, self, other, zq::Element(source, i));
    if (is_dropped(kept)) continue;
    zq::SetElement(out, count, kept);
    ++count;
  }
  zq::Call(zqf_array_resize, self, other, out, count);
  return Return(result, out);
}

ZQ_SCRIPT(array_find_index_OLD) {
  const RValue& array = Arg(argc, argv, 0);
  Value value = Arg(argc, argv, 1);
  Value start = Arg(argc, argv, 2);
  if (start.IsUndefined()) start = 0;
  Value length = zq::Call(zqf_array_length, self, other, array);
  for (Value i = start; i < length; ++i) {
    if (zq::Element(array, i.Int()) == value) return Return(result, i);
  }
  return Return(result, Value(-1));
}

ZQ_SCRIPT(array_find_index_2d) {
  const RValue& array = Arg(argc, argv, 0);
  const int32_t column = Value(Arg(argc, argv, 1)).Int();
  Value value = Arg(argc, argv, 2);
  const int32_t length = zq::Call(zqf_array_length, self, other, array).Int();
  for (int32_t i = 0; i < length; ++i) {
    if (zq::Element(zq::Element(array, i), column) == value) return Return(result, Value(i));
  }
  return Return(result, Value(-1));
}

ZQ_SCRIPT(file_text_write_line) {
  const RValue& file = Arg(argc, argv, 0);
  zq::Call(zqf_file_text_write_string, self, other, file, Arg(argc, argv, 1));
  zq::Call(zqf_file_text_writeln, self, other, file);
  return result;
}

// Frees every texture of the named group from video memory; a name that is
// no group has no textures, so nothing happens.
ZQ_SCRIPT(texture_flush_group) {
  const Value textures = zq::Call(zqf_texturegroup_get_textures, self, other, Arg(argc, argv, 0));
  const int32_t count = zq::Call(zqf_array_length, self, other, textures).Int();
  for (int32_t i = 0; i < count; ++i) zq::Call(zqf_texture_flush, self, other, zq::Element(textures, i));
  return result;
}

// The top-level code of scr_util binds its functions by name. The simple
// load screen joins them with the drawing built-ins.
ZQ_GLOBAL_SCRIPT(scr_util) {
  zq::BindGlobalFunction(zqv_new_struct, fkl_Script_new_struct);
  zq::BindGlobalFunction(zqv_texture_flush_group, fkl_Script_texture_flush_group);
  zq::BindGlobalFunction(zqv_select, fkl_Script_select);
  zq::BindGlobalFunction(zqv_variable_struct_copy, fkl_Script_variable_struct_copy);
  zq::BindGlobalFunction(zqv_array_find_index_OLD, fkl_Script_array_find_index_OLD);
  zq::BindGlobalFunction(zqv_array_find_index_2d, fkl_Script_array_find_index_2d);
  zq::BindGlobalFunction(zqv_string_format_date_day_and_time, fkl_Script_string_format_date_day_and_time);
  zq::BindGlobalFunction(zqv_string_format_date_time, fkl_Script_string_format_date_time);
  zq::BindGlobalFunction(zqv_string_format_date_day, fkl_Script_string_format_date_day);
  zq::BindGlobalFunction(zqv_string_format_commas, fkl_Script_string_format_commas);
  zq::BindGlobalFunction(zqv_approach, fkl_Script_approach);
  zq::BindGlobalFunction(zqv_file_text_write_line, fkl_Script_file_text_write_line);
  zq::BindGlobalFunction(zqv_struct_clone_and_filter, fkl_Script_struct_clone_and_filter);
  zq::BindGlobalFunction(zqv_array_clone_and_filter, fkl_Script_array_clone_and_filter);
  return result;
}
