// The texture and texture-group built-ins of the resource family:
// texture_is_ready, texture_prefetch, texture_flush, the texturegroup_*
// queries, loads, unloads and mode, and texture_debug_messages.
#include <cstdint>
#include <span>
#include <vector>

#include "runner/core/console.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/script_values.h"
#include "runner/graphics/texture_groups.h"
#include "runner/graphics/texture_load_manager.h"
#include "runner/graphics/texture_table.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/world/run/command_line.h"

namespace {

// The debug overlay's window bits: the texture-group window, and "some
// window is enabled".
constexpr uint32_t kOverlayTextureGroups = 0x80;
constexpr uint32_t kOverlayAnyEnabled = 0x40000000;

bool IsString(const RValue& value) { return value.Kind() == KIND_STRING; }

// The group a string argument names (index in *index); null for a number.
// A name naming no group writes the built-in's not-found line.
TextureGroup* GroupArg(RValue* args, int32_t* index, const char* notFound) {
  const char* name = Arg_GetString(args, 0);
  TextureGroup* group = TextureGroup_FindByName(name, index);
  if (group == nullptr && notFound) ReleaseConsole().Output(notFound, name ? name : "");
  return group;
}

// Ready: in use, not standing in with the fallback's texture, and its own
// GPU texture has device objects.
bool IsReady(int32_t id) {
  const TexturePage* entry = Texture_GetIfValid(id);
  return TexturePage_HasOwnTexture(entry) && (entry->gpuTexture->flags & GPUTEX_RESIDENT) != 0;
}

void PrefetchEntry(int32_t id) {
  const TexturePage* entry = Texture_Get(id, false, false, false, true);
  if (TexturePage_HasOwnTexture(entry)) GR_Texture_Prefetch(entry->gpuTexture);
}

void FlushEntry(int32_t id) {
  const TexturePage* entry = Texture_GetIfValid(id);
  if (TexturePage_HasOwnTexture(entry)) GR_Texture_Flush(entry->gpuTexture);
}

ZQ_BUILTIN(F_TextureIsReady) {
  builtin::SetReal(result, 0.0);
  builtin::FixedArgs<1> a(args, argc);
  if (IsString(a[0])) {
    const TextureGroup* group = GroupArg(a.get(), nullptr, "texture_is_ready(): Texture group %s not found\n");
    if (group == nullptr) return;
    bool ready = true;
    for (int32_t id : group->textures) ready = ready && IsReady(id);
    builtin::ReplaceReal(result, ready ? 1.0 : 0.0);
    return;
  }
  builtin::ReplaceReal(result, IsReady(Arg_GetInt32(a.get(), 0)) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_TexturePrefetch) {
  builtin::SetReal(result, -1.0);
  builtin::FixedArgs<1> a(args, argc);
  if (IsString(a[0])) {
    int32_t index = -1;
    const TextureGroup* group = GroupArg(a.get(), &index, "texture_prefetch(): Texture group %s not found\n");
    if (group == nullptr) return;
    for (int32_t id : group->textures) PrefetchEntry(id);
    TextureGroup_UpdateStatus(index);
    return;
  }
  const int32_t id = Arg_GetInt32(a.get(), 0);
  const TexturePage* entry = Texture_Get(id, false, false, false, true);
  if (!TexturePage_HasOwnTexture(entry)) return;
  GR_Texture_Prefetch(entry->gpuTexture);
  TextureGroup_UpdateStatus(entry->group);
}

ZQ_BUILTIN(F_TextureFlush) {
  builtin::SetReal(result, -1.0);
  builtin::FixedArgs<1> a(args, argc);
  if (IsString(a[0])) {
    int32_t index = -1;
    const TextureGroup* group = GroupArg(a.get(), &index, "texture_flush(): Texture group %s not found\n");
    if (group == nullptr) return;
    TextureLoadManager::CancelGroup(index, true);
    for (int32_t id : group->textures) FlushEntry(id);
    return;
  }
  const int32_t id = Arg_GetInt32(a.get(), 0);
  TextureLoadManager::CancelTexture(id, true);
  FlushEntry(id);
}

// The four list queries: exactly one argument, an empty array for a name
// naming no group.
void GroupList(RValue* result, int32_t argc, RValue* args, const char* tail,
               const std::vector<int32_t> TextureGroup::*list) {
  builtin::SetReal(result, -1.0);
  if (argc != 1) {
    builtin::ReportCount(tail);
    return;
  }
  const TextureGroup* group = TextureGroup_FindByName(Arg_GetString(args, 0));
  std::vector<double> values;
  if (group) values.assign((group->*list).begin(), (group->*list).end());
  RValue_MakeRealArray(result, static_cast<int32_t>(values.size()), values.data());
}

ZQ_BUILTIN(F_TextureGroupGetTextures) {
  GroupList(result, argc, args, "() - needs the name of the texture group", &TextureGroup::textures);
}
ZQ_BUILTIN(F_TextureGroupGetSprites) {
  GroupList(result, argc, args, "() - needs the name of the texture group", &TextureGroup::sprites);
}
ZQ_BUILTIN(F_TextureGroupGetFonts) {
  GroupList(result, argc, args, "() - needs the name of the texture group", &TextureGroup::fonts);
}
ZQ_BUILTIN(F_TextureGroupGetTilesets) {
  GroupList(result, argc, args, "() - needs the name of the texture group", &TextureGroup::tilesets);
}

ZQ_BUILTIN(F_TextureGroupLoad) {
  builtin::SetReal(result, -1.0);
  if (argc < 1 || !IsString(args[0])) return;
  int32_t index = -1;
  if (GroupArg(args, &index, "texturegroup_load(): Texture group %s not found\n") == nullptr) return;
  const bool prefetch = argc > 1 ? Arg_GetBool(args, 1) : true;
  if (TextureLoadManager::LoadGroup(index, prefetch, TextureLoadManager::Asynchronous()))
    builtin::ReplaceReal(result, 0.0);
}

ZQ_BUILTIN(F_TextureGroupUnload) {
  builtin::SetReal(result, -1.0);
  builtin::FixedArgs<1> a(args, argc);
  if (!IsString(a[0])) return;
  int32_t index = -1;
  if (GroupArg(a.get(), &index, "texturegroup_unload(): Texture group %s not found\n") == nullptr) return;
  if (TextureLoadManager::UnloadGroup(index)) builtin::ReplaceReal(result, 0.0);
}

ZQ_BUILTIN(F_TextureGroupGetStatus) {
  builtin::SetReal(result, -1.0);
  builtin::FixedArgs<1> a(args, argc);
  if (!IsString(a[0])) return;
  int32_t index = -1;
  const TextureGroup* group = GroupArg(a.get(), &index, "texturegroup_get_status(): Texture group %s not found\n");
  if (group == nullptr) return;
  const int32_t status = TextureGroup_GetStatus(index);
  if (status < 0) {
    ReleaseConsole().Output("texturegroup_get_status(): Status of texture group %s can't be determined\n", group->name);
    return;
  }
  builtin::ReplaceReal(result, status);
}

ZQ_BUILTIN(F_TextureGroupSetMode) {
  builtin::SetReal(result, -1.0);
  if (argc >= 1) TextureLoadManager::SetImplicitLoading(!Arg_GetBool(args, 0));
  if (argc >= 2) {
    const bool debug = Arg_GetBool(args, 1);
    TextureLoadManager::SetDebug(debug);
    uint32_t& overlay = CommandLine_Options().debugOverlayFlags;
    if (debug) overlay |= kOverlayTextureGroups | kOverlayAnyEnabled;
    else overlay &= ~kOverlayTextureGroups;
  }
  if (argc >= 3) {
    const int32_t sprite = Arg_GetInt32(args, 2);
    // Sprites are not in this runner yet, so no index names one.
    ReleaseConsole().Output("texturegroup_mode: Specified sprite %d does not exist, switching back to default\n",
                            sprite);
    TextureLoadManager::SetFallbackSprite(-1);
  }
}

ZQ_BUILTIN(F_TextureDebugMessages) {
  builtin::SetReal(result, -1.0);
  builtin::FixedArgs<1> a(args, argc);
  TextureDebug_SetLevel(Arg_GetInt32(a.get(), 0));
}

constexpr BuiltinDef kTextureGroupBuiltins[] = {
    {"texture_is_ready", F_TextureIsReady, 1},
    {"texture_prefetch", F_TexturePrefetch, 1},
    {"texture_flush", F_TextureFlush, 1},
    {"texturegroup_get_textures", F_TextureGroupGetTextures, 1},
    {"texturegroup_get_sprites", F_TextureGroupGetSprites, 1},
    {"texturegroup_get_fonts", F_TextureGroupGetFonts, 1},
    {"texturegroup_get_tilesets", F_TextureGroupGetTilesets, 1},
    {"texturegroup_load", F_TextureGroupLoad, -1},
    {"texturegroup_unload", F_TextureGroupUnload, 1},
    {"texturegroup_get_status", F_TextureGroupGetStatus, 1},
    {"texturegroup_set_mode", F_TextureGroupSetMode, -1},
    {"texture_debug_messages", F_TextureDebugMessages, 1},
};

}  // namespace

std::span<const BuiltinDef> TextureGroup_Builtins() { return kTextureGroupBuiltins; }
