// Variable access: reads and writes through targets, slots holding arrays
// (copy-on-write) and properties, the built-in variable registry, the saved
// form of the globals, and the message of every failed access.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/value_stream.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/script/weak_ref.h"
#include "runner/script/world_seam.h"
#include "byte_vector_stream.h"
#include "test_support.h"

namespace {

using zqtest::ByteSink;
using zqtest::ByteSource;

using zqtest::Number;


// What the property functions below saw last.
ZQObjectBase* g_getterSelf = nullptr;
ZQObjectBase* g_setterSelf = nullptr;
int32_t g_getterIndex = 0;
int32_t g_setterIndex = 0;
double g_setterValue = 0;

RValue& PropertyGetter(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  g_getterSelf = Self_AsObject(self);
  g_getterIndex = Property_ArrayIndex(args, 0);
  RValue_InitReal(&result, 77);
  return result;
}
RValue& PropertySetter(CInstance* self, CInstance*, RValue& result, int, RValue** args) {
  g_setterSelf = Self_AsObject(self);
  g_setterValue = RValue_AsReal(args[0]);
  g_setterIndex = Property_ArrayIndex(args, 1);
  return result;
}

bool GetX(CInstance* self, int32_t, RValue* out) {
  RValue_InitReal(out, self->x);
  return true;
}
bool SetX(CInstance* self, int32_t, const RValue* value) {
  self->x = static_cast<float>(RValue_AsReal(value));
  return true;
}
bool GetZero(CInstance*, int32_t, RValue* out) {
  RValue_InitReal(out, 0);
  return true;
}

struct VariablesTest : ScriptRuntimeFixture {
  CRoom room;
  CInstance* a = nullptr;  // oParent
  CInstance* b = nullptr;  // oChild
  int32_t builtinX = -1;
  int32_t builtinImageNumber = -1;
  int32_t builtinRoom = -1;

  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    World_Reset();
    Variables_Reset();
    InstanceIdMap_Clear();
    Instance_ResetPrototype();
    BuiltinVariable_ClearAll();
    builtinX = BuiltinVariable_Register("x", GetX, SetX, true);
    builtinImageNumber = BuiltinVariable_Register("image_number", GetZero, nullptr, true);
    BuiltinVariable_Register("argument", GetZero, nullptr, true);
    builtinRoom = BuiltinVariable_Register("room", GetZero, nullptr, true);
    Room_SetCurrent(&room);
    ObjectTable_Add(1, "oParent", -1, 0);
    ObjectTable_Add(2, "oChild", 1, 0);
    ObjectTable_Add(4, "oEmpty", -1, 0);
    a = Make(1, 100001);
    b = Make(2, 100002);
  }
  void TearDown() override {
    ScriptRuntimeFixture::TearDown();
    Instance_ResetPrototype();
    InstanceIdMap_Clear();
    World_Reset();
    Variables_Reset();
    BuiltinVariable_ClearAll();
  }

  CInstance* Make(int32_t object, int32_t id) {
    auto* instance = new CInstance(0, 0, id, object, true);
    room.AddInstance(instance);
    return instance;
  }
  static int32_t Id(const char* name) { return Variable_GetOrCreateId(name); }
  static RValue StructValue(ZQObjectBase* object) {
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.obj = object;
    v.kind = KIND_STRUCT;
    return v;
  }
  // An array value of numbers (one reference, owned by the current owner).
  static RValue ArrayOf(std::initializer_list<double> numbers) {
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.arr = Array_Create();
    v.arr->owner = ArrayOwner_Get();
    v.kind = KIND_ARRAY;
    Array_Resize(v.arr, static_cast<int32_t>(numbers.size()));
    int32_t i = 0;
    for (double d : numbers) RValue_InitReal(&v.arr->elements[i++], d);
    return v;
  }
  void SetMember(ZQObjectBase* object, const char* name, RValue value) {
    Variable_SetOnObject(object, Id(name), ARRAY_INDEX_NONE, &value);
    RValue_Free(&value);
  }
};

TEST_F(VariablesTest, ReadsThroughTargetIds) {
  SetMember(a, "hp", Number(5));
  SetMember(b, "hp", Number(6));
  CInstance* destroyed = Make(2, 100003);
  destroyed->m_Instflags |= INSTANCE_DESTROYED;
  const int32_t hp = Id("hp");

  struct Case {
    const char* what;
    int32_t target;
    double expected;  // 42: out kept what it held
  };
  const Case cases[] = {
      {"instance id", 100002, 6},      {"all: first active in room", TARGET_ALL, 5},
      {"object index", 2, 6},          {"object with descendants", 1, 5},
      {"destroyed instance", 100003, 42}, {"unknown instance", 100999, 42},
      {"object without instances", 4, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RValue out = Number(42);
    EXPECT_TRUE(Variable_GetOnId(c.target, hp, ARRAY_INDEX_NONE, &out, false, false));
    EXPECT_EQ(out.Kind(), KIND_NUMBER);
    EXPECT_EQ(out.val, c.expected);
  }
  RValue out = Number(42);
  EXPECT_TRUE(Variable_GetOnId(TARGET_NOONE, hp, ARRAY_INDEX_NONE, &out, false, false));
  EXPECT_EQ(out.Kind(), KIND_UNDEFINED);

  // Self and other resolve to their instances' ids.
  RValue self = Number(TARGET_OTHER);
  EXPECT_TRUE(Variable_GetOnTargetSelfOther(&self, hp, ARRAY_INDEX_NONE, &out, a, b));
  EXPECT_EQ(out.val, 6);
}

TEST_F(VariablesTest, WritesThroughTargetIdsReachEveryMatchingInstance) {
  CInstance* asleep = Make(2, 100003);
  asleep->Deactivate();
  const RValue seven = Number(7);
  EXPECT_TRUE(Variable_SetOnIdOrError(1, Id("v"), ARRAY_INDEX_NONE, &seven));
  for (CInstance* i : {a, b}) EXPECT_EQ(i->FindSlot(Id("v"))->val, 7);
  EXPECT_EQ(asleep->FindSlot(Id("v")), nullptr);

  const RValue eight = Number(8);
  EXPECT_TRUE(Variable_SetOnId(TARGET_ALL, Id("w"), ARRAY_INDEX_NONE, &eight));
  for (CInstance* i : {a, b}) EXPECT_EQ(i->FindSlot(Id("w"))->val, 8);
  // Through an instance id, a built-in variable goes through its setter.
  RValue target = zqtest::Ref(100002);
  EXPECT_TRUE(Variable_SetOnTargetOrError(&target, builtinX, ARRAY_INDEX_NONE, &eight));
  EXPECT_EQ(b->x, 8.0f);
}

TEST_F(VariablesTest, BuiltinInstanceVariablesUseTheirGetterAndSetter) {
  EXPECT_EQ(BuiltinVariable_InstanceBoundary(), 2);  // fixed by "argument"
  a->x = 3;
  RValue out = Number(0);
  EXPECT_TRUE(Variable_GetFromObject(a, builtinX, ARRAY_INDEX_NONE, &out, false, false));
  EXPECT_EQ(out.val, 3);
  const RValue five = Number(5);
  EXPECT_TRUE(Variable_SetOnObject(a, builtinX, ARRAY_INDEX_NONE, &five));
  EXPECT_EQ(a->x, 5.0f);
  EXPECT_EQ(a->FindSlot(builtinX), nullptr);

  // On a struct, and past the boundary, the id is an ordinary member.
  ZQObjectBase* s = GC_AllocObject(0, KIND_UNSET);
  EXPECT_TRUE(Variable_SetOnObject(s, builtinX, ARRAY_INDEX_NONE, &five));
  ASSERT_NE(s->FindSlot(builtinX), nullptr);
  EXPECT_EQ(s->FindSlot(builtinX)->val, 5);
  EXPECT_TRUE(Variable_SetOnObject(a, builtinRoom, ARRAY_INDEX_NONE, &five));
  EXPECT_NE(a->FindSlot(builtinRoom), nullptr);
}

TEST_F(VariablesTest, RegistryStopsAtItsLimit) {
  BuiltinVariable_ClearAll();
  BuiltinVariable_ClearFunctions();
  for (int32_t i = 0; i < BUILTIN_VARIABLE_MAX; ++i)
    ASSERT_EQ(BuiltinVariable_Register(("v" + std::to_string(i)).c_str(), GetZero, nullptr, true), i);
  EXPECT_EQ(BuiltinVariable_Register("one_too_many", GetZero, nullptr, true), -1);
  EXPECT_EQ(BuiltinVariable_Count(), BUILTIN_VARIABLE_MAX);
  EXPECT_EQ(BuiltinVariable_Find("one_too_many"), -1);
}

TEST_F(VariablesTest, PropertyMembersCallTheirGetterAndSetter) {
  ZQObjectBase* s = GC_AllocObject(0, KIND_UNSET);
  SetMember(s, "prop", StructValue(Property_Create(nullptr, PropertyGetter, PropertySetter)));
  g_getterSelf = g_setterSelf = nullptr;
  RValue out = Number(0);
  EXPECT_TRUE(Variable_GetFromObject(s, Id("prop"), ARRAY_INDEX_NONE, &out, false, false));
  EXPECT_EQ(out.val, 77);
  EXPECT_EQ(g_getterSelf, s);
  const RValue nine = Number(9);
  Variable_SetOnObject(s, Id("prop"), ARRAY_INDEX_NONE, &nine);
  EXPECT_EQ(g_setterSelf, s);
  EXPECT_EQ(g_setterValue, 9);
  EXPECT_EQ(s->FindSlot(Id("prop"))->obj->objectKind, OBJECT_KIND_PROPERTY);  // still the property
  EXPECT_EQ(g_getterIndex, ARRAY_INDEX_NONE);
  EXPECT_EQ(g_setterIndex, ARRAY_INDEX_NONE);

  // An indexed access hands the index to the property, which decides.
  EXPECT_TRUE(Variable_GetFromObject(s, Id("prop"), 3, &out, false, false));
  EXPECT_EQ(g_getterIndex, 3);
  EXPECT_EQ(out.val, 77);
  const RValue five = Number(5);
  Variable_SetOnObject(s, Id("prop"), 2, &five);
  EXPECT_EQ(g_setterIndex, 2);
  EXPECT_EQ(g_setterValue, 5);
  EXPECT_EQ(s->FindSlot(Id("prop"))->obj->objectKind, OBJECT_KIND_PROPERTY) << "not replaced by an array";

  // Inherited from the prototype: called on the inheriting object, no own
  // slot made. A property with a target runs on its target.
  ZQObjectBase* child = GC_AllocObject(0, KIND_UNSET);
  child->prototype = s;
  Variable_SetOnObject(child, Id("prop"), ARRAY_INDEX_NONE, &nine);
  EXPECT_EQ(g_setterSelf, child);
  EXPECT_EQ(child->FindSlot(Id("prop")), nullptr);
  EXPECT_TRUE(Variable_GetFromObject(child, Id("prop"), ARRAY_INDEX_NONE, &out, false, false));
  EXPECT_EQ(g_getterSelf, child);
  ZQObjectBase* owner = GC_AllocObject(0, KIND_UNSET);
  SetMember(s, "bound", StructValue(Property_Create(owner, PropertyGetter, PropertySetter)));
  EXPECT_TRUE(Variable_GetFromObject(s, Id("bound"), ARRAY_INDEX_NONE, &out, false, false));
  EXPECT_EQ(g_getterSelf, owner);
}

TEST_F(VariablesTest, IndexedWritesMakeAndGrowArrays) {
  RValue slot = Number(5);
  const RValue one = Number(1);
  Slot_Write(&slot, &one, a, 3);
  ASSERT_EQ(slot.Kind(), KIND_ARRAY);
  ASSERT_EQ(slot.arr->length, 4);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(slot.arr->elements[i].Kind(), KIND_NUMBER);
    EXPECT_EQ(slot.arr->elements[i].val, 0);
  }
  EXPECT_EQ(slot.arr->elements[3].val, 1);

  Variable_ClearErrorState();
  Slot_Write(&slot, &one, a, -1);
  EXPECT_EQ(slot.arr->length, 4);
  EXPECT_TRUE(Variable_ErrorState().indexError);
  EXPECT_EQ(Variable_ErrorState().badIndex, -1);
  EXPECT_EQ(Variable_ErrorState().length, 4);

  RValue out = Number(9);
  EXPECT_FALSE(Slot_Read(&out, &slot, a, 7, false, false));
  EXPECT_EQ(out.Kind(), KIND_NUMBER);
  EXPECT_EQ(out.val, 0);
  EXPECT_EQ(Variable_ErrorState().badIndex, 7);
  RValue_Free(&slot);
}

TEST_F(VariablesTest, ElementWritesCopyArraysOfOtherOwners) {
  const int64_t ownerA = 0x1000;
  const int64_t ownerB = 0x2000;
  const RValue nine = Number(9);

  // Shared by two holders under owner A; owner B writing one gets its own.
  ArrayOwner_Set(ownerA);
  RValue first = ArrayOf({1, 2});
  RValue second;
  RValue_InitUnset(&second);
  RValue_InitCopy(&second, &first);
  ArrayOwner_Set(ownerA);
  Slot_Write(&first, &nine, a, 0);
  EXPECT_EQ(first.arr, second.arr);  // same owner: written in place
  EXPECT_EQ(second.arr->elements[0].val, 9);
  ArrayOwner_Set(ownerB);
  const RValue five = Number(5);
  Slot_Write(&first, &five, a, 0);
  EXPECT_NE(first.arr, second.arr);
  EXPECT_EQ(first.arr->owner, ownerB);
  EXPECT_EQ(first.arr->elements[0].val, 5);
  EXPECT_EQ(second.arr->elements[0].val, 9);
  RValue_Free(&first);
  RValue_Free(&second);

  // Nested a[0][1] = 7 by owner B: both levels are cloned, the other holder
  // sees neither change, and growing happens on the clone only.
  ArrayOwner_Set(ownerA);
  RValue outer = ArrayOf({0});
  RValue inner = ArrayOf({1, 2});
  Slot_Write(&outer, &inner, a, 0);
  RValue_Free(&inner);
  RValue holder;
  RValue_InitUnset(&holder);
  RValue_InitCopy(&holder, &outer);
  ArrayOwner_Set(ownerB);
  RValue ref = zqtest::Undefined();
  ASSERT_TRUE(Slot_Read(&ref, &outer, a, 0, true, true));
  ASSERT_EQ(ref.Kind(), KIND_PTR);
  EXPECT_NE(outer.arr, holder.arr);
  EXPECT_EQ(Variable_CurrentRefArray(), outer.arr);
  const RValue seven = Number(7);
  Slot_Write(static_cast<RValue*>(ref.ptr), &seven, a, 1);
  EXPECT_EQ(outer.arr->elements[0].arr->elements[1].val, 7);
  EXPECT_EQ(holder.arr->elements[0].arr->elements[1].val, 2);
  EXPECT_NE(outer.arr->elements[0].arr, holder.arr->elements[0].arr);

  ASSERT_TRUE(Slot_Read(&ref, &holder, a, 3, true, true));
  EXPECT_EQ(holder.arr->length, 4);
  EXPECT_EQ(outer.arr->length, 1);
  RValue_Free(&outer);
  RValue_Free(&holder);
}

TEST_F(VariablesTest, GlobalsRoundTripThroughTheirSavedForm) {
  Variable_CreateGlobalObject(3);
  Variable_Global_Init();
  const RValue five = Number(5);
  RValue text = zqtest::String("txt");
  Variable_SetGlobal(0, ARRAY_INDEX_NONE, &five);
  Variable_SetGlobal(1, ARRAY_INDEX_NONE, &text);
  Variable_SetGlobal(2, 1, &five);
  RValue_Free(&text);
  GlobalFlag_Set(100003, true);
  ZQObjectBase* global = GC_GlobalObject();
  EXPECT_EQ(global->slots[0].flags, 7u);

  ByteSink sink;
  ASSERT_TRUE(Globals_WriteToBuffer(&sink));
  const RValue zero = Number(0);
  for (int32_t i = 0; i < 3; ++i) Variable_SetGlobal(i, ARRAY_INDEX_NONE, &zero);
  GlobalFlag_Set(100003, false);

  // A damaged save changes nothing.
  ByteSource cut(std::vector<uint8_t>(sink.bytes.begin(), sink.bytes.end() - 2));
  EXPECT_FALSE(Globals_ReadFromBuffer(&cut));
  EXPECT_EQ(global->slots[1].val, 0);

  ByteSource source(sink.bytes);
  ASSERT_TRUE(Globals_ReadFromBuffer(&source));
  RValue out = Number(0);
  ASSERT_TRUE(Variable_GetGlobal(0, ARRAY_INDEX_NONE, &out, false, false));
  EXPECT_EQ(out.val, 5);
  ASSERT_TRUE(Variable_GetGlobal(1, ARRAY_INDEX_NONE, &out, false, false));
  EXPECT_EQ(zqtest::TextOf(out), "txt");
  ASSERT_TRUE(Variable_GetGlobal(2, 1, &out, false, false));
  EXPECT_EQ(out.val, 5);
  RValue_Free(&out);
  EXPECT_TRUE(GlobalFlag_Get(100003));
  EXPECT_FALSE(GlobalFlag_Get(100004));
  EXPECT_FALSE(GlobalFlag_Get(99999));
}

TEST_F(VariablesTest, MemberReadsByIdAllocateNothing) {
  SetMember(b, "name", zqtest::String("text"));
  SetMember(b, "hp", Number(3));
  const int32_t name = Id("name");
  const int32_t hp = Id("hp");
  RValue out = Number(0);
  RValue slotCopy = Number(0);
  ASSERT_TRUE(Variable_GetOnId(100002, name, ARRAY_INDEX_NONE, &out, false, false));
  const int64_t heap = MemoryManager::LiveHeapBytes();
  const int64_t objects = GC_ObjectCount();
  for (int i = 0; i < 1000; ++i) {
    Variable_GetOnId(100002, name, ARRAY_INDEX_NONE, &out, false, false);
    Variable_GetOnId(2, hp, ARRAY_INDEX_NONE, &out, false, false);
    Variable_GetFromObject(a, builtinX, ARRAY_INDEX_NONE, &out, false, false);
    Slot_Read(&slotCopy, b->FindSlot(name), b, ARRAY_INDEX_NONE, false, false);
  }
  EXPECT_EQ(MemoryManager::LiveHeapBytes(), heap);
  EXPECT_EQ(GC_ObjectCount(), objects);
  RValue_Free(&out);
  RValue_Free(&slotCopy);
}

TEST_F(VariablesTest, FailedAccessesReportTheirMessages) {
  Variable_CreateGlobalObject(1);
  ZQObjectBase* s = GC_AllocObject(0, KIND_UNSET);
  SetMember(s, "number", Number(1));
  SetMember(s, "noGetter", StructValue(Property_Create(nullptr, nullptr, nullptr)));
  SetMember(b, "list", ArrayOf({1, 2}));
  RValue frozen = ArrayOf({1});
  frozen.arr->arrayFlags |= ARRAY_FLAG_IMMUTABLE;
  RValue unbound = StructValue(Property_Create(nullptr, PropertyGetter, PropertySetter));
  const int32_t list = Id("list");
  const int32_t missing = Id("missing");
  CRoom emptyRoom;
  RValue out = Number(0);
  const RValue one = Number(1);
  RValue structTarget = StructValue(s);
  CWeakRef* weak = WeakRef_Create(s);
  auto text = [](const char* format, auto... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer);
  };

  struct Case {
    std::function<void()> access;
    std::string message;
  };
  const Case cases[] = {
      {[&] { Variable_GetFromObject(s, Id("number"), 0, &out, false, false); },
       "trying to index a variable which is not an array"},
      {[&] { Variable_GetFromObject(weak, Id("ref"), 0, &out, false, false); },
       "trying to index a property which is not an array"},
      {[&] { Variable_GetFromObject(s, Id("noGetter"), ARRAY_INDEX_NONE, &out, false, false); },
       "Unable to get property"},
      {[&] { Variable_SetOnObject(s, Id("noGetter"), ARRAY_INDEX_NONE, &one); }, "Unable to set property"},
      {[&] { Slot_Read(&out, &unbound, nullptr, ARRAY_INDEX_NONE, false, false); },
       "Dynamically bound property called with NULL self"},
      {[&] { Slot_Write(&frozen, &one, nullptr, 0); }, "Unable to write to immutable array"},
      {[&] { Variable_GetOnId(100002, list, -1, &out, false, false); },
       text("Variable Index [-1] out of range [2] - 100002.%d(%d,-1)", list, list)},
      {[&] { Variable_GetOnIdOrError(4, list, ARRAY_INDEX_NONE, &out); },
       "Unable to find any instance for object index '4' name 'oEmpty'"},
      {[&] { Variable_GetOnId(100002, missing, ARRAY_INDEX_NONE, &out, false, false); },
       text("Variable Get 100002 (%d, -2147483648)", missing)},
      {[&] { Variable_GetOnTarget(&structTarget, missing, ARRAY_INDEX_NONE, &out, false, false); },
       "Unable to get variable missing from object (nil)\n"},
      {[&] {
         Room_SetCurrent(&emptyRoom);
         Variable_SetOnIdOrError(TARGET_ALL, list, ARRAY_INDEX_NONE, &one);
       },
       "Unable to find any instance for object index '-3'"},
      {[&] { Variable_SetOnIdOrError(100777, list, ARRAY_INDEX_NONE, &one); },
       "Unable to find any instance for object index '100777'"},
      {[&] { Variable_SetOnIdOrError(77, list, ARRAY_INDEX_NONE, &one); },
       "Unable to find any instance for object index '77' name '(null)'"},
      {[&] { Instance_FindByIdOrObject(4); }, "Unable to find any instance for object index '4' name 'oEmpty'"},
      {[&] { Variable_SetOnObject(a, builtinImageNumber, ARRAY_INDEX_NONE, &one); },
       "unable to set built in variable image_number\n"},
      {[&] {
         ByteSink sink;
         sink.WriteI32(2);  // one global here
         ByteSource source(sink.bytes);
         Globals_ReadFromBuffer(&source);
       },
       "Save game format has changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(zqtest::ExpectScriptError(c.access), c.message);
  }
  RValue_Free(&frozen);
  RValue_Free(&out);
}

}  // namespace
