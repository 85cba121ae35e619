// The text-form built-ins (exact texts, compact map texts, the legacy
// argument, bad handles), the secure maps (round trip, binding to the machine,
// refused files, the save-area confinement), their digest and Base64, and a
// replay of the ds text fuzz body.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runner/script/builtins.h"
#include "runner/script/script_api.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/stdlib/ds/ds_priority.h"
#include "runner/stdlib/ds/ds_stack_queue.h"
#include "runner/stdlib/buffer/base64.h"
#include "runner/stdlib/buffer/buffer_builtins.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/buffer/digest.h"
#include "runner/stdlib/ds_builtins/ds_secure.h"
#include "runner/stdlib/ds_test_support.h"

namespace {

using zq::Value;

Value Call(BuiltinFunction f, std::vector<Value> args) {
  Value result;
  f(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.empty() ? nullptr : args.data());
  return result;
}
Value H(int32_t handle) { return Value(static_cast<double>(handle)); }
Value Str(const std::string& s) { return Value(s.c_str()); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string g_machineId = "machine-A";
std::string TestMachineId() { return g_machineId; }

// Container fixture: the text built-ins work on the handle tables.
struct DsTextBuiltins : DsFixture {
  int32_t NewList() { return Ds_Tables().lists.Create(new CDS_List()); }
  int32_t NewMap() { return Ds_Tables().maps.Create(new CDS_Map()); }
  CDS_List* List(int32_t h) { return Ds_Tables().lists.Get(h); }
  CDS_Map* Map(int32_t h) { return Ds_Tables().maps.Get(h); }
  const RValue* MapValue(int32_t h, const Val& key) {
    const DsPair* p = Map(h)->Find(key.p());
    return p != nullptr ? &p->value : nullptr;
  }
};

// --- Text built-ins -------------------------------------------------------------------------------

TEST_F(DsTextBuiltins, ExactTextsWriteAndReadBackInEitherCase) {
  struct Case {
    const char* name;
    std::vector<Value> items;
    const char* text;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "2F01000000000000"});
  cases.push_back({"one", {}, "2F0100000100000000000000000000000000F03F"});
  cases[1].items.emplace_back(1.0);
  cases.push_back({"ab", {}, "2F0100000100000001000000020000006162"});
  cases[2].items.emplace_back("ab");
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t list = NewList();
    for (Value& v : c.items) List(list)->Add(&v);
    EXPECT_EQ(std::string(Call(F_DsListWrite, {H(list)}).Text()), c.text);
    for (const std::string& text : {std::string(c.text), Lower(c.text)}) {
      const int32_t back = NewList();
      Call(F_DsListRead, {H(back), Str(text)});
      EXPECT_EQ(std::string(Call(F_DsListWrite, {H(back)}).Text()), c.text);
    }
  }

  const int32_t grid = Ds_Tables().grids.Create(new CDS_Grid(1, 1));
  EXPECT_STREQ(Call(F_DsGridWrite, {H(grid)}).Text(), "5B0200000100000001000000000000000000000000000000");
  // A grid's text read into a list leaves the list as it was.
  const int32_t list = NewList();
  Value keep(3.0);
  List(list)->Add(&keep);
  Call(F_DsListRead, {H(list), Str("5B0200000100000001000000000000000000000000000000")});
  ASSERT_EQ(List(list)->Size(), 1);
  EXPECT_EQ(List(list)->GetItem(0)->val, 3.0);
}

TEST_F(DsTextBuiltins, EveryKindRoundTripsThroughItsBuiltins) {
  Value a(1.0), b("two"), c(int64_t{1} << 40);
  auto* stack = new CDS_Stack();
  stack->Push(&a);
  stack->Push(&b);
  auto* queue = new CDS_Queue();
  queue->Enqueue(&a);
  queue->Enqueue(&b);
  queue->Enqueue(&c);
  RValue out;
  RValue_InitUndefined(&out);
  queue->Dequeue(&out);  // partly dequeued: head, tail and capacity travel
  RValue_Free(&out);
  auto* priority = new CDS_Priority();
  priority->Add(&b, &a);
  priority->Add(&c, &b);
  auto* grid = new CDS_Grid(2, 1);
  grid->Cell(1, 0)->val = 9;

  struct Kind {
    BuiltinFunction write, read;
    int32_t from, to;
  };
  const Kind kinds[] = {
      {F_DsStackWrite, F_DsStackRead, Ds_Tables().stacks.Create(stack), Ds_Tables().stacks.Create(new CDS_Stack())},
      {F_DsQueueWrite, F_DsQueueRead, Ds_Tables().queues.Create(queue), Ds_Tables().queues.Create(new CDS_Queue())},
      {F_DsPriorityWrite, F_DsPriorityRead, Ds_Tables().priorities.Create(priority),
       Ds_Tables().priorities.Create(new CDS_Priority())},
      {F_DsGridWrite, F_DsGridRead, Ds_Tables().grids.Create(grid), Ds_Tables().grids.Create(new CDS_Grid(0, 0))},
  };
  for (const Kind& k : kinds) {
    const std::string text = Call(k.write, {H(k.from)}).Text();
    Call(k.read, {H(k.to), Str(text)});
    EXPECT_EQ(std::string(Call(k.write, {H(k.to)}).Text()), text);
  }
  CDS_Queue* back = Ds_Tables().queues.Get(kinds[1].to);
  EXPECT_EQ(back->head, 1);
  EXPECT_EQ(back->tail, 3);
}

TEST_F(DsTextBuiltins, CompactMapTextsReadAndTheirWrittenFormReadsTheSame) {
  struct Case {
    const char* text;
    int entries;
    Val key;
    Val value;
  };
  const Case cases[] = {
      {"0:3FF0000000000000:4000000000000000", 1, Val::Num(1), Val::Num(2)},
      {"3:6B:76", 1, Val::Str("k"), Val::Str("v")},
      {"3:6B:76,3:6B:77", 2, Val::Str("k"), Val::Str("v")},
      {"1:41:3FF0000000000000", 1, Val::Str("A"), Val::Num(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int32_t map = NewMap();
    Call(F_DsMapRead, {H(map), Str(c.text)});
    ASSERT_EQ(Map(map)->Size(), c.entries);
    ASSERT_NE(MapValue(map, c.key), nullptr);
    EXPECT_TRUE(Ds_Equal(MapValue(map, c.key), c.value.p()));

    // The hex form of what was read reads back to the same pairs; the
    // repeated key of the compact text is kept once.
    const std::string hex = Call(F_DsMapWrite, {H(map)}).Text();
    const int32_t back = NewMap();
    Call(F_DsMapRead, {H(back), Str(hex), Value(1.0)});  // a third argument changes nothing
    EXPECT_EQ(Map(back)->Size(), 1);
    EXPECT_TRUE(Ds_Equal(MapValue(back, c.key), c.value.p()));
  }
}

TEST_F(DsTextBuiltins, BadTextsLeaveAMapEmpty) {
  for (const char* text : {"", "x", "2F01000000000000", "GG"}) {
    const int32_t map = NewMap();
    Val k = Val::Str("k"), v = Val::Num(1);
    Map(map)->Add(k.p(), v.p());
    Call(F_DsMapRead, {H(map), Str(text)});
    EXPECT_EQ(Map(map)->Size(), 0) << text;
  }
}

TEST_F(DsTextBuiltins, LegacyArgumentCountsOnlyAsTheThirdOfThree) {
  // One record in the legacy layout: kind, a double, then the text "hi". Read
  // in the current layout the record is an empty string.
  const std::string text = "2F01000001000000" "01000000" "0000000000000000" "02000000" "6869";
  struct Case {
    std::vector<Value> extra;
    const char* expected;
  };
  Case cases[3];
  cases[0].extra.emplace_back(1.0);
  cases[0].expected = "hi";
  cases[1].extra.emplace_back(0.0);
  cases[1].expected = "";
  cases[2].extra.emplace_back(1.0);
  cases[2].extra.emplace_back(1.0);  // four arguments: not legacy
  cases[2].expected = "";
  for (Case& c : cases) {
    const int32_t list = NewList();
    std::vector<Value> args;
    args.push_back(H(list));
    args.push_back(Str(text));
    for (Value& v : c.extra) args.push_back(v);
    Call(F_DsListRead, args);
    ASSERT_EQ(List(list)->Size(), 1);
    EXPECT_EQ(TextOf(List(list)->GetItem(0)), c.expected);
  }
  // The priority queue reads the flag as a bool.
  const int32_t pq = Ds_Tables().priorities.Create(new CDS_Priority());
  const std::string pqText = "F7010000" "01000000" "01000000" "0000000000000000" "02000000" "6869" "01000000"
                             "0000000000000000" "02000000" "6869";
  Call(F_DsPriorityRead, {H(pq), Str(pqText), Value(true)});
  ASSERT_EQ(Ds_Tables().priorities.Get(pq)->Size(), 1);
  EXPECT_EQ(TextOf(&Ds_Tables().priorities.Get(pq)->values[0]), "hi");
}

TEST_F(DsTextBuiltins, BadHandlesReportTheHandleError) {
  const BuiltinFunction writers[] = {F_DsStackWrite,    F_DsQueueWrite, F_DsListWrite,
                                     F_DsPriorityWrite, F_DsGridWrite,  F_DsMapWrite};
  for (BuiltinFunction f : writers)
    EXPECT_EQ(zqtest::ExpectScriptError([&] { Call(f, {H(5)}); }), "Data structure with index does not exist.");
  const BuiltinFunction readers[] = {F_DsStackRead,    F_DsQueueRead, F_DsListRead,
                                     F_DsPriorityRead, F_DsGridRead,  F_DsMapRead};
  for (BuiltinFunction f : readers)
    EXPECT_EQ(zqtest::ExpectScriptError([&] { Call(f, {H(-1), Str("")}); }),
              "Data structure with index does not exist.");
}

// --- Secure maps ----------------------------------------------------------------------------------

// The file layer lives above this library; these tests stand in for it with
// a plain folder (its name confinement is tested with the file layer, and
// the runner's start-up test covers the installed one).
std::string& SaveFolder() {
  static std::string folder;
  return folder;
}
uint8_t* ReadFromFolder(const char* name, int32_t* sizeOut) {
  std::ifstream in(SaveFolder() + "/" + name, std::ios::binary);
  if (!in) return nullptr;
  std::stringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  auto* block = static_cast<uint8_t*>(malloc(bytes.size() + 1));
  memcpy(block, bytes.data(), bytes.size());
  block[bytes.size()] = 0;
  *sizeOut = static_cast<int32_t>(bytes.size());
  return block;
}
void FreeBlock(uint8_t* block) { free(block); }
bool WriteToFolder(const char* name, const void* data, int32_t size) {
  std::ofstream out(SaveFolder() + "/" + name, std::ios::binary);
  out.write(static_cast<const char*>(data), size);
  return static_cast<bool>(out);
}

std::string Base64(const std::string& bytes) {
  std::string out(static_cast<size_t>(Base64_EncodedSize(static_cast<int64_t>(bytes.size()))), '\0');
  Base64_Encode(bytes.data(), static_cast<int32_t>(bytes.size()), out.data(), static_cast<int32_t>(out.size()));
  out.resize(strlen(out.c_str()));
  return out;
}
std::string Unbase64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  out.resize(static_cast<size_t>(Base64_Decode(text.c_str(), static_cast<int32_t>(out.size()),
                                               reinterpret_cast<uint8_t*>(out.data()), false)));
  return out;
}

struct SecureMaps : DsTextBuiltins {
  std::string folder;

  void SetUp() override {
    DsTextBuiltins::SetUp();
    char pattern[] = "/tmp/zq_secure_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    SaveFolder() = folder;
    BufferFileHooks files;
    files.readSaveFile = ReadFromFolder;
    files.freeFile = FreeBlock;
    files.writeFile = WriteToFolder;
    Buffer_SetFileHooks(files);
    g_machineId = "machine-A";
    Secure_SetMachineIdSource(TestMachineId);
    Secure_Settings() = SecureSettings{};
  }
  void TearDown() override {
    Secure_SetMachineIdSource(nullptr);
    Buffer_SetFileHooks(BufferFileHooks{});
    Buffer_DestroyAll();
    std::string cmd = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    DsTextBuiltins::TearDown();
  }

  // { "name": "zq", "score": 12, "items": [marked list: 1, "x"] }
  int32_t SampleMap() {
    const int32_t map = NewMap();
    const int32_t list = NewList();
    Val one = Val::Num(1), x = Val::Str("x");
    List(list)->Add(one.p());
    List(list)->Add(x.p());
    Val name = Val::Str("name"), zq = Val::Str("zq"), score = Val::Str("score"), twelve = Val::Num(12);
    Val items = Val::Str("items"), marked = Val::Marked(list, DS_MARK_LIST);
    Map(map)->Add(name.p(), zq.p());
    Map(map)->Add(score.p(), twelve.p());
    Map(map)->Add(items.p(), marked.p());
    return map;
  }
  void ExpectSample(int32_t map) {
    ASSERT_NE(Map(map), nullptr);
    EXPECT_EQ(Map(map)->Size(), 3);
    EXPECT_EQ(TextOf(MapValue(map, Val::Str("name"))), "zq");
    EXPECT_EQ(MapValue(map, Val::Str("score"))->val, 12.0);
    const RValue* items = MapValue(map, Val::Str("items"));
    ASSERT_EQ(items->kind & ~KIND_MASK, DS_MARK_LIST);
    CDS_List* list = List(static_cast<int32_t>(items->val));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Size(), 2);
    EXPECT_EQ(TextOf(list->GetItem(1)), "x");
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

TEST_F(SecureMaps, SaveAndLoadRoundTripOnTheSameMachineOnly) {
  const int32_t map = SampleMap();
  EXPECT_EQ(Call(F_DsMapSecureSave, {H(map), Str("save.dat")}).Real(), 0.0);
  const std::string file = ReadFile(folder + "/save.dat");
  ASSERT_GT(file.size(), 80u);
  EXPECT_EQ(file.substr(0, 80), Secure_Header());
  for (char c : file.substr(0, 80)) EXPECT_TRUE(isdigit(c) || (c >= 'a' && c <= 'f'));
  // The body is Base64 of the JSON text and its terminating zero.
  const std::string body = Unbase64(file.substr(80));
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body.back(), '\0');
  EXPECT_EQ(body.front(), '{');
  EXPECT_NE(body.find("\"name\": \"zq\""), std::string::npos);  // json-c's spaced form

  ExpectSample(Call(F_DsMapSecureLoad, {Str("save.dat")}).Int());

  g_machineId = "machine-B";
  EXPECT_EQ(Call(F_DsMapSecureLoad, {Str("save.dat")}).Real(), -1.0);
  g_machineId = "machine-A";
  Secure_Settings().maskOdd ^= 0xFF;
  Secure_Settings().maskEven ^= 0xFF;
  EXPECT_EQ(Call(F_DsMapSecureLoad, {Str("save.dat")}).Real(), -1.0);
  Secure_Settings() = SecureSettings{};
  ExpectSample(Call(F_DsMapSecureLoad, {Str("save.dat")}).Int());
}

TEST_F(SecureMaps, HeaderIsTheTwoInterleavedDigests) {
  // Identifier "ab": position (97 + 98) % 2 = 1 (odd mask 0xC3), 'b' ^ 0xC3 =
  // 161, so A is "a161b" and B is "161", each digested with its zero byte.
  g_machineId = "ab";
  auto sha1 = [](const std::string& text) {
    Sha1State state;
    Sha1_Init(&state);
    Sha1_Update(&state, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
    std::array<uint32_t, 5> words{};
    Sha1_Final(&state, words.data());
    return words;
  };
  const auto a = sha1("a161b"), b = sha1("161");
  std::string expected;
  char word[24];
  for (int i = 0; i < 5; ++i) {
    snprintf(word, sizeof word, "%08x%08x", a[static_cast<size_t>(i)], b[static_cast<size_t>(i)]);
    expected += word;
  }
  EXPECT_EQ(Secure_Header(), expected);
}

TEST_F(SecureMaps, HeadersDifferBetweenIdentifiers) {
  std::map<std::string, std::string> seen;
  for (const char* id : {"", "a", "b", "ab", "ba", "machine-A", "machine-B", "0123456789abcdef0123456789abcdef"}) {
    g_machineId = id;
    const std::string header = Secure_Header();
    EXPECT_EQ(header.size(), 80u);
    EXPECT_EQ(header, Secure_Header());  // the same on every call
    EXPECT_TRUE(seen.emplace(header, id).second) << id << " shares a header with " << seen[header];
  }
}

TEST_F(SecureMaps, RefusedFilesGiveMinusOne) {
  const std::string header = Secure_Header();
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"short.dat", header.substr(0, 40)},
      {"not-base64.dat", header + "!!!!"},
      {"not-an-object.dat", header + Base64(std::string("[1,2]", 6))},
      {"not-json.dat", header + Base64(std::string("{nope", 6))},
      {"empty.dat", ""},
  };
  for (const Case& c : cases) {
    WriteFile(folder + "/" + c.name, c.bytes);
    EXPECT_EQ(Call(F_DsMapSecureLoad, {Str(c.name)}).Real(), -1.0) << c.name;
  }
  EXPECT_EQ(Call(F_DsMapSecureLoad, {Str("missing.dat")}).Real(), -1.0);
  // A body that decodes to an object loads, whatever wrote it.
  WriteFile(folder + "/ok.dat", header + Base64(std::string("{\"k\":1}", 8)));
  EXPECT_GE(Call(F_DsMapSecureLoad, {Str("ok.dat")}).Real(), 0.0);
  // A handle that names no map saves "{ }", which loads as an empty map.
  EXPECT_EQ(Call(F_DsMapSecureSave, {H(77), Str("none.dat")}).Real(), 0.0);
  const int32_t empty = Call(F_DsMapSecureLoad, {Str("none.dat")}).Int();
  ASSERT_NE(Map(empty), nullptr);
  EXPECT_EQ(Map(empty)->Size(), 0);
  // Without a file layer nothing is written or read, and save still gives 0.
  Buffer_SetFileHooks(BufferFileHooks{});
  EXPECT_EQ(Call(F_DsMapSecureSave, {H(NewMap()), Str("nowhere.dat")}).Real(), 0.0);
  EXPECT_EQ(Call(F_DsMapSecureLoad, {Str("ok.dat")}).Real(), -1.0);
}

TEST_F(SecureMaps, BufferFormsRoundTripFromTheBufferPosition) {
  const int32_t map = SampleMap();
  EXPECT_EQ(Call(F_DsMapSecureLoadBuffer, {H(3)}).Real(), -1.0);  // no such buffer
  const int32_t buffer = Buffer_New(16, 1, 1);  // grow buffer
  ASSERT_GE(buffer, 0);
  IBuffer* b = Buffer_FromIndex(buffer);
  const uint8_t lead[3] = {'x', 'y', 'z'};
  b->WriteData(lead, 1, 3);
  EXPECT_EQ(Call(F_DsMapSecureSaveBuffer, {H(map), H(buffer)}).Real(), 0.0);
  const std::string data = Secure_MapToData(map);
  ASSERT_EQ(b->m_usedSize, static_cast<int32_t>(3 + data.size())) << "written as a text without terminator";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->m_pData) + 3, data.size()), data);
  b->m_position = 3;
  ExpectSample(Call(F_DsMapSecureLoadBuffer, {H(buffer)}).Int());
  g_machineId = "machine-B";
  b->m_position = 3;
  EXPECT_EQ(Call(F_DsMapSecureLoadBuffer, {H(buffer)}).Real(), -1.0);
}

// --- Fuzz replay ----------------------------------------------------------------------------------

// Mutated texts are full of unsupported kinds, each a console line: those go
// to /dev/null while the replay runs.
class QuietStdout {
 public:
  QuietStdout() {
    fflush(stdout);
    saved_ = dup(1);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      dup2(devNull, 1);
      close(devNull);
    }
  }
  ~QuietStdout() {
    fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

TEST_F(DsTextBuiltins, TextFuzzBodyHoldsOnSeedsAndMutations) {
  // Seeds: texts the writers make, each behind the byte that picks its kind
  // (0 list, 1 map, 2 stack, 3 queue, 4 priority, 5 grid; 8 adds legacy).
  Value nested = Value::NewArray();
  Array_Resize(nested.arr, 2);
  Value inner = Value::NewArray();
  Array_Resize(inner.arr, 1);
  RValue_Assign(&nested.arr->elements[1], &inner);
  auto* list = new CDS_List();
  Value s("text"), n(2.5), i64(int64_t{-5});
  list->Add(&s);
  list->Add(&n);
  list->Add(&nested);
  list->Add(&i64);
  char* block = nullptr;
  list->Write(&block);
  const std::string listText = TakeText(block);
  delete list;

  std::vector<std::string> seeds = {
      std::string(1, 0) + listText,
      std::string(1, 8) + "2F01000001000000" "01000000" "0000000000000000" "02000000" "6869",
      std::string(1, 1) + "3:6B:76,0:3FF0000000000000:4000000000000000",
      std::string(1, 1) + "930100000100000001000000010000004100000000000000000000F03F",
      std::string(1, 2) + "67000000" "01000000" "05000000",
      std::string(1, 3) + "CB000000" "02000000" "01000000" "02000000" "00000000" "0000000000000000" "00000000"
                          "000000000000F03F",
      std::string(1, 4) + "F7010000" "01000000" "00000000" "0000000000000000" "00000000" "000000000000F03F",
      std::string(1, 5) + "5B0200000100000001000000000000000000000000000000",
      std::string(1, 0) + "2D010000" "01000000" "02000000" "02000000" "01000000" "07000000" "01000000"
                          "0C000000",
  };
  for (const std::string& seed : seeds)
    EXPECT_EQ(DsTextFuzz_OneInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()), 0) << seed;

  const std::string alphabet = "0123456789ABCDEFabcdef:,";
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::string failed;
  {
    QuietStdout quiet;
    for (int run = 0; run < 4000 && failed.empty(); ++run) {
      std::string t = seeds[next() % seeds.size()];
      if (next() % 4 == 0) t[0] = static_cast<char>(next() & 0xFF);
      const int edits = 1 + static_cast<int>(next() % 4);
      for (int e = 0; e < edits; ++e) {
        const size_t at = 1 + next() % t.size();
        switch (next() % 3) {
          case 0:
            t.insert(at, 1, alphabet[next() % alphabet.size()]);
            break;
          case 1:
            if (at < t.size()) t.erase(at, 1);
            break;
          default:
            if (at < t.size()) t[at] = alphabet[next() % alphabet.size()];
            break;
        }
      }
      if (DsTextFuzz_OneInput(reinterpret_cast<const uint8_t*>(t.data()), t.size()) != 0) failed = t;
    }
  }
  EXPECT_EQ(failed, "") << "kind byte " << (failed.empty() ? 0 : static_cast<int>(static_cast<uint8_t>(failed[0])));
}

}  // namespace
