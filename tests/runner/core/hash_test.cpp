#include "runner/core/hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
// Keys whose home slot in a table of the given mask is `home`.
std::vector<int32_t> KeysWithHome(int32_t home, int32_t mask, size_t n) {
  std::vector<int32_t> keys;
  for (int32_t k = 1; keys.size() < n; ++k)
    if (static_cast<int32_t>(Hash_Int(k) & 0x7fffffffu & static_cast<uint32_t>(mask)) == home) keys.push_back(k);
  return keys;
}

// The two int32 keys for which 1 + key * 0x9E3779B1 has its low 31 bits clear.
constexpr int32_t kZeroHashKeys[] = {1903481007, -244002641};
}  // namespace

TEST(HashInt, IsOnePlusGoldenRatioProduct) {
  EXPECT_EQ(Hash_Int(0), 1u);
  EXPECT_EQ(Hash_Int(1), 0x9E3779B2u);
  EXPECT_EQ(Hash_Int(-1), 1u - 0x9E3779B1u);
  for (int32_t k : kZeroHashKeys) EXPECT_EQ(Hash_Int(k) & 0x7fffffffu, 0u) << k;
}

TEST(HashMap, GrowsOnThe78thInsertOf128SlotsAndKeepsEveryKey) {
  HashMap map(128);
  for (int32_t i = 0; i < 77; ++i) map.Insert(i * 1000 + 7, i);
  EXPECT_EQ(map.Size(), 128);
  EXPECT_EQ(map.Count(), 77);
  map.Insert(77 * 1000 + 7, 77);
  EXPECT_EQ(map.Size(), 256);
  EXPECT_EQ(map.Count(), 78);
  for (int32_t i = 0; i < 78; ++i) {
    int32_t pos = map.Find(i * 1000 + 7);
    ASSERT_GE(pos, 0) << i;
    EXPECT_EQ(map.At(pos).value, i);
  }
  EXPECT_EQ(map.Find(5), -1);
}

TEST(HashMap, InsertingAnExistingKeyOverwritesThroughTheEraseHook) {
  static int hookCalls;
  static int32_t hookOldValue;
  hookCalls = 0;
  HashMap map(8);
  map.eraseHook = [](int32_t, HashMap::Entry* e) {
    ++hookCalls;
    hookOldValue = e->value;
  };
  map.Insert(42, 1);
  map.Insert(42, 2);
  EXPECT_EQ(map.Count(), 1);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(hookOldValue, 1);
  EXPECT_EQ(map.At(map.Find(42)).value, 2);
}

TEST(HashMap, EraseInTheMiddleOfAProbeRunKeepsLaterEntriesFindable) {
  HashMap map(128);
  const std::vector<int32_t> run = KeysWithHome(10, 127, 4);
  const std::vector<int32_t> neighbour = KeysWithHome(11, 127, 1);  // displaced by the run
  for (int32_t k : run) map.Insert(k, k + 1);
  map.Insert(neighbour[0], -1);
  ASSERT_EQ(map.Find(run[1]), 11);

  map.Erase(map.Find(run[1]));
  EXPECT_EQ(map.Count(), 4);
  EXPECT_EQ(map.Find(run[1]), -1);
  for (int32_t k : {run[0], run[2], run[3]}) {
    int32_t pos = map.Find(k);
    ASSERT_GE(pos, 0) << k;
    EXPECT_EQ(map.At(pos).value, k + 1);
  }
  EXPECT_EQ(map.At(map.Find(neighbour[0])).value, -1);
  // The shifted run is packed again: its last member moved back by one.
  EXPECT_EQ(map.Find(run[3]), 12);
  EXPECT_EQ(map.Find(neighbour[0]), 13);
}

TEST(HashMap, KeysWhoseHashIsZeroAreStoredFoundAndErased) {
  HashMap map(128);
  for (int32_t k : kZeroHashKeys) EXPECT_EQ(map.Find(k), -1) << "empty slots must not match " << k;
  map.Insert(kZeroHashKeys[0], 11);
  map.Insert(kZeroHashKeys[1], 22);
  // A key of the same home slot competes with them.
  const int32_t sameHome = KeysWithHome(0, 127, 1)[0];
  map.Insert(sameHome, 33);
  EXPECT_EQ(map.Count(), 3);
  EXPECT_EQ(map.At(map.Find(kZeroHashKeys[0])).value, 11);
  EXPECT_EQ(map.At(map.Find(kZeroHashKeys[1])).value, 22);

  map.Erase(map.Find(kZeroHashKeys[0]));
  EXPECT_EQ(map.Find(kZeroHashKeys[0]), -1);
  EXPECT_EQ(map.At(map.Find(kZeroHashKeys[1])).value, 22);
  EXPECT_EQ(map.At(map.Find(sameHome)).value, 33);
  EXPECT_EQ(map.Count(), 2);
}

TEST(ChainedHash, KeepsDuplicatesInInsertionOrder) {
  ChainedHash table(256);
  int a = 1, b = 2, c = 3, d = 4;
  table.Add(5, &a);
  table.Add(5 + 256, &b);  // same bucket, other hash
  table.Add(5, &c);
  table.Add(6, &d);
  EXPECT_EQ(table.count, 4);

  std::vector<void*> order;
  for (ChainedHash::Node* n = table.buckets[5].first; n; n = n->next) order.push_back(n->data);
  EXPECT_EQ(order, (std::vector<void*>{&a, &b, &c}));
  EXPECT_EQ(table.buckets[5].last->data, &c);

  EXPECT_EQ(table.FindFirst(5)->data, &a);
  EXPECT_EQ(table.FindFirst(5 + 256)->data, &b);
  EXPECT_EQ(table.FindFirst(7), nullptr);

  table.Unlink(table.FindFirst(5));
  EXPECT_EQ(table.FindFirst(5)->data, &c);
  table.Unlink(table.FindFirst(5));  // the last node of the bucket
  EXPECT_EQ(table.buckets[5].last->data, &b);
  EXPECT_EQ(table.buckets[5].first->data, &b);
  EXPECT_EQ(table.count, 2);
}

TEST(ChainedHash, ClearReleasesEveryNodesData) {
  ChainedHash table(4);
  static int released;
  released = 0;
  int values[6] = {};
  for (int i = 0; i < 6; ++i) table.Add(i, &values[i]);
  table.Clear([](void* data) {
    ++released;
    *static_cast<int*>(data) = -1;
  });
  EXPECT_EQ(released, 6);
  EXPECT_EQ(table.count, 0);
  for (int v : values) EXPECT_EQ(v, -1);
  for (int i = 0; i <= table.mask; ++i) EXPECT_EQ(table.buckets[i].first, nullptr);
}

TEST(MurmurHash3, KnownVectors) {
  struct Case {
    const char* text;
    uint32_t seed;
    uint32_t hash;
  };
  const Case cases[] = {
      {"", 0, 0u},
      {"", 1, 0x514E28B7u},
      {"", 0xffffffffu, 0x81F16F39u},
      {"a", 0x9747b28cu, 0x7FA09EA6u},
      {"ab", 0x9747b28cu, 0x74875592u},
      {"abc", 0x9747b28cu, 0xC84A62DDu},
      {"abcd", 0x9747b28cu, 0xF0478627u},
      {"Hello, world!", 0x9747b28cu, 0x24884CBAu},
      {"The quick brown fox jumps over the lazy dog", 0x9747b28cu, 0x2FA826CDu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MurmurHash3_32(c.text, std::strlen(c.text), c.seed), c.hash) << '"' << c.text << '"';
  const char zeros[4] = {0, 0, 0, 0};
  EXPECT_EQ(MurmurHash3_32(zeros, 4, 0), 0x2362F9DEu);
  EXPECT_EQ(Hash_CString("Hello, world!"), MurmurHash3_32("Hello, world!", 13, 0) & 0x7fffffffu);
}

TEST(TextBuffer, GrowsByHalfAgainAndKeepsTerminatedTexts) {
  TextBuffer buf;
  buf.Append("abc");
  EXPECT_EQ(buf.capacity, 6);  // (3 + 1) * 3 / 2
  EXPECT_EQ(buf.used, 4);
  buf.Append("hello");
  EXPECT_EQ(buf.capacity, 15);  // (4 + 6) * 3 / 2 beats 6 * 3 / 2
  EXPECT_EQ(buf.used, 10);
  EXPECT_EQ(std::memcmp(buf.text, "abc\0hello\0", 10), 0);
  buf.Grow(1);  // 15 * 3 / 2 = 22 beats (10 + 1) * 3 / 2 = 16
  EXPECT_EQ(buf.capacity, 22);
  EXPECT_EQ(std::memcmp(buf.text, "abc\0hello\0", 10), 0);
  buf.Free();
  EXPECT_EQ(buf.text, nullptr);
}
