// Layer effects: effect descriptions (read from the FEDS chunk, from a
// "<name>_info" global text, or made by default), the fx structs scripts hold
// (EffectInstance), the effects of the rooms' layers, their per-frame step,
// the room start/end calls, and the pool of temporary surfaces the filters
// draw through. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "runner/script/builtins.h"
#include "runner/script/object.h"
#include "runner/script/rvalue.h"

struct CRoom;
struct CLayer;
class DataCursor;

constexpr int32_t OBJECT_KIND_FILTER_HOST = 21;
constexpr int32_t OBJECT_KIND_EFFECT_INSTANCE = 22;

enum EffectType : int32_t { EFFECT_TYPE_NONE = 0, EFFECT_TYPE_FILTER = 1, EFFECT_TYPE_SCRIPT = 2 };
enum EffectParamType : int32_t {
  EFFECT_PARAM_NONE = 0,
  EFFECT_PARAM_FLOAT = 1,
  EFFECT_PARAM_INT = 2,
  EFFECT_PARAM_BOOL = 3,
  EFFECT_PARAM_SAMPLER = 4,
};

// A block of values of one parameter type (defaults, min or max). Floats for
// float parameters, ints for int and bool parameters (bools as 0/1), texts
// for samplers; the block holds count = elements x max(1, array size) values
// except for a single value given as a scalar.
struct EffectValueBlock {
  bool present = false;
  std::vector<float> floats;
  std::vector<int32_t> ints;
  std::vector<std::string> texts;
};

struct EffectParameterInfo {
  std::string name;  // empty when the description gave none
  std::string displayName;
  int32_t type = EFFECT_PARAM_NONE;
  int32_t elements = 0;
  int32_t arraySize = 0;
  EffectValueBlock defaults;
  EffectValueBlock min;
  EffectValueBlock max;
  bool repeat = false;
  bool filter = false;

  int32_t Count() const { return elements * (arraySize > 1 ? arraySize : 1); }
};

struct EffectInfo {
  std::string name;
  std::string displayName;
  // Filters: the name of the shader that draws it ("<name>_shader");
  // script effects: the constructor script's name.
  std::string targetName;
  int32_t type = EFFECT_TYPE_NONE;
  std::vector<EffectParameterInfo> parameters;

  const EffectParameterInfo* FindParameter(const char* parameter) const;
};

// Fills info from a JSON description text. A text that does not parse
// reports "JSON parse error" and leaves info empty (type 0).
void EffectInfo_ParseDescription(EffectInfo* info, const char* text);

// Name -> description: open addressing over Hash_CString with Robin Hood
// probing, 128 slots at first, doubling once more than 0.6 of it is used.
// A replaced description (and every one at Clear) is kept until the map
// goes, so an fx struct made from it never points at freed memory.
class EffectDescriptionMap {
 public:
  EffectDescriptionMap();
  ~EffectDescriptionMap();
  EffectDescriptionMap(const EffectDescriptionMap&) = delete;
  EffectDescriptionMap& operator=(const EffectDescriptionMap&) = delete;

  EffectInfo* Find(const char* key) const;
  // Inserts or replaces; the map owns the value and keeps its own key copy.
  EffectInfo* Insert(const char* key, std::unique_ptr<EffectInfo> value);
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  void Clear();

 private:
  struct Slot {
    EffectInfo* value = nullptr;
    char* key = nullptr;
    uint32_t hash = 0;  // 0: empty
  };
  void Grow();
  Slot* slots_ = nullptr;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  int32_t threshold_ = 0;
  std::vector<std::unique_ptr<EffectInfo>> retired_;
};

// The fx struct scripts hold: a description and the struct that carries the
// parameters and methods (a FilterHost, or a struct made by the effect's
// constructor script).
class EffectInstance : public ZQObjectBase {
 public:
  EffectInstance(ZQObjectBase* host, const EffectInfo* description);
  ~EffectInstance() override;

  bool Mark() override;
  void FreeWithContext(SlotReleaseContext* context) override;
  void ClearWeakRefs() override;

  void ApplyDefaults();
  // Raw parameter data as the layers' effect records hold it: floats for
  // type 1, int32 for types 2 and 3, const char* texts (sprite names) for 4.
  void SetParameterFromData(const char* name, int32_t type, int32_t count, const void* data);
  RValue* GetParameter(const char* name);
  bool SetParameter(const char* name, const RValue& value);
  bool SetParameters(ZQObjectBase* values);
  ZQObjectBase* GetParameters();  // null when there is nothing to copy
  void GetParameterNames(RValue* result);
  RValue* GetSingleLayer(const char* member);

  ZQObjectBase* host = nullptr;
  const EffectInfo* description = nullptr;
  int32_t serial = 0;
  int32_t lastStepFrame = -1;
};

bool Value_IsFXStruct(const RValue& value);
// The instance behind an fx struct value, or null.
EffectInstance* Value_GetFXEffect(const RValue& value);
// The host of an fx struct value, or null for any other value.
ZQObjectBase* Value_GetFXInstance(const RValue& value);

// Stores value as the layer's effect value (through its GC proxy).
void Layer_SetEffect(CLayer* layer, const RValue& value);

// Calls the struct's member of that name when it is a method (self = the
// struct); the result is discarded. False when nothing was called.
bool Struct_CallNamedMethod(ZQObjectBase* object, const char* name, int argc, RValue* args);
// Calls the named method on the host of every effect layer of the room (the
// current room when null).
void Room_CallLayerEffectMethod(const char* name, CRoom* room, bool visibleOnly);

class EffectsManager {
 public:
  // The FEDS chunk at [offset, offset + length) of the image. False when the
  // chunk's list leaves the image; damaged entries are skipped.
  bool LoadFromChunk(const DataCursor& image, uint32_t offset, uint32_t length);
  EffectInfo* GetEffectInfo(const char* name);  // never null for a name
  EffectInstance* CreateInstance(const char* name);
  void Init();
  void CreateLayerEffect(CRoom* room, CLayer* layer);
  void Step(CRoom* room);
  int32_t AcquireTempSurface(int32_t width, int32_t height);
  void ReleaseTempSurface(int32_t surface);
  void Reset();
  // Drops the descriptions too (a new data file is loading).
  void ResetAll();

  EffectDescriptionMap& Descriptions() { return map_; }
  int32_t FrameCount() const { return frameCount_; }
  int32_t TempSurfaceCount() const { return static_cast<int32_t>(pool_.size()); }
  bool Initialised() const { return initialised_; }

 private:
  struct TempSurface {
    int32_t width;
    int32_t height;
    int32_t surface;
    int32_t frameReleased;
    bool inUse;
  };
  EffectDescriptionMap map_;
  CInstance* constructorSelf_ = nullptr;
  int32_t frameCount_ = 0;
  std::vector<TempSurface> pool_;
  bool initialised_ = false;
};

extern EffectsManager g_EffectsManager;

// The layer draw pass's calls around a layer's elements: the host's
// "layer_begin"/"layer_end" methods when the layer is visible and its effect
// is enabled and is an fx struct.
void Effects_LayerBegin(CLayer* layer);
void Effects_LayerEnd(CLayer* layer);

// What effects need of sprites (the asset library installs them): a
// sampler's sprite by name, and the texture, width and height of a sprite's
// frame 0 (false when the sprite does not exist or has no page frames).
struct EffectSpriteHooks {
  int32_t (*findByName)(const char* name) = nullptr;
  bool (*samplerTexture)(int32_t sprite, int64_t* texture, int32_t* width, int32_t* height) = nullptr;
};
EffectSpriteHooks& Effects_SpriteHooks();

// Start-up: the FEDS reader, the fx built-ins, the frame step and the room
// calls.
void Effects_Install();
// The FEDS reader alone, with the descriptions' reset at each load.
void Effects_InstallLoader();
// The fx and layer fx rows offered to the resource family.
std::span<const BuiltinDef> Effects_Builtins();
