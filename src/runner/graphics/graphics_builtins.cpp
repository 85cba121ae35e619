// The registrations of the graphic and 3D families (see graphics_builtins.h).
#include "runner/graphics/graphics_builtins.h"

#include "runner/graphics/cameras.h"
#include "runner/graphics/draw_builtins.h"
#include "runner/graphics/fonts.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/surfaces.h"
#include "runner/graphics/text_layout.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_buffer.h"
#include "runner/graphics/vertex_format.h"
#include "runner/graphics/window.h"
#include "runner/world/datafile/game_file.h"

void Register_3DFunctions() {
  Builtin_RegisterTable(Matrix_Builtins());
  // Older data files have no matrix stack and no script lights.
  if (GameFile_Header().majorVersion > 1) {
    MatrixStack_Reset();
    Builtin_RegisterTable(MatrixStackLight_Builtins());
  }
  Builtin_RegisterTable(GpuState_Builtins());
}

void Register_GraphicFunctions() {
  Register_TextureFunctions();
  Register_FontFunctions();
  Register_TextFunctions();
  Register_SurfaceFunctions();
  Register_DrawColourFunctions();
  Register_VertexFormatFunctions();
  Register_PrimitiveBatchFunctions();
  Register_CameraFunctions();
  Register_DisplayFunctions();
  Register_ShaderFunctions();
}
