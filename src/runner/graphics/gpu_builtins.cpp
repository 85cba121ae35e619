// The gpu_* built-ins: the render and sampler states of the render state
// block read and written by scripts, the whole state as a ds_map, the state
// stack, and the batch and texture flushes. Values reach the device at the
// next batch boundary; the state layer maps anything the device would refuse.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/core/console.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/graphics_builtins.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/script_values.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_map.h"

namespace {

RenderStateManager& S() { return RenderStates(); }

double Flag(uint32_t v) { return v != 0 ? 1.0 : 0.0; }
float AsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}
uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

// --- Render-state getters ---

constexpr const char* kNoArguments = "() - shouldn't take any arguments";

// Result 0 (or the state), after the count test.
void GetState(RValue* result, int32_t argc, const char* name, int32_t id, bool asFlag) {
  builtin::SetReal(result, 0.0);
  if (!builtin::CountIs(argc, 0, kNoArguments, name)) return;
  const uint32_t v = S().GetRenderState(id);
  builtin::SetReal(result, asFlag ? Flag(v) : static_cast<double>(v));
}

ZQ_BUILTIN(F_GpuGetAlphaTestEnable) { GetState(result, argc, "gpu_get_alphatestenable", RS_ALPHATESTENABLE, true); }
ZQ_BUILTIN(F_GpuGetAlphaTestRef) { GetState(result, argc, "gpu_get_alphatestref", RS_ALPHATESTREF, false); }
ZQ_BUILTIN(F_GpuGetBlendEnable) { GetState(result, argc, "gpu_get_blendenable", RS_BLENDENABLE, true); }
ZQ_BUILTIN(F_GpuGetBlendModeSrc) { GetState(result, argc, "gpu_get_blendmode_src", RS_SRCBLEND, false); }
ZQ_BUILTIN(F_GpuGetBlendModeDest) { GetState(result, argc, "gpu_get_blendmode_dest", RS_DESTBLEND, false); }
ZQ_BUILTIN(F_GpuGetBlendModeSrcAlpha) { GetState(result, argc, "gpu_get_blendmode_srcalpha", RS_SRCBLENDALPHA, false); }
ZQ_BUILTIN(F_GpuGetBlendModeDestAlpha) {
  GetState(result, argc, "gpu_get_blendmode_destalpha", RS_DESTBLENDALPHA, false);
}
ZQ_BUILTIN(F_GpuGetCullMode) { GetState(result, argc, "gpu_get_cullmode", RS_CULLMODE, false); }
ZQ_BUILTIN(F_GpuGetZFunc) { GetState(result, argc, "gpu_get_zfunc", RS_ZFUNC, false); }
ZQ_BUILTIN(F_GpuGetZTestEnable) { GetState(result, argc, "gpu_get_ztestenable", RS_ZTESTENABLE, true); }
ZQ_BUILTIN(F_GpuGetZWriteEnable) { GetState(result, argc, "gpu_get_zwriteenable", RS_ZWRITEENABLE, true); }

// The blend mode number of the current factor pairs; -1 when no mode has
// them.
int32_t CurrentBlendMode() {
  const uint32_t src = S().GetRenderState(RS_SRCBLEND), dest = S().GetRenderState(RS_DESTBLEND);
  if (S().GetRenderState(RS_SRCBLENDALPHA) != src || S().GetRenderState(RS_DESTBLENDALPHA) != dest) return -1;
  if (src == BLEND_ZERO) return dest == BLEND_INVSRCCOLOR ? BLENDMODE_SUBTRACT : -1;
  if (src != BLEND_SRCALPHA) return -1;
  switch (dest) {
    case BLEND_ONE: return BLENDMODE_ADD;
    case BLEND_INVSRCCOLOR: return BLENDMODE_MAX;
    case BLEND_INVSRCALPHA: return BLENDMODE_NORMAL;
    default: return -1;
  }
}

ZQ_BUILTIN(F_GpuGetBlendMode) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 0, kNoArguments, "gpu_get_blendmode")) return;
  builtin::SetReal(result, CurrentBlendMode());
}

ZQ_BUILTIN(F_GpuGetBlendModeExt) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 0, kNoArguments, "gpu_get_blendmode_ext")) return;
  RValue_MakeRealArray(result, {static_cast<double>(S().GetRenderState(RS_SRCBLEND)),
                                static_cast<double>(S().GetRenderState(RS_DESTBLEND))});
}

ZQ_BUILTIN(F_GpuGetBlendModeExtSepAlpha) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 0, kNoArguments, "gpu_get_blendmode_ext_sepalpha")) return;
  RValue_MakeRealArray(result, {static_cast<double>(S().GetRenderState(RS_SRCBLEND)),
                                static_cast<double>(S().GetRenderState(RS_DESTBLEND)),
                                static_cast<double>(S().GetRenderState(RS_SRCBLENDALPHA)),
                                static_cast<double>(S().GetRenderState(RS_DESTBLENDALPHA))});
}

ZQ_BUILTIN(F_GpuGetColourWriteEnable) {
  builtin::SetReal(result, 0.0);
  if (!builtin::CountIs(argc, 0, kNoArguments, "gpu_get_colorwriteenable_r")) return;
  const uint32_t mask = S().GetRenderState(RS_COLORWRITEENABLE);
  RValue_MakeRealArray(result, {Flag(mask & 1), Flag(mask & 2), Flag(mask & 4), Flag(mask & 8)});
}

ZQ_BUILTIN(F_GpuGetFog) {
  RValue_MakeRealArray(result, {Flag(S().GetRenderState(RS_FOGENABLE)),
                                static_cast<double>(S().GetRenderState(RS_FOGCOLOR)),
                                AsFloat(S().GetRenderState(RS_FOGSTART)), AsFloat(S().GetRenderState(RS_FOGEND))});
}

// --- Render-state setters ---

constexpr const char* kSingleFlag = "() - wrong number of parameters (takes a single true\false parameter)";
constexpr const char* kSingleParameter = "() - should be passed a single parameter";

ZQ_BUILTIN(F_GpuSetAlphaTestEnable) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, kSingleFlag, "gpu_set_alphatestenable")) return;
  S().SetRenderState(RS_ALPHATESTENABLE, Arg_GetBool(args, 0) ? 1 : 0);
}

ZQ_BUILTIN(F_GpuSetAlphaTestRef) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, "() - wrong number of parameters (takes a single alpha value (0-255) parameter)",
                        "gpu_set_alphatestref"))
    return;
  S().SetRenderState(RS_ALPHATESTREF, static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}

ZQ_BUILTIN(F_GpuSetBlendEnable) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, kSingleFlag, "gpu_set_blendenable")) return;
  S().SetRenderState(RS_BLENDENABLE, static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}

void SetBlendPair(uint32_t src, uint32_t dest) {
  S().SetRenderState(RS_SRCBLEND, src);
  S().SetRenderState(RS_DESTBLEND, dest);
  S().SetRenderState(RS_SRCBLENDALPHA, src);
  S().SetRenderState(RS_DESTBLENDALPHA, dest);
  S().SetRenderState(RS_SEPALPHAENABLE, 0);
}

ZQ_BUILTIN(F_GpuSetBlendMode) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, kSingleParameter, "gpu_set_blendmode")) return;
  S().SetBlendMode(Arg_GetInt32(args, 0));
  S().SetRenderState(RS_SEPALPHAENABLE, 0);
}

// The values of a setter taking either `count` arguments or one array: an
// array needs at least `least` values and at most `most` (-1 no limit).
// False after reporting the count or array message.
bool ReadValues(int32_t argc, RValue* args, int32_t count, int32_t least, int32_t most, const char* name,
                const char* countTail, const char* arrayTail, RValue** values) {
  if (argc == 1) {
    const int32_t length = RValue_GetArrayLength(&args[0]);
    if (length < least || (most >= 0 && length > most)) {
      builtin::ReportCount(arrayTail, name);
      return false;
    }
    *values = args[0].arr->elements;
    return true;
  }
  if (argc != count) {
    builtin::ReportCount(countTail, name);
    return false;
  }
  *values = args;
  return true;
}

ZQ_BUILTIN(F_GpuSetBlendModeExt) {
  builtin::SetReal(result, -1.0);
  RValue* v = nullptr;
  if (!ReadValues(argc, args, 2, 2, -1, "gpu_set_blendmode_ext", "() - should be passed two parameters",
                  "() - invalid array (must be 2 values)", &v))
    return;
  SetBlendPair(static_cast<uint32_t>(Arg_GetInt32(v, 0)), static_cast<uint32_t>(Arg_GetInt32(v, 1)));
}

ZQ_BUILTIN(F_GpuSetBlendModeExtSepAlpha) {
  builtin::SetReal(result, -1.0);
  RValue* v = nullptr;
  if (!ReadValues(argc, args, 4, 4, 4, "gpu_set_blendmode_ext_sepalpha", "() - should be passed four parameters",
                  "() - invalid array (must be 4 values)", &v))
    return;
  S().SetRenderState(RS_SRCBLEND, static_cast<uint32_t>(Arg_GetInt32(v, 0)));
  S().SetRenderState(RS_DESTBLEND, static_cast<uint32_t>(Arg_GetInt32(v, 1)));
  S().SetRenderState(RS_SRCBLENDALPHA, static_cast<uint32_t>(Arg_GetInt32(v, 2)));
  S().SetRenderState(RS_DESTBLENDALPHA, static_cast<uint32_t>(Arg_GetInt32(v, 3)));
  S().SetRenderState(RS_SEPALPHAENABLE, 1);
}

ZQ_BUILTIN(F_GpuSetColourWriteEnable) {
  builtin::SetReal(result, -1.0);
  RValue* v = nullptr;
  if (!ReadValues(argc, args, 4, 4, 4, "gpu_set_colourwriteenable", "() - should be passed four parameters",
                  "() - invalid array (must be 4 values)", &v))
    return;
  uint32_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    if (Arg_GetInt32(v, i) != 0) mask |= 1u << i;
  }
  S().SetRenderState(RS_COLORWRITEENABLE, mask);
}

ZQ_BUILTIN(F_GpuSetCullMode) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, kSingleParameter, "gpu_set_cullmode")) return;
  S().SetRenderState(RS_CULLMODE, static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}

ZQ_BUILTIN(F_GpuSetFog) {
  builtin::SetReal(result, -1.0);
  RValue* v = nullptr;
  if (!ReadValues(argc, args, 4, 4, 4, "gpu_set_fog", "() - wrong number of parameters (parameters are (enable, color, start, end))",
                  "() - invalid array (must be 4 values)", &v))
    return;
  const int32_t enable = Arg_GetInt32(v, 0);
  S().SetRenderState(RS_FOGENABLE, static_cast<uint32_t>(enable));
  if (enable == 0) return;  // colour and range keep their values
  S().SetRenderState(RS_FOGCOLOR, (static_cast<uint32_t>(Arg_GetInt32(v, 1)) & 0xFFFFFFu) | 0xFF000000u);
  S().SetRenderState(RS_FOGSTART, FloatBits(Arg_GetFloat(v, 2)));
  S().SetRenderState(RS_FOGEND, FloatBits(Arg_GetFloat(v, 3)));
}

ZQ_BUILTIN(F_GpuSetZFunc) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, kSingleParameter, "gpu_set_zfunc")) return;
  S().SetRenderState(RS_ZFUNC, static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}

ZQ_BUILTIN(F_GpuSetZTestEnable) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, kSingleFlag, "gpu_set_ztestenable")) return;
  S().SetRenderState(RS_ZTESTENABLE, static_cast<uint32_t>(Arg_GetInt32(args, 0)));
}

ZQ_BUILTIN(F_GpuSetZWriteEnable) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, kSingleFlag, "gpu_set_zwriteenable")) return;
  S().SetRenderState(RS_ZWRITEENABLE, Arg_GetBool(args, 0) ? 1 : 0);
}

// --- Sampler states ---

enum class SamplerKind {
  Filter,  // magfilter read as linear or not; mag and min written
  Repeat,  // addressu read as wrap or not; u and v written
  Int,
  Float,
};

struct SamplerFamily {
  SamplerKind kind;
  int32_t state;       // the state read (and written, with `second`)
  int32_t second;      // a second state written, or -1
  double initial;      // getter result before the read
  const char* name;    // the base name in the messages
  const char* getTail;
  const char* getExtTail;
  const char* setExtTail;
};

enum SamplerFamilyIndex { kTexFilter, kMaxAniso, kMaxMip, kMinMip, kMipBias, kMipEnable, kMipFilter, kTexRepeat };

constexpr SamplerFamily kSamplerFamilies[] = {
    {SamplerKind::Filter, SS_MAGFILTER, SS_MINFILTER, 0.0, "texfilter", "() - shouldn't take any arguments",
     "() - wrong number of arguments - should take stage index", "() - incorrect number of parameters, should be (stage,linear)"},
    {SamplerKind::Int, SS_MAXANISO, -1, -1.0, "texmaxaniso", "() - shouldn't take any parameters",
     "() - should take stage index", "() - incorrect number of parameters, should be (stage,maxaniso)"},
    {SamplerKind::Float, SS_MAXMIP, -1, -1.0, "texmaxmip", "() - shouldn't take any parameters",
     "() - should take stage index", "() - incorrect number of parameters, should be (stage,maxmip)"},
    {SamplerKind::Float, SS_MINMIP, -1, -1.0, "texminmip", "() - shouldn't take any parameters",
     "() - incorrect number of parameters, should take stage index",
     "() - incorrect number of parameters, should be (stage,minmip)"},
    {SamplerKind::Float, SS_MIPBIAS, -1, -1.0, "texmipbias", "() - shouldn't take any parameters",
     "() - incorrect number of parameters, should take stage index",
     "() - incorrect number of parameters, should be (stage,bias)"},
    {SamplerKind::Int, SS_MIPENABLE, -1, -1.0, "texmipenable", "() - shouldn't take any parameters",
     "() - should take stage index", "() - incorrect number of parameters, should be (stage,mipenable)"},
    {SamplerKind::Int, SS_MIPFILTER, -1, -1.0, "texmipfilter", "() - shouldn't take any arguments",
     "() - incorrect number of parameters, should take stage index",
     "() - incorrect number of parameters, should be (stage,filter)"},
    {SamplerKind::Repeat, SS_ADDRESSU, SS_ADDRESSV, 0.0, "texrepeat", "() - shouldn't take any arguments",
     "() - wrong number of arguments - should take stage index", "() - incorrect number of parameters, should be (stage,repeat)"},
};

bool StageOk(int32_t stage) { return static_cast<uint32_t>(stage) < static_cast<uint32_t>(kRenderStateSamplers); }

// "gpu_get_" / "gpu_set_" + the family name + "_ext" when asked.
std::string MessageName(const char* prefix, const SamplerFamily& f, bool ext) {
  return std::string(prefix) + f.name + (ext ? "_ext" : "");
}

template <int F, bool Ext>
ZQ_BUILTIN(F_GpuGetSampler) {
  const SamplerFamily& f = kSamplerFamilies[F];
  builtin::SetReal(result, f.initial);
  if (!builtin::CountIs(argc, Ext ? 1 : 0, Ext ? f.getExtTail : f.getTail, MessageName("gpu_get_", f, Ext).c_str()))
    return;
  const int32_t stage = Ext ? Arg_GetInt32(args, 0) : 0;
  if (!StageOk(stage)) return;
  const uint32_t v = S().GetSamplerState(stage, f.state);
  switch (f.kind) {
    case SamplerKind::Filter: builtin::SetReal(result, v == 1 ? 1.0 : 0.0); break;
    case SamplerKind::Repeat: builtin::SetReal(result, v == 0 ? 1.0 : 0.0); break;
    case SamplerKind::Int: builtin::SetReal(result, static_cast<double>(v)); break;
    case SamplerKind::Float: builtin::SetReal(result, AsFloat(v)); break;
  }
}

template <int F, bool Ext>
ZQ_BUILTIN(F_GpuSetSampler) {
  const SamplerFamily& f = kSamplerFamilies[F];
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, Ext ? 2 : 1, Ext ? f.setExtTail : kSingleParameter,
                        MessageName("gpu_set_", f, Ext).c_str()))
    return;
  RValue* value = args + (Ext ? 1 : 0);
  uint32_t bits = 0;
  switch (f.kind) {
    case SamplerKind::Filter: bits = Arg_GetBool(value, 0) ? 1 : 0; break;
    case SamplerKind::Repeat: bits = Arg_GetBool(value, 0) ? 0 : 1; break;
    case SamplerKind::Int: bits = static_cast<uint32_t>(Arg_GetInt32(value, 0)); break;
    case SamplerKind::Float: bits = FloatBits(Arg_GetFloat(value, 0)); break;
  }
  // The anisotropy is tested before the stage, with a console line only.
  if (F == kMaxAniso && (static_cast<int32_t>(bits) < 1 || static_cast<int32_t>(bits) > 16)) {
    DebugConsole().Output("gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
    return;
  }
  int32_t first = 0, last = kRenderStateSamplers - 1;
  if (Ext) {
    const int32_t stage = Arg_GetInt32(args, 0);
    if (!StageOk(stage)) return;
    first = last = stage;
  }
  for (int32_t s = first; s <= last; ++s) {
    S().SetSamplerState(s, f.state, bits);
    if (f.second >= 0) S().SetSamplerState(s, f.second, bits);
  }
}

// --- The whole state as a ds_map ---

struct StateKey {
  const char* key;
  int32_t id;
  bool isFloat;
};
constexpr StateKey kRenderKeys[] = {
    {"blendenable", RS_BLENDENABLE, false},       {"ztestenable", RS_ZTESTENABLE, false},
    {"zfunc", RS_ZFUNC, false},                   {"zwriteenable", RS_ZWRITEENABLE, false},
    {"fogenable", RS_FOGENABLE, false},           {"fogcolor", RS_FOGCOLOR, false},
    {"fogstart", RS_FOGSTART, true},              {"fogend", RS_FOGEND, true},
    {"cullmode", RS_CULLMODE, false},             {"srcblend", RS_SRCBLEND, false},
    {"destblend", RS_DESTBLEND, false},           {"srcblendalpha", RS_SRCBLENDALPHA, false},
    {"destblendalpha", RS_DESTBLENDALPHA, false}, {"sepalphaenable", RS_SEPALPHAENABLE, false},
    {"colorwriteenable", RS_COLORWRITEENABLE, false}, {"alphatestenable", RS_ALPHATESTENABLE, false},
    {"alphatestref", RS_ALPHATESTREF, false},     {"alphatestfunc", RS_ALPHATESTFUNC, false},
};
constexpr StateKey kSamplerKeys[] = {
    {"magfilter", SS_MAGFILTER, false}, {"minfilter", SS_MINFILTER, false}, {"mipfilter", SS_MIPFILTER, false},
    {"addressu", SS_ADDRESSU, false},   {"addressv", SS_ADDRESSV, false},   {"mipmip", SS_MINMIP, true},
    {"maxmip", SS_MAXMIP, true},        {"mipbias", SS_MIPBIAS, true},      {"maxaniso", SS_MAXANISO, false},
    {"mipenable", SS_MIPENABLE, false},
};

double StateValue(uint32_t bits, bool isFloat) { return isFloat ? AsFloat(bits) : static_cast<double>(bits); }
uint32_t ReadStateValue(RValue* value, bool isFloat) {
  return isFloat ? FloatBits(Arg_GetFloat(value, 0)) : static_cast<uint32_t>(Arg_GetInt32(value, 0));
}

struct DsLock {
  DsLock() { DsMutex_Lock(); }
  ~DsLock() { DsMutex_Unlock(); }
  DsLock(const DsLock&) = delete;
  DsLock& operator=(const DsLock&) = delete;
};

ZQ_BUILTIN(F_GpuGetState) {
  builtin::SetReal(result, -1.0);
  DsLock lock;
  const int32_t handle = DsMap_CreateWith(0);
  CDS_Map* map = DsMap_Get(handle);
  if (!map) return;
  for (const StateKey& k : kRenderKeys) map->AddKeyValue(k.key, StateValue(S().GetRenderState(k.id), k.isFloat), nullptr);
  for (const StateKey& k : kSamplerKeys) {
    for (int32_t s = 0; s < kRenderStateSamplers; ++s) {
      char key[255];
      std::snprintf(key, sizeof(key), "%s%d", k.key, s);
      map->AddKeyValue(key, StateValue(S().GetSamplerState(s, k.id), k.isFloat), nullptr);
    }
  }
  builtin::SetReal(result, handle);
}

void ApplyStateEntry(const char* key, RValue* value) {
  for (const StateKey& k : kRenderKeys) {
    if (std::strcmp(key, k.key) == 0) {
      S().SetRenderState(k.id, ReadStateValue(value, k.isFloat));
      return;
    }
  }
  for (const StateKey& k : kSamplerKeys) {
    const size_t n = std::strlen(k.key);
    if (std::strncmp(key, k.key, n) != 0) continue;
    // The rest names the sampler, read as atol does; the manager ignores a
    // sampler outside 0..7.
    const long sampler = std::atol(key + n);
    if (sampler < 0 || sampler >= kRenderStateSamplers) return;
    S().SetSamplerState(static_cast<int32_t>(sampler), k.id, ReadStateValue(value, k.isFloat));
    return;
  }
}

ZQ_BUILTIN(F_GpuSetState) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments - should take ds_map", "gpu_set_state")) return;
  DsLock lock;
  CDS_Map* map = DsMap_Get(Arg_GetInt32(args, 0));
  if (!map) {
    Error_Report("gpu_set_state() - ds_map index is invalid");
    return;
  }
  for (RValue* key = map->FindFirst(); key; key = map->FindNext(key)) {
    if (key->Kind() != KIND_STRING) continue;
    const char* text = RValue_GetCString(key);
    DsPair* pair = map->Find(key);
    if (text && pair) ApplyStateEntry(text, &pair->value);
  }
}

ZQ_BUILTIN(F_GpuPushState) { S().PushStates(); }
ZQ_BUILTIN(F_GpuPopState) { S().PopStates(false); }

ZQ_BUILTIN(F_DrawFlush) {
  builtin::SetReal(result, 0.0);
  VertexBuilder_Flush();
}

ZQ_BUILTIN(F_DrawTextureFlush) {
  builtin::SetReal(result, 0.0);
  VertexBuilder_Flush();
  Texture_FlushAllGPU(false);
}

#define ZQ_SAMPLER_ROWS(getName, getExtName, setName, setExtName, family)                          \
  {getName, F_GpuGetSampler<family, false>, 0}, {getExtName, F_GpuGetSampler<family, true>, 1},   \
      {setName, F_GpuSetSampler<family, false>, 1}, {setExtName, F_GpuSetSampler<family, true>, 2}

constexpr BuiltinDef kGpuBuiltins[] = {
    {"gpu_get_blendenable", F_GpuGetBlendEnable, 0},
    {"gpu_get_ztestenable", F_GpuGetZTestEnable, 0},
    {"gpu_get_zfunc", F_GpuGetZFunc, 0},
    {"gpu_get_cullmode", F_GpuGetCullMode, 0},
    {"gpu_get_zwriteenable", F_GpuGetZWriteEnable, 0},
    {"gpu_get_fog", F_GpuGetFog, 0},
    {"gpu_get_blendmode", F_GpuGetBlendMode, 0},
    {"gpu_get_blendmode_ext", F_GpuGetBlendModeExt, 0},
    {"gpu_get_blendmode_ext_sepalpha", F_GpuGetBlendModeExtSepAlpha, 0},
    {"gpu_get_blendmode_src", F_GpuGetBlendModeSrc, 0},
    {"gpu_get_blendmode_dest", F_GpuGetBlendModeDest, 0},
    {"gpu_get_blendmode_srcalpha", F_GpuGetBlendModeSrcAlpha, 0},
    {"gpu_get_blendmode_destalpha", F_GpuGetBlendModeDestAlpha, 0},
    {"gpu_get_colorwriteenable", F_GpuGetColourWriteEnable, 0},
    {"gpu_get_colourwriteenable", F_GpuGetColourWriteEnable, 0},
    {"gpu_get_alphatestenable", F_GpuGetAlphaTestEnable, 0},
    {"gpu_get_alphatestref", F_GpuGetAlphaTestRef, 0},
    ZQ_SAMPLER_ROWS("gpu_get_texfilter", "gpu_get_texfilter_ext", "gpu_set_texfilter", "gpu_set_texfilter_ext",
                    kTexFilter),
    ZQ_SAMPLER_ROWS("gpu_get_tex_filter", "gpu_get_tex_filter_ext", "gpu_set_tex_filter", "gpu_set_tex_filter_ext",
                    kTexFilter),
    ZQ_SAMPLER_ROWS("gpu_get_texrepeat", "gpu_get_texrepeat_ext", "gpu_set_texrepeat", "gpu_set_texrepeat_ext",
                    kTexRepeat),
    ZQ_SAMPLER_ROWS("gpu_get_tex_repeat", "gpu_get_tex_repeat_ext", "gpu_set_tex_repeat", "gpu_set_tex_repeat_ext",
                    kTexRepeat),
    ZQ_SAMPLER_ROWS("gpu_get_tex_mip_filter", "gpu_get_tex_mip_filter_ext", "gpu_set_tex_mip_filter",
                    "gpu_set_tex_mip_filter_ext", kMipFilter),
    ZQ_SAMPLER_ROWS("gpu_get_tex_mip_bias", "gpu_get_tex_mip_bias_ext", "gpu_set_tex_mip_bias",
                    "gpu_set_tex_mip_bias_ext", kMipBias),
    ZQ_SAMPLER_ROWS("gpu_get_tex_min_mip", "gpu_get_tex_min_mip_ext", "gpu_set_tex_min_mip",
                    "gpu_set_tex_min_mip_ext", kMinMip),
    ZQ_SAMPLER_ROWS("gpu_get_tex_max_mip", "gpu_get_tex_max_mip_ext", "gpu_set_tex_max_mip",
                    "gpu_set_tex_max_mip_ext", kMaxMip),
    ZQ_SAMPLER_ROWS("gpu_get_tex_max_aniso", "gpu_get_tex_max_aniso_ext", "gpu_set_tex_max_aniso",
                    "gpu_set_tex_max_aniso_ext", kMaxAniso),
    ZQ_SAMPLER_ROWS("gpu_get_tex_mip_enable", "gpu_get_tex_mip_enable_ext", "gpu_set_tex_mip_enable",
                    "gpu_set_tex_mip_enable_ext", kMipEnable),
    {"gpu_set_blendenable", F_GpuSetBlendEnable, 1},
    {"gpu_set_ztestenable", F_GpuSetZTestEnable, 1},
    {"gpu_set_zfunc", F_GpuSetZFunc, 1},
    {"gpu_set_cullmode", F_GpuSetCullMode, 1},
    {"gpu_set_zwriteenable", F_GpuSetZWriteEnable, 1},
    {"gpu_set_fog", F_GpuSetFog, -1},
    {"gpu_set_blendmode", F_GpuSetBlendMode, 1},
    {"gpu_set_blendmode_ext", F_GpuSetBlendModeExt, -1},
    {"gpu_set_blendmode_ext_sepalpha", F_GpuSetBlendModeExtSepAlpha, -1},
    {"gpu_set_colorwriteenable", F_GpuSetColourWriteEnable, -1},
    {"gpu_set_colourwriteenable", F_GpuSetColourWriteEnable, -1},
    {"gpu_set_alphatestenable", F_GpuSetAlphaTestEnable, 1},
    {"gpu_set_alphatestref", F_GpuSetAlphaTestRef, 1},
    {"gpu_get_state", F_GpuGetState, 0},
    {"gpu_set_state", F_GpuSetState, 1},
    {"gpu_push_state", F_GpuPushState, 0},
    {"gpu_pop_state", F_GpuPopState, 0},
    {"draw_flush", F_DrawFlush, 0},
    {"draw_texture_flush", F_DrawTextureFlush, 0},
};
#undef ZQ_SAMPLER_ROWS

}  // namespace

std::span<const BuiltinDef> GpuState_Builtins() { return kGpuBuiltins; }
