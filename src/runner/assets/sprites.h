// The sprite record and the sprite table: every sprite the game can draw or
// collide with, by index and by name. Data-file sprites come from the SPRT
// chunk and use their page entries and masks in place inside the loaded
// image; sprites made at run time own theirs. Also the sprite-level mask,
// bounding-box and precise-collision services the instance model uses.
//
// Main thread only.
#pragma once

#include <cstdint>

struct TPageEntry;
class CBitmap32;
class CSequence;
class CInstance;

enum CSpriteKind : int32_t {
  eSpriteKind_Bitmap = 0,
  eSpriteKind_Vector = 1,
  eSpriteKind_Skeleton = 2,
};

// Frame count of a skeleton sprite (it has no ordinary frames).
constexpr int32_t kSkeletonFrameCount = 2147483647;

// One collision mask: rows of (width + 7) / 8 bytes, the leftmost pixel in
// bit 7, a set bit solid.
struct SpriteMask {
  int32_t size = 0;  // bytes
  uint8_t* data = nullptr;
};

// Left, top, right, bottom.
struct SpriteRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

// Nine-slice settings of a sprite: slice widths and the tile mode of the
// left, top, right, bottom and centre parts.
struct CNineSliceData {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool enabled = false;
  int32_t tileModes[5] = {};
  bool geometryDirty = true;
};

// Where a sprite is placed for a precise test: its frame, its instance's
// bounding box, position, scales and angle in degrees.
struct SpritePlacement {
  int32_t frame = 0;
  SpriteRect box;
  float x = 0.0f;
  float y = 0.0f;
  float xscale = 1.0f;
  float yscale = 1.0f;
  float angle = 0.0f;
};

class CSprite {
 public:
  CSprite();
  virtual ~CSprite();
  CSprite(const CSprite&) = delete;
  CSprite& operator=(const CSprite&) = delete;

  int32_t runtimeMaskCount = 0;
  SpriteMask* runtimeMasks = nullptr;  // owned when ownsRuntimeMasks
  int32_t bitmapCount = 0;
  CBitmap32** bitmaps = nullptr;  // owned
  int32_t textureCount = 0;
  int32_t* textures = nullptr;      // texture ids per frame, -1 none; owned
  TPageEntry** frames = nullptr;    // one entry per frame (owned when ownsFrames)
  const uint8_t* maskData = nullptr;  // data-file masks, in the image
  const char* name = nullptr;         // the table's text
  CNineSliceData* nineSlice = nullptr;  // owned
  int32_t bboxMode = 0;  // 0 automatic, 1 full image, 2 manual
  SpriteRect bbox;       // frame pixels, edges inclusive
  int32_t frameCount = 0;
  int32_t width = 1;
  int32_t height = 1;
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t boundingRadius = 0;
  int32_t ownedFrameCount = 0;
  int32_t index = 0;
  int32_t maskCount = 0;
  float playbackSpeed = 30.0f;
  int32_t playbackSpeedType = 0;  // 0 frames per second, 1 frames per game frame
  int32_t kind = eSpriteKind_Bitmap;
  bool fromDataFile = false;
  int32_t collisionKind = 1;  // 0 box, 1 precise, 2 rotated box, 3 skeleton
  bool ownsRuntimeMasks = false;
  bool removeBackground = true;
  bool smooth = false;
  bool preload = true;
  bool maskPerFrame = true;
  bool ownsFrames = false;
  // The sprite carries its own sequence record (version 2 records and up):
  // its frames follow the sequence, and a negative frame argument draws
  // nothing.
  bool hasSequence = false;
  // That sequence, held in the global object container while the sprite
  // has it (version 2 records and up; null otherwise).
  CSequence* sequence = nullptr;

  // Back to the empty record.
  void Clear();
  void FreeTextures();
  void FreeMasks();
  void ComputeBoundingRadius();
  // The page entry of a frame (wrapped into [0, frameCount)); null when the
  // sprite has no frames, is a vector sprite or has no page entries.
  TPageEntry* FrameEntry(int32_t frame) const;
  // The frame's texture reference: the page entry's address, else the
  // frame's texture id; -1 for a vector sprite or one without frames.
  int64_t GetFrameTPE(int32_t frame) const;
  // {target x, target y, + source width, + source height} of the frame's
  // entry; zero when out of range.
  SpriteRect GetFrameContentRect(int32_t frame) const;

  // --- Masks and boxes
  // The frame's mask: run-time masks first, then the data file's; null when
  // none.
  const uint8_t* GetFrameMask(int32_t frame) const;
  // Null mask counts as solid. x and y must lie inside the frame.
  bool TestMaskBit(int32_t x, int32_t y, const uint8_t* mask) const;
  int32_t MaskBytes() const { return ((width + 7) / 8) * height; }
  void ComputeBBox();
  void SetBBoxMode(int32_t mode);
  void SetManualBBox(float left, float top, float right, float bottom);
  // separate: one mask per frame; shape 0 precise, 1 rectangle, 2 ellipse,
  // 3 diamond; tolerance 0..255 of alpha.
  void SetCollisionMask(bool separate, int32_t mode, const SpriteRect& rect, int32_t shape, int32_t tolerance);
  void BuildPreciseMasks();
  void BuildMask(const uint8_t* previous, SpriteMask* target, const CBitmap32* bitmap, int32_t shape) const;
  void DecodeRunLengthMasks(const uint8_t* const* data, const int32_t* sizes, int32_t count);
  // The instance box before rotation, relative to the instance position.
  SpriteRect ComputeBoundingBox(float xscale, float yscale) const;

  // --- Drawing (sprite_draw.cpp). Frames wrap into [0, frameCount), negative
  // ones counting back from the last; colours are 24-bit, angles degrees.
  void Draw(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
            float alpha) const;
  void DrawSimple(float frame, float x, float y) const;
  void DrawInstance(CInstance* instance) const;
  void DrawInstanceSimple(CInstance* instance) const;
  void DrawStretched(int32_t frame, float x, float y, float w, float h, uint32_t colour, float alpha) const;
  void DrawPart(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                float yscale, uint32_t colour, float alpha) const;
  void DrawGeneral(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                   float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;
  void DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
               uint32_t colour, float alpha) const;
  void DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                 float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                 float alpha) const;

  // --- Precise collisions (the caller has compared the boxes)
  bool CollisionPoint(const SpritePlacement& at, float px, float py) const;
  bool CollisionRectangle(const SpritePlacement& at, const SpriteRect& rect) const;
  bool CollisionLine(const SpritePlacement& at, float x1, float y1, float x2, float y2) const;
  bool CollisionEllipse(const SpritePlacement& at, const SpriteRect& ellipse) const;
  // Sprite against sprite in the integer-pixel collision mode.
  bool CollisionSprite(const SpritePlacement& at, const CSprite* other, const SpritePlacement& otherAt) const;
  // Sprite against sprite otherwise (pixel centres).
  bool CollisionSpriteFractional(const SpritePlacement& at, const CSprite* other,
                                 const SpritePlacement& otherAt) const;
};

// --- The table
int32_t Sprite_Count();  // slots, existing or not
// Null when out of range or the slot is empty.
CSprite* Sprite_Get(int32_t index);
inline CSprite* Sprite_Data(int32_t index) { return Sprite_Get(index); }
bool Sprite_Exists(int32_t index);
int32_t Sprite_FindByName(const char* name);  // -1 when none
// "<undefined>" for a missing sprite.
const char* Sprite_GetName(int32_t index);
int32_t Sprite_CountExisting();
// Appends a sprite made at run time (the table owns it and copies the name);
// its index.
int32_t Sprite_Append(CSprite* sprite, const char* name);
// Game end: frees every sprite and name.
void Sprite_FreeAll();
// Before a load: frees every sprite and name and forgets the names.
void Sprite_DestroyAll();

// value itself when period <= 0 or 0 <= value < period, else wrapped into
// [0, period).
float Float_WrapMod(float value, float period);

// (The view-culling test of the drawing code lives with the drawing code.)

// Registers the SPRT chunk reader with the data-file loader and installs the
// collision layer's sprite hooks.
void Sprites_InstallLoader();
