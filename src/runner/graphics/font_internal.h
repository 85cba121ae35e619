// What the font sources share and nothing else sees: the FreeType library
// and the spread it was last set to.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

namespace font_detail {
FT_Library Library();       // null when FreeType could not start
int32_t& LibrarySpread();   // the spread last set in the "bsdf" module
}  // namespace font_detail
