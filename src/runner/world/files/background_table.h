// The table of background and tileset images, filled from the data file's
// BGND chunk, and its two ways of being emptied: before the chunk is loaded
// and at shutdown (textures released first). The record type belongs to the
// graphics layer, which installs how a record's texture is released and how
// a record is destroyed.
#pragma once

#include <cstdint>

class CBackground;

struct BackgroundTable {
  int32_t count = 0;
  int32_t capacity = 0;
  CBackground** records = nullptr;  // memory-manager array; null slots allowed
  char** names = nullptr;           // parallel memory-manager array of owned texts
};
BackgroundTable& Background_Table();

// Installed by the graphics layer. releaseTexture frees the GPU copy of the
// record's texture when its index is 0 or more and sets the index to -1;
// destroy runs the record's destructor and frees it.
struct BackgroundHooks {
  void (*releaseTexture)(CBackground* record) = nullptr;
  void (*destroy)(CBackground* record) = nullptr;
};
BackgroundHooks& Background_Hooks();

// Grows the table to hold count slots (new slots null); the loader's BGND
// reader fills them.
void BackgroundTable_Reserve(int32_t count);

// Deletes every record, frees the name texts and both arrays. (Freeing the
// arrays while keeping the names would lose the names for good.)
void BackgroundTable_FreeAll();
// Shutdown: frees the names, releases every record's texture, then deletes
// every record and frees the arrays.
void BackgroundTable_Shutdown();
// The first slot holding a record whose name equals text (bytes); -1 when
// none.
int32_t Background_FindByName(const char* name);
// The name of the record at index; "<undefined>" for an empty slot or an
// index out of range.
const char* Background_GetName(int32_t index);
// Null is ignored.
void Background_Delete(CBackground* record);
void Background_FreeTexture(CBackground* record);
