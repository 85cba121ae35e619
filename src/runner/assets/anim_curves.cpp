// Animation curves (see anim_curves.h): the three collected classes, the
// curve table, the curve record reader and the ACRV chunk, the script
// structs' members and the animcurve_* built-ins.
//
// Sections: Objects, Table, Reading, Script members, Built-ins, Install.
#include "runner/assets/anim_curves.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runner/assets/asset_lookup.h"
#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/variables.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/run/resource_family.h"

namespace {

// Smallest records, bounding counts by what the region still holds.
constexpr uint32_t kChannelRecordMin = 16;  // name, type, iterations, point count
constexpr uint32_t kPointRecordSize = 24;   // six floats

ZQObjectBase* g_curvePrototype = nullptr;
ZQObjectBase* g_channelPrototype = nullptr;
ZQObjectBase* g_pointPrototype = nullptr;

void SetupStruct(ZQObjectBase* object, ZQObjectBase** cell, const char* className, const char* prototypeName,
                 const NativePropertyRow* rows, int rowCount);
extern const NativePropertyRow kCurveRows[2];
extern const NativePropertyRow kChannelRows[4];
extern const NativePropertyRow kPointRows[2];

std::vector<CAnimCurve*> g_slots;  // size is the capacity
int32_t g_count = 0;

void FreeText(char** text) {
  if (*text != nullptr) MemoryManager::Free(*text);
  *text = nullptr;
}

}  // namespace

// --- Objects ---------------------------------------------------------------------------------------

CCurvePoint::CCurvePoint() {
  objectKind = OBJECT_KIND_ANIM_CURVE_POINT;
  SetupStruct(this, &g_pointPrototype, "CurvePoint", "CurvePointPrototype", kPointRows, 2);
}

CAnimCurveChannel::CAnimCurveChannel() {
  objectKind = OBJECT_KIND_ANIM_CURVE_CHANNEL;
  SetupStruct(this, &g_channelPrototype, "AnimationCurveChannel", "AnimationCurveChannelPrototype", kChannelRows, 4);
}

CAnimCurveChannel::~CAnimCurveChannel() { FreeText(&name); }

bool CAnimCurveChannel::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  for (CCurvePoint* p : points)
    if (p != nullptr) GC_QueueMark(p, false);
  return true;
}

void CAnimCurveChannel::SetPoint(size_t i, CCurvePoint* point) {
  points[i] = point;
  if (point != nullptr) GC_RecordReference(this, point);
}

void CAnimCurveChannel::Refresh() {
  for (CCurvePoint* p : points) {
    if (p != nullptr && p->HasChangedSince(changeStamp)) {
      BuildSamples();
      return;
    }
  }
}

bool CAnimCurveChannel::IsDirty() {
  if (samples.empty()) return true;
  const int32_t counter = Sequence_ChangeCounter();
  if (refreshStamp >= counter) return false;
  bool dirty = false;
  for (CCurvePoint* p : points) {
    if (p != nullptr && p->HasChangedSince(changeStamp)) {
      dirty = true;
      break;
    }
  }
  refreshStamp = counter;
  return dirty;
}

void CAnimCurveChannel::BuildSamples() {
  std::vector<CurvePointValues> values;
  values.reserve(points.size());
  int32_t newest = changeStamp;
  for (CCurvePoint* p : points) {
    if (p == nullptr) continue;
    values.push_back(p->values);
    newest = std::max(newest, p->changeStamp);
  }
  CurveSamples_Build(type, iterations, values, &samples);
  changeStamp = newest;
}

float CAnimCurveChannel::Evaluate(float x) {
  if (IsDirty()) {
    BuildSamples();
    // A fresh stamp: a point changed right after this carries a later one,
    // so the next dirty check sees it.
    MarkChanged();
  }
  return CurveSamples_Evaluate(samples.data(), static_cast<int32_t>(samples.size()), x);
}

CAnimCurve::CAnimCurve() {
  objectKind = OBJECT_KIND_ANIM_CURVE;
  SetupStruct(this, &g_curvePrototype, "AnimationCurve", "AnimationCurvePrototype", kCurveRows, 2);
}

CAnimCurve::~CAnimCurve() { FreeText(&name); }

bool CAnimCurve::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  for (CAnimCurveChannel* c : channels)
    if (c != nullptr) GC_QueueMark(c, false);
  return true;
}

void CAnimCurve::Free() {
  AnimCurve_Unregister(this);
  ZQObjectBase::Free();
}

void CAnimCurve::ClearWeakRefs() {
  AnimCurve_Unregister(this);
  CSequenceBaseClass::ClearWeakRefs();
}

void CAnimCurve::Refresh() {
  const int32_t since = changeStamp;
  for (CAnimCurveChannel* c : channels)
    if (c != nullptr && c->HasChangedSince(since)) changeStamp = std::max(changeStamp, c->changeStamp);
}

void CAnimCurve::SetChannel(size_t i, CAnimCurveChannel* channel) {
  channels[i] = channel;
  if (channel != nullptr) GC_RecordReference(this, channel);
}

// --- Table -----------------------------------------------------------------------------------------

CAnimCurve* AnimCurve_New() {
  if (g_count == static_cast<int32_t>(g_slots.size())) g_slots.resize(g_slots.empty() ? 1 : 2 * g_slots.size());
  auto* curve = new CAnimCurve();
  for (size_t i = 0; i < g_slots.size(); ++i) {
    if (g_slots[i] != nullptr) continue;
    g_slots[i] = curve;
    curve->index = static_cast<int32_t>(i);
    ++g_count;
    GC_AddToGlobalContainer(curve);
    return curve;
  }
  return nullptr;  // unreachable while the table doubles; the collector takes the curve
}

CAnimCurve* AnimCurve_Get(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(g_slots.size())) return nullptr;
  return g_slots[static_cast<size_t>(index)];
}

bool AnimCurve_Exists(int32_t index) { return AnimCurve_Get(index) != nullptr; }

const char* AnimCurve_GetName(int32_t index) {
  const CAnimCurve* curve = AnimCurve_Get(index);
  return curve != nullptr ? curve->name : nullptr;
}

int32_t AnimCurve_FindByName(const char* text) {
  if (text == nullptr) return -1;
  for (const CAnimCurve* curve : g_slots)
    if (curve != nullptr && curve->name != nullptr && std::strcmp(curve->name, text) == 0) return curve->index;
  return -1;
}

namespace {
// The slot holding curve, -1 when none. The index field names it unless the
// loader renumbered the curve (data files whose chunks arrive in an
// unusual order), so the table is searched then.
int32_t SlotOf(const CAnimCurve* curve) {
  if (curve == nullptr) return -1;
  if (AnimCurve_Get(curve->index) == curve) return curve->index;
  for (size_t i = 0; i < g_slots.size(); ++i)
    if (g_slots[i] == curve) return static_cast<int32_t>(i);
  return -1;
}
}  // namespace

bool AnimCurve_IsRegistered(const CAnimCurve* curve) { return SlotOf(curve) >= 0; }

void AnimCurve_Unregister(CAnimCurve* curve) {
  const int32_t slot = SlotOf(curve);
  if (slot < 0) return;
  g_slots[static_cast<size_t>(slot)] = nullptr;
  --g_count;
  GC_RemoveFromGlobalContainer(curve);
}

int32_t AnimCurve_Count() { return g_count; }

void AnimCurves_FreeAll() {
  for (CAnimCurve*& curve : g_slots) {
    if (curve == nullptr) continue;
    CAnimCurve* held = curve;
    curve = nullptr;
    GC_RemoveFromGlobalContainer(held);
  }
  g_slots.clear();
  g_slots.shrink_to_fit();
  g_count = 0;
}

// --- Reading ---------------------------------------------------------------------------------------

namespace {

bool Fault(ChunkReader& reader, const char* what) {
  DebugConsole().Output("Damaged curve record: %s\n", what);
  GameFile_NoteChunkFault("%s", what);
  reader.Fail();
  return false;
}

// The text at the offset the reader's next word gives: null for 0; false
// when it names no text of the file.
bool ReadText(const DataCursor& image, ChunkReader& reader, const char** out) {
  const uint32_t offset = reader.U32();
  *out = offset == 0 ? nullptr : image.String(offset);
  return reader.Ok() && (offset == 0 || *out != nullptr);
}

}  // namespace

CAnimCurveChannel* AnimCurveChannel_ReadRecord(const DataCursor& image, ChunkReader& reader) {
  const char* name = nullptr;
  if (!ReadText(image, reader, &name)) {
    Fault(reader, "a curve channel's name is not a text of the file");
    return nullptr;
  }
  const int32_t type = reader.I32();
  const int32_t iterations = reader.I32();
  const uint32_t pointCount = reader.Count(kPointRecordSize);
  if (!reader.Ok()) {
    Fault(reader, "a curve channel does not fit the file");
    return nullptr;
  }
  // The channel, its points and the samples it will build once evaluated.
  const uint64_t samples = CurveSamples_Count(type, iterations, static_cast<int32_t>(pointCount));
  if (!GameFile_Charge(sizeof(CAnimCurveChannel) + pointCount * (sizeof(CCurvePoint) + sizeof(void*)) +
                       samples * sizeof(CurveSample))) {
    Fault(reader, "a curve channel builds more than the file's size allows");
    return nullptr;
  }
  auto* channel = new CAnimCurveChannel();
  channel->name = Sequence_CopyText(name);
  channel->type = type;
  channel->iterations = iterations;
  channel->points.assign(pointCount, nullptr);
  channel->MarkChanged();
  for (uint32_t k = 0; k < pointCount; ++k) {
    auto* point = new CCurvePoint();
    CurvePointValues& v = point->values;
    v.x = reader.F32();
    v.value = reader.F32();
    v.inX = reader.F32();
    v.inY = reader.F32();
    v.outX = reader.F32();
    v.outY = reader.F32();
    point->MarkChanged();
    channel->SetPoint(k, point);
  }
  return channel;
}

CAnimCurve* AnimCurve_ReadRecord(const DataCursor& image, ChunkReader& reader, bool register_) {
  reader.U32();  // not read by this runner
  const uint32_t channelCount = reader.Count(kChannelRecordMin);
  if (!reader.Ok()) {
    Fault(reader, "a curve does not fit the file");
    return nullptr;
  }
  if (!GameFile_Charge(sizeof(CAnimCurve) + channelCount * sizeof(void*))) {
    Fault(reader, "a curve builds more than the file's size allows");
    return nullptr;
  }
  CAnimCurve* curve = register_ ? AnimCurve_New() : new CAnimCurve();
  curve->channels.assign(channelCount, nullptr);
  curve->MarkChanged();
  for (uint32_t c = 0; c < channelCount; ++c) {
    CAnimCurveChannel* channel = AnimCurveChannel_ReadRecord(image, reader);
    if (channel == nullptr) {
      AnimCurve_Unregister(curve);  // the collector takes what was built
      return nullptr;
    }
    curve->SetChannel(c, channel);
  }
  return curve;
}

namespace {

// ACRV: a word not read, the curve count N, N record offsets; a record is
// the name, then a curve record.
bool ACRV_Load(const GameFileChunk& chunk, const DataCursor& image) {
  ChunkReader head(image, chunk.offset, chunk.length);
  head.U32();
  const uint32_t count = head.Count(4);
  if (!head.Ok()) {
    GameFile_NoteChunkFault("its curve list does not fit the chunk");
    return false;
  }
  // The load's reset emptied the table; curves that sequence tracks own
  // may stand in it already when the SEQN chunk came first.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = head.U32();
    ChunkReader reader(image, 0, image.Size());
    reader.Seek(record);
    const char* name = nullptr;
    if (record == 0 || !reader.Ok() || !ReadText(image, reader, &name)) {
      GameFile_NoteChunkFault("curve %u: its record or name lies outside the file", i);
      AnimCurves_FreeAll();
      return false;
    }
    CAnimCurve* curve = AnimCurve_ReadRecord(image, reader, true);
    if (curve == nullptr) {
      GameFile_NoteChunkFault("curve %u \"%s\" does not fit the file", i, name != nullptr ? name : "");
      AnimCurves_FreeAll();
      return false;
    }
    // The index stays the slot: it is record i's when this chunk is read
    // into an empty table (the writer puts it before SEQN), and a curve
    // must be found under its own index whatever came first.
    curve->name = Sequence_CopyText(name);
    curve->isAsset = true;
  }
  return true;
}

}  // namespace

// --- Script members --------------------------------------------------------------------------------

namespace {

constexpr const char* kNotArray = "trying to index a property which is not an array";

template <typename T>
T* SelfAs(CInstance* self) {
  return static_cast<T*>(Self_AsObject(self));
}

bool Indexed(RValue** args, int32_t position) { return Property_ArrayIndex(args, position) != ARRAY_INDEX_NONE; }

void SetStruct(RValue* out, ZQObjectBase* object) {
  out->v64 = 0;
  out->flags = 0;
  if (object == nullptr) {
    out->kind = KIND_UNDEFINED;
    return;
  }
  out->obj = object;
  out->kind = KIND_STRUCT;
}

void SetText(RValue& result, const char* text) { RValue_InitString(&result, text != nullptr ? text : ""); }

// The getter of a list member: the whole list as an array of structs, or
// one entry with an index.
template <typename T>
RValue& GetList(RValue& result, const std::vector<T*>& list, RValue** args) {
  const int32_t index = Property_ArrayIndex(args, 0);
  const int32_t count = static_cast<int32_t>(list.size());
  if (index != ARRAY_INDEX_NONE) {
    if (index < 0 || index >= count) {
      Error_Report("Trying to access entry %d in an array with %d elements", index, count);
      return result;
    }
    SetStruct(&result, list[static_cast<size_t>(index)]);
    return result;
  }
  RefDynamicArrayOfRValue* array = Array_Create();
  array->owner = ArrayOwner_Get();
  Array_Resize(array, count);
  for (int32_t i = 0; i < count; ++i) {
    SetStruct(&array->elements[i], list[static_cast<size_t>(i)]);
    if (list[static_cast<size_t>(i)] != nullptr) GC_RecordReference(array, list[static_cast<size_t>(i)]);
  }
  result.v64 = 0;
  result.arr = array;
  result.flags = 0;
  result.kind = KIND_ARRAY;
  return result;
}

// The setter of a list member: the whole array only, every element checked
// before anything changes. False when nothing was replaced.
template <typename T>
bool SetList(std::vector<T*>* list, RValue** args, int32_t kind, const char* member, const char* entryWhat) {
  if (Indexed(args, 1)) {
    Error_Report("Can't currently set an individual element of the %s property", member);
    return false;
  }
  const RValue* value = args[0];
  if (value->Kind() != KIND_ARRAY) return false;
  const RefDynamicArrayOfRValue* array = value->arr;
  if (array == nullptr || (array->length > 0 && array->elements == nullptr)) {
    Error_Report("Invalid array passed to %s property", member);
    return false;
  }
  for (int32_t i = 0; i < array->length; ++i) {
    const RValue& e = array->elements[i];
    if (e.Kind() != KIND_STRUCT || e.obj == nullptr || e.obj->objectKind != kind) {
      Error_Report("Entry %d in array passed to %s property is not %s", i, member, entryWhat);
      return false;
    }
  }
  list->assign(static_cast<size_t>(array->length), nullptr);
  for (int32_t i = 0; i < array->length; ++i) (*list)[static_cast<size_t>(i)] = static_cast<T*>(array->elements[i].obj);
  return true;
}

RValue& CurveGetName(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (Indexed(args, 0)) Error_Report("%s", kNotArray);
  else SetText(result, SelfAs<CAnimCurve>(self)->name);
  return result;
}
RValue& CurveSetName(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (Indexed(args, 1)) {
    Error_Report("%s", kNotArray);
    return result;
  }
  CAnimCurve* curve = SelfAs<CAnimCurve>(self);
  Sequence_ReplaceText(&curve->name, Arg_GetString(args[0], 0));
  curve->HasChangedSince(curve->changeStamp);
  curve->MarkChanged();
  return result;
}
RValue& CurveGetChannels(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  return GetList(result, SelfAs<CAnimCurve>(self)->channels, args);
}
RValue& CurveSetChannels(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  CAnimCurve* curve = SelfAs<CAnimCurve>(self);
  if (!SetList(&curve->channels, args, OBJECT_KIND_ANIM_CURVE_CHANNEL, "channels", "an animation curve channel"))
    return result;
  for (CAnimCurveChannel* c : curve->channels) GC_RecordReference(curve, c);
  curve->HasChangedSince(curve->changeStamp);
  curve->MarkChanged();
  return result;
}

RValue& ChannelGetName(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (Indexed(args, 0)) Error_Report("%s", kNotArray);
  else SetText(result, SelfAs<CAnimCurveChannel>(self)->name);
  return result;
}
RValue& ChannelSetName(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (Indexed(args, 1)) {
    Error_Report("%s", kNotArray);
    return result;
  }
  CAnimCurveChannel* channel = SelfAs<CAnimCurveChannel>(self);
  Sequence_ReplaceText(&channel->name, Arg_GetString(args[0], 0));
  if (channel->IsDirty()) channel->BuildSamples();
  channel->MarkChanged();
  return result;
}
RValue& ChannelGetType(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (Indexed(args, 0)) Error_Report("%s", kNotArray);
  else RValue_InitReal(&result, SelfAs<CAnimCurveChannel>(self)->type);
  return result;
}
RValue& ChannelGetIterations(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  if (Indexed(args, 0)) Error_Report("%s", kNotArray);
  else RValue_InitReal(&result, SelfAs<CAnimCurveChannel>(self)->iterations);
  return result;
}
// "type" and "iterations": the samples are emptied so the next read rebuilds them.
RValue& SetChannelNumber(CInstance* self, RValue& result, RValue** args, int32_t CAnimCurveChannel::* field) {
  if (Indexed(args, 1)) {
    Error_Report("%s", kNotArray);
    return result;
  }
  CAnimCurveChannel* channel = SelfAs<CAnimCurveChannel>(self);
  channel->*field = RValue_ToInt32(args[0]);
  channel->samples.clear();
  channel->MarkChanged();
  return result;
}
RValue& ChannelSetType(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  return SetChannelNumber(self, result, args, &CAnimCurveChannel::type);
}
RValue& ChannelSetIterations(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  return SetChannelNumber(self, result, args, &CAnimCurveChannel::iterations);
}
RValue& ChannelGetPoints(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  return GetList(result, SelfAs<CAnimCurveChannel>(self)->points, args);
}
RValue& ChannelSetPoints(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  CAnimCurveChannel* channel = SelfAs<CAnimCurveChannel>(self);
  if (!SetList(&channel->points, args, OBJECT_KIND_ANIM_CURVE_POINT, "points", "a point")) return result;
  for (CCurvePoint* p : channel->points) GC_RecordReference(channel, p);
  channel->samples.clear();
  channel->MarkChanged();
  return result;
}

RValue& GetPointNumber(CInstance* self, RValue& result, RValue** args, float CurvePointValues::* field) {
  if (Indexed(args, 0)) Error_Report("%s", kNotArray);
  else RValue_InitReal(&result, SelfAs<CCurvePoint>(self)->values.*field);
  return result;
}
RValue& SetPointNumber(CInstance* self, RValue& result, RValue** args, float CurvePointValues::* field) {
  if (Indexed(args, 1)) {
    Error_Report("%s", kNotArray);
    return result;
  }
  CCurvePoint* point = SelfAs<CCurvePoint>(self);
  const RValue* v = args[0];
  point->values.*field = static_cast<float>(v->Kind() == KIND_NUMBER ? v->val : RValue_ToReal(v));
  point->MarkChanged();
  return result;
}
RValue& PointGetX(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  return GetPointNumber(self, result, args, &CurvePointValues::x);
}
RValue& PointSetX(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  return SetPointNumber(self, result, args, &CurvePointValues::x);
}
RValue& PointGetValue(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  return GetPointNumber(self, result, args, &CurvePointValues::value);
}
RValue& PointSetValue(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  return SetPointNumber(self, result, args, &CurvePointValues::value);
}

const NativePropertyRow kCurveRows[2] = {
    {"name", CurveGetName, CurveSetName},
    {"channels", CurveGetChannels, CurveSetChannels},
};
const NativePropertyRow kChannelRows[4] = {
    {"name", ChannelGetName, ChannelSetName},
    {"type", ChannelGetType, ChannelSetType},
    {"iterations", ChannelGetIterations, ChannelSetIterations},
    {"points", ChannelGetPoints, ChannelSetPoints},
};
const NativePropertyRow kPointRows[2] = {
    {"posx", PointGetX, PointSetX},
    {"value", PointGetValue, PointSetValue},
};

void ResetPrototypes() { g_curvePrototype = g_channelPrototype = g_pointPrototype = nullptr; }

void SetupStruct(ZQObjectBase* object, ZQObjectBase** cell, const char* className, const char* prototypeName,
                 const NativePropertyRow* rows, int rowCount) {
  static const bool registered = (Object_AddCacheResetHook(&ResetPrototypes), true);
  (void)registered;
  Struct_SetupNativePrototype(object, cell, className, prototypeName, rows, rowCount);
}

}  // namespace

// --- Built-ins -------------------------------------------------------------------------------------

namespace {

bool IsStruct(const RValue* v) { return v->Kind() == KIND_STRUCT; }

bool IsKind(const RValue* v, int32_t kind) { return IsStruct(v) && v->obj != nullptr && v->obj->objectKind == kind; }

// A curve struct, or the table entry a number names; null when neither.
CAnimCurve* CurveOf(RValue* args, int index) {
  RValue* v = &args[index];
  if (IsStruct(v)) return IsKind(v, OBJECT_KIND_ANIM_CURVE) ? static_cast<CAnimCurve*>(v->obj) : nullptr;
  return AnimCurve_Get(Arg_GetInt32(args, index));
}

void ReturnStruct(RValue* result, ZQObjectBase* object) {
  RValue_FreePayload(result);
  SetStruct(result, object);
}

ZQ_BUILTIN(F_AnimCurveCreate) {
  CAnimCurve* curve = AnimCurve_New();
  if (curve == nullptr) {
    builtin::SetReal(result, -1.0);
    Error_Report("animcurve_create() - could not create new curve");
    return;
  }
  ReturnStruct(result, curve);
}

ZQ_BUILTIN(F_AnimCurveDestroy) {
  builtin::SetReal(result, -1.0);
  if (argc != 1) {
    Error_Report("animcurve_destroy() - requires a curve ID or object");
    return;
  }
  CAnimCurve* curve = CurveOf(args, 0);
  if (curve == nullptr) {
    Error_Report("animcurve_destroy() - specified curve not valid");
    return;
  }
  if (curve->isAsset) {
    Error_Report("animcurve_destroy() - can't delete a curve created in the IDE");
    return;
  }
  AnimCurve_Unregister(curve);
}

ZQ_BUILTIN(F_AnimCurveExists) {
  if (argc != 1) {
    builtin::SetReal(result, -1.0);
    Error_Report("animcurve_exists() - requires an animcurve ID or struct");
    return;
  }
  if (IsStruct(&args[0])) {
    const bool live = IsKind(&args[0], OBJECT_KIND_ANIM_CURVE) &&
                      AnimCurve_IsRegistered(static_cast<CAnimCurve*>(args[0].obj));
    builtin::SetReal(result, live ? 1.0 : 0.0);
    return;
  }
  builtin::SetReal(result, AnimCurve_Exists(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_AnimCurveGet) {
  builtin::SetReal(result, -1.0);
  if (argc != 1) {
    Error_Report("animcurve_get() - requires a curve ID");
    return;
  }
  CAnimCurve* curve = CurveOf(args, 0);
  if (curve == nullptr) {
    Error_Report("animcurve_get() - specified curve not valid");
    return;
  }
  ReturnStruct(result, curve);
}

ZQ_BUILTIN(F_AnimCurveGetChannel) {
  builtin::SetReal(result, -1.0);
  if (argc != 2) {
    Error_Report("animcurve_get_channel() - wrong number of arguments");
    return;
  }
  if (IsStruct(&args[0]) && !IsKind(&args[0], OBJECT_KIND_ANIM_CURVE)) {
    Error_Report("animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
    return;
  }
  CAnimCurve* curve = CurveOf(args, 0);
  if (curve == nullptr) return;
  if (args[1].Kind() == KIND_STRING) {
    const char* wanted = Arg_GetString(args, 1);
    for (CAnimCurveChannel* c : curve->channels) {
      if (c != nullptr && c->name != nullptr && wanted != nullptr && std::strcmp(c->name, wanted) == 0) {
        ReturnStruct(result, c);
        return;
      }
    }
    return;
  }
  const int32_t index = Arg_GetInt32(args, 1);
  if (index < 0 || index >= static_cast<int32_t>(curve->channels.size())) {
    Error_Report("animcurve_get_channel() - specified channel index out of range");
    return;
  }
  CAnimCurveChannel* channel = curve->channels[static_cast<size_t>(index)];
  if (channel == nullptr) {
    Error_Report("animcurve_get_channel() - specified channel is invalid");
    return;
  }
  ReturnStruct(result, channel);
}

ZQ_BUILTIN(F_AnimCurveGetChannelIndex) {
  builtin::SetReal(result, -1.0);
  if (argc != 2) {
    Error_Report("animcurve_get_channel_index() - wrong number of arguments");
    return;
  }
  CAnimCurve* curve = CurveOf(args, 0);
  if (curve == nullptr) {
    Error_Report("animcurve_get_channel_index() - specified curve not valid");
    return;
  }
  if (args[1].Kind() != KIND_STRING) {
    Error_Report("animcurve_get_channel_index() - channel name required");
    return;
  }
  const char* wanted = Arg_GetString(args, 1);
  for (size_t i = 0; i < curve->channels.size(); ++i) {
    const CAnimCurveChannel* c = curve->channels[i];
    if (c != nullptr && c->name != nullptr && wanted != nullptr && std::strcmp(c->name, wanted) == 0) {
      builtin::ReplaceReal(result, static_cast<double>(i));
      return;
    }
  }
}

ZQ_BUILTIN(F_AnimCurveChannelEvaluate) {
  builtin::SetReal(result, 0.0);
  if (argc != 2) {
    Error_Report("animcurvechannel_evaluate() - wrong number of arguments");
    return;
  }
  if (!IsKind(&args[0], OBJECT_KIND_ANIM_CURVE_CHANNEL)) {
    Error_Report("animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
    return;
  }
  auto* channel = static_cast<CAnimCurveChannel*>(args[0].obj);
  builtin::ReplaceReal(result, channel->Evaluate(Arg_GetFloat(args, 1)));
}

ZQ_BUILTIN(F_AnimCurveChannelNew) {
  (void)args;
  (void)argc;
  ReturnStruct(result, new CAnimCurveChannel());
}

ZQ_BUILTIN(F_AnimCurvePointNew) {
  (void)args;
  (void)argc;
  ReturnStruct(result, new CCurvePoint());
}

constexpr BuiltinDef kBuiltins[] = {
    {"animcurve_create", F_AnimCurveCreate, 0},
    {"animcurve_destroy", F_AnimCurveDestroy, 1},
    {"animcurve_exists", F_AnimCurveExists, 1},
    {"animcurve_get", F_AnimCurveGet, 1},
    {"animcurve_get_channel", F_AnimCurveGetChannel, 2},
    {"animcurve_get_channel_index", F_AnimCurveGetChannelIndex, 2},
    {"animcurve_channel_evaluate", F_AnimCurveChannelEvaluate, 2},
    {"animcurve_channel_new", F_AnimCurveChannelNew, 0},
    {"animcurve_point_new", F_AnimCurvePointNew, 0},
};

// --- Install ---------------------------------------------------------------------------------------

CSequenceBaseClass* CurveAt(int32_t index) { return AnimCurve_Get(index); }

// Once the collector has freed every object the table's pointers are stale.
void ForgetCurves() {
  g_slots.clear();
  g_count = 0;
}

void ReleaseOwned(CSequenceBaseClass* curve) {
  if (curve != nullptr && curve->objectKind == OBJECT_KIND_ANIM_CURVE) AnimCurve_Unregister(static_cast<CAnimCurve*>(curve));
}

}  // namespace

std::span<const BuiltinDef> AnimCurve_Builtins() { return kBuiltins; }

void AnimCurves_Install() {
  GameFile_SetChunkLoader("ACRV", &ACRV_Load);
  GameFile_AddResetTables(&AnimCurves_FreeAll);
  Object_AddCacheResetHook(&ForgetCurves);
  Sequence_SetCurveHooks({&CurveAt, &ReleaseOwned});
  Asset_SetTableLookup(ASSET_ANIMCURVE, {&AnimCurve_FindByName, &AnimCurve_GetName});
  Resource_OfferBuiltins(kBuiltins);
}
