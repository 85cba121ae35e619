// The font_* built-ins: making, replacing and deleting fonts, their
// getters, the glyph cache and SDF switches, and font_get_info.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/graphics/fonts.h"
#include "runner/graphics/script_values.h"
#include "runner/graphics/texture_table.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/object.h"
#include "runner/stdlib/string/utf8.h"

namespace {

constexpr const char* kNoFontTexture = "trying to get texture from non-existing font";
constexpr int32_t kMinSpread = 2, kMaxSpread = 32;

bool SpriteExists(int32_t sprite) {
  FontSpriteInfo info;
  return Font_SpriteHooks().get && Font_SpriteHooks().get(sprite, &info);
}

void SetString(RValue* result, const char* text) {
  RValue_InitString(result, text);
  result->flags = 0;
}

// Page x and y of the font's entry, 0 without one.
void PageOrigin(const CFontFK* font, double* x, double* y) {
  *x = font->pageEntry ? font->pageEntry->x : 0;
  *y = font->pageEntry ? font->pageEntry->y : 0;
}

ZQ_BUILTIN(F_FontExists) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, Font_Exists(Arg_GetInt32(a.get(), 0)) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_FontGetName) {
  builtin::FixedArgs<1> a(args, argc);
  SetString(result, Font_GetName(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_FontGetFontname) {
  builtin::FixedArgs<1> a(args, argc);
  const CFontFK* font = Font_Get(Arg_GetInt32(a.get(), 0));
  SetString(result, font ? font->name.c_str() : "");
}

ZQ_BUILTIN(F_FontGetSize) {
  builtin::FixedArgs<1> a(args, argc);
  const CFontFK* font = Font_Get(Arg_GetInt32(a.get(), 0));
  builtin::SetReal(result, font ? font->GetSize() : 0.0);
}

ZQ_BUILTIN(F_FontGetBold) {
  builtin::FixedArgs<1> a(args, argc);
  const CFontFK* font = Font_Get(Arg_GetInt32(a.get(), 0));
  builtin::SetReal(result, font && font->GetBold() ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_FontGetItalic) {
  builtin::FixedArgs<1> a(args, argc);
  const CFontFK* font = Font_Get(Arg_GetInt32(a.get(), 0));
  builtin::SetReal(result, font && font->GetItalic() ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_FontGetFirst) {
  builtin::FixedArgs<1> a(args, argc);
  const CFontFK* font = Font_Get(Arg_GetInt32(a.get(), 0));
  builtin::SetReal(result, font ? font->GetFirst() : -1.0);
}

ZQ_BUILTIN(F_FontGetLast) {
  builtin::FixedArgs<1> a(args, argc);
  const CFontFK* font = Font_Get(Arg_GetInt32(a.get(), 0));
  builtin::SetReal(result, font ? font->GetLast() : -1.0);
}

ZQ_BUILTIN(F_FontAddEnableAA) {
  builtin::FixedArgs<1> a(args, argc);
  Font_AddAntialias() = Arg_GetBool(a.get(), 0);
}

ZQ_BUILTIN(F_FontAddGetEnableAA) { builtin::SetReal(result, Font_AddAntialias() ? 1.0 : 0.0); }

ZQ_BUILTIN(F_FontAdd) {
  builtin::FixedArgs<6> a(args, argc);
  const char* name = Arg_GetString(a.get(), 0);
  builtin::SetReal(result, Font_Add(name, Arg_GetFloat(a.get(), 1), Arg_GetBool(a.get(), 2), Arg_GetBool(a.get(), 3),
                                    Arg_GetInt32(a.get(), 4), Arg_GetInt32(a.get(), 5)));
}

ZQ_BUILTIN(F_FontAddSprite) {
  builtin::FixedArgs<4> a(args, argc);
  builtin::SetReal(result, -1.0);
  const int32_t sprite = Arg_GetInt32(a.get(), 0);
  if (!SpriteExists(sprite)) {
    Error_Report("Trying to create font from non-existing sprite.");
    return;
  }
  builtin::SetReal(result, Font_AddSprite(sprite, Arg_GetInt32(a.get(), 1), Arg_GetBool(a.get(), 2),
                                          Arg_GetInt32(a.get(), 3)));
}

ZQ_BUILTIN(F_FontAddSpriteExt) {
  builtin::FixedArgs<4> a(args, argc);
  builtin::SetReal(result, -1.0);
  const int32_t sprite = Arg_GetInt32(a.get(), 0);
  if (!SpriteExists(sprite)) {
    Error_Report("Trying to create font from non-existing sprite.");
    return;
  }
  const std::string map = Arg_GetString(a.get(), 1);
  builtin::SetReal(result, Font_AddSpriteExt(sprite, map.c_str(), Arg_GetBool(a.get(), 2), Arg_GetInt32(a.get(), 3)));
}

ZQ_BUILTIN(F_FontReplaceSprite) {
  builtin::FixedArgs<5> a(args, argc);
  builtin::SetReal(result, 0.0);
  const int32_t font = Arg_GetInt32(a.get(), 0), sprite = Arg_GetInt32(a.get(), 1);
  if (!Font_Exists(font)) {
    Error_Report("Trying to replace non-existing font.");
    return;
  }
  if (!SpriteExists(sprite)) {
    Error_Report("Trying to replace font from non-existing sprite.");
    return;
  }
  builtin::SetReal(result, Font_ReplaceSprite(font, sprite, Arg_GetInt32(a.get(), 2), Arg_GetBool(a.get(), 3),
                                              Arg_GetInt32(a.get(), 4)) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_FontReplaceSpriteExt) {
  builtin::FixedArgs<5> a(args, argc);
  builtin::SetReal(result, 0.0);
  const int32_t font = Arg_GetInt32(a.get(), 0), sprite = Arg_GetInt32(a.get(), 1);
  if (!Font_Exists(font)) {
    Error_Report("Trying to replace non-existing font.");
    return;
  }
  if (!SpriteExists(sprite)) {
    Error_Report("Trying to replace font from non-existing sprite.");
    return;
  }
  const std::string map = Arg_GetString(a.get(), 2);
  builtin::SetReal(result, Font_ReplaceSpriteExt(font, sprite, map.c_str(), Arg_GetBool(a.get(), 3),
                                                 Arg_GetInt32(a.get(), 4)) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_FontDelete) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, 0.0);
  const int32_t font = Arg_GetInt32(a.get(), 0);
  if (!Font_Exists(font)) {
    Error_Report("Trying to delete non-existing font.");
    return;
  }
  builtin::SetReal(result, Font_Delete(font) ? 1.0 : 0.0);
}

// --- Graphics-side font built-ins ---

ZQ_BUILTIN(F_FontCacheGlyph) {
  builtin::FixedArgs<2> a(args, argc);
  CFontFK* font = Font_Get(Arg_GetInt32(a.get(), 0));
  if (!font) {
    Error_Report("%s", kNoFontTexture);
    return;
  }
  const FontGlyph* g = font->GetGlyph(Arg_GetInt32(a.get(), 1));
  if (!g) return;
  double px, py;
  PageOrigin(font, &px, &py);
  RValue out;
  RValue_InitUndefined(&out);
  RValue_InitNewStruct(&out);
  out.obj->SetMemberReal("x", g->x + px);
  out.obj->SetMemberReal("y", g->y + py);
  RValue_Free(result);
  *result = out;
}

ZQ_BUILTIN(F_FontEnableSdf) {
  builtin::FixedArgs<2> a(args, argc);
  CFontFK* font = Font_Get(Arg_GetInt32(a.get(), 0));
  if (!font) {
    Error_Report("font_enable_sdf() - font not found");
    return;
  }
  if (!font->IsFreeType()) {
    Error_Report("font_enable_sdf() - SDF rendering mode can only be dynamically enabled\\disabled for freetype "
                 "fonts added using font_add()");
    return;
  }
  font->SetSDFEnabled(Arg_GetBool(a.get(), 1));
}

ZQ_BUILTIN(F_FontGetUvs) {
  builtin::FixedArgs<1> a(args, argc);
  const CFontFK* font = Font_Get(Arg_GetInt32(a.get(), 0));
  if (!font) {
    Error_Report("%s", kNoFontTexture);
    return;
  }
  if (const TPageEntry* p = font->pageEntry) {
    if (const TexturePage* page = Texture_Get(p->texture, false, false, false, true)) {
      const double w = page->gpuWidth, h = page->gpuHeight;
      if (w > 0 && h > 0) {
        RValue_MakeRealArray(result, {p->x / w, p->y / h, (p->x + p->targetWidth) / w, (p->y + p->targetHeight) / h});
        return;
      }
    }
  }
  RValue_MakeRealArray(result, {0, 0, 1, 1});
}

ZQ_BUILTIN(F_FontGetSdfEnabled) {
  builtin::FixedArgs<1> a(args, argc);
  const CFontFK* font = Font_Get(Arg_GetInt32(a.get(), 0));
  if (!font) {
    Error_Report("font_get_sdf_enabled() - font not found");
    return;
  }
  builtin::SetReal(result, font->IsSDFEnabled() ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_FontGetSdfSpread) {
  builtin::FixedArgs<1> a(args, argc);
  const CFontFK* font = Font_Get(Arg_GetInt32(a.get(), 0));
  if (!font) {
    Error_Report("font_get_sdf_spread() - font not found");
    return;
  }
  builtin::SetReal(result, font->GetSDFSpread());
}

ZQ_BUILTIN(F_FontGetTexture) {
  builtin::FixedArgs<1> a(args, argc);
  const CFontFK* font = Font_Get(Arg_GetInt32(a.get(), 0));
  if (!font) {
    Error_Report("%s", kNoFontTexture);
    return;
  }
  result->v64 = font->GetTexture();
  result->flags = 0;
  result->kind = KIND_PTR;
}

ZQ_BUILTIN(F_FontSdfSpread) {
  builtin::FixedArgs<2> a(args, argc);
  CFontFK* font = Font_Get(Arg_GetInt32(a.get(), 0));
  if (!font) {
    Error_Report("font_sdf_spread() - font not found");
    return;
  }
  if (!font->IsFreeType()) {
    Error_Report("font_sdf_spread() - SDF spread value can only be changed for freetype fonts added using font_add()");
    return;
  }
  const int32_t spread = Arg_GetInt32(a.get(), 1);
  if (spread < kMinSpread || spread > kMaxSpread) {
    DebugConsole().Output("font_sdf_spread() - specified spread value %d out of range (must be between %d and %d)\n",
                          spread, kMinSpread, kMaxSpread);
    return;
  }
  font->SetSDFSpread(spread);
}

void SetArrayOf(ZQObjectBase* owner, const char* name, const std::vector<double>& values) {
  RValue array;
  RValue_InitUndefined(&array);
  RValue_MakeRealArray(&array, static_cast<int32_t>(values.size()), values.data());
  owner->SetMember(name, &array);
  RValue_Free(&array);
}

ZQ_BUILTIN(F_FontGetInfo) {
  builtin::FixedArgs<1> a(args, argc);
  const CFontFK* font = Font_Get(Arg_GetInt32(a.get(), 0));
  if (!font) return;
  RValue out;
  RValue_InitUndefined(&out);
  RValue_InitNewStruct(&out);
  ZQObjectBase* s = out.obj;
  s->SetMemberInt("ascenderOffset", font->ascenderOffset);
  s->SetMemberInt("ascender", font->ascender);
  s->SetMemberReal("size", font->size);
  s->SetMemberInt("spriteIndex", font->sprite);
  s->SetMemberInt("texture", font->pageEntry ? font->pageEntry->texture : font->textureId);
  s->SetMemberString("name", font->name.c_str());
  s->SetMemberBool("bold", font->bold);
  s->SetMemberBool("italic", font->italic);
  s->SetMemberBool("freetype", font->IsFreeType());
  s->SetMemberInt("sdfSpread", font->GetSDFSpread());
  s->SetMemberBool("sdfEnabled", font->IsSDFEnabled());
  RValue glyphs;
  RValue_InitUndefined(&glyphs);
  RValue_InitNewStruct(&glyphs);
  double px, py;
  PageOrigin(font, &px, &py);
  for (const FontGlyph* g : font->glyphs) {
    char key[8];
    char* end = key;
    UTF8_EncodeChar(&end, g->character);
    *end = '\0';
    RValue entry;
    RValue_InitUndefined(&entry);
    RValue_InitNewStruct(&entry);
    ZQObjectBase* e = entry.obj;
    if (font->sprite >= 0) {
      e->SetMemberInt("char", g->w);
    } else {
      e->SetMemberInt("char", g->character);
      e->SetMemberReal("x", g->x + px);
      e->SetMemberReal("y", g->y + py);
      e->SetMemberInt("w", g->w);
      e->SetMemberInt("h", g->h);
      e->SetMemberInt("shift", g->shift);
      e->SetMemberInt("offset", g->offset);
      if (g->kerningCount > 0) {
        std::vector<double> pairs;
        for (int32_t k = 0; k < g->kerningCount; ++k) {
          FontKerningPair pair;
          std::memcpy(&pair, &g->Kerning()[k], sizeof pair);
          pairs.push_back(pair.other);
          pairs.push_back(pair.amount);
        }
        SetArrayOf(e, "kerning", pairs);
      }
    }
    glyphs.obj->SetMember(key, &entry);
    RValue_Free(&entry);
  }
  s->SetMember("glyphs", &glyphs);
  RValue_Free(&glyphs);
  RValue_Free(result);
  *result = out;
}

constexpr BuiltinDef kFontBuiltins[] = {
    {"font_exists", F_FontExists, 1},
    {"font_get_name", F_FontGetName, 1},
    {"font_get_fontname", F_FontGetFontname, 1},
    {"font_get_size", F_FontGetSize, 1},
    {"font_get_bold", F_FontGetBold, 1},
    {"font_get_italic", F_FontGetItalic, 1},
    {"font_get_first", F_FontGetFirst, 1},
    {"font_get_last", F_FontGetLast, 1},
    {"font_add_enable_aa", F_FontAddEnableAA, 1},
    {"font_add_get_enable_aa", F_FontAddGetEnableAA, 0},
    {"font_add", F_FontAdd, 6},
    {"font_add_sprite", F_FontAddSprite, 4},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4},
    {"font_replace_sprite", F_FontReplaceSprite, 5},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5},
    {"font_delete", F_FontDelete, 1},
};

constexpr BuiltinDef kFontGraphicBuiltins[] = {
    {"font_cache_glyph", F_FontCacheGlyph, 2},
    {"font_enable_sdf", F_FontEnableSdf, 2},
    {"font_get_info", F_FontGetInfo, 1},
    {"font_get_sdf_enabled", F_FontGetSdfEnabled, 1},
    {"font_get_sdf_spread", F_FontGetSdfSpread, 1},
    {"font_get_texture", F_FontGetTexture, 1},
    {"font_get_uvs", F_FontGetUvs, 2},
    {"font_sdf_spread", F_FontSdfSpread, 2},
};

}  // namespace

std::span<const BuiltinDef> Font_ResourceBuiltins() { return kFontBuiltins; }

void Register_FontFunctions() { Builtin_RegisterTable(kFontGraphicBuiltins); }
