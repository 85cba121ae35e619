// Container and array helpers: maps and lists built from arguments, a random
// list entry, an array without one element, and a walk over a map's keys.
#include "game/core/util/util_scripts.h"

ZQ_FUNC(array_copy);
ZQ_FUNC(array_create);
ZQ_FUNC(array_length_1d);
ZQ_FUNC(ds_list_add);
ZQ_FUNC(ds_list_create);
ZQ_FUNC(ds_list_find_value);
ZQ_FUNC(ds_list_size);
ZQ_FUNC(ds_map_create);
ZQ_FUNC(ds_map_find_first);
ZQ_FUNC(ds_map_find_next);
ZQ_FUNC(ds_map_set);
ZQ_FUNC(irandom);
ZQ_VAR(ds_list_build);
ZQ_VAR(ds_list_random);
ZQ_VAR(ds_map_build);
ZQ_VAR(ds_map_get_keys);
ZQ_VAR(function_dummy);
ZQ_VAR(scr_array_delete);

using zq::Arg;
using zq::Return;
using zq::Value;

ZQ_SCRIPT(ds_map_build) {
  Value map = zq::Call(zqf_ds_map_create, self, other);
  for (int i = 0; i < argc; i += 2) zq::Call(zqf_ds_map_set, self, other, map, Arg(argc, argv, i), Arg(argc, argv, i + 1));
  return Return(result, map);
}

ZQ_SCRIPT(ds_list_build) {
  Value list = zq::Call(zqf_ds_list_create, self, other);
  for (int i = 0; i < argc; ++i) zq::Call(zqf_ds_list_add, self, other, list, Arg(argc, argv, i));
  return Return(result, list);
}

ZQ_SCRIPT(ds_list_random) {
  const RValue& list = Arg(argc, argv, 0);
  Value last = zq::Call(zqf_ds_list_size, self, other, list) - 1;
  return Return(result, zq::Call(zqf_ds_list_find_value, self, other, list, zq::Call(zqf_irandom, self, other, last)));
}

ZQ_SCRIPT(scr_array_delete) {
  const RValue& array = Arg(argc, argv, 0);
  Value index = Arg(argc, argv, 1);
  Value n = zq::Call(zqf_array_length_1d, self, other, array);
  if (index < 0 || index >= n) return Return(result, array);
  Value out = zq::Call(zqf_array_create, self, other, n - 1);
  if (index > 0) zq::Call(zqf_array_copy, self, other, out, 0, array, 0, index);
  zq::Call(zqf_array_copy, self, other, out, index, array, index + 1, n - index - 1);
  return Return(result, out);
}

ZQ_SCRIPT(ds_map_get_keys) {
  const RValue& map = Arg(argc, argv, 0);
  Value key = zq::Call(zqf_ds_map_find_first, self, other, map);
  while (!key.IsUndefined()) {
    zq::CallGlobal(zqv_function_dummy, self, other, key);  // string keys and others alike
    key = zq::Call(zqf_ds_map_find_next, self, other, map, key);
  }
  return Return(result, Value());
}

// Each helper's asset binds it by name.
ZQ_GLOBAL_SCRIPT(ds_map_build) {
  zq::BindGlobalFunction(zqv_ds_map_build, fkl_Script_ds_map_build);
  return result;
}
ZQ_GLOBAL_SCRIPT(ds_list_build) {
  zq::BindGlobalFunction(zqv_ds_list_build, fkl_Script_ds_list_build);
  return result;
}
ZQ_GLOBAL_SCRIPT(ds_list_random) {
  zq::BindGlobalFunction(zqv_ds_list_random, fkl_Script_ds_list_random);
  return result;
}
ZQ_GLOBAL_SCRIPT(scr_array_delete) {
  zq::BindGlobalFunction(zqv_scr_array_delete, fkl_Script_scr_array_delete);
  return result;
}
ZQ_GLOBAL_SCRIPT(ds_map_get_keys) {
  zq::BindGlobalFunction(zqv_ds_map_get_keys, fkl_Script_ds_map_get_keys);
  return result;
}
