// object_exists and room_exists over the object and room tables.
#include "runner/world/rooms/asset_exists_builtins.h"

#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/rvalue.h"
#include "runner/world/objects/object.h"
#include "runner/world/rooms/room.h"

namespace {

void F_ObjectExists(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_AssignReal(result, Object_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_RoomExists(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  RValue_AssignReal(result, Room_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

constexpr BuiltinDef kAssetExistsBuiltins[] = {
    {"object_exists", F_ObjectExists, 1},
    {"room_exists", F_RoomExists, 1},
};

}  // namespace

std::span<const BuiltinDef> AssetExists_Builtins() { return kAssetExistsBuiltins; }
