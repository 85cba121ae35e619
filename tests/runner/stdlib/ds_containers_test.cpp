// Lists, maps, stacks, queues and priority queues: growth, key identity,
// iteration, orderings and tie-breaks, the nested destruction (cycles
// included) and the collector proxy.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "runner/core/crc32.h"
#include "runner/script/gc.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds/ds_priority.h"
#include "runner/stdlib/ds/ds_stack_queue.h"
#include "runner/stdlib/ds_test_support.h"

namespace {
using DsList = DsFixture;
using DsMap = DsFixture;
using DsQueue = DsFixture;
using DsPriority = DsFixture;
using DsNested = DsFixture;

std::vector<double> Numbers(CDS_List& list) {
  std::vector<double> out;
  for (int32_t i = 0; i < list.Size(); ++i) out.push_back(RValue_AsReal(list.GetItem(i)));
  return out;
}

TEST_F(DsList, GrowsByAnEighthAtLeastSixteen) {
  CDS_List list;
  Val v = Val::Num(0);
  std::vector<int32_t> capacities;
  for (int i = 0; i < 150; ++i) {
    list.Add(v.p());
    if (capacities.empty() || capacities.back() != list.capacity) capacities.push_back(list.capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162}));

  // A text read sizes the store exactly: 256 full slots grow to 288.
  std::string hex = "2F010000" "00010000";
  for (int i = 0; i < 256; ++i) hex += "05000000";
  CDS_List full;
  ASSERT_TRUE(full.Read(hex.c_str(), false));
  EXPECT_EQ(full.capacity, 256);
  full.Add(v.p());
  EXPECT_EQ(full.capacity, 288);
}

TEST_F(DsList, EditingKeepsOrderAndReportsNegativeIndex) {
  CDS_List list;
  for (int i = 0; i < 5; ++i) {
    Val v = Val::Num(i);
    list.Add(v.p());
  }
  list.Delete(1);
  EXPECT_EQ(Numbers(list), (std::vector<double>{0, 2, 3, 4}));
  EXPECT_EQ(list.store[4].kind, KIND_NUMBER);  // vacated slot is the number 0
  Val nine = Val::Num(9);
  list.Insert(4, nine.p());  // at the end
  list.Insert(0, nine.p());
  list.Insert(7, nine.p());  // past the end: ignored
  EXPECT_EQ(Numbers(list), (std::vector<double>{9, 0, 2, 3, 4, 9}));
  Val old;
  Val s = Val::Str("x");
  list.Set(8, s.p(), old.p());
  EXPECT_EQ(list.Size(), 9);
  EXPECT_EQ(TextOf(list.GetItem(8)), "x");
  EXPECT_EQ(list.GetItem(9), nullptr);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { list.Set(-3, s.p()); }), "DS_LIST index is negative (-3)\n");
  EXPECT_EQ(list.Size(), 9);
}

TEST_F(DsList, FindUsesTheContainerPrecision) {
  CDS_List list;
  Val one = Val::Num(1);
  list.Add(one.p());
  Val near = Val::Num(1 + 1e-9), far = Val::Num(1 + 1e-6);
  EXPECT_EQ(list.FindIndex(near.p()), 0);
  // Equal under the operators' 1e-05, not under the containers' 1e-08.
  EXPECT_EQ(list.FindIndex(far.p()), -1);
  Ds_SetPrecisionValue(-1e-5);
  EXPECT_DOUBLE_EQ(Ds_Precision(), 1e-5);
  EXPECT_EQ(list.FindIndex(far.p()), 0);
}

TEST_F(DsList, SortBothWaysAndShuffleKeepsTheValues) {
  CDS_List list;
  for (double d : {3.0, -1.0, 7.5, 0.0, 2.0}) {
    Val v = Val::Num(d);
    list.Add(v.p());
  }
  list.Sort(true);
  EXPECT_EQ(Numbers(list), (std::vector<double>{-1, 0, 2, 3, 7.5}));
  list.Sort(false);
  EXPECT_EQ(Numbers(list), (std::vector<double>{7.5, 3, 2, 0, -1}));

  static uint32_t state = 12345;
  Ds_SetRandomInt([](int32_t n) -> uint32_t {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % static_cast<uint32_t>(n < 0 ? -n : n);
  });
  list.Shuffle();
  std::vector<double> shuffled = Numbers(list);
  EXPECT_EQ(std::multiset<double>(shuffled.begin(), shuffled.end()),
            (std::multiset<double>{-1, 0, 2, 3, 7.5}));
}

TEST_F(DsMap, KeyIdentityFollowsTheHash) {
  CDS_Map map;
  Val v = Val::Num(0);
  Val one = Val::Num(1), oneInt = Val::I32(1), oneText = Val::Str("1");
  Val zero = Val::Num(0.0), negZero = Val::Num(-0.0), oneBool = Val::Bool(true);
  EXPECT_TRUE(map.Add(one.p(), v.p()));
  EXPECT_FALSE(map.Add(oneInt.p(), v.p()));   // int32 1 is the number 1
  EXPECT_FALSE(map.Add(oneBool.p(), v.p()));  // so is true
  EXPECT_TRUE(map.Add(oneText.p(), v.p()));   // "1" hashes apart
  EXPECT_TRUE(map.Add(zero.p(), v.p()));
  EXPECT_TRUE(map.Add(negZero.p(), v.p()));  // other bytes, other key
  EXPECT_EQ(map.Size(), 4);
  Val tiny = Val::Num(1 + 1e-12);  // equal within precision, other bytes
  EXPECT_FALSE(map.Exists(tiny.p()));

  double d = 1.0;
  EXPECT_EQ(CDS_Map::HashKey(one.p()), Crc32_Compute(&d, 8));
  EXPECT_EQ(CDS_Map::HashKey(oneInt.p()), CDS_Map::HashKey(one.p()));
  Val empty = Val::Str("");
  EXPECT_EQ(CDS_Map::HashKey(empty.p()), 0xFFFFFFFFu);
  Val undef;
  EXPECT_EQ(CDS_Map::HashKey(undef.p()), 0u);
}

TEST_F(DsMap, SetReplaceDeleteAndIllegalKeys) {
  CDS_Map map;
  Val k = Val::Str("k"), a = Val::Str("a"), b = Val::Num(2), old;
  map.Set(k.p(), a.p(), old.p());
  EXPECT_EQ(TextOf(old.p()), "a");  // a new key hands back the new value
  map.Set(k.p(), b.p(), old.p());
  EXPECT_EQ(TextOf(old.p()), "a");
  EXPECT_EQ(map.Find(k.p())->value.val, 2.0);
  EXPECT_TRUE(map.Replace(k.p(), a.p()));
  Val other = Val::Str("other");
  EXPECT_FALSE(map.Replace(other.p(), a.p()));
  EXPECT_EQ(map.Size(), 2);
  map.Delete(k.p());
  EXPECT_FALSE(map.Exists(k.p()));
  EXPECT_EQ(map.Size(), 1);

  Val nullKey;
  nullKey.v.kind = KIND_NULL;
  EXPECT_EQ(zqtest::ExpectScriptError([&] { map.Set(nullKey.p(), a.p()); }), "Illegal key type for ds_map");
  EXPECT_EQ(map.Size(), 1);
}

TEST_F(DsMap, IterationVisitsEveryKeyOnceInBucketOrder) {
  CDS_Map map;
  Val v = Val::Num(0);
  std::set<double> added;
  for (int i = 0; i < 40; ++i) {
    Val k = Val::Num(i * 1.5);
    map.Add(k.p(), v.p());
    added.insert(i * 1.5);
  }
  std::set<double> seen;
  uint32_t lastBucket = 0;
  const RValue* key = map.FindFirst();
  while (key != nullptr) {
    const uint32_t bucket = CDS_Map::HashKey(key) & 255u;
    EXPECT_GE(bucket, lastBucket);
    lastBucket = bucket;
    EXPECT_TRUE(seen.insert(key->val).second);
    key = map.FindNext(key);
  }
  EXPECT_EQ(seen, added);
  const RValue* last = map.FindLast();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(map.FindNext(last), nullptr);
  EXPECT_EQ(map.FindPrevious(map.FindFirst()), nullptr);
  const RValue* beforeLast = map.FindPrevious(last);
  ASSERT_NE(beforeLast, nullptr);
  EXPECT_EQ(map.FindNext(beforeLast), last);
  Val absent = Val::Str("absent");
  EXPECT_EQ(map.FindNext(absent.p()), nullptr);
  CDS_Map empty;
  EXPECT_EQ(empty.FindFirst(), nullptr);
  EXPECT_EQ(empty.FindLast(), nullptr);

  CDS_Map copy;
  copy.Copy(&map);
  EXPECT_EQ(copy.Size(), 40);
  char* a = nullptr;
  char* b = nullptr;
  map.Write(&a);
  copy.Write(&b);
  EXPECT_EQ(TakeText(a), TakeText(b));  // same iteration order
}

TEST_F(DsQueue, CompactsOnceHeadPassesHalfTheStore) {
  CDS_Queue queue;
  for (int i = 0; i < 40; ++i) {
    Val v = Val::Str(std::to_string(i).c_str());
    queue.Enqueue(v.p());
  }
  Val out;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(queue.Dequeue(out.p()));
    EXPECT_EQ(TextOf(out.p()), std::to_string(i));
  }
  EXPECT_EQ(queue.head, 20);  // 20 is not above 40 / 2
  ASSERT_TRUE(queue.Dequeue(out.p()));
  EXPECT_EQ(TextOf(out.p()), "20");
  EXPECT_EQ(queue.head, 0);
  EXPECT_EQ(queue.tail, 19);
  EXPECT_EQ(TextOf(queue.Head()), "21");
  EXPECT_EQ(TextOf(queue.Tail()), "39");
  EXPECT_EQ(queue.store[19].kind, KIND_NUMBER);
  for (int i = 21; i < 40; ++i) {
    ASSERT_TRUE(queue.Dequeue(out.p()));
    EXPECT_EQ(TextOf(out.p()), std::to_string(i));
  }
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_FALSE(queue.Dequeue(out.p()));

  // A short queue never compacts below 17 dequeues.
  CDS_Queue small;
  for (int i = 0; i < 20; ++i) small.Enqueue(out.p());
  for (int i = 0; i < 16; ++i) small.Dequeue(out.p());
  EXPECT_EQ(small.head, 16);
  small.Clear();
  EXPECT_EQ(small.capacity, 0);
  small.Enqueue(out.p());  // the kept store is reused
  EXPECT_EQ(small.Size(), 1);
}

TEST_F(DsQueue, StackPopsInReverseAndCopies) {
  CDS_Stack stack;
  for (int i = 0; i < 20; ++i) {
    Val v = Val::Str(std::to_string(i).c_str());
    stack.Push(v.p());
  }
  CDS_Stack copy;
  copy.Copy(&stack);
  Val out;
  for (int i = 19; i >= 0; --i) {
    ASSERT_TRUE(stack.Pop(out.p()));
    EXPECT_EQ(TextOf(out.p()), std::to_string(i));
  }
  EXPECT_FALSE(stack.Pop(out.p()));
  EXPECT_EQ(stack.Top(), nullptr);
  EXPECT_EQ(copy.Size(), 20);
  EXPECT_EQ(TextOf(copy.Top()), "19");
}

TEST_F(DsPriority, EarliestEntryWinsTiesAndDeletionMovesTheLast) {
  CDS_Priority q;
  const struct {
    const char* value;
    double priority;
  } entries[] = {{"a", 5}, {"b", 9}, {"c", 9}, {"d", 1}, {"e", 1}};
  for (const auto& e : entries) {
    Val v = Val::Str(e.value), p = Val::Num(e.priority);
    q.Add(v.p(), p.p());
  }
  EXPECT_EQ(TextOf(q.FindMax()), "b");
  EXPECT_EQ(TextOf(q.FindMin()), "d");
  Val out;
  q.DeleteMax(out.p());
  EXPECT_EQ(TextOf(out.p()), "b");
  // "e" took b's place (index 1), so it now precedes "d" among the 1s.
  EXPECT_EQ(TextOf(q.FindMin()), "e");
  EXPECT_EQ(TextOf(q.FindMax()), "c");
  Val c = Val::Str("c"), zero = Val::Num(0);
  q.ChangePriority(c.p(), zero.p());
  EXPECT_EQ(TextOf(q.FindMin()), "c");
  ASSERT_NE(q.FindPriority(c.p()), nullptr);
  EXPECT_EQ(q.FindPriority(c.p())->val, 0.0);
  Val a = Val::Str("a");
  q.DeleteValue(a.p());  // "d", the last, moves into index 0
  EXPECT_EQ(TextOf(&q.values[0]), "d");
  EXPECT_EQ(q.Size(), 3);
  q.DeleteMin(out.p());
  EXPECT_EQ(TextOf(out.p()), "c");
  q.Clear();
  q.DeleteMax(out.p());
  EXPECT_EQ(out.v.kind, KIND_NUMBER);
  EXPECT_EQ(out.v.val, 0.0);
  EXPECT_EQ(q.FindMax(), nullptr);
}

// --- Nested destruction ------------------------------------------------------------

struct Tables {
  static int32_t NewList() { return Ds_Tables().lists.Create(new CDS_List()); }
  static int32_t NewMap() { return Ds_Tables().maps.Create(new CDS_Map()); }
  static CDS_List* List(int32_t h) { return Ds_Tables().lists.Get(h); }
  static CDS_Map* Map(int32_t h) { return Ds_Tables().maps.Get(h); }
};

TEST_F(DsNested, ClearingAMapDestroysItsMarkedChildren) {
  const int32_t parent = Tables::NewMap();
  const int32_t childMap = Tables::NewMap();
  const int32_t childList = Tables::NewList();
  const int32_t unmarked = Tables::NewList();
  Val k1 = Val::Str("m"), k2 = Val::Str("l"), k3 = Val::Str("plain");
  Val m = Val::Marked(childMap, DS_MARK_MAP), l = Val::Marked(childList, DS_MARK_LIST), n = Val::Num(unmarked);
  Tables::Map(parent)->Add(k1.p(), m.p());
  Tables::Map(parent)->Add(k2.p(), l.p());
  Tables::Map(parent)->Add(k3.p(), n.p());
  Tables::Map(parent)->Clear();
  EXPECT_EQ(Tables::Map(childMap), nullptr);
  EXPECT_EQ(Tables::List(childList), nullptr);
  EXPECT_NE(Tables::List(unmarked), nullptr);
  EXPECT_EQ(Tables::Map(parent)->Size(), 0);
  // The freed handle is taken again first.
  EXPECT_EQ(Tables::NewMap(), childMap);
}

TEST_F(DsNested, ASharedChildIsDestroyedByTheFirstParentOnly) {
  const int32_t a = Tables::NewList();
  const int32_t b = Tables::NewList();
  const int32_t child = Tables::NewMap();
  Val mark = Val::Marked(child, DS_MARK_MAP);
  Tables::List(a)->Add(mark.p());
  Tables::List(b)->Add(mark.p());
  DsList_DestroyIndex(a);
  EXPECT_EQ(Tables::Map(child), nullptr);
  const int32_t reused = Tables::NewMap();  // the slot is taken by a newcomer
  ASSERT_EQ(reused, child);
  Tables::List(b)->Clear();
  // b's mark now names the newcomer: it is destroyed, the table stays sound.
  EXPECT_EQ(Tables::Map(reused), nullptr);
  EXPECT_NE(Tables::List(b), nullptr);
}

TEST_F(DsNested, ContainersMarkingEachOtherAreDestroyedOnce) {
  // list L holds map M which holds L, and M also holds itself.
  const int32_t l = Tables::NewList();
  const int32_t m = Tables::NewMap();
  Val toMap = Val::Marked(m, DS_MARK_MAP), toList = Val::Marked(l, DS_MARK_LIST);
  Val k1 = Val::Str("list"), k2 = Val::Str("self");
  Tables::List(l)->Add(toMap.p());
  Tables::Map(m)->Add(k1.p(), toList.p());
  Tables::Map(m)->Add(k2.p(), toMap.p());
  DsList_DestroyIndex(l);
  EXPECT_EQ(Tables::List(l), nullptr);
  EXPECT_EQ(Tables::Map(m), nullptr);

  // Clearing (not destroying) a list in a cycle destroys the other side and
  // leaves the list itself alive and empty.
  const int32_t l2 = Tables::NewList();
  const int32_t m2 = Tables::NewMap();
  Val toMap2 = Val::Marked(m2, DS_MARK_MAP), toList2 = Val::Marked(l2, DS_MARK_LIST);
  Tables::List(l2)->Add(toMap2.p());
  Tables::List(l2)->Add(toList2.p());  // marks its own handle
  Tables::Map(m2)->Add(k1.p(), toList2.p());
  Tables::List(l2)->Clear();
  EXPECT_EQ(Tables::Map(m2), nullptr);
  ASSERT_NE(Tables::List(l2), nullptr);
  EXPECT_EQ(Tables::List(l2)->Size(), 0);

  // A long ring of maps, each marking the next, the last the first.
  std::vector<int32_t> ring;
  for (int i = 0; i < 50; ++i) ring.push_back(Tables::NewMap());
  for (int i = 0; i < 50; ++i) {
    Val next = Val::Marked(ring[(i + 1) % 50], DS_MARK_MAP);
    Tables::Map(ring[i])->Add(k1.p(), next.p());
  }
  DsMap_DestroyIndex(ring[10]);
  for (int32_t h : ring) EXPECT_EQ(Tables::Map(h), nullptr) << h;
}

TEST_F(DsNested, HandleTablesReuseSlotsAndReportBadHandles) {
  std::vector<int32_t> handles;
  for (int i = 0; i < 17; ++i) handles.push_back(Tables::NewList());
  EXPECT_EQ(handles.back(), 16);
  EXPECT_EQ(Ds_Tables().lists.length, 32);
  DsList_DestroyIndex(3);
  DsList_DestroyIndex(5);
  EXPECT_EQ(Tables::NewList(), 3);
  EXPECT_EQ(Tables::NewList(), 5);
  EXPECT_EQ(Tables::NewList(), 17);
  EXPECT_EQ(zqtest::ExpectScriptError([] { DsMap_DestroyIndex(-1); }), "Data structure with index does not exist.");
  EXPECT_EQ(zqtest::ExpectScriptError([] { DSList_Get(40); }), "Data structure with index does not exist.");
  EXPECT_EQ(DsMap_Get(1000), nullptr);

  const int32_t async = DsMap_CreateWith(3, "id", 4.0, static_cast<const char*>(nullptr), "status", 0.0, "ok",
                                         "id", 9.0, static_cast<const char*>(nullptr));
  CDS_Map* map = DsMap_Get(async);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->Size(), 2);
  Val id = Val::Str("id"), status = Val::Str("status");
  EXPECT_EQ(map->Find(id.p())->value.val, 4.0);  // the repeat was skipped
  EXPECT_EQ(TextOf(&map->Find(status.p())->value), "ok");
  EXPECT_TRUE(DsMap_TryAddReal(async, "r", 2.5));
  EXPECT_TRUE(DsMap_TryAddBool(async, "b", true));
  EXPECT_FALSE(DsMap_TryAddReal(async + 1, "r", 1));
  EXPECT_FALSE(DsMap_TryAddReal(async, nullptr, 1));
  EXPECT_EQ(map->Size(), 4);

  DsMap_DestroyAll();
  EXPECT_EQ(DsMap_Get(async), nullptr);
  EXPECT_EQ(Tables::List(0), nullptr);
}

// --- Collector proxy -------------------------------------------------------------------

struct ProxyLog {
  static int& Created() {
    static int n = 0;
    return n;
  }
  static int& Detached() {
    static int n = 0;
    return n;
  }
  static ZQObjectBase* Create(int32_t kind, void*) {
    ++Created();
    return GC_AllocObject(0, KIND_UNSET);
  }
  static void Detach(ZQObjectBase*) { ++Detached(); }
};

TEST_F(DsNested, StoringACollectableValueMakesTheProxyAndClearingDetachesIt) {
  ProxyLog::Created() = ProxyLog::Detached() = 0;
  Ds_SetProxyHooks(DsProxyHooks{ProxyLog::Create, ProxyLog::Detach});
  CDS_List list;
  Val n = Val::Num(1), s = Val::Str("text");
  list.Add(n.p());
  list.Add(s.p());
  EXPECT_EQ(list.gcProxy, nullptr);  // numbers and strings need none
  Val st;
  RValue_InitNewStruct(st.p());
  list.Add(st.p());
  ASSERT_NE(list.gcProxy, nullptr);
  list.Add(st.p());
  EXPECT_EQ(ProxyLog::Created(), 1);
  CDS_List copy;
  copy.Copy(&list);
  EXPECT_NE(copy.gcProxy, nullptr);
  list.Clear();
  EXPECT_EQ(list.gcProxy, nullptr);
  EXPECT_EQ(ProxyLog::Detached(), 1);

  CDS_Map map;
  Val k = Val::Str("k");
  map.Add(st.p(), n.p());  // a struct key counts too
  EXPECT_NE(map.gcProxy, nullptr);
}
}  // namespace

namespace {
// A struct held by nothing but a container survives a full collection, and
// goes once the container lets it go: the container's proxy is what the
// collector reaches it through.
TEST_F(DsNested, AStructHeldOnlyByAContainerSurvivesCollections) {
  Ds_SetProxyHooks(DsProxyHooks{});  // the runner's own proxies
  const auto held = [](const std::function<void(const RValue*)>& store, const std::function<void()>& release) {
    Val st;
    RValue_InitNewStruct(st.p());
    ZQObjectBase* object = st.p()->obj;
    object->SetMemberReal("x", 7);
    store(st.p());
    RValue_Free(st.p());  // the container's copy is the only one left
    GC_Step(4);
    const bool survived = GC_IsLive(object);
    release();
    GC_Step(4);
    GC_Step(4);  // the detached proxy goes, then what it held
    return std::make_pair(survived, GC_IsLive(object));
  };
  CDS_List list;
  CDS_Map map, keys;
  CDS_Stack stack;
  CDS_Queue queue;
  CDS_Priority priority;
  CDS_Grid grid(2, 2);
  Val one = Val::Num(1);
  const std::vector<std::pair<const char*, std::pair<bool, bool>>> cases = {
      {"list", held([&](const RValue* v) { list.Add(v); }, [&] { list.Clear(); })},
      {"map value", held([&](const RValue* v) { map.Add(one.p(), v); }, [&] { map.Clear(); })},
      {"map key", held([&](const RValue* v) { keys.Add(v, one.p()); }, [&] { keys.Clear(); })},
      {"stack", held([&](const RValue* v) { stack.Push(v); }, [&] { stack.Clear(); })},
      {"queue", held([&](const RValue* v) { queue.Enqueue(v); }, [&] { queue.Clear(); })},
      {"priority", held([&](const RValue* v) { priority.Add(v, one.p()); }, [&] { priority.Clear(); })},
      {"grid", held([&](const RValue* v) { grid.SetCell(0, DS_GRID_SET, 1, 1, v); }, [&] { grid.Clear(one.p()); })},
  };
  for (const auto& [name, result] : cases) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(result.first) << "collected while the container held it";
    EXPECT_FALSE(result.second) << "kept after the container let it go";
  }
}
}  // namespace

namespace {
// Freeing every collected object (a restart) while a container lives leaves
// the container without a proxy, never with a freed one.
TEST_F(DsNested, FreeingEveryObjectUnhooksALivingContainersProxy) {
  Ds_SetProxyHooks(DsProxyHooks{});
  CDS_List list;
  Val st;
  RValue_InitNewStruct(st.p());
  list.Add(st.p());
  ASSERT_NE(list.gcProxy, nullptr);
  RValue_Free(st.p());
  list.Set(0, Val::Num(1).p());  // the struct goes before the objects do
  GC_FreeAll();
  EXPECT_EQ(list.gcProxy, nullptr);
}
}  // namespace
