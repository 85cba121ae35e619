// The registration routines of the general built-in families, and the
// built-in functions that one family's routine enters on behalf of another.
//
// The math family enters, in one fixed order, the type, method and weak
// reference built-ins, the array built-ins, the math and random built-ins and
// the string built-ins: their table indices interleave, so the array and
// string families only define the F_ functions declared here and do not
// register them themselves (a second registration would add duplicate
// entries). Each family appends the declaration of its own routine below.
#pragma once

#include <cstdint>

#include "runner/script/builtins.h"

class CInstance;
struct RValue;

// --- Array built-ins (defined by the array family, src/runner/stdlib/array/) ----------------
ZQ_BUILTIN(F_ArrayLength);  // array_length and array_length_1d
ZQ_BUILTIN(F_ArrayLength2D);
ZQ_BUILTIN(F_ArrayHeight2D);
ZQ_BUILTIN(F_ArrayGet);
ZQ_BUILTIN(F_ArraySet);
ZQ_BUILTIN(F_ArraySetPre);
ZQ_BUILTIN(F_ArraySetPost);
ZQ_BUILTIN(F_ArrayGet2D);
ZQ_BUILTIN(F_ArraySet2D);
ZQ_BUILTIN(F_ArraySet2DPre);
ZQ_BUILTIN(F_ArraySet2DPost);
ZQ_BUILTIN(F_ArrayEquals);
ZQ_BUILTIN(F_ArrayCreate);
ZQ_BUILTIN(F_ArrayCopy);
ZQ_BUILTIN(F_ArrayResize);
ZQ_BUILTIN(F_ArrayPush);
ZQ_BUILTIN(F_ArrayPop);
ZQ_BUILTIN(F_ArrayShift);
ZQ_BUILTIN(F_ArrayInsert);
ZQ_BUILTIN(F_ArrayDelete);
ZQ_BUILTIN(F_ArraySort);
ZQ_BUILTIN(F_ArrayShuffle);
ZQ_BUILTIN(F_ArrayShuffleExt);
ZQ_BUILTIN(F_ArrayFirst);
ZQ_BUILTIN(F_ArrayLast);
ZQ_BUILTIN(F_ArrayCreateExt);
ZQ_BUILTIN(F_ArrayFindIndex);
ZQ_BUILTIN(F_ArrayGetIndex);
ZQ_BUILTIN(F_ArrayContains);
ZQ_BUILTIN(F_ArrayContainsExt);
ZQ_BUILTIN(F_ArrayAny);
ZQ_BUILTIN(F_ArrayAll);
ZQ_BUILTIN(F_ArrayForeach);
ZQ_BUILTIN(F_ArrayReduce);
ZQ_BUILTIN(F_ArrayFilter);
ZQ_BUILTIN(F_ArrayFilterExt);
ZQ_BUILTIN(F_ArrayMap);
ZQ_BUILTIN(F_ArrayMapExt);
ZQ_BUILTIN(F_ArrayCopyWhile);
ZQ_BUILTIN(F_ArrayUnique);
ZQ_BUILTIN(F_ArrayUniqueExt);
ZQ_BUILTIN(F_ArrayReverse);
ZQ_BUILTIN(F_ArrayReverseExt);
ZQ_BUILTIN(F_ArrayConcat);
ZQ_BUILTIN(F_ArrayUnion);
ZQ_BUILTIN(F_ArrayIntersection);
ZQ_BUILTIN(F_ArraySetOwner);  // @@array_set_owner@@

// --- String built-ins (defined by the string family, src/runner/stdlib/string/) -------------
ZQ_BUILTIN(F_String);  // string
ZQ_BUILTIN(F_StringFormat);
ZQ_BUILTIN(F_StringLength);
ZQ_BUILTIN(F_StringPos);
ZQ_BUILTIN(F_StringPosExt);
ZQ_BUILTIN(F_StringLastPos);
ZQ_BUILTIN(F_StringLastPosExt);
ZQ_BUILTIN(F_StringCopy);
ZQ_BUILTIN(F_StringCharAt);
ZQ_BUILTIN(F_StringOrdAt);
ZQ_BUILTIN(F_StringByteLength);
ZQ_BUILTIN(F_StringByteAt);
ZQ_BUILTIN(F_StringSetByteAt);
ZQ_BUILTIN(F_StringDelete);
ZQ_BUILTIN(F_StringInsert);
ZQ_BUILTIN(F_StringLower);
ZQ_BUILTIN(F_StringUpper);
ZQ_BUILTIN(F_StringRepeat);
ZQ_BUILTIN(F_StringLetters);
ZQ_BUILTIN(F_StringDigits);
ZQ_BUILTIN(F_StringLettersDigits);
ZQ_BUILTIN(F_StringReplace);
ZQ_BUILTIN(F_StringReplaceAll);
ZQ_BUILTIN(F_StringCount);
ZQ_BUILTIN(F_StringHashToNewline);
ZQ_BUILTIN(F_StringExt);
ZQ_BUILTIN(F_StringTrimStart);
ZQ_BUILTIN(F_StringTrimEnd);
ZQ_BUILTIN(F_StringTrim);
ZQ_BUILTIN(F_StringStartsWith);
ZQ_BUILTIN(F_StringEndsWith);
ZQ_BUILTIN(F_StringSplit);
ZQ_BUILTIN(F_StringSplitExt);
ZQ_BUILTIN(F_StringJoin);
ZQ_BUILTIN(F_StringJoinExt);
ZQ_BUILTIN(F_StringConcat);
ZQ_BUILTIN(F_StringConcatExt);
ZQ_BUILTIN(F_StringForeach);


// --- Registration routines ----------------------------------------------------------------------
// The math family: 177 entries (type, method and weak-reference, array, math
// and random, and string built-ins), run once at start-up by the family
// registration.
void Register_MathFunctions();
// The data-structure family: every ds_* built-in (src/runner/stdlib/ds_builtins/).
void Register_DataStructureFunctions();
