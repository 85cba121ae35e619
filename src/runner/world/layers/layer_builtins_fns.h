// The layer built-ins of this folder, each with the usual built-in shape,
// for the family's registration routine (layer_registration.cpp).
#pragma once

#include <cstdint>

#include "runner/script/builtins.h"
#include "runner/script/rvalue.h"

class CInstance;

// Layer properties, target room, depth forcing query (layer_builtins.cpp).
ZQ_BUILTIN(F_LayerGetName);
ZQ_BUILTIN(F_LayerGetScriptBegin);
ZQ_BUILTIN(F_LayerGetScriptEnd);
ZQ_BUILTIN(F_LayerScriptBegin);
ZQ_BUILTIN(F_LayerScriptEnd);
ZQ_BUILTIN(F_LayerGetShader);
ZQ_BUILTIN(F_LayerGetVisible);
ZQ_BUILTIN(F_LayerGetX);
ZQ_BUILTIN(F_LayerGetY);
ZQ_BUILTIN(F_LayerGetHSpeed);
ZQ_BUILTIN(F_LayerGetVSpeed);
ZQ_BUILTIN(F_LayerX);
ZQ_BUILTIN(F_LayerY);
ZQ_BUILTIN(F_LayerHSpeed);
ZQ_BUILTIN(F_LayerVSpeed);
ZQ_BUILTIN(F_LayerShader);
ZQ_BUILTIN(F_LayerSetVisible);
ZQ_BUILTIN(F_LayerHasInstance);
ZQ_BUILTIN(F_LayerInstanceGetInstance);
ZQ_BUILTIN(F_LayerGetTargetRoom);
ZQ_BUILTIN(F_LayerSetTargetRoom);
ZQ_BUILTIN(F_LayerResetTargetRoom);
ZQ_BUILTIN(F_LayerIsDrawDepthForced);

// Layers, elements and instances on layers (layer_builtins_layers.cpp).
ZQ_BUILTIN(F_LayerCreate);
ZQ_BUILTIN(F_LayerDestroy);
ZQ_BUILTIN(F_LayerExists);
ZQ_BUILTIN(F_LayerGetId);
ZQ_BUILTIN(F_LayerGetIdAtDepth);
ZQ_BUILTIN(F_LayerGetAll);
ZQ_BUILTIN(F_LayerGetAllElements);
ZQ_BUILTIN(F_LayerGetDepth);
ZQ_BUILTIN(F_LayerDepth);
ZQ_BUILTIN(F_LayerForceDrawDepth);
ZQ_BUILTIN(F_LayerGetForcedDepth);
ZQ_BUILTIN(F_LayerGetElementLayer);
ZQ_BUILTIN(F_LayerGetElementType);
ZQ_BUILTIN(F_LayerElementMove);
ZQ_BUILTIN(F_LayerAddInstance);
ZQ_BUILTIN(F_LayerDestroyInstances);
ZQ_BUILTIN(F_InstanceActivateLayer);
ZQ_BUILTIN(F_InstanceDeactivateLayer);

// Background elements and direct tile drawing (layer_builtins_backgrounds.cpp).
ZQ_BUILTIN(F_LayerBackgroundGetId);
ZQ_BUILTIN(F_LayerBackgroundExists);
ZQ_BUILTIN(F_LayerBackgroundCreate);
ZQ_BUILTIN(F_LayerBackgroundDestroy);
ZQ_BUILTIN(F_LayerBackgroundVisible);
ZQ_BUILTIN(F_LayerBackgroundHTiled);
ZQ_BUILTIN(F_LayerBackgroundVTiled);
ZQ_BUILTIN(F_LayerBackgroundXScale);
ZQ_BUILTIN(F_LayerBackgroundYScale);
ZQ_BUILTIN(F_LayerBackgroundStretch);
ZQ_BUILTIN(F_LayerBackgroundBlend);
ZQ_BUILTIN(F_LayerBackgroundAlpha);
ZQ_BUILTIN(F_LayerBackgroundIndex);
ZQ_BUILTIN(F_LayerBackgroundSpeed);
ZQ_BUILTIN(F_LayerBackgroundSprite);  // also layer_background_change
ZQ_BUILTIN(F_LayerBackgroundGetVisible);
ZQ_BUILTIN(F_LayerBackgroundGetSprite);
ZQ_BUILTIN(F_LayerBackgroundGetHTiled);
ZQ_BUILTIN(F_LayerBackgroundGetVTiled);
ZQ_BUILTIN(F_LayerBackgroundGetXScale);
ZQ_BUILTIN(F_LayerBackgroundGetYScale);
ZQ_BUILTIN(F_LayerBackgroundGetStretch);
ZQ_BUILTIN(F_LayerBackgroundGetBlend);
ZQ_BUILTIN(F_LayerBackgroundGetAlpha);
ZQ_BUILTIN(F_LayerBackgroundGetIndex);
ZQ_BUILTIN(F_LayerBackgroundGetSpeed);
ZQ_BUILTIN(F_DrawTile);
ZQ_BUILTIN(F_DrawTilemap);

