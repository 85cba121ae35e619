// The debugger link's data requests over loopback: instances, structs,
// arrays, data structures, buffers, set value, watches, memory, surfaces and
// the batch, each answered with its layout; ids and addresses that the
// runtime's tables do not hold are answered as not found.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "debugger_client.h"
#include "runner/net/debugger_code.h"
#include "runner/net/debugger_link.h"
#include "runner/net/debugger_packet.h"
#include "runner/net/debugger_values.h"
#include "runner/script/array.h"
#include "runner/script/code.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/test_support.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/script/vm_assembler.h"
#include "runner/script/world_seam.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/buffer/ibuffer.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds/ds_priority.h"
#include "runner/stdlib/ds/ds_stack_queue.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/seams.h"

namespace {

using debugtest::Client;
using debugtest::RequestWriter;
using zqtest::Number;

uint64_t AddressOf(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// A value as the link writes it, read back.
struct Val {
  uint32_t kind = 0xFFFFFFFFu;
  double number = 0;
  std::string text;
  uint64_t address = 0;
  int32_t objectKind = -1;
};

// Reads a reply after its header (magic, length, command).
class ReplyReader : public DebugReader {
 public:
  ReplyReader(const std::vector<uint8_t>& reply, uint32_t command) : DebugReader(reply.data(), reply.size()) {
    uint32_t magic = 0, length = 0, answered = 0;
    EXPECT_TRUE(U32(&magic) && U32(&length) && U32(&answered));
    EXPECT_EQ(magic, DEBUG_PACKET_MAGIC);
    EXPECT_EQ(length, reply.size());
    EXPECT_EQ(answered, command);
  }
  uint32_t Word() {
    uint32_t v = 0xDEADDEADu;
    EXPECT_TRUE(U32(&v));
    return v;
  }
  int32_t Int() { return static_cast<int32_t>(Word()); }
  uint64_t Wide() {
    uint64_t v = 0;
    EXPECT_TRUE(U64(&v));
    return v;
  }
  double Real() {
    double v = 0;
    EXPECT_TRUE(F64(&v));
    return v;
  }
  std::string Text() {
    std::string s;
    EXPECT_TRUE(String(&s));
    return s;
  }
  Val Value() {
    Val v;
    v.kind = Word();
    switch (v.kind & 0x0FFFFFFFu) {
      case KIND_NUMBER:
      case KIND_BOOL: v.number = Real(); break;
      case KIND_STRING: v.text = Text(); break;
      case KIND_ARRAY:
      case KIND_PTR:
      case KIND_INT64:
      case KIND_REF: v.address = Wide(); break;
      case KIND_STRUCT:
        v.address = Wide();
        v.objectKind = Int();
        break;
      case KIND_INT32: v.number = Int(); break;
      default: break;
    }
    return v;
  }
  // Members by name.
  std::vector<std::pair<std::string, Val>> Members() {
    std::vector<std::pair<std::string, Val>> out;
    const uint32_t n = Word();
    for (uint32_t i = 0; i < n && !Failed(); ++i) {
      Int();  // the variable id
      std::string name = Text();
      out.emplace_back(name, Value());
    }
    return out;
  }
  bool AtEnd() { return Remaining() == 0; }
};

const Val* Member(const std::vector<std::pair<std::string, Val>>& members, const char* name) {
  for (const auto& [n, v] : members)
    if (n == name) return &v;
  return nullptr;
}

struct DebuggerRequestsTest : ScriptRuntimeFixture {
  CRoom room;
  CInstance* hero = nullptr;
  ZQObjectBase* global = nullptr;
  std::unique_ptr<Client> client;

  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    World_Reset();
    Variables_Reset();
    InstanceIdMap_Clear();
    Instance_ResetPrototype();
    BuiltinVariable_ClearAll();
    BuiltinVariable_Register("x");
    Room_SetCurrent(&room);
    ObjectTable_Add(1, "oHero", -1, 0);
    hero = new CInstance(12, 34, 100001, 1, true);
    room.AddInstance(hero);
    hero->SetMemberReal("hp", 5);
    hero->SetMemberString("name", "bob");
    global = GC_AllocObject(0, KIND_UNSET);
    GC_SetGlobalObject(global);
    global->SetMemberReal("score", 12);
    Code_FreeTable();
    ASSERT_TRUE(Debug_StartServer(0));
    client = std::make_unique<Client>(Debug_ServerPort());
    ASSERT_TRUE(client->Connected());
  }
  void TearDown() override {
    client.reset();
    Debug_StopServer();
    Run_SetPaused(false);
    Seam_Graphics().readImage = nullptr;
    Ds_ResetTables();
    Buffer_DestroyAll();
    Room_SetCurrent(nullptr);
    GC_SetGlobalObject(nullptr);
    ScriptRuntimeFixture::TearDown();
    InstanceIdMap_Clear();
    World_Reset();
    Variables_Reset();
    BuiltinVariable_ClearAll();
  }

  ReplyReader Ask(RequestWriter& request, uint32_t command) {
    client->Send(request.Packet());
    last_ = client->Reply();
    return ReplyReader(last_, command);
  }
  std::vector<uint8_t> last_;
};

TEST_F(DebuggerRequestsTest, InstancesStructsAndArraysComeOnlyFromTheRuntimesTables) {
  ZQObjectBase* point = GC_AllocObject(0, KIND_UNSET);
  GC_AddToGlobalContainer(point);
  point->SetMemberReal("speed", 2.5);
  RValue list{};
  list.arr = Array_Create();
  list.kind = KIND_ARRAY;
  Array_Resize(list.arr, 3);
  for (int32_t i = 0; i < 3; ++i) RValue_InitReal(&list.arr->elements[i], 10 + i);
  point->SetMember("list", &list);
  RValue_Free(&list);
  const uint64_t arrayAddress = point->FindMemberByName("list")->Kind() == KIND_ARRAY
                                    ? AddressOf(point->FindMemberByName("list")->arr)
                                    : 0;
  ASSERT_NE(arrayAddress, 0u);
  uint64_t victim[4] = {};  // something at an address that is no object

  RequestWriter instances(7);
  instances.U32(2);
  instances.U32(100001);
  instances.U32(424242);
  ReplyReader r = Ask(instances, 7);
  EXPECT_EQ(r.Word(), 2u);
  EXPECT_EQ(r.Word(), 100001u);
  ASSERT_EQ(r.Word(), 1u);
  EXPECT_EQ(r.Int(), 1);
  EXPECT_EQ(r.Text(), "oHero");
  EXPECT_EQ(r.Real(), 12.0);
  EXPECT_EQ(r.Real(), 34.0);
  auto members = r.Members();
  ASSERT_NE(Member(members, "hp"), nullptr);
  EXPECT_EQ(Member(members, "hp")->number, 5.0);
  ASSERT_NE(Member(members, "name"), nullptr);
  EXPECT_EQ(Member(members, "name")->text, "bob");
  EXPECT_EQ(r.Word(), 424242u);
  EXPECT_EQ(r.Word(), 0u);
  EXPECT_TRUE(r.AtEnd());

  // A struct, an address that is no object, and an array (no struct).
  RequestWriter structs(8);
  structs.U32(3);
  for (uint64_t a : {AddressOf(point), AddressOf(victim), arrayAddress}) structs.U64(a);
  r = Ask(structs, 8);
  EXPECT_EQ(r.Word(), 3u);
  EXPECT_EQ(r.Wide(), AddressOf(point));
  ASSERT_EQ(r.Word(), 1u);
  EXPECT_EQ(r.Int(), point->gcIndex);
  r.Text();  // class name
  members = r.Members();
  ASSERT_NE(Member(members, "speed"), nullptr);
  EXPECT_EQ(Member(members, "speed")->number, 2.5);
  ASSERT_NE(Member(members, "list"), nullptr);
  EXPECT_EQ(Member(members, "list")->address, arrayAddress);
  EXPECT_EQ(Member(members, "list")->kind, static_cast<uint32_t>(KIND_ARRAY));
  for (uint64_t a : {AddressOf(victim), arrayAddress}) {
    EXPECT_EQ(r.Wide(), a);
    EXPECT_EQ(r.Word(), 0u);
  }
  EXPECT_TRUE(r.AtEnd());

  // The array from element 1, then a struct's and a stray address.
  RequestWriter arrays(12);
  arrays.U32(3);
  for (uint64_t a : {arrayAddress, AddressOf(point), AddressOf(victim) + 8}) {
    arrays.U64(a);
    arrays.S32(1);
  }
  r = Ask(arrays, 12);
  EXPECT_EQ(r.Word(), 3u);
  EXPECT_EQ(r.Wide(), arrayAddress);
  EXPECT_EQ(r.Int(), 3);
  EXPECT_EQ(r.Word(), 1u);
  ASSERT_EQ(r.Word(), 2u);
  EXPECT_EQ(r.Value().number, 11.0);
  EXPECT_EQ(r.Value().number, 12.0);
  for (uint64_t a : {AddressOf(point), AddressOf(victim) + 8}) {
    EXPECT_EQ(r.Wide(), a);
    EXPECT_EQ(r.Int(), -1);
  }
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(victim[0] | victim[1] | victim[2] | victim[3], 0u);
}

TEST_F(DebuggerRequestsTest, DataStructuresAndBuffersFromAStart) {
  DsHandleTables& t = Ds_Tables();
  auto* list = new CDS_List();
  RValue ten = Number(10), a = zqtest::String("a");
  list->Add(&ten);
  list->Add(&a);
  auto* map = new CDS_Map();
  RValue key = zqtest::String("k"), seven = Number(7);
  map->Add(&key, &seven);
  auto* stack = new CDS_Stack();
  auto* queue = new CDS_Queue();
  for (double d : {1.0, 2.0}) {
    const RValue v = Number(d);
    stack->Push(&v);
    const RValue q = Number(d + 4);
    queue->Enqueue(&q);
  }
  auto* grid = new CDS_Grid(2, 2);
  RValue_AssignReal(grid->Cell(1, 0), 9);
  auto* priority = new CDS_Priority();
  const RValue three = Number(3), one = Number(1);
  priority->Add(&three, &one);
  const int32_t handles[] = {t.maps.Create(map),     t.lists.Create(list), t.stacks.Create(stack),
                             t.queues.Create(queue), t.grids.Create(grid), t.priorities.Create(priority)};
  RValue_Free(&a);
  RValue_Free(&key);

  // type, start, size, entries expected (the first value of each).
  struct Case {
    uint32_t type;
    int32_t start;
    int32_t size;
    uint32_t n;
    double first;
  } cases[] = {
      {1, 0, 2, 2, 10}, {1, 1, 2, 1, -1},  // the list; from 1 the string comes first
      {2, 0, 2, 2, 2},                     // the stack, top first
      {3, 1, 2, 1, 6},                     // the queue from its second
      {4, 1, 2, 1, 9},                     // the grid's column 1 (2 cells), from (1,0)
      {1, 5, 2, 0, 0},                     // past the end
  };
  RequestWriter request(13);
  request.U32(static_cast<uint32_t>(std::size(cases)) + 2 + 6);
  for (const Case& c : cases) {
    request.U32(c.type);
    request.U32(static_cast<uint32_t>(handles[c.type]));
    request.S32(c.start);
  }
  request.U32(0);  // the map
  request.U32(static_cast<uint32_t>(handles[0]));
  request.S32(-4);
  request.U32(5);  // the priority queue
  request.U32(static_cast<uint32_t>(handles[5]));
  request.S32(0);
  for (uint32_t type = 0; type < 6; ++type) {  // unknown handles of every type
    request.U32(type);
    request.U32(type == 0 ? 0x80000000u : 77u);
    request.S32(0);
  }
  ReplyReader r = Ask(request, 13);
  EXPECT_EQ(r.Word(), std::size(cases) + 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " from " << c.start);
    EXPECT_EQ(r.Word(), c.type);
    EXPECT_EQ(r.Word(), static_cast<uint32_t>(handles[c.type]));
    EXPECT_EQ(r.Int(), c.start);
    uint32_t values = c.n;
    if (c.type == 4) {  // width, height, columns, then each column's cells
      EXPECT_EQ(r.Word(), 2u);
      EXPECT_EQ(r.Word(), 2u);
      ASSERT_EQ(r.Word(), c.n);
      values = c.n * 2;
    } else {
      EXPECT_EQ(r.Int(), c.size);
      ASSERT_EQ(r.Word(), c.n);
    }
    for (uint32_t i = 0; i < values; ++i) {
      const Val v = r.Value();
      if (i > 0) continue;
      if (c.first >= 0) {
        EXPECT_EQ(v.number, c.first);
      } else {
        EXPECT_EQ(v.text, "a");
      }
    }
  }
  // The map from a negative start (everything, as it is small): key then value.
  EXPECT_EQ(r.Word(), 0u);
  r.Word();
  EXPECT_EQ(r.Int(), -4);
  EXPECT_EQ(r.Int(), 1);
  ASSERT_EQ(r.Word(), 1u);
  EXPECT_EQ(r.Value().text, "k");
  EXPECT_EQ(r.Value().number, 7.0);
  // The priority queue: the value, then the priority as a bare f64.
  EXPECT_EQ(r.Word(), 5u);
  r.Word();
  r.Int();
  EXPECT_EQ(r.Int(), 1);
  ASSERT_EQ(r.Word(), 1u);
  EXPECT_EQ(r.Value().number, 3.0);
  EXPECT_EQ(r.Real(), 1.0);
  for (uint32_t type = 0; type < 6; ++type) {
    EXPECT_EQ(r.Word(), type);
    r.Word();
    r.Int();
    EXPECT_EQ(r.Int(), -1) << "type " << type;
  }
  EXPECT_TRUE(r.AtEnd());

  // Buffers: a start past the end is limited to the last whole KiB.
  const int32_t index = Buffer_New(3000, buffer_grow, 1);
  IBuffer* buffer = Buffer_FromIndex(index);
  ASSERT_NE(buffer, nullptr);
  for (int32_t i = 0; i < 3000; ++i) buffer->m_pData[i] = static_cast<uint8_t>(i % 251);
  buffer->m_position = 17;
  RequestWriter buffers(16);
  buffers.S32(4);
  for (auto [i, kib] : {std::pair{index, 5u}, {index, 1u}, {99, 0u}, {-1, 0u}}) {
    buffers.S32(i);
    buffers.U32(kib);
  }
  r = Ask(buffers, 16);
  EXPECT_EQ(r.Word(), 4u);
  for (auto [start, n] : {std::pair{2048u, 952u}, {1024u, 1024u}}) {
    EXPECT_EQ(r.Int(), index);
    EXPECT_EQ(r.Word(), 3000u);
    EXPECT_EQ(r.Word(), static_cast<uint32_t>(buffer_grow));
    EXPECT_EQ(r.Word(), 1u);
    EXPECT_EQ(r.Word(), 17u);
    EXPECT_EQ(r.Word(), start);
    ASSERT_EQ(r.Word(), n);
    const size_t at = last_.size() - r.Remaining();
    EXPECT_EQ(std::memcmp(last_.data() + at, buffer->m_pData + start, n), 0);
    r.Skip(n);
  }
  for (int32_t i : {99, -1}) {
    EXPECT_EQ(r.Int(), i);
    EXPECT_EQ(r.Word(), 0xFFFFFFFFu);
  }
  EXPECT_TRUE(r.AtEnd());
}

// Pages of at most 50 elements; start -1 asks for a whole container, given
// only when it is small (50 elements, 400 grid cells).
TEST_F(DebuggerRequestsTest, ContainerPagesFollowTheirSizeLimits) {
  DsHandleTables& t = Ds_Tables();
  auto* list = new CDS_List();
  auto* stack = new CDS_Stack();
  for (int32_t i = 0; i < 120; ++i) {
    const RValue v = Number(i);
    list->Add(&v);
    stack->Push(&v);
  }
  auto* small = new CDS_List();
  for (int32_t i = 0; i < 30; ++i) {
    const RValue v = Number(i);
    small->Add(&v);
  }
  auto* wide = new CDS_Grid(30, 20);
  auto* square = new CDS_Grid(20, 20);
  RValue_AssignReal(wide->Cell(29, 0), 5);
  RValue_AssignReal(square->Cell(0, 0), 7);
  const int32_t lists[] = {t.lists.Create(list), t.lists.Create(small)};
  const int32_t stackHandle = t.stacks.Create(stack);
  const int32_t grids[] = {t.grids.Create(wide), t.grids.Create(square)};

  struct Case {
    const char* what;
    uint32_t type;
    int32_t handle;
    int32_t start;
    uint32_t size;   // lists: their size; grids: their width
    uint32_t count;  // lists: elements; grids: columns
    double first;    // the first value sent
  } cases[] = {
      {"120 elements, all asked", 1, lists[0], -1, 120, 0, 0},
      {"120 elements from 100", 1, lists[0], 100, 120, 20, 100},
      {"120 elements from 0", 1, lists[0], 0, 120, 50, 0},
      {"30 elements, all asked", 1, lists[1], -1, 30, 30, 0},
      {"past the end", 1, lists[1], 31, 30, 0, 0},
      {"a stack from 110, top down", 2, stackHandle, 110, 120, 10, 9},
      {"30 x 20 grid, all asked", 4, grids[0], -1, 30, 0, 0},
      {"20 x 20 grid, all asked", 4, grids[1], -1, 20, 20, 7},
      {"30 x 20 grid, column 29", 4, grids[0], 29, 30, 1, 5},
      {"30 x 20 grid, column 30", 4, grids[0], 30, 30, 0, 0},
  };
  RequestWriter request(13);
  request.U32(static_cast<uint32_t>(std::size(cases)));
  for (const Case& c : cases) {
    request.U32(c.type);
    request.U32(static_cast<uint32_t>(c.handle));
    request.S32(c.start);
  }
  ReplyReader r = Ask(request, 13);
  ASSERT_EQ(r.Word(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.Word(), c.type);
    EXPECT_EQ(r.Int(), c.handle);
    EXPECT_EQ(r.Int(), c.start);
    EXPECT_EQ(r.Word(), c.size);
    uint32_t values = c.count;
    if (c.type == 4) {
      const uint32_t height = r.Word();
      ASSERT_EQ(r.Word(), c.count);
      values = c.count * height;
    } else {
      ASSERT_EQ(r.Word(), c.count);
    }
    for (uint32_t i = 0; i < values && !r.Failed(); ++i) {
      const Val v = r.Value();
      if (i == 0) EXPECT_EQ(v.number, c.first);
    }
  }
  EXPECT_TRUE(r.AtEnd());
}

// The value form: the whole kind word, a struct's object kind, a string
// without a record shown as "<null>", an int64's bits.
TEST_F(DebuggerRequestsTest, ValuesCarryTheirKindWordAndPayload) {
  ZQObjectBase* plain = GC_AllocObject(0, KIND_UNSET);
  GC_AddToGlobalContainer(plain);
  RValue structValue{};
  structValue.kind = KIND_STRUCT;
  structValue.obj = plain;
  RValue noText{};
  noText.kind = KIND_STRING;
  RValue flagged = Number(1.5);
  flagged.kind |= 0x10000000u;  // a flag bit above the kind
  const RValue wide = zqtest::Int64(-2);
  DebugReply reply;
  reply.Begin(0);
  for (const RValue* v : std::initializer_list<const RValue*>{&structValue, &noText, &flagged, &wide})
    Debug_WriteValue(reply, *v);
  const std::vector<uint8_t> bytes = reply.Finish();
  ReplyReader r(bytes, 0);
  Val v = r.Value();
  EXPECT_EQ(v.address, AddressOf(plain));
  EXPECT_EQ(v.objectKind, 0);
  v = r.Value();
  EXPECT_EQ(v.text, "<null>");
  v = r.Value();
  EXPECT_EQ(v.kind, 0x10000000u);
  EXPECT_EQ(v.number, 1.5);
  v = r.Value();
  EXPECT_EQ(v.address, static_cast<uint64_t>(-2));
  EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebuggerRequestsTest, SetValueStoresOnlyIntoWhatTheTablesHold) {
  ZQObjectBase* point = GC_AllocObject(0, KIND_UNSET);
  GC_AddToGlobalContainer(point);
  auto* list = new CDS_List();
  const RValue zero = Number(0);
  list->Add(&zero);
  auto* map = new CDS_Map();
  RValue key = zqtest::String("k");
  map->Add(&key, &zero);
  auto* grid = new CDS_Grid(2, 3);
  const int32_t l = Ds_Tables().lists.Create(list), m = Ds_Tables().maps.Create(map),
                g = Ds_Tables().grids.Create(grid);
  const auto hp = static_cast<uint32_t>(Variable_GetOrCreateId("hp"));
  const auto score = static_cast<uint32_t>(Variable_GetOrCreateId("score"));
  const auto builtinX = static_cast<uint32_t>(BuiltinVariable_Find("x"));

  struct Case {
    const char* label;
    uint32_t target, first, second, row;
    uint32_t stored;
    const RValue* slot;  // where the value must be (checked when stored)
  };
  const Case cases[] = {
      {"instance variable", 0, 100001, hp, 0, 1, nullptr},
      {"unknown instance", 0, 5, hp, 0, 0, nullptr},
      {"built-in variable", 0, 100001, builtinX, 0, 0, nullptr},
      {"unknown variable id", 0, 100001, 0x7FFFFF00u, 0, 0, nullptr},
      {"global", 1, 0, score, 0, 1, nullptr},
      {"struct by collector index", 2, static_cast<uint32_t>(point->gcIndex), hp, 0, 1, nullptr},
      {"collector index of no object", 2, 0x7FFFFFF0u, hp, 0, 0, nullptr},
      {"list element", 3, static_cast<uint32_t>(l), 0, 0, 1, &list->store[0]},
      {"list past its end", 3, static_cast<uint32_t>(l), 1, 0, 0, nullptr},
      {"map value by key place", 4, static_cast<uint32_t>(m), 0, 0, 1, nullptr},
      {"map key place past the end", 4, static_cast<uint32_t>(m), 1, 0, 0, nullptr},
      {"grid cell", 5, static_cast<uint32_t>(g), 1, 2, 1, grid->Cell(1, 2)},
      {"grid row past the end", 5, static_cast<uint32_t>(g), 1, 3, 0, nullptr},
      {"unknown list", 3, 50, 0, 0, 0, nullptr},
      {"unknown target kind", 9, 0, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    RequestWriter request(17);
    for (uint32_t w : {c.target, c.first, c.second, c.row, 0u}) request.U32(w);
    const double value = 42.5;
    request.Raw(&value, 8);
    ReplyReader r = Ask(request, 17);
    EXPECT_EQ(r.Word(), c.stored) << c.label;
    EXPECT_TRUE(r.AtEnd()) << c.label;
    if (c.slot != nullptr) {
      EXPECT_EQ(c.slot->val, 42.5) << c.label;
    }
  }
  EXPECT_EQ(hero->FindMemberByName("hp")->val, 42.5);
  EXPECT_EQ(global->FindMemberByName("score")->val, 42.5);
  EXPECT_EQ(point->FindMemberByName("hp")->val, 42.5);
  EXPECT_EQ(map->Find(&key)->value.val, 42.5);
  RValue_Free(&key);

  // A text value.
  RequestWriter text(17);
  for (uint32_t w : {0u, 100001u, hp, 0u, 1u}) text.U32(w);
  text.String("full");
  EXPECT_EQ(Ask(text, 17).Word(), 1u);
  EXPECT_STREQ(hero->FindMemberByName("hp")->str->text, "full");
}

TEST_F(DebuggerRequestsTest, WatchesMemorySurfacesAndTheBatch) {
  // Watches: one variable name each, evaluated against the tables.
  struct Watch {
    std::vector<std::string> variables, functions;
    Val expected;
  };
  Val twelve{KIND_NUMBER, 12, "", 0, 0};
  Val five{KIND_NUMBER, 5, "", 0, 0};
  Val unable{KIND_STRING, 0, "Unable to evaluate", 0, 0};
  const Watch watches[] = {
      {{"global.score"}, {}, twelve}, {{"score"}, {}, twelve},       {{"100001.hp"}, {}, five},
      {{"999.hp"}, {}, unable},       {{"self.hp"}, {}, unable},     {{"global.missing"}, {}, unable},
      {{"a", "b"}, {}, unable},       {{"score"}, {"abs"}, unable},  {{"1e3.hp"}, {}, unable},
  };
  RequestWriter request(10);
  request.U32(static_cast<uint32_t>(std::size(watches)));
  for (const Watch& w : watches) {
    request.U32(4);
    request.U32(0xFFFF0000u);  // a program this runner cannot run
    for (const auto* names : {&w.variables, &w.functions}) {
      request.U32(static_cast<uint32_t>(names->size()));
      for (const std::string& n : *names) request.String(n.c_str());
    }
    request.U32(0);
  }
  ReplyReader r = Ask(request, 10);
  EXPECT_EQ(r.Word(), std::size(watches));
  for (const Watch& w : watches) {
    const Val v = r.Value();
    EXPECT_EQ(v.kind, w.expected.kind) << w.variables[0];
    EXPECT_EQ(v.number, w.expected.number) << w.variables[0];
    EXPECT_EQ(v.text, w.expected.text) << w.variables[0];
  }
  EXPECT_TRUE(r.AtEnd());

  // Memory: the short form while running, the instances while paused.
  RequestWriter memory(11);
  memory.S32(0);
  r = Ask(memory, 11);
  EXPECT_EQ(r.Word(), 0u);
  r.Word();
  r.Wide();
  EXPECT_TRUE(r.AtEnd());
  client->Send(debugtest::Request(3));
  r = Ask(memory, 11);
  EXPECT_EQ(r.Word(), 1u);
  r.Word();
  r.Wide();
  ASSERT_EQ(r.Word(), 1u);
  EXPECT_EQ(r.Word(), 100001u);
  EXPECT_EQ(r.Int(), 1);
  EXPECT_EQ(r.Word(), 1u);
  EXPECT_TRUE(r.AtEnd());

  // Surfaces: without the graphics layer's read-back nothing is readable;
  // with it, a texture comes with its pixels.
  RequestWriter surfaces(18);
  surfaces.S32(2);
  for (uint32_t w : {3u, 0u, 3u, 1u}) surfaces.U32(w);
  r = Ask(surfaces, 18);
  EXPECT_EQ(r.Word(), 2u);
  EXPECT_EQ(r.Int(), -1);
  EXPECT_EQ(r.Int(), -1);
  EXPECT_TRUE(r.AtEnd());
  Seam_Graphics().readImage = [](int32_t id, bool isSurface, int32_t* index, int32_t* w, int32_t* h) -> uint8_t* {
    if (isSurface || id != 3) return nullptr;
    *index = 8;
    *w = 2;
    *h = 1;
    return new uint8_t[8]{1, 2, 3, 4, 5, 6, 7, 8};
  };
  r = Ask(surfaces, 18);
  EXPECT_EQ(r.Word(), 2u);
  EXPECT_EQ(r.Int(), 8);
  EXPECT_EQ(r.Int(), 3);
  EXPECT_EQ(r.Word(), 2u);
  EXPECT_EQ(r.Word(), 1u);
  ASSERT_EQ(r.Word(), 8u);
  const size_t at = last_.size() - r.Remaining();
  EXPECT_EQ(std::vector<uint8_t>(last_.begin() + static_cast<ptrdiff_t>(at), last_.begin() + static_cast<ptrdiff_t>(at) + 8),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  r.Skip(8);
  EXPECT_EQ(r.Int(), -1);
  EXPECT_TRUE(r.AtEnd());

  // The batch: each entry's command and answer; an unknown command ends it.
  RequestWriter batch(19);
  batch.S32(4);
  batch.S32(15);
  batch.S32(7);
  batch.U32(1);
  batch.U32(100001);
  batch.S32(5);  // not a buffered request
  batch.S32(15);
  r = Ask(batch, 19);
  EXPECT_EQ(r.Word(), 2u);
  EXPECT_EQ(r.Word(), 15u);
  EXPECT_EQ(r.Int(), -1);
  EXPECT_EQ(r.Word(), 7u);
  EXPECT_EQ(r.Word(), 1u);
  EXPECT_EQ(r.Word(), 100001u);
  EXPECT_EQ(r.Word(), 1u);
}

TEST_F(DebuggerRequestsTest, MalformedCountsGetNoAnswerAndKeepTheConnection) {
  // Counts the packet cannot back: no loop runs on them and nothing is sent.
  for (uint32_t command : {7u, 8u, 10u, 12u, 13u}) {
    RequestWriter request(command);
    request.U32(0x10000000u);
    client->Send(request.Packet());
  }
  RequestWriter buffers(16);
  buffers.S32(-3);
  client->Send(buffers.Packet());
  // The next request is answered first: the ones above had no reply.
  RequestWriter mouse(15);
  ReplyReader r = Ask(mouse, 15);
  EXPECT_EQ(r.Int(), -1);
  EXPECT_TRUE(Debug_IsConnected());
}

}  // namespace

namespace {

ZQ_BUILTIN(TestWatch_Double) {
  (void)self;
  (void)other;
  RValue_AssignReal(result, argc > 0 ? 2 * RValue_AsReal(&args[0]) : 0.0);
}

TEST_F(DebuggerRequestsTest, WatchProgramsRunInTheInterpreter) {
  using vmasm::Asm;
  Builtin_Register("test_watch_double", &TestWatch_Double, 1);
  struct Watch {
    const char* label;
    Asm program;
    std::vector<std::string> variables, functions, constants;
    Val expected;
  };
  Asm score, hp, call, text, divide, damaged, unknown;
  score.PushVar(VM_SCOPE_GLOBAL, 0).PushD(2).Bin(VMOP_MUL, VM_VARIABLE, VM_DOUBLE);
  // Instance 100001 as the scope: 1 in the word, plus 100000 by bit 30.
  hp.Op(VMOP_PUSH, VM_VARIABLE, 0, 1).Word(vmasm::kNoIndex | vmasm::kScopeInWord | 0x40000000u | 0);
  hp.PushD(1).Bin(VMOP_ADD, VM_VARIABLE, VM_DOUBLE);
  call.PushD(21).Conv(VM_DOUBLE, VM_VARIABLE).Call(0, 1);
  text.PushWatchString(1).PushWatchString(0).Bin(VMOP_ADD, VM_STRING, VM_STRING).Conv(VM_STRING, VM_VARIABLE);
  divide.PushI(1).PushI(0).Bin(VMOP_DIV, VM_INT32, VM_INT32).Conv(VM_INT32, VM_VARIABLE);
  damaged.PushD(1).Word(0x1F000000);
  unknown.PushVar(VM_SCOPE_GLOBAL, 0);
  const Val unable{KIND_STRING, 0, "Unable to evaluate", 0, 0};
  const Watch watches[] = {
      {"a global times two", score, {"score"}, {}, {}, {KIND_NUMBER, 24, "", 0, 0}},
      {"an instance's variable plus one", hp, {"hp"}, {}, {}, {KIND_NUMBER, 6, "", 0, 0}},
      {"a built-in by name", call, {}, {"test_watch_double"}, {}, {KIND_NUMBER, 42, "", 0, 0}},
      {"the watch's own strings", text, {}, {}, {"b", "a"}, {KIND_STRING, 0, "ab", 0, 0}},
      {"an error in the program", divide, {}, {}, {}, unable},
      {"a damaged program", damaged, {}, {}, {}, unable},
      {"a name the game never declared", unknown, {"no_such_name_anywhere"}, {}, {}, unable},
      {"a function nothing has", call, {}, {"no_such_function"}, {}, unable},
  };
  RequestWriter request(10);
  request.U32(static_cast<uint32_t>(std::size(watches)));
  for (const Watch& w : watches) {
    const std::vector<uint8_t> code = w.program.Bytes();
    request.U32(static_cast<uint32_t>(code.size()));
    request.Raw(code.data(), code.size());
    for (const auto* names : {&w.variables, &w.functions, &w.constants}) {
      request.U32(static_cast<uint32_t>(names->size()));
      for (const std::string& n : *names) request.String(n.c_str());
    }
  }
  ReplyReader r = Ask(request, 10);
  EXPECT_EQ(r.Word(), std::size(watches));
  for (const Watch& w : watches) {
    SCOPED_TRACE(w.label);
    const Val v = r.Value();
    EXPECT_EQ(v.kind, w.expected.kind);
    EXPECT_EQ(v.number, w.expected.number);
    EXPECT_EQ(v.text, w.expected.text);
  }
  EXPECT_TRUE(r.AtEnd());
  // A failing watch neither shows an error nor ends the game.
  EXPECT_FALSE(Error_State().errorOccurred);
  EXPECT_FALSE(Error_State().gameAborted);
}

}  // namespace
