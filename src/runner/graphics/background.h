// Backgrounds and tilesets: the records of the data file's BGND chunk (kept
// in the background table), their textures and page entries.
//
// Main thread only.
#pragma once

#include <cstdint>

struct TPageEntry;
class CBitmap32;

class CBackground {
 public:
  int32_t width = 0, height = 0;  // the page entry's full size (0 without one)
  bool transparent = false, smooth = false, preload = false;
  int32_t texture = -1;           // made from the bitmap, -1 for none
  CBitmap32* bitmap = nullptr;    // owned; set when the image came as a bitmap
  TPageEntry* tpe = nullptr;      // in the data file, or owned
  bool ownsTPE = false;
  int32_t tileWidth = 0, tileHeight = 0;
  int32_t tileSeparatorX = 0, tileSeparatorY = 0;
  int32_t tileColumns = 0;
  int32_t framesPerTile = 0;
  int32_t tileCount = 0;
  int64_t frameLength = 0;        // microseconds
  const int32_t* frames = nullptr;  // tileCount × framesPerTile tile ids, in the data file

  void Clear();
  // Makes the texture from the bitmap (-1 without one); preloads it when asked.
  void CreateTexture();
  // Keeps a data-file page entry; otherwise, with a bitmap, an owned one
  // covering the whole bitmap on the record's texture.
  void MakeOwnTPE();
  // The texture value scripts get: the page entry, else the texture id.
  int64_t GetTPE() const;
  ~CBackground() { Clear(); }
};

// A texture of the bitmap's pixels (format 6); -1 without a usable bitmap.
int32_t Texture_CreateFromBitmap(const CBitmap32* bitmap);

// The record at index, null for an empty slot or an index out of range.
CBackground* Background_Get(int32_t index);
bool Background_Exists(int32_t index);
// Creates every record's texture and page entry (start-up, "Init Graphics").
void Background_InitTextures();
