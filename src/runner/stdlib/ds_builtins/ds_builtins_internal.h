// What the ds_* built-in files share: padded argument access, result
// setters, and the handle lookups that report a bad handle.
#pragma once

#include <cstdint>

#include "runner/script/builtin_args.h"
#include "runner/script/rvalue.h"

class CDS_List;
class CDS_Map;
class CDS_Grid;
class CDS_Stack;
class CDS_Queue;
class CDS_Priority;

namespace dsb {

template <int N>
using Args = builtin::FixedArgs<N>;
using builtin::SetBool;
using builtin::SetReal;

// result becomes a copy of a stored value with the nesting marks (the top
// byte of the kind word) cleared.
void SetPlainCopy(RValue* result, const RValue* stored);
// Clears the marks of a value already in result.
inline void ClearMarks(RValue* v) { v->kind &= KIND_MASK; }

// Reports "Data structure with index does not exist.".
void ReportBadHandle();

// The container that args[index] (read with Arg_GetInt32) names, or null
// after reporting the bad handle. The map lookup must run under "DsMutex".
CDS_List* ListArg(RValue* args, int index);
CDS_Map* MapArg(RValue* args, int index);
CDS_Grid* GridArg(RValue* args, int index);
CDS_Stack* StackArg(RValue* args, int index);
CDS_Queue* QueueArg(RValue* args, int index);
CDS_Priority* PriorityArg(RValue* args, int index);

// The handle a plain number names when truncated, -1 for NaN or a value
// outside the int32 range.
int32_t TruncatedHandle(double d);

}  // namespace dsb
