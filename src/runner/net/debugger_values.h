// The debugger link's answers about the game's data: instances, structs,
// watches, memory, arrays, data structures, buffers, set value and
// surfaces. Each reads its parameters from the request (after the command
// word) and writes its answer; false when the parameters are malformed, so
// that a batch stops there. Everything a request names is looked up through
// the runtime's own tables (the instance-id map, the collector's object
// table, the container and buffer tables, the texture table through the
// graphics layer's provider): an address or index that is not found there
// is answered as not found and never dereferenced.
//
// Layouts (little-endian; "string" is a u32 byte count with the zero, the
// text and a zero; n is at most kDebugListLimit unless said otherwise):
//
//   value       u32 kind word (all 32 bits), then by the kind with its top
//               four bits cleared: 0 number and 13 bool: f64; 1 string:
//               string ("<null>" when the low 24 bits are not exactly 1 or
//               there is no text); 2 array, 3 ptr, 10 int64, 15 ref: u64 of
//               the payload (the array's address); 6 struct (also
//               instances, methods): u64 address, s32 object kind (0 for
//               none); 7 int32: s32; any other kind: nothing
//   members     u32 n, per member: s32 variable id, string name, value
//   7 instances in:  u32 count, per entry u32 instance id
//               out: u32 count, per entry u32 id, u32 found; when found:
//                    s32 object index, string object name, f64 x, f64 y,
//                    members
//   8 structs   in:  u32 count, per entry u64 address
//               out: u32 count, per entry u64 address, u32 found; when found:
//                    s32 collector index, string class name, members
//   10 watches  in:  u32 count, per watch: u32 program size and its bytes,
//                    u32 + strings variable names, u32 + strings function
//                    names, u32 + strings string constants
//               out: u32 count, per watch a value. The program runs in the
//                    interpreter (its variable operands index the variable
//                    names, its call.i operands the function names, its
//                    .ds operands the string constants) with the paused
//                    script's self; the value it leaves is the answer. A
//                    program that leaves none, with one variable name and
//                    no function names, reads that name: "global.NAME" (a
//                    member of the global object), "self.NAME" (of the
//                    paused script's self), "ID.NAME" (of instance ID) or
//                    "NAME" (self's, else global's). A program refused or
//                    ending in an error, or a name not found, gives the
//                    string "Unable to evaluate".
//   11 memory   in:  s32 flags
//               out: u32 paused, u32 bytes in use, u64 bytes held; when
//                    paused also u32 n, per room instance u32 id, s32 object
//                    index, u32 active (1 or 0)
//   12 arrays   in:  u32 count, per entry u64 address, s32 start
//               out: u32 count, per entry u64 address, s32 length (-1: not
//                    found), then when found u32 start, u32 n, n values
//   13 data structures
//               in:  u32 count, per entry u32 type (0 map, 1 list, 2 stack,
//                    3 queue, 4 grid, 5 priority), u32 index, s32 start
//               out: u32 count, per entry u32 type, u32 index, s32 start,
//                    then a page, or u32 0xFFFFFFFF when the handle names
//                    no container. A page is u32 size, u32 n (see
//                    Debug_WriteContainerPage: start -1 gives everything up
//                    to 50 elements and nothing above; else at most 50 from
//                    start) and n entries from start: a value (list; stack
//                    from the top; queue from the head), a key and a value
//                    (map, in its iteration order; an entry that cannot be
//                    reached is logged and ends the page early), a value and
//                    its priority as f64 (priority). A grid instead writes
//                    u32 width, u32 height, u32 columns: 1 (the column at
//                    start) for a start of 0 or more, else all of them when
//                    width x height <= 400 and none otherwise; then per
//                    column its cells from row 0 down
//   16 buffers  in:  s32 count, per entry s32 index, u32 start in KiB
//               out: u32 count, per entry s32 index, then u32 size, u32 kind,
//                    u32 alignment, u32 position, u32 start in bytes (limited
//                    to the last whole KiB inside the buffer), u32 n (at most
//                    1024) and n bytes; or u32 0xFFFFFFFF for no buffer
//   17 set value in: u32 target kind, u32 first, u32 second, u32 row, u32
//                    value kind, then a string for value kind 1, else an f64
//               out: u32 1 when stored, else 0. Target kinds: 0 an instance
//                    variable (instance id, variable id), 1 a global variable
//                    (-, variable id), 2 a struct member (collector index,
//                    variable id), 3 a ds_list element (list, position), 4 a
//                    ds_map value (map, the key's place in iteration order),
//                    5 a ds_grid cell (grid, x; row is y). Built-in instance
//                    variables are not set this way.
//   18 surfaces in:  s32 count, per entry u32 id, u32 is-surface
//               out: u32 count, per entry s32 id (the texture's own index),
//                    s32 the asked id (-1 for a surface), u32 width, u32
//                    height, u32 byte count (width x height x 4), the RGBA
//                    pixels; or s32 -1 when nothing readable has that id
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

class DebugReader;
class DebugReply;

constexpr uint32_t kDebugListLimit = 1024;

// One value: the u32 kind word, then the payload of its kind (see "value"
// above).
void Debug_WriteValue(DebugReply& reply, const RValue& value);
// The page header of a container view: u32 size and u32 count, which it
// returns. A start below 0 asks for everything, given only when the size is
// at most kDebugPageLimit (else nothing); otherwise count = min(size - start,
// kDebugPageLimit), and nothing past the end.
constexpr int32_t kDebugPageLimit = 50;
int32_t Debug_WriteContainerPage(DebugReply& reply, int32_t size, int32_t start);

bool Debug_WriteInstances(DebugReader& r, DebugReply& reply);
bool Debug_WriteStructs(DebugReader& r, DebugReply& reply);
bool Debug_WriteWatches(DebugReader& r, DebugReply& reply);
// A breakpoint's condition: the layout of one watch (u32 program size, the
// program, the three name lists). 1 when the breakpoint pauses: no
// condition, one that is malformed, refused or fails, or one whose value is
// over 0.5; else 0.
int32_t Debug_EvaluateCondition(const uint8_t* bytes, size_t size);
bool Debug_WriteMemory(DebugReader& r, DebugReply& reply, bool paused);
bool Debug_WriteArrays(DebugReader& r, DebugReply& reply);
bool Debug_WriteDataStructures(DebugReader& r, DebugReply& reply);
bool Debug_WriteBuffers(DebugReader& r, DebugReply& reply);
bool Debug_SetValue(DebugReader& r, DebugReply& reply);
bool Debug_WriteSurfaces(DebugReader& r, DebugReply& reply);
