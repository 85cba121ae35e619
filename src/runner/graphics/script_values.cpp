// Arrays of reals and script matrices (see script_values.h).
#include "runner/graphics/script_values.h"

#include "runner/graphics/matrices.h"
#include "runner/script/array.h"
#include "runner/script/convert.h"
#include "runner/stdlib/array/array_builtins.h"

void RValue_MakeRealArray(RValue* result, int32_t count, const double* values) {
  RefDynamicArrayOfRValue* array = ArrayValue_MakeResultArray(result);
  Array_Resize(array, count > 0 ? count : 0);
  for (int32_t i = 0; i < count; ++i) ArrayValue_SetNumber(&array->elements[i], values[i]);
}

void RValue_MakeRealArray(RValue* result, std::initializer_list<double> values) {
  RValue_MakeRealArray(result, static_cast<int32_t>(values.size()), values.begin());
}

void RValue_MakeMatrixArray(RValue* result, const Matrix& matrix) {
  double values[16];
  for (int i = 0; i < 16; ++i) values[i] = matrix.m[i];
  RValue_MakeRealArray(result, 16, values);
}

int32_t RValue_GetArrayLength(const RValue* value) {
  if (value->Kind() != KIND_ARRAY || value->arr == nullptr) return -1;
  return value->arr->length;
}

bool RValue_ReadMatrix(RValue* value, Matrix* out) {
  if (RValue_GetArrayLength(value) != 16) return false;
  Matrix m;
  for (int i = 0; i < 16; ++i) m.m[i] = Arg_GetFloat(value->arr->elements, i);
  *out = m;
  return true;
}
