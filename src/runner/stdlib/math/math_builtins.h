// The math, random, type, method and weak-reference built-ins of the math
// family, and the pieces of them that the compiled-code fast paths share.
// Every F_ function has the built-in shape; Register_MathFunctions
// (builtin_families.h) enters them into the built-in table.
#pragma once

#include <cstdint>

#include "runner/script/builtins.h"
#include "runner/script/rvalue.h"

class CInstance;

// --- Math (math_builtins.cpp) ---------------------------------------------------------------------
ZQ_BUILTIN(F_Abs);
ZQ_BUILTIN(F_Round);
ZQ_BUILTIN(F_Floor);
ZQ_BUILTIN(F_Ceil);
ZQ_BUILTIN(F_Sign);
ZQ_BUILTIN(F_Frac);
ZQ_BUILTIN(F_Sqrt);
ZQ_BUILTIN(F_Sqr);
ZQ_BUILTIN(F_Exp);
ZQ_BUILTIN(F_Ln);
ZQ_BUILTIN(F_Log2);
ZQ_BUILTIN(F_Log10);
ZQ_BUILTIN(F_Logn);
ZQ_BUILTIN(F_Power);
ZQ_BUILTIN(F_Sin);
ZQ_BUILTIN(F_Cos);
ZQ_BUILTIN(F_Tan);
ZQ_BUILTIN(F_Arcsin);
ZQ_BUILTIN(F_Arccos);
ZQ_BUILTIN(F_Arctan);
ZQ_BUILTIN(F_Arctan2);
ZQ_BUILTIN(F_Dsin);
ZQ_BUILTIN(F_Dcos);
ZQ_BUILTIN(F_Dtan);
ZQ_BUILTIN(F_Darcsin);
ZQ_BUILTIN(F_Darccos);
ZQ_BUILTIN(F_Darctan);
ZQ_BUILTIN(F_Darctan2);
ZQ_BUILTIN(F_DegToRad);
ZQ_BUILTIN(F_RadToDeg);
ZQ_BUILTIN(F_Lerp);
ZQ_BUILTIN(F_Clamp);
ZQ_BUILTIN(F_Min);
ZQ_BUILTIN(F_Max);
ZQ_BUILTIN(F_Mean);
ZQ_BUILTIN(F_Median);
ZQ_BUILTIN(F_PointDistance);
ZQ_BUILTIN(F_PointDistance3D);
ZQ_BUILTIN(F_PointDirection);
ZQ_BUILTIN(F_LengthdirX);
ZQ_BUILTIN(F_LengthdirY);
ZQ_BUILTIN(F_DotProduct);
ZQ_BUILTIN(F_DotProduct3D);
ZQ_BUILTIN(F_DotProductNormalised);    // also dot_product_normalized
ZQ_BUILTIN(F_DotProduct3DNormalised);  // also dot_product_3d_normalized
ZQ_BUILTIN(F_AngleDifference);
ZQ_BUILTIN(F_MathGetEpsilon);
ZQ_BUILTIN(F_MathSetEpsilon);

// --- Random (random_builtins.cpp) -----------------------------------------------------------------
ZQ_BUILTIN(F_Random);
ZQ_BUILTIN(F_RandomRange);
ZQ_BUILTIN(F_IRandom);
ZQ_BUILTIN(F_IRandomRange);
ZQ_BUILTIN(F_Choose);
ZQ_BUILTIN(F_RandomSetSeed);
ZQ_BUILTIN(F_RandomGetSeed);
ZQ_BUILTIN(F_Randomize);  // also randomise

// --- Types, conversions, weak references (type_builtins.cpp) -------------------------------------
ZQ_BUILTIN(F_IsBool);
ZQ_BUILTIN(F_IsReal);
ZQ_BUILTIN(F_IsNumeric);
ZQ_BUILTIN(F_IsString);
ZQ_BUILTIN(F_IsArray);
ZQ_BUILTIN(F_IsUndefined);
ZQ_BUILTIN(F_IsInt32);
ZQ_BUILTIN(F_IsInt64);
ZQ_BUILTIN(F_IsPtr);
ZQ_BUILTIN(F_IsStruct);
ZQ_BUILTIN(F_IsCallable);
ZQ_BUILTIN(F_ZqAsm);
ZQ_BUILTIN(F_IsMethod);
ZQ_BUILTIN(F_IsNan);
ZQ_BUILTIN(F_IsInfinity);
ZQ_BUILTIN(F_Typeof);
ZQ_BUILTIN(F_Instanceof);
ZQ_BUILTIN(F_IsInstanceof);
ZQ_BUILTIN(F_Real);
ZQ_BUILTIN(F_Bool);
ZQ_BUILTIN(F_Int64);
ZQ_BUILTIN(F_Ptr);
ZQ_BUILTIN(F_Chr);
ZQ_BUILTIN(F_AnsiChar);
ZQ_BUILTIN(F_Ord);
ZQ_BUILTIN(F_WeakRefCreate);
ZQ_BUILTIN(F_WeakRefAlive);
ZQ_BUILTIN(F_WeakRefAnyAlive);


// --- Shared with the fast paths -------------------------------------------------------------------
// Set by the rollback layer while it owns the generator's state; reseeding
// is then refused with "The random number seed is set to be read-only".
extern bool RandomSeedReadOnly;

// A 63-bit draw reduced to [0, m) for m > 0 and (m, 0] for m < 0 (two words,
// the low one first); 0 for m = 0 without a draw.
int64_t Random_Int64(int64_t m);
// Random_Int64(|b - a| + 1) + min(a, b), in wrapping 64-bit arithmetic.
int64_t Random_Int64Range(int64_t a, int64_t b);
// The argument index `choose` picks among count > 0 values.
int32_t Random_ChooseIndex(int32_t count);

// lengthdir's snap: v with a fraction (beyond its integer part, away from
// zero) below 0.0001 in magnitude becomes the integer part.
float Math_SnapFraction(float v);
// point_direction in single precision: counter-clockwise degrees, y down.
float Math_PointDirectionF(float x1, float y1, float x2, float y2);
