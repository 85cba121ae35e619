// Direct forms of the commonest math, random, array and string built-ins for
// compiled code: plain numbers, texts or value pointers in, a plain number
// out or a result value filled. They behave like the built-ins of the same
// name, but copy no argument values, look nothing up in the built-in table
// and leave the current built-in name alone. Not registered: compiled code
// calls them by name. Main thread only.
#pragma once

#include <cmath>
#include <cstdint>

#include "runner/script/rvalue.h"

// --- Math (trivial ones inline, so compiled code keeps numbers in registers) ------
inline double Math_Abs(double x) { return std::fabs(x); }
inline double Math_Cos(double x) { return std::cos(x); }
inline double Math_DegToRad(double x) { return x * 3.141592653589793 / 180.0; }
// 1, 0 or -1; NaN gives -1.
inline double Math_Sign(double x) { return x > 0.0 ? 1.0 : (x == 0.0 ? 0.0 : -1.0); }

// --- Random (the one generator the built-ins draw from) -----------------------------
double Math_Random(double x);
double Math_RandomRange(double a, double b);
// irandom, with n +/- 1 formed in double precision (so beyond 2^53 the bound
// can differ from the built-in's exact one).
double Math_IRandom(int64_t n);
double Math_IRandomRange(int64_t a, int64_t b);

// --- Single-precision geometry --------------------------------------------------
float Math_LengthdirX(float len, float dir);
float Math_LengthdirY(float len, float dir);
float Math_PointDirection(float x1, float y1, float x2, float y2);

// --- Choices over argument pointers (only the chosen value is copied) ----------------
// result (which may hold a value; it is released) becomes a copy of the
// argument with the largest / smallest numeric value, the first one on ties;
// the number 0 without arguments.
RValue* Math_Max(RValue* result, int32_t count, RValue** args);
RValue* Math_Min(RValue* result, int32_t count, RValue** args);
// A copy of a randomly chosen argument; the number 0 and no draw without any.
RValue* Math_Choose(RValue* result, int32_t count, RValue** args);

// --- Arrays -------------------------------------------------------------------------
// array_get: a pointer value (kind 3) is followed to the value it points at;
// an array is read through the slot read (forWrite: the element is taken for
// writing and result points at it); anything else gives undefined quietly.
RValue* Array_Get(RValue* result, RValue* array, int32_t index, bool forWrite);
// array_set and array_set_2D without their argument-count checks.
void Array_Set(RValue* array, int32_t index, const RValue* value);
void Array_Set2D(RValue* array, int32_t i, int32_t j, const RValue* value);

// --- Strings --------------------------------------------------------------------------
// The byte at the 1-based position, clamped to the text; 0 for an empty or
// missing text.
double String_ByteAt(const char* text, int32_t position);
