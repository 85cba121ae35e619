// Conversions shared by the built-in variables' getters and setters.
#pragma once

#include <cmath>
#include <cstdint>

#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/script/rvalue.h"

namespace builtin_vars {

// The assigned value as a real: a real as it stands, any other kind through
// the runtime's conversion (with its errors).
inline double ToReal(const RValue* v) { return v->Kind() == KIND_NUMBER ? v->val : RValue_ToReal(v); }

// A double to int32 the way the processor's conversion does it: out of range
// and NaN give INT32_MIN.
inline int32_t ToInt32Checked(double d) { return Double_ToInt32Saturating(d); }
// Nearest, halves to even.
inline int32_t Rounded(double d) { return ToInt32Checked(std::nearbyint(d)); }
// Toward zero.
inline int32_t Truncated(double d) { return ToInt32Checked(std::trunc(d)); }
// True when the rounded value is at least 1.
inline bool FlagRounded(double d) { return Rounded(d) >= 1; }
// Narrowed to float, rounded, true when not 0 (so -1 is true).
inline bool FlagRoundedFloat(double d) { return Rounded(static_cast<double>(static_cast<float>(d))) != 0; }

using builtin::SetReal;
// A flag reads back as the number 0 or 1.
inline void SetFlag(RValue* out, bool on) { SetReal(out, on ? 1.0 : 0.0); }

// The array index of an indexed room record (backgrounds, views): 0..7, any
// other index selects entry 0.
inline int32_t RecordIndex(int32_t index) { return index >= 0 && index < 8 ? index : 0; }

}  // namespace builtin_vars

// Registration of each list, in order (builtin_variables.cpp runs them).
void BuiltinVariables_RegisterInstance();
void BuiltinVariables_RegisterGlobal();
void BuiltinVariables_RegisterTrailing();
