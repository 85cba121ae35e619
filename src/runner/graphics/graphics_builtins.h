// The graphic family (texture built-ins, texture_builtins.cpp) and the 3D family of built-ins: the matrix built-ins, the script matrix stack,
// the draw_light_* and lighting built-ins (matrix_builtins.cpp) and the gpu_*
// render-state built-ins with the two flushes (gpu_builtins.cpp).
#pragma once

#include <span>

#include "runner/script/builtins.h"

// matrix_get .. matrix_transform_vertex: registered for every data file.
std::span<const BuiltinDef> Matrix_Builtins();
// The matrix stack, lights and lighting: only for data files of major
// version 2 and above.
std::span<const BuiltinDef> MatrixStackLight_Builtins();
std::span<const BuiltinDef> GpuState_Builtins();

// The stack back to one identity slot at depth 0.
void MatrixStack_Reset();

// Registers the family (the "3D.." step of the built-in registration); the
// stack is reset when its built-ins are registered.
void Register_3DFunctions();

// Registers the graphic family (the "Graphic.." step): the texture_* and
// tileset_* built-ins among them.
void Register_GraphicFunctions();
