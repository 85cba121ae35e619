// Drawing the placeholder sprite frames and packing them onto texture pages.
#include "gamedata/placeholder_sprites.h"

#include <algorithm>
#include <cstring>

namespace gamedata {
namespace {

// 3 × 5 digits, one row of three bits per entry, the leftmost pixel in bit 2.
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
constexpr int32_t kGlyphWidth = 3, kGlyphHeight = 5;
constexpr int32_t kGlyphAdvance = kGlyphWidth + 1;
constexpr int32_t kLineGap = 2;  // glyph pixels between the index and the frame number
// Border and a pixel of space on each side of the text.
constexpr int32_t kTextInset = 2;

int32_t TextWidth(const std::string& text) { return static_cast<int32_t>(text.size()) * kGlyphAdvance - 1; }

// Draws text at (x, y) in glyph pixels of scale × scale, clipped to the box
// inside the border.
void DrawText(std::vector<uint32_t>& pixels, int32_t width, int32_t height, const std::string& text, int32_t x,
              int32_t y, int32_t scale, uint32_t ink) {
  for (size_t c = 0; c < text.size(); ++c) {
    const uint8_t* glyph = kDigits[text[c] - '0'];
    const int32_t left = x + static_cast<int32_t>(c) * kGlyphAdvance * scale;
    for (int32_t row = 0; row < kGlyphHeight; ++row)
      for (int32_t col = 0; col < kGlyphWidth; ++col) {
        if ((glyph[row] & (4 >> col)) == 0) continue;
        for (int32_t py = y + row * scale; py < y + (row + 1) * scale; ++py)
          for (int32_t px = left + col * scale; px < left + (col + 1) * scale; ++px)
            if (px >= 1 && px < width - 1 && py >= 1 && py < height - 1)
              pixels[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)] = ink;
      }
  }
}

struct FrameSlot {
  int32_t sprite, frame, width, height;
  int32_t page = 0, x = 0, y = 0;
};

// Shelf packing, tallest frames first: rows of frames left to right, a new
// row below the tallest of the last, a new page when a row does not fit.
// Returns the number of pages and the rows the last one uses.
bool Pack(std::vector<FrameSlot>& slots, int32_t* pageCount, int32_t* lastPageHeight, std::string* error) {
  std::vector<FrameSlot*> order;
  for (FrameSlot& slot : slots) order.push_back(&slot);
  std::stable_sort(order.begin(), order.end(),
                   [](const FrameSlot* a, const FrameSlot* b) { return a->height > b->height; });
  int32_t page = 0, x = 0, y = 0, rowHeight = 0;
  for (FrameSlot* slot : order) {
    if (slot->width > PLACEHOLDER_PAGE_SIZE || slot->height > PLACEHOLDER_PAGE_SIZE) {
      *error = "sprite " + std::to_string(slot->sprite) + " is larger than a texture page";
      return false;
    }
    if (x + slot->width > PLACEHOLDER_PAGE_SIZE) {
      x = 0;
      y += rowHeight;
      rowHeight = 0;
    }
    if (y + slot->height > PLACEHOLDER_PAGE_SIZE) {
      ++page;
      x = y = rowHeight = 0;
    }
    slot->page = page;
    slot->x = x;
    slot->y = y;
    x += slot->width;
    rowHeight = std::max(rowHeight, slot->height);
  }
  *pageCount = slots.empty() ? 0 : page + 1;
  *lastPageHeight = y + rowHeight;
  return true;
}

}  // namespace

std::vector<uint32_t> PlaceholderFrame(int32_t sprite, int32_t frame, int32_t frameCount, int32_t width,
                                       int32_t height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), PLACEHOLDER_FILL);
  for (int32_t x = 0; x < width; ++x) {
    pixels[static_cast<size_t>(x)] = PLACEHOLDER_BORDER;
    pixels[static_cast<size_t>(height - 1) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
        PLACEHOLDER_BORDER;
  }
  for (int32_t y = 0; y < height; ++y) {
    pixels[static_cast<size_t>(y) * static_cast<size_t>(width)] = PLACEHOLDER_BORDER;
    pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(width - 1)] =
        PLACEHOLDER_BORDER;
  }
  const std::string index = std::to_string(sprite);
  const std::string number = frameCount > 1 ? std::to_string(frame) : std::string();
  const int32_t textWidth = std::max(TextWidth(index), number.empty() ? 0 : TextWidth(number));
  const int32_t textHeight = number.empty() ? kGlyphHeight : 2 * kGlyphHeight + kLineGap;
  const int32_t scale =
      std::max(1, std::min((width - 2 * kTextInset) / textWidth, (height - 2 * kTextInset) / textHeight));
  const int32_t top = (height - textHeight * scale) / 2;
  DrawText(pixels, width, height, index, (width - TextWidth(index) * scale) / 2, top, scale, PLACEHOLDER_INDEX_INK);
  if (!number.empty())
    DrawText(pixels, width, height, number, (width - TextWidth(number) * scale) / 2,
             top + (kGlyphHeight + kLineGap) * scale, scale, PLACEHOLDER_FRAME_INK);
  return pixels;
}

bool AddPlaceholderSprites(const Registry& registry, zqdata::DataFile* file, std::string* error) {
  std::vector<FrameSlot> slots;
  for (const AssetRow& row : registry.sprites) {
    const int32_t width = row.width > 0 ? row.width : DEFAULT_SPRITE_SIZE;
    const int32_t height = row.height > 0 ? row.height : DEFAULT_SPRITE_SIZE;
    for (int32_t frame = 0; frame < row.frames; ++frame) slots.push_back({row.index, frame, width, height});
  }
  int32_t pageCount = 0, lastPageHeight = 0;
  if (!Pack(slots, &pageCount, &lastPageHeight, error)) return false;

  const int32_t firstPage = static_cast<int32_t>(file->texturePages.size());
  const int32_t firstEntry = static_cast<int32_t>(file->pageEntries.size());
  std::vector<std::vector<uint32_t>> pages(static_cast<size_t>(pageCount));
  for (int32_t p = 0; p < pageCount; ++p) {
    const int32_t pageHeight = p + 1 == pageCount ? lastPageHeight : PLACEHOLDER_PAGE_SIZE;
    pages[static_cast<size_t>(p)].assign(static_cast<size_t>(PLACEHOLDER_PAGE_SIZE) * static_cast<size_t>(pageHeight),
                                         0u);
  }
  for (const FrameSlot& slot : slots) {
    const std::vector<uint32_t> pixels =
        PlaceholderFrame(slot.sprite, slot.frame, registry.sprites[static_cast<size_t>(slot.sprite)].frames,
                         slot.width, slot.height);
    std::vector<uint32_t>& page = pages[static_cast<size_t>(slot.page)];
    for (int32_t y = 0; y < slot.height; ++y)
      std::memcpy(&page[static_cast<size_t>(slot.y + y) * PLACEHOLDER_PAGE_SIZE + static_cast<size_t>(slot.x)],
                  &pixels[static_cast<size_t>(y) * static_cast<size_t>(slot.width)],
                  static_cast<size_t>(slot.width) * 4);
    zqdata::TPageEntryDef entry;
    entry.x = static_cast<int16_t>(slot.x);
    entry.y = static_cast<int16_t>(slot.y);
    entry.width = entry.targetWidth = entry.fullWidth = static_cast<int16_t>(slot.width);
    entry.height = entry.targetHeight = entry.fullHeight = static_cast<int16_t>(slot.height);
    entry.page = static_cast<int16_t>(firstPage + slot.page);
    file->pageEntries.push_back(entry);
  }
  for (int32_t p = 0; p < pageCount; ++p) {
    zqdata::TexturePageDef page;
    page.width = PLACEHOLDER_PAGE_SIZE;
    page.height = static_cast<int32_t>(pages[static_cast<size_t>(p)].size() / PLACEHOLDER_PAGE_SIZE);
    page.blob = zqdata::PngImageBlob(page.width, page.height, pages[static_cast<size_t>(p)]);
    if (page.blob.empty()) {
      *error = "texture page " + std::to_string(p) + " of the placeholder sprites could not be encoded";
      return false;
    }
    file->texturePages.push_back(std::move(page));
  }

  // Slots are in row and frame order, so each row's entries are consecutive.
  int32_t entry = firstEntry;
  for (const AssetRow& row : registry.sprites) {
    zqdata::SpriteDef sprite;
    sprite.name = row.name;
    sprite.width = row.width > 0 ? row.width : DEFAULT_SPRITE_SIZE;
    sprite.height = row.height > 0 ? row.height : DEFAULT_SPRITE_SIZE;
    sprite.bboxRight = sprite.width - 1;
    sprite.bboxBottom = sprite.height - 1;
    sprite.bboxMode = 1;       // the full frame
    sprite.collisionKind = 0;  // the box: no masks needed
    sprite.originX = row.xorigin;
    sprite.originY = row.yorigin;
    for (int32_t frame = 0; frame < row.frames; ++frame) sprite.frames.push_back(entry++);
    file->sprites.push_back(std::move(sprite));
  }
  return true;
}

}  // namespace gamedata
