// The shader_* built-ins and the texture-stage built-ins shaders use: each
// checks and converts its arguments and calls the shader table (shaders.h).
#include <cstdint>
#include <vector>

#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/script/builtin_args.h"
#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/buffer/ibuffer.h"

namespace {

constexpr const char* kIllegalHandle = "Illegal shader handle";

// The shader an index argument names; reports "Illegal shader handle" and
// gives null for an index outside the table.
Shader* ShaderArg(RValue* args, int index) {
  Shader* s = Shader_Get(Arg_GetInt32(args, index));
  if (!s) Error_Report("%s", kIllegalHandle);
  return s;
}

// The first four values after the handle, as the direct cores take them.
void Values(int32_t argc, const RValue* args, double out[4], bool asInt) {
  for (int32_t i = 0; i < 4; ++i) {
    out[i] = 0.0;
    if (i + 1 >= argc) continue;
    const RValue* v = &args[i + 1];
    if (v->Kind() == KIND_NUMBER) out[i] = v->val;
    else out[i] = asInt ? static_cast<double>(RValue_ToInt32(v)) : RValue_ToReal(v);
  }
}

// The array argument 1 of the array writes; reports and gives null when it is
// not an array or (after the flush and apply) when it is empty.
RefDynamicArrayOfRValue* ArrayArg(RValue* args, int32_t least) {
  if (args[1].Kind() != KIND_ARRAY || !args[1].arr) {
    Error_Report("Illegal argument type");
    return nullptr;
  }
  Shader_FlushAndApply();
  RefDynamicArrayOfRValue* array = args[1].arr;
  if (array->length < least) {
    Error_Report("Illegal array count");
    return nullptr;
  }
  return array;
}

// --- Texture arguments ---

// What a texture argument resolves to: a drawable texture, none (-1 or an
// id not drawable), or nothing at all (a page entry whose page cannot be
// drawn, or a value that names no entry the runner knows).
enum class TextureResolve { Texture, None, Nothing };

TextureResolve ResolveTexture(int64_t value, int32_t* id) {
  if (value >= 0 && value < Texture_TableAllocated()) {
    if (Texture_EnsureLoaded(static_cast<int32_t>(value), false, true, true, true)) {
      *id = static_cast<int32_t>(value);
      return TextureResolve::Texture;
    }
    return TextureResolve::None;
  }
  if (value == -1) return TextureResolve::None;
  // Anything else is trusted only when it is a page entry the runner handed out.
  if (const TPageEntry* tpe = TextureValue_TPE(value)) {
    if (Texture_EnsureLoaded(tpe->texture, false, true, true, true)) {
      *id = tpe->texture;
      return TextureResolve::Texture;
    }
  }
  return TextureResolve::Nothing;
}

// --- Built-ins ---

ZQ_BUILTIN(F_ShaderSet) {
  builtin::FixedArgs<1> a(args, argc);
  Shader_Set(Arg_GetInt32(a.get(), 0));
}

ZQ_BUILTIN(F_ShaderGetName) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetUndefined(result);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  if (!Shader_Exists(index)) {
    Error_Report("Illegal shader index %d", index);
    return;
  }
  builtin::ReplaceString(result, Shader_GetName(index));
}

ZQ_BUILTIN(F_ShaderReset) { Shader_Reset(); }

ZQ_BUILTIN(F_ShaderCurrent) {
  const Shader* s = Shader_Pending();
  builtin::SetReal(result, s ? s->index : -1);
}

ZQ_BUILTIN(F_ShaderGetUniform) {
  builtin::FixedArgs<2> a(args, argc);
  builtin::SetReal(result, -1);
  Shader* s = ShaderArg(a.get(), 0);
  if (!s) return;
  builtin::SetReal(result, Shader_GetUniform(s, Arg_GetString(a.get(), 1)));
}

ZQ_BUILTIN(F_ShaderGetSamplerIndex) {
  builtin::FixedArgs<2> a(args, argc);
  builtin::SetReal(result, -1);
  Shader* s = ShaderArg(a.get(), 0);
  if (!s) return;
  builtin::SetReal(result, Shader_GetSamplerIndex(s, Arg_GetString(a.get(), 1)));
}

ZQ_BUILTIN(F_ShaderSetUniformI) {
  if (argc < 1) return;
  Shader_FlushAndApply();
  double values[4];
  Values(argc, args, values, true);
  Shader_SetUniformIValues(RValue_ToInt32(&args[0]), argc - 1, values);
}

ZQ_BUILTIN(F_ShaderSetUniformF) {
  if (argc < 1) return;
  Shader_FlushAndApply();
  double values[4];
  Values(argc, args, values, false);
  Shader_SetUniformFValues(RValue_ToInt32(&args[0]), argc - 1, values);
}

ZQ_BUILTIN(F_ShaderSetUniformIArray) {
  builtin::FixedArgs<2> a(args, argc);
  const int32_t handle = Arg_GetInt32(a.get(), 0);
  RefDynamicArrayOfRValue* array = ArrayArg(a.get(), 1);
  if (!array) return;
  std::vector<int32_t> values(static_cast<size_t>(array->length));
  for (int32_t i = 0; i < array->length; ++i) values[i] = RValue_ToInt32(&array->elements[i]);
  Shader_SetUniformIArray(handle, array->length, values.data());
}

ZQ_BUILTIN(F_ShaderSetUniformFArray) {
  builtin::FixedArgs<2> a(args, argc);
  const int32_t handle = Arg_GetInt32(a.get(), 0);
  RefDynamicArrayOfRValue* array = ArrayArg(a.get(), 1);
  if (!array) return;
  // Four zero floats follow the data: a write of a partial element reads them.
  std::vector<float> values(static_cast<size_t>(array->length) + 4, 0.0f);
  for (int32_t i = 0; i < array->length; ++i) values[i] = static_cast<float>(RValue_ToReal(&array->elements[i]));
  Shader_SetUniformFArray(handle, array->length, values.data());
}

ZQ_BUILTIN(F_ShaderSetUniformFBuffer) {
  builtin::FixedArgs<4> a(args, argc);
  const int32_t handle = Arg_GetInt32(a.get(), 0);
  const int32_t index = Arg_GetInt32(a.get(), 1);
  IBuffer* buffer = Buffer_FromIndex(index);
  if (!buffer) {
    Error_Report("Illegal Buffer Index %d", index);
    return;
  }
  const int32_t offset = Arg_GetInt32(a.get(), 2);
  if (offset < 0) {
    Error_Report("Illegal Buffer Offset %d", offset);
    return;
  }
  const int32_t count = Arg_GetInt32(a.get(), 3);
  if (count <= 0 || int64_t{offset} + 4 * int64_t{count} > buffer->m_size) {
    Error_Report("Illegal Buffer Count %d. Trying to read outside of the buffer.", count);
    return;
  }
  Shader_FlushAndApply();
  std::vector<float> values(static_cast<size_t>(count) + 4, 0.0f);
  RValue peeked;
  RValue_InitReal(&peeked, 0.0);
  for (int32_t i = 0; i < count; ++i) {
    buffer->Peek(offset + 4 * i, buffer_f32, &peeked);
    values[i] = static_cast<float>(RValue_ToReal(&peeked));
  }
  RValue_Free(&peeked);
  Shader_SetUniformFArray(handle, count, values.data());
}

ZQ_BUILTIN(F_ShaderSetUniformMatrix) {
  builtin::FixedArgs<1> a(args, argc);
  const int32_t handle = Arg_GetInt32(a.get(), 0);
  Shader_FlushAndApply();
  Shader_SetUniformMatrices(handle, 1, Matrix_Ref(MATRIX_WORLD).m);
}

ZQ_BUILTIN(F_ShaderSetUniformMatrixArray) {
  builtin::FixedArgs<2> a(args, argc);
  const int32_t handle = Arg_GetInt32(a.get(), 0);
  RefDynamicArrayOfRValue* array = ArrayArg(a.get(), 16);
  if (!array) return;
  const int32_t matrices = array->length / 16;
  std::vector<float> values(static_cast<size_t>(matrices) * 16);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(RValue_ToReal(&array->elements[i]));
  Shader_SetUniformMatrices(handle, matrices, values.data());
}

ZQ_BUILTIN(F_ShaderIsCompiled) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, 0);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  if (!Shader_Exists(index)) {
    Error_Report("%s", kIllegalHandle);
    return;
  }
  builtin::SetReal(result, Shader_IsCompiled(index) ? 1 : 0);
}

ZQ_BUILTIN(F_ShadersAreSupported) { builtin::SetBool(result, true); }

ZQ_BUILTIN(F_TextureSetStage) {
  builtin::FixedArgs<2> a(args, argc);
  VertexBuilder_Flush();
  const int32_t stage = Arg_GetInt32(a.get(), 0);
  int32_t id = -1;
  const TextureResolve r = ResolveTexture(Arg_GetPointer(a.get(), 1), &id);
  if (r == TextureResolve::Texture) GR_Texture_SetStage(stage, Texture_GetGPUTexture(id));
  else if (r == TextureResolve::None) GR_Texture_SetStage(stage, nullptr);
}

void TexelSize(RValue* result, RValue* args, int32_t argc, bool width) {
  builtin::FixedArgs<1> a(args, argc);
  int32_t id = -1;
  double size = 1.0;
  if (ResolveTexture(Arg_GetPointer(a.get(), 0), &id) == TextureResolve::Texture) {
    if (const TexturePage* page = Texture_Get(id, false, false, false, true))
      size = width ? page->texelWidth : page->texelHeight;
  }
  builtin::SetReal(result, size);
}

ZQ_BUILTIN(F_TextureGetTexelWidth) { TexelSize(result, args, argc, true); }
ZQ_BUILTIN(F_TextureGetTexelHeight) { TexelSize(result, args, argc, false); }

constexpr BuiltinDef kShaderBuiltins[] = {
    {"shader_set", F_ShaderSet, 1},
    {"shader_get_name", F_ShaderGetName, 1},
    {"shader_reset", F_ShaderReset, 1},
    {"shader_current", F_ShaderCurrent, 0},
    {"shader_get_uniform", F_ShaderGetUniform, 2},
    {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2},
    {"shader_set_uniform_i", F_ShaderSetUniformI, -1},
    {"shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2},
    {"shader_set_uniform_f", F_ShaderSetUniformF, -1},
    {"shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2},
    {"shader_set_uniform_f_buffer", F_ShaderSetUniformFBuffer, 4},
    {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1},
    {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2},
    {"shader_is_compiled", F_ShaderIsCompiled, 1},
    {"shaders_are_supported", F_ShadersAreSupported, 0},
    {"texture_set_stage", F_TextureSetStage, 2},
    {"texture_get_texel_width", F_TextureGetTexelWidth, 1},
    {"texture_get_texel_height", F_TextureGetTexelHeight, 1},
};

}  // namespace

void Register_ShaderFunctions() { Builtin_RegisterTable(kShaderBuiltins); }

// Direct cores the compiled scripts call.
void Shader_SetUniformF(int32_t argc, RValue* args) { F_ShaderSetUniformF(nullptr, nullptr, nullptr, argc, args); }
void Shader_SetUniformI(int32_t argc, RValue* args) { F_ShaderSetUniformI(nullptr, nullptr, nullptr, argc, args); }
