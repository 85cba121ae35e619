// String helpers: trailing zeros, minutes and seconds, splitting into a list,
// digit tests and trimming by characters or by drawn width.
#include "game/core/util/util_scripts.h"

ZQ_FUNC(ds_list_add);
ZQ_FUNC(ds_list_clear);
ZQ_FUNC(ds_list_create);
ZQ_FUNC(int64);
ZQ_FUNC(string);
ZQ_FUNC(string_copy);
ZQ_FUNC(string_delete);
ZQ_FUNC(string_digits);
ZQ_FUNC(string_format);
ZQ_FUNC(string_length);
ZQ_FUNC(string_ord_at);
ZQ_FUNC(string_pos);
ZQ_FUNC(string_replace_all);
ZQ_FUNC(string_trim);
ZQ_FUNC(string_trim_end);
ZQ_FUNC(string_trim_start);
ZQ_VAR(string_format_minutes);
ZQ_VAR(string_is_int);
ZQ_VAR(string_is_uint);
ZQ_VAR(string_no_trailing_zeros);
ZQ_VAR(string_split_OLD);
ZQ_VAR(string_trim_OLD);
ZQ_VAR(string_trim_width_OLD_AND_BAD);
ZQ_VAR(string_width_w);

using zq::Arg;
using zq::Return;
using zq::Value;

constexpr int SECONDS_PER_MINUTE = 60;
constexpr int CHAR_MINUS = 45;  // "-"

ZQ_SCRIPT(string_no_trailing_zeros) {
  Value s = zq::Call(zqf_string, self, other, Arg(argc, argv, 0));
  if (zq::Call(zqf_string_pos, self, other, Value("."), s) > 0) {
    while (true) {
      Value length = zq::Call(zqf_string_length, self, other, s);
      if (zq::Call(zqf_string_copy, self, other, s, length, 1) != Value("0")) break;
      s = zq::Call(zqf_string_copy, self, other, s, 1, length - 1);
    }
  }
  return Return(result, s);
}

ZQ_SCRIPT(string_format_minutes) {
  Value seconds = Arg(argc, argv, 0);
  const int64_t minutes = zq::Call(zqf_int64, self, other, seconds).Int64() / SECONDS_PER_MINUTE;
  Value rest = std::fmod(seconds.Real(), static_cast<double>(SECONDS_PER_MINUTE));
  Value restText = zq::Call(zqf_string_format, self, other, rest, 2, 0);
  restText = zq::Call(zqf_string_replace_all, self, other, restText, Value(" "), Value("0"));
  return Return(result, zq::Call(zqf_string, self, other, Value(minutes)) + Value(":") + restText);
}

ZQ_SCRIPT(string_split_OLD) {
  Value text = Arg(argc, argv, 0);
  Value separator = Arg(argc, argv, 1);
  Value list;
  if (argc > 2) {
    list = Arg(argc, argv, 2);
    zq::Call(zqf_ds_list_clear, self, other, list);
  } else {
    list = zq::Call(zqf_ds_list_create, self, other);
  }
  Value p = zq::Call(zqf_string_pos, self, other, separator, text);
  Value n = zq::Call(zqf_string_length, self, other, separator);
  if (n != 0 && p != 0) {
    do {
      zq::Call(zqf_ds_list_add, self, other, list, zq::Call(zqf_string_copy, self, other, text, 1, p - 1));
      text = zq::Call(zqf_string_delete, self, other, text, 1, p - 1 + n);
      p = zq::Call(zqf_string_pos, self, other, separator, text);
    } while (p != 0);
  }
  zq::Call(zqf_ds_list_add, self, other, list, text);
  return Return(result, list);
}

ZQ_SCRIPT(string_is_uint) {
  const RValue& text = Arg(argc, argv, 0);
  Value digits = zq::Call(zqf_string_length, self, other, zq::Call(zqf_string_digits, self, other, text));
  const bool isUint = digits > 0 && digits == zq::Call(zqf_string_length, self, other, text);
  return Return(result, Value(isUint));
}

ZQ_SCRIPT(string_is_int) {
  const RValue& text = Arg(argc, argv, 0);
  Value d = zq::Call(zqf_string_length, self, other, zq::Call(zqf_string_digits, self, other, text));
  Value sign = zq::Call(zqf_string_ord_at, self, other, text, 1) == CHAR_MINUS ? 1 : 0;
  const bool isInt = d > 0 && d == zq::Call(zqf_string_length, self, other, text) - sign;
  return Return(result, Value(isInt));
}

ZQ_SCRIPT(string_trim_width_OLD_AND_BAD) {
  Value text = Arg(argc, argv, 0);
  Value width = Arg(argc, argv, 1);
  if (zq::CallGlobal(zqv_string_width_w, self, other, text) <= width) return Return(result, text);
  Value dots = zq::CallGlobal(zqv_string_width_w, self, other, Value(".."));
  Value n = zq::Call(zqf_string_length, self, other, text) - 1;
  Value s;
  while (true) {
    s = zq::Call(zqf_string_copy, self, other, text, 1, n);
    --n;
    if (zq::CallGlobal(zqv_string_width_w, self, other, s) + dots <= width || n <= 1) break;
  }
  return Return(result, s + Value(".."));
}

ZQ_SCRIPT(string_trim_OLD) {
  const RValue& text = Arg(argc, argv, 0);
  Value left = Arg(argc, argv, 1);
  Value right = Arg(argc, argv, 2);
  if (left.IsUndefined()) left = true;
  if (right.IsUndefined()) right = true;
  if (left.Truthy() && right.Truthy()) return Return(result, zq::Call(zqf_string_trim, self, other, text));
  if (left.Truthy()) return Return(result, zq::Call(zqf_string_trim_start, self, other, text));
  if (right.Truthy()) return Return(result, zq::Call(zqf_string_trim_end, self, other, text));
  return Return(result, text);
}

// Each helper's asset binds it by name.
ZQ_GLOBAL_SCRIPT(string_no_trailing_zeros) {
  zq::BindGlobalFunction(zqv_string_no_trailing_zeros, fkl_Script_string_no_trailing_zeros);
  return result;
}
ZQ_GLOBAL_SCRIPT(string_format_minutes) {
  zq::BindGlobalFunction(zqv_string_format_minutes, fkl_Script_string_format_minutes);
  return result;
}
ZQ_GLOBAL_SCRIPT(string_split_OLD) {
  zq::BindGlobalFunction(zqv_string_split_OLD, fkl_Script_string_split_OLD);
  return result;
}
ZQ_GLOBAL_SCRIPT(string_is_uint) {
  zq::BindGlobalFunction(zqv_string_is_uint, fkl_Script_string_is_uint);
  return result;
}
ZQ_GLOBAL_SCRIPT(string_is_int) {
  zq::BindGlobalFunction(zqv_string_is_int, fkl_Script_string_is_int);
  return result;
}
ZQ_GLOBAL_SCRIPT(string_trim_width_OLD_AND_BAD) {
  zq::BindGlobalFunction(zqv_string_trim_width_OLD_AND_BAD, fkl_Script_string_trim_width_OLD_AND_BAD);
  return result;
}
ZQ_GLOBAL_SCRIPT(string_trim_OLD) {
  zq::BindGlobalFunction(zqv_string_trim_OLD, fkl_Script_string_trim_OLD);
  return result;
}
