// The layer built-ins of this folder, each with the usual built-in shape,
// for the family's registration routine (layer_registration.cpp).
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

class CInstance;

#define LAYER_BUILTIN(fn) void fn(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

// Layer properties, target room, depth forcing query (layer_builtins.cpp).
LAYER_BUILTIN(F_LayerGetName);
LAYER_BUILTIN(F_LayerGetScriptBegin);
LAYER_BUILTIN(F_LayerGetScriptEnd);
LAYER_BUILTIN(F_LayerScriptBegin);
LAYER_BUILTIN(F_LayerScriptEnd);
LAYER_BUILTIN(F_LayerGetShader);
LAYER_BUILTIN(F_LayerGetVisible);
LAYER_BUILTIN(F_LayerGetX);
LAYER_BUILTIN(F_LayerGetY);
LAYER_BUILTIN(F_LayerGetHSpeed);
LAYER_BUILTIN(F_LayerGetVSpeed);
LAYER_BUILTIN(F_LayerX);
LAYER_BUILTIN(F_LayerY);
LAYER_BUILTIN(F_LayerHSpeed);
LAYER_BUILTIN(F_LayerVSpeed);
LAYER_BUILTIN(F_LayerShader);
LAYER_BUILTIN(F_LayerSetVisible);
LAYER_BUILTIN(F_LayerHasInstance);
LAYER_BUILTIN(F_LayerInstanceGetInstance);
LAYER_BUILTIN(F_LayerGetTargetRoom);
LAYER_BUILTIN(F_LayerSetTargetRoom);
LAYER_BUILTIN(F_LayerResetTargetRoom);
LAYER_BUILTIN(F_LayerIsDrawDepthForced);

// Layers, elements and instances on layers (layer_builtins_layers.cpp).
LAYER_BUILTIN(F_LayerCreate);
LAYER_BUILTIN(F_LayerDestroy);
LAYER_BUILTIN(F_LayerExists);
LAYER_BUILTIN(F_LayerGetId);
LAYER_BUILTIN(F_LayerGetIdAtDepth);
LAYER_BUILTIN(F_LayerGetAll);
LAYER_BUILTIN(F_LayerGetAllElements);
LAYER_BUILTIN(F_LayerGetDepth);
LAYER_BUILTIN(F_LayerDepth);
LAYER_BUILTIN(F_LayerForceDrawDepth);
LAYER_BUILTIN(F_LayerGetForcedDepth);
LAYER_BUILTIN(F_LayerGetElementLayer);
LAYER_BUILTIN(F_LayerGetElementType);
LAYER_BUILTIN(F_LayerElementMove);
LAYER_BUILTIN(F_LayerAddInstance);
LAYER_BUILTIN(F_LayerDestroyInstances);
LAYER_BUILTIN(F_InstanceActivateLayer);
LAYER_BUILTIN(F_InstanceDeactivateLayer);

// Background elements and direct tile drawing (layer_builtins_backgrounds.cpp).
LAYER_BUILTIN(F_LayerBackgroundGetId);
LAYER_BUILTIN(F_LayerBackgroundExists);
LAYER_BUILTIN(F_LayerBackgroundCreate);
LAYER_BUILTIN(F_LayerBackgroundDestroy);
LAYER_BUILTIN(F_LayerBackgroundVisible);
LAYER_BUILTIN(F_LayerBackgroundHTiled);
LAYER_BUILTIN(F_LayerBackgroundVTiled);
LAYER_BUILTIN(F_LayerBackgroundXScale);
LAYER_BUILTIN(F_LayerBackgroundYScale);
LAYER_BUILTIN(F_LayerBackgroundStretch);
LAYER_BUILTIN(F_LayerBackgroundBlend);
LAYER_BUILTIN(F_LayerBackgroundAlpha);
LAYER_BUILTIN(F_LayerBackgroundIndex);
LAYER_BUILTIN(F_LayerBackgroundSpeed);
LAYER_BUILTIN(F_LayerBackgroundSprite);  // also layer_background_change
LAYER_BUILTIN(F_LayerBackgroundGetVisible);
LAYER_BUILTIN(F_LayerBackgroundGetSprite);
LAYER_BUILTIN(F_LayerBackgroundGetHTiled);
LAYER_BUILTIN(F_LayerBackgroundGetVTiled);
LAYER_BUILTIN(F_LayerBackgroundGetXScale);
LAYER_BUILTIN(F_LayerBackgroundGetYScale);
LAYER_BUILTIN(F_LayerBackgroundGetStretch);
LAYER_BUILTIN(F_LayerBackgroundGetBlend);
LAYER_BUILTIN(F_LayerBackgroundGetAlpha);
LAYER_BUILTIN(F_LayerBackgroundGetIndex);
LAYER_BUILTIN(F_LayerBackgroundGetSpeed);
LAYER_BUILTIN(F_DrawTile);
LAYER_BUILTIN(F_DrawTilemap);

