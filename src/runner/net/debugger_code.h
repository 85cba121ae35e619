// What the debugger link knows about code: line tables that turn a code
// offset into a source line number and line text, the operand sizes of the
// interpreter's instruction words, the readable dump of one instruction, and
// the code-data reply (the lists of code objects, objects with their events,
// scripts, functions, room creation code and time lines).
//
// Main thread only: the line-table cache and the source line buffer are not
// guarded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class tagIConsole;
class DebugReply;

// One entry of a code object's line table (8 bytes, increasing code offset).
struct DebugLineEntry {
  uint32_t codeOffset;
  uint32_t sourcePosition;  // in decoded UTF-8 characters from the start of the text
};

// The last entry whose code offset is at or below offset; null for a missing
// table or when the first entry is already past it. sizeBytes / 8 entries.
const DebugLineEntry* Debug_FindLineInfo(const DebugLineEntry* table, uint32_t sizeBytes, uint32_t offset);

// The source line number of the entry's position in text (a "#line NAME N"
// directive renumbers the lines after it and names their source), or -1 for
// a null entry or text. With sourceName, the line's source name ("" when the
// line has none) is stored there.
int32_t Debug_GetLineForPosition(const DebugLineEntry* entry, const char* text, std::string* sourceName);

// The whole source line holding the entry's position (positions past the
// text count as its last character), cut at 255 bytes;
// "<unknown source line>" for a null entry or text. The result lives in one
// static buffer that the next call overwrites.
const char* Debug_GetSourceLine(const DebugLineEntry* entry, const char* text);

// Bytes of the extra operand for a type code (only its low 4 bits count).
int32_t GameData_TypeSize(uint32_t typeCode);

// Writes the readable form of the instruction at offset of code (size bytes)
// to console and returns the offset of the next instruction. An instruction
// whose operand would run past size is printed as far as it goes and ends the
// walk (returns size).
uint32_t Debug_DumpInstruction(const uint8_t* code, uint32_t size, uint32_t offset, tagIConsole& console);
// One line per instruction of code, after a heading with its name.
void Debug_DumpCode(const char* name, const uint8_t* code, uint32_t size, tagIConsole& console);

// --- Code words ------------------------------------------------------------------------------
// The runner runs compiled functions, not bytecode, so the link keeps code
// words of its own: each code object owns a window of kDebugCodeLines
// words, word n standing for source line n (its line table is that
// identity: code offset 4n is line n). The code-data reply lists each
// window's first word as the code object's address; a breakpoint at
// address + 4n stops the code object's function when it reaches line n
// (ZQ_LINE(n)). The addresses are the link's own numbers, never memory:
// a word exists only in the link's table, so a debugger address is only
// ever looked up, never dereferenced.
constexpr uint64_t kDebugCodeBase = 0x10000000ull;
constexpr int32_t kDebugCodeLines = 65536;
// A time line listed with more moments than this is cut there.
constexpr int32_t kDebugTimelineMomentLimit = 100000;

// Makes the table match the current code objects (all words clear); every
// breakpoint is forgotten. Called before the code data is sent, when the
// server starts and when the game restarts.
void DebugCode_RebuildWords();
// The address of line `line` of the code object at position (line 0: the
// code object's own address); 0 when either is out of range.
uint64_t DebugCode_LineAddress(int32_t position, int32_t line);
uint64_t DebugCode_WordAddress(int32_t position);
// The code object and line an address stands for; false when the address
// is none of the table's words.
bool DebugCode_Locate(uint64_t address, int32_t* position, int32_t* line);
// The word at address when address is one of the table's words, else null.
// Every write through a debugger address goes through this.
uint32_t* DebugCode_FindWord(uint64_t address);
// The word of (position, line); 0 for a word never written or out of range.
uint32_t DebugCode_ReadWord(int32_t position, int32_t line);
// The position of the code object whose window holds address; -1 when none.
int32_t DebugCode_PositionOf(uint64_t address);
// The code positions run by the compiled function of that table name
// ("fkl_Script_x"); null when none.
const std::vector<int32_t>* DebugCode_PositionsOfFunction(const char* name);
int32_t DebugCode_WordCount();

// Writes the code-data answer (after the reply header) into reply.
void Debug_WriteCodeData(DebugReply& reply);
