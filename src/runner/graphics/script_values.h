// Script values of the graphics built-ins: arrays of reals as results, and
// script matrices (arrays of 16 numbers) read into matrices.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runner/script/rvalue.h"

struct Matrix;

// Sets result to a new array of the numbers (the old value is released).
void RValue_MakeRealArray(RValue* result, std::initializer_list<double> values);
void RValue_MakeRealArray(RValue* result, int32_t count, const double* values);
// A new array of the 16 elements.
void RValue_MakeMatrixArray(RValue* result, const Matrix& matrix);
// The length of an array value; -1 when the value is not an array.
int32_t RValue_GetArrayLength(const RValue* value);
// An array of exactly 16 elements, each read as a number and converted to
// float; false (out untouched) for anything else.
bool RValue_ReadMatrix(RValue* value, Matrix* out);
