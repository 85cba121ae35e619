#include "runner/script/object.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/test_support.h"
#include "runner/script/variable_names.h"

namespace {

struct ObjectTest : ScriptRuntimeFixture {
  void TearDown() override {
    Runner_SetMainLoopRunning(false);
    Object_SetWeakRefClearHook(nullptr);
    ScriptRuntimeFixture::TearDown();
  }

  static ZQObjectBase* NewStruct() { return GC_AllocObject(0, KIND_UNSET); }
  static int32_t Id(const char* name) { return Variable_GetOrCreateId(name); }
};

// The int32 ids for which 1 + id * 0x9E3779B1 has its low 31 bits clear.
constexpr int32_t kZeroHashIds[] = {1903481007, -244002641};

// A pointer value whose hash ((p >> 6) * 7 + 1) has its low 31 bits clear.
const void* ZeroHashPointer() {
  uint32_t inverse7 = 1;  // Newton iteration for 7^-1 modulo 2^32
  for (int i = 0; i < 5; ++i) inverse7 *= 2u - 7u * inverse7;
  const uint64_t q = (0x80000000u - (inverse7 & 0x7fffffffu)) & 0x7fffffffu;
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(q << 6));
}

// --- Member lookup -----------------------------------------------------------------

TEST_F(ObjectTest, PrototypeMemberIsReturnedAsThePrototypesOwnSlot) {
  ZQObjectBase* grand = NewStruct();
  ZQObjectBase* parent = NewStruct();
  ZQObjectBase* child = NewStruct();
  parent->prototype = grand;
  child->prototype = parent;
  grand->SetMemberReal("speed", 5.0);
  parent->SetMemberReal("size", 2.0);

  RValue* speed = child->GetSlot(Id("speed"));
  EXPECT_EQ(speed, grand->FindSlot(Id("speed")));
  EXPECT_EQ(child->GetSlot(Id("size")), parent->FindSlot(Id("size")));
  EXPECT_EQ(child->FindSlot(Id("speed")), nullptr) << "no own slot is made when the chain holds the id";

  speed->val = 9.0;  // writes through it change the prototype
  EXPECT_EQ(grand->GetSlotByName("speed")->val, 9.0);

  // An own member shadows the prototype's.
  child->SetMemberReal("speed", 1.0);
  EXPECT_EQ(child->GetSlot(Id("speed"))->val, 1.0);
  EXPECT_EQ(grand->FindSlot(Id("speed"))->val, 9.0);
}

TEST_F(ObjectTest, MissMakesAnOwnSlotOfTheDefaultKindOnce) {
  ZQObjectBase* proto = NewStruct();
  ZQObjectBase* plain = NewStruct();
  ZQObjectBase* args = GC_AllocObject(0, KIND_UNDEFINED);
  plain->prototype = proto;

  RValue* slot = plain->GetSlot(Id("missing"));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->Kind(), KIND_UNSET);
  EXPECT_EQ(plain->FindSlot(Id("missing")), slot);
  EXPECT_EQ(plain->GetSlot(Id("missing")), slot);
  EXPECT_EQ(proto->FindSlot(Id("missing")), nullptr);
  EXPECT_FALSE(plain->HasMember("missing")) << "an unset slot is not a member";

  EXPECT_EQ(args->GetSlot(Id("missing"))->Kind(), KIND_UNDEFINED);
  EXPECT_TRUE(args->HasMember("missing"));

  EXPECT_EQ(plain->FindMemberByName("never_named_anywhere"), nullptr);
  EXPECT_EQ(Variable_FindId("never_named_anywhere"), -1) << "a by-name find makes no id";
}

TEST_F(ObjectTest, MemberIdsWhoseHashIsZeroAreStoredAndFound) {
  ZQObjectBase* object = NewStruct();
  for (int32_t id : kZeroHashIds) EXPECT_EQ(object->FindSlot(id), nullptr);
  for (int32_t id : kZeroHashIds) object->SlotForId(id)->val = id;
  for (int32_t id : kZeroHashIds) {
    RValue* slot = object->FindSlot(id);
    ASSERT_NE(slot, nullptr) << id;
    EXPECT_EQ(slot->val, id);
  }
  EXPECT_EQ(object->varMap->used, 2);
}

// --- Native prototypes and properties -------------------------------------------------

RValue& ReadWidthTimesTen(CInstance* self, CInstance*, RValue& result, int, RValue**) {
  result.val = Self_AsObject(self)->FindMemberByName("width")->val * 10.0;
  result.kind = KIND_NUMBER;
  return result;
}
RValue& ReadConstant(CInstance*, CInstance*, RValue& result, int, RValue**) {
  result.val = 42.0;
  result.kind = KIND_NUMBER;
  return result;
}

TEST_F(ObjectTest, NativePrototypeRowsBecomePropertiesReadThroughTheirGetter) {
  const char* builtinName = "zq_object_test_builtin";
  int32_t builtinIndex = BuiltinVariable_Find(builtinName);
  if (builtinIndex < 0) builtinIndex = BuiltinVariable_Register(builtinName);
  ASSERT_GE(builtinIndex, 0);

  const NativePropertyRow rows[] = {
      {"scaled", ReadWidthTimesTen, nullptr},
      {builtinName, ReadConstant, nullptr},
  };
  ZQObjectBase* cell = nullptr;
  ZQObjectBase* a = NewStruct();
  ZQObjectBase* b = NewStruct();
  a->flags = 0;  // made extensible by the setup
  Struct_SetupNativePrototype(a, &cell, "NineSlice", "NineSlicePrototype", rows, 2);
  const int64_t countAfterFirst = GC_ObjectCount();
  Struct_SetupNativePrototype(b, &cell, "NineSlice", "NineSlicePrototype", rows, 2);

  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(GC_ObjectCount(), countAfterFirst) << "the shared prototype is made once";
  EXPECT_EQ(a->prototype, cell);
  EXPECT_EQ(b->prototype, cell);
  EXPECT_TRUE(a->IsExtensible());
  EXPECT_STREQ(a->className, "NineSlice");
  EXPECT_STREQ(cell->className, "NineSlicePrototype");
  EXPECT_EQ(cell->prototype, nullptr);
  EXPECT_TRUE(GC_InGlobalContainer(cell));

  // The built-in name is stored under its built-in index, not a name id.
  RValue* builtinRow = cell->FindSlot(builtinIndex);
  ASSERT_NE(builtinRow, nullptr);
  ASSERT_EQ(builtinRow->Kind(), KIND_STRUCT);
  EXPECT_EQ(builtinRow->obj->objectKind, OBJECT_KIND_PROPERTY);
  EXPECT_EQ(Variable_FindId(builtinName), -1);

  // The getter runs on the object read, not on the prototype.
  a->SetMemberReal("width", 3.0);
  b->SetMemberReal("width", 7.0);
  RValue* fromA = a->GetSlot(Id("scaled"));
  EXPECT_EQ(fromA->Kind(), KIND_NUMBER);
  EXPECT_EQ(fromA->val, 30.0);
  EXPECT_NE(fromA, cell->FindSlot(Id("scaled"))) << "a property read gives a temporary";
  EXPECT_EQ(b->GetSlot(Id("scaled"))->val, 70.0);
  EXPECT_EQ(b->GetSlot(builtinIndex)->val, 42.0);
  EXPECT_EQ(a->FindSlot(Id("scaled")), nullptr);
}

TEST_F(ObjectTest, NativeSetupWithoutCellLeavesNoPrototype) {
  ZQObjectBase* object = NewStruct();
  const int64_t before = GC_ObjectCount();
  Struct_SetupNativePrototype(object, nullptr, "AudioBus", "AudioBusPrototype", nullptr, 0);
  EXPECT_EQ(object->prototype, nullptr);
  EXPECT_STREQ(object->className, "AudioBus");
  EXPECT_EQ(GC_ObjectCount(), before);
}

TEST_F(ObjectTest, PropertyWithoutGetterReadsUndefined) {
  ZQObjectBase* object = NewStruct();
  ZQObjectBase* property = Property_Create(object, nullptr, nullptr);
  EXPECT_EQ(property->objectKind, OBJECT_KIND_PROPERTY);
  EXPECT_EQ(property->FindSlot(0)->ptr, object);
  object->SetMemberObject("prop", property);
  EXPECT_EQ(object->GetSlotByName("prop")->Kind(), KIND_UNDEFINED);
}

// --- Open-addressing maps --------------------------------------------------------------

TEST(SlotMapTest, GrowsFrom8To16PastThe06ThresholdAndKeepsEveryKey) {
  MemberMap map;
  map.Init(8);
  EXPECT_EQ(map.growThreshold, 4);
  RValue values[6] = {};
  for (int32_t i = 0; i < 5; ++i) map.Insert(100000 + i, &values[i]);
  EXPECT_EQ(map.size, 8);
  map.Insert(100005, &values[5]);
  EXPECT_EQ(map.size, 16);
  EXPECT_EQ(map.growThreshold, 9);
  EXPECT_EQ(map.used, 6);
  for (int32_t i = 0; i < 6; ++i) {
    MemberMap::Entry* e = map.Find(100000 + i);
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e->value, &values[i]);
  }
  EXPECT_EQ(map.Find(99999), nullptr);
  map.Free();
}

TEST(SlotMapTest, ReplacingAKeyShowsTheOldEntryToTheCallback) {
  static RValue* seen;
  seen = nullptr;
  SlotMap<RValue> map;
  map.Init(8);
  map.callback = [](int32_t, SlotMap<RValue>::Entry* e) { seen = e->value; };
  RValue a{}, b{};
  map.Insert(kZeroHashIds[0], &a);
  map.Insert(kZeroHashIds[0], &b);
  EXPECT_EQ(seen, &a);
  EXPECT_EQ(map.used, 1);
  ASSERT_NE(map.Find(kZeroHashIds[0]), nullptr);
  EXPECT_EQ(map.Find(kZeroHashIds[0])->value, &b);
  EXPECT_GT(map.Find(kZeroHashIds[0])->hash, 0);
  map.Free();
}

TEST(SlotMapTest, ManyKeysStayFindableAcrossGrowth) {
  SlotMap<void> map;
  map.Init(8);
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < 500; ++i) keys.push_back(i * 7919 - 250000);
  keys.push_back(kZeroHashIds[0]);
  keys.push_back(kZeroHashIds[1]);
  for (size_t i = 0; i < keys.size(); ++i) map.Insert(keys[i], reinterpret_cast<void*>(i + 1));
  EXPECT_EQ(map.used, static_cast<int32_t>(keys.size()));
  EXPECT_LE(map.used, map.growThreshold + 1);
  for (size_t i = 0; i < keys.size(); ++i) {
    auto* e = map.Find(keys[i]);
    ASSERT_NE(e, nullptr) << keys[i];
    EXPECT_EQ(e->value, reinterpret_cast<void*>(i + 1));
  }
  map.Free();
}

TEST(PtrMapTest, RemovalShiftsLaterEntriesBackAndKeepsThemFindable) {
  static int removed;
  removed = 0;
  PtrMap<void> map;
  map.Init(16);
  map.callback = [](const void*, PtrMap<void>::Entry*) { ++removed; };
  // Pointers 64 bytes apart hash to neighbouring homes; same-home ones collide.
  std::vector<const void*> keys;
  const uintptr_t base = 0x10000;
  for (uintptr_t i = 0; i < 9; ++i) keys.push_back(reinterpret_cast<const void*>(base + i * 64 * 16));
  const void* zeroHash = ZeroHashPointer();
  ASSERT_EQ(((reinterpret_cast<uintptr_t>(zeroHash) >> 6) * 7 + 1) & 0x7fffffffu, 0u);
  keys.push_back(zeroHash);
  for (const void* k : keys) map.Insert(k, const_cast<void*>(k));
  ASSERT_EQ(map.used, 10);

  EXPECT_TRUE(map.Remove(keys[3]));
  EXPECT_TRUE(map.Remove(keys[0]));
  EXPECT_FALSE(map.Remove(keys[0]));
  EXPECT_EQ(removed, 2);
  EXPECT_EQ(map.used, 8);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i == 0 || i == 3) {
      EXPECT_EQ(map.Find(keys[i]), nullptr);
    } else {
      ASSERT_NE(map.Find(keys[i]), nullptr) << i;
      EXPECT_EQ(map.Find(keys[i])->value, keys[i]);
    }
  }
  // No entry is left behind its home position with a gap before it.
  for (int32_t i = 0; i < map.size; ++i) {
    const auto& e = map.entries[i];
    if (e.hash == 0) continue;
    for (int32_t p = e.hash & map.mask; p != i; p = (p + 1) & map.mask)
      EXPECT_NE(map.entries[p].hash, 0) << "gap before entry " << i;
  }
  map.Free();
}

// --- Named setters ------------------------------------------------------------------------

TEST_F(ObjectTest, NamedSettersStoreKindPayloadAndPropertyFlags) {
  ZQObjectBase* object = NewStruct();
  ZQObjectBase* other = NewStruct();
  int marker = 0;
  object->SetMemberInt("i", -7, 6);
  object->SetMemberReal("r", 2.5);
  object->SetMemberInt64("l", INT64_C(1) << 40);
  object->SetMemberBool("b0", 0x100);
  object->SetMemberBool("b1", 0x101);
  object->SetMemberPointer("p", &marker);
  object->SetMemberObject("o", other);
  object->SetMemberString("s", "text", 7);

  struct Expect {
    const char* name;
    uint32_t kind;
    double val;
  };
  const Expect numeric[] = {
      {"i", KIND_NUMBER, -7.0}, {"r", KIND_NUMBER, 2.5}, {"b0", KIND_BOOL, 0.0}, {"b1", KIND_BOOL, 1.0}};
  for (const Expect& e : numeric) {
    RValue* slot = object->FindMemberByName(e.name);
    ASSERT_NE(slot, nullptr) << e.name;
    EXPECT_EQ(slot->Kind(), e.kind) << e.name;
    EXPECT_EQ(slot->val, e.val) << e.name;
  }
  EXPECT_EQ(object->FindMemberByName("i")->flags, 6u);
  EXPECT_EQ(object->FindMemberByName("l")->Kind(), KIND_INT64);
  EXPECT_EQ(object->FindMemberByName("l")->v64, INT64_C(1) << 40);
  EXPECT_EQ(object->FindMemberByName("p")->ptr, &marker);
  EXPECT_EQ(object->FindMemberByName("o")->obj, other);
  RValue* s = object->FindMemberByName("s");
  EXPECT_EQ(s->Kind(), KIND_STRING);
  EXPECT_STREQ(RValue_GetCString(s), "text");
  EXPECT_EQ(s->flags, 7u);

  // Overwriting releases the old string (a leak would show under the sanitizer).
  object->SetMemberReal("s", 1.0);
  EXPECT_EQ(object->FindMemberByName("s")->Kind(), KIND_NUMBER);
}

TEST_F(ObjectTest, SetMemberCopiesWithAReferenceAndSurvivesSelfAssignment) {
  ZQObjectBase* object = NewStruct();
  RValue text;
  RValue_InitString(&text, "shared");
  object->SetMember("a", &text);
  EXPECT_EQ(object->FindMemberByName("a")->str, text.str);
  EXPECT_EQ(text.str->refs, 2);
  RValue_Free(&text);

  object->SetMember("a", object->FindMemberByName("a"), 3);
  RValue* a = object->FindMemberByName("a");
  EXPECT_STREQ(RValue_GetCString(a), "shared");
  EXPECT_EQ(a->str->refs, 1);
  EXPECT_EQ(a->flags, 3u);
}

TEST_F(ObjectTest, NonExtensibleObjectsIgnoreEverySetter) {
  ZQObjectBase* object = NewStruct();
  object->flags &= ~OBJECT_FLAG_EXTENSIBLE;
  RValue v;
  RValue_InitReal(&v, 1.0);
  object->SetMemberString("a", "x");
  object->SetMember("b", &v);
  object->SetMemberInt("c", 1);
  object->SetMemberReal("d", 1.0);
  object->SetMemberObject("e", object);
  object->SetMemberPointer("f", object);
  object->SetMemberInt64("g", 1);
  object->SetMemberBool("h", 1);
  EXPECT_EQ(object->varMap, nullptr);
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) EXPECT_FALSE(object->HasMember(name)) << name;
}

// --- Release ----------------------------------------------------------------------------

TEST_F(ObjectTest, FreeMembersKeepsAnEmptied8EntryMapButDeletesAGrownOne) {
  ZQObjectBase* small = NewStruct();
  ZQObjectBase* grown = NewStruct();
  ZQObjectBase* dropped = NewStruct();
  for (const char* name : {"a", "b", "c"}) {
    small->SetMemberString(name, name);
    dropped->SetMemberReal(name, 1.0);
  }
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) grown->SetMemberReal(name, 1.0);
  ASSERT_EQ(small->varMap->size, 8);
  ASSERT_EQ(grown->varMap->size, 16);
  small->prototype = grown;

  const int64_t recycled = SlotPool_RecycledCount();
  small->FreeMembers(true, nullptr);
  ASSERT_NE(small->varMap, nullptr);
  EXPECT_EQ(small->varMap->size, 8);
  EXPECT_EQ(small->varMap->used, 0);
  EXPECT_EQ(small->FindMemberByName("a"), nullptr);
  EXPECT_EQ(small->prototype, nullptr);
  EXPECT_EQ(SlotPool_RecycledCount(), recycled + 3);

  grown->FreeMembers(true, nullptr);
  EXPECT_EQ(grown->varMap, nullptr);
  dropped->FreeMembers(false, nullptr);
  EXPECT_EQ(dropped->varMap, nullptr);
  EXPECT_EQ(SlotPool_RecycledCount(), recycled + 12);

  small->SetMemberReal("again", 1.0);  // the kept map is reused
  EXPECT_EQ(small->varMap->used, 1);
}

TEST_F(ObjectTest, FreeWithContextDefersStringsAndChainsTheOtherSlots) {
  ZQObjectBase* object = NewStruct();
  object->SetMemberString("s", "deferred");
  object->SetMemberReal("n", 1.0);
  object->SetMemberReal("m", 2.0);
  RValue* stringSlot = object->FindMemberByName("s");
  RefString* record = stringSlot->str;

  SlotReleaseContext context;
  const int64_t recycled = SlotPool_RecycledCount();
  object->FreeWithContext(&context);
  EXPECT_EQ(context.chainCount, 2);
  ASSERT_EQ(context.valueCount, 1);
  EXPECT_EQ(context.values[0].value, stringSlot);
  EXPECT_TRUE(context.values[0].returnSlot);
  EXPECT_EQ(stringSlot->str, record) << "the string waits for the main thread";
  EXPECT_EQ(SlotPool_RecycledCount(), recycled);

  context.ReleaseDeferredValues();
  EXPECT_EQ(context.valueCount, 0);
  EXPECT_EQ(context.chainCount, 3);
  SlotPool_SpliceChain(&context);
  EXPECT_EQ(context.chainHead, nullptr);
  EXPECT_EQ(SlotPool_RecycledCount(), recycled + 3);
  context.FreeStorage();
}

TEST_F(ObjectTest, FreeClearsWeakReferencesThroughTheHook) {
  static std::vector<CWeakRef*> cleared;
  cleared.clear();
  Object_SetWeakRefClearHook([](CWeakRef* ref) { cleared.push_back(ref); });
  ZQObjectBase* object = NewStruct();
  int a = 0, b = 0;
  object->weakRefs = static_cast<CWeakRef**>(MemoryManager::Alloc(2 * sizeof(CWeakRef*)));
  object->weakRefs[0] = reinterpret_cast<CWeakRef*>(&a);
  object->weakRefs[1] = reinterpret_cast<CWeakRef*>(&b);
  object->weakRefCount = 2;
  object->Free();
  EXPECT_EQ(cleared, (std::vector<CWeakRef*>{reinterpret_cast<CWeakRef*>(&a), reinterpret_cast<CWeakRef*>(&b)}));
  EXPECT_EQ(object->weakRefs, nullptr);
  EXPECT_EQ(object->weakRefCount, 0u);
}

TEST_F(ObjectTest, DisposeMethodIsFoundOnlyWhileTheMainLoopRuns) {
  ZQObjectBase* object = NewStruct();
  ZQObjectBase* method = NewStruct();
  ZQObjectBase* numberOnly = NewStruct();
  object->SetMemberObject("@@Dispose@@", method);
  numberOnly->SetMemberReal("@@Dispose@@", 1.0);

  EXPECT_EQ(object->FindDisposeMethod(), nullptr);
  Runner_SetMainLoopRunning(true);
  RValue* found = object->FindDisposeMethod();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->obj, method);
  EXPECT_EQ(numberOnly->FindDisposeMethod(), nullptr);
  EXPECT_EQ(method->FindDisposeMethod(), nullptr);
}

TEST_F(ObjectTest, DisposeLookupSeesANameAddedAfterAFailedLookup) {
  Runner_SetMainLoopRunning(true);
  ZQObjectBase* object = NewStruct();
  EXPECT_EQ(object->FindDisposeMethod(), nullptr);  // the name does not exist yet
  object->SetMemberObject("@@Dispose@@", NewStruct());
  EXPECT_NE(object->FindDisposeMethod(), nullptr);
}

// --- Marking, registration, the slot pool -------------------------------------------------

TEST_F(ObjectTest, MarkStampsTheObjectItsPrototypeAndHeldStructs) {
  ZQObjectBase* object = NewStruct();
  ZQObjectBase* proto = NewStruct();
  ZQObjectBase* held = NewStruct();
  ZQObjectBase* grandchild = NewStruct();
  object->prototype = proto;
  object->SetMemberObject("held", held);
  held->SetMemberObject("deeper", grandchild);
  object->MarkThis();
  object->MarkChildren();
  const uint32_t stamp = GC_CurrentStamp();
  EXPECT_EQ(object->markStamp, stamp);
  EXPECT_EQ(proto->markStamp, stamp);
  EXPECT_EQ(held->markStamp, stamp);
  EXPECT_EQ(grandchild->markStamp, 0u) << "children are marked alone, not recursively";
}

TEST_F(ObjectTest, RegistrationGivesDistinctIndicesAndDeletionFreesThem) {
  const int64_t before = GC_ObjectCount();
  ZQObjectBase* a = NewStruct();
  ZQObjectBase* b = Locals_Create(4);
  EXPECT_STREQ(b->className, "Locals");
  EXPECT_EQ(b->slotCount, 4u);
  EXPECT_EQ(b->slots, nullptr);
  EXPECT_EQ(GC_ObjectCount(), before + 2);
  EXPECT_NE(a->gcIndex, b->gcIndex);
  EXPECT_GE(a->gcIndex, 0);
  EXPECT_EQ(a->birthStamp, GC_CurrentStamp());
  GC_AddToGlobalContainer(a);  // the global container is an object too
  const int64_t withContainer = GC_ObjectCount();
  const int32_t freedIndex = a->gcIndex;
  delete a;
  EXPECT_EQ(GC_ObjectCount(), withContainer - 1);
  ZQObjectBase* c = NewStruct();
  EXPECT_EQ(c->gcIndex, freedIndex) << "a freed index is handed out again";
  EXPECT_FALSE(GC_InGlobalContainer(c));
}

TEST_F(ObjectTest, WriteTargetStackNeverPopsBelowEmpty) {
  ZQObjectBase* a = NewStruct();
  ZQObjectBase* b = NewStruct();
  EXPECT_EQ(GC_TopTarget(), nullptr);
  GC_PushTarget(a);
  GC_PushTarget(b);
  GC_PushTarget(a);
  EXPECT_EQ(GC_TopTarget(), a);
  GC_PopTargets(1);
  EXPECT_EQ(GC_TopTarget(), b);
  GC_PopTargets(5);
  EXPECT_EQ(GC_TopTarget(), nullptr);
  GC_PushTarget(b);
  EXPECT_EQ(GC_TopTarget(), b);
  GC_PopTargets(1);
}

TEST_F(ObjectTest, SlotPoolRecyclesAndAccountsSixteenBytesPerSlot) {
  // Make sure a block exists, so the first acquire below does not carve one.
  SlotPool_Release(SlotPool_Acquire(), nullptr);
  const uint64_t before = GC_SlotMemoryUsed();
  RValue* first = SlotPool_Acquire();
  EXPECT_EQ(GC_SlotMemoryUsed(), before - 16);
  SlotPool_Release(first, nullptr);
  EXPECT_EQ(GC_SlotMemoryUsed(), before);
  EXPECT_EQ(SlotPool_Acquire(), first) << "the recycled list serves first";

  // Carving past one block keeps every slot distinct.
  std::set<RValue*> seen{first};
  std::vector<RValue*> taken{first};
  for (int i = 0; i < 70000; ++i) {
    RValue* s = SlotPool_Acquire();
    ASSERT_TRUE(seen.insert(s).second);
    taken.push_back(s);
  }
  for (RValue* s : taken) SlotPool_Release(s, nullptr);
  EXPECT_GE(GC_SlotMemoryUsed(), before);
}

TEST_F(ObjectTest, FreeAllReleasesEveryObjectAndItsMembers) {
  ZQObjectBase* a = NewStruct();
  ZQObjectBase* b = NewStruct();
  a->SetMemberString("s", "owned text");
  a->SetMemberObject("b", b);
  b->SetMemberObject("a", a);  // a cycle is no obstacle
  GC_AddToGlobalContainer(b);
  GC_SetGlobalObject(a);
  GC_PushTarget(a);
  GC_FreeAll();
  EXPECT_EQ(GC_ObjectCount(), 0);
  EXPECT_EQ(GC_GlobalObject(), nullptr);
  EXPECT_EQ(GC_TopTarget(), nullptr);
}

}  // namespace
