// The small containers: hash table growth and order, vector edges, buffer edges and the
// tokenizer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gnxhost_runtime/ptr_vector.h"
#include "gnxhost_runtime/string_buffer.h"
#include "gnxhost_runtime/string_hashtable.h"

namespace gnxhost {
namespace {

std::vector<std::string> keysInIterationOrder(const StringHashtable& table) {
  std::vector<std::string> keys;
  for (StringHashtableIterator it = table.elements(); it.hasMoreElements();) {
    it.setToNext();
    keys.emplace_back(it.getKey());
  }
  return keys;
}

TEST(StringHashtable, GrowsPastThreeQuartersOfItsBuckets) {
  struct Case {
    int32_t requested;  // 0: default constructor
    int32_t buckets;
    int32_t doubles_at;  // the distinct key count that doubles the table
  } cases[] = {{0, 64, 49}, {10, 32, 25}, {32, 32, 25}, {33, 64, 49}, {100, 128, 97}};
  for (const Case& c : cases) {
    StringHashtable table_default;
    StringHashtable table_sized(c.requested);
    StringHashtable& table = c.requested == 0 ? table_default : table_sized;
    EXPECT_EQ(table.bucketCount(), c.buckets) << c.requested;
    std::vector<std::string> keys;
    for (int i = 0; i < c.doubles_at; ++i) keys.push_back("key" + std::to_string(i));
    for (int i = 0; i < c.doubles_at - 1; ++i) table.put(keys[static_cast<size_t>(i)].c_str(), &keys);
    EXPECT_EQ(table.bucketCount(), c.buckets) << c.requested;
    table.put(keys.back().c_str(), &keys);
    EXPECT_EQ(table.bucketCount(), c.buckets * 2) << c.requested;
    EXPECT_EQ(table.size(), c.doubles_at);
    for (const std::string& k : keys) EXPECT_EQ(table.get(k.c_str()), &keys) << k;
  }
}

TEST(StringHashtable, HashCountsHighBytesAsNegative) {
  struct Case {
    const char* key;
    uint32_t hash;
  } cases[] = {
      {"", 5381u},
      {"a", 5381u * 33u + 97u},
      {"ab", (5381u * 33u + 97u) * 33u + 98u},
      {"\xC3", 5381u * 33u - 61u},   // 0xC3 counts as -61
      {"\xFF\xFF", (5381u * 33u - 1u) * 33u - 1u},
  };
  for (const Case& c : cases) EXPECT_EQ(StringHashtable::hash(c.key), c.hash) << c.key;
}

// A key looked up in two parts is the key of the two joined: the first part's hash goes
// on over the second, and a key of either part alone, or of more, is another key.
TEST(StringHashtable, JoinedLookUpFindsTheKeyOfBothParts) {
  StringHashtable table(4);  // few buckets: chains of keys that share a bucket
  int joined = 0, prefix = 0, longer = 0;
  table.put("#0|row", &joined);
  table.put("#0|", &prefix);
  table.put("#0|row2", &longer);
  std::vector<std::string> others;
  for (int i = 0; i < 100; ++i) others.push_back("#" + std::to_string(i) + "|x");
  for (const std::string& key : others) table.put(key.c_str(), &others);
  struct Case {
    const char* first;
    const char* second;
    const void* found;
  } cases[] = {
      {"#0|", "row", &joined},  {"#0|r", "ow", &joined}, {"#0|", "", &prefix},
      {"#0|", "row2", &longer}, {"#0|", "ro", nullptr},  {"#1|", "row", nullptr},
      {"#0|row", "", &joined},
  };
  for (const Case& c : cases) {
    const uint32_t h = StringHashtable::hashFrom(StringHashtable::hash(c.first), c.second);
    EXPECT_EQ(h, StringHashtable::hash((std::string(c.first) + c.second).c_str()));
    EXPECT_EQ(table.getJoined(h, c.first, c.second), c.found) << c.first << c.second;
  }
}

TEST(StringHashtable, IterationFollowsBucketsThenChainsFromTheHead) {
  // In 32 buckets, keys whose hashes agree in the low five bits share a chain: the later
  // one is at the head.
  StringHashtable table(10);
  std::vector<std::string> keys;
  for (int i = 0; i < 20; ++i) keys.push_back("k" + std::to_string(i));
  for (const std::string& k : keys) table.put(k.c_str(), nullptr);
  std::vector<std::string> expected;
  for (uint32_t bucket = 0; bucket < 32; ++bucket) {
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
      if ((StringHashtable::hash(it->c_str()) & 31u) == bucket) expected.push_back(*it);
  }
  EXPECT_EQ(keysInIterationOrder(table), expected);
  std::vector<std::string> via_for_each;
  table.forEach([](const char* key, void*, void* out) {
    static_cast<std::vector<std::string>*>(out)->emplace_back(key);
  }, &via_for_each);
  EXPECT_EQ(via_for_each, expected);

  StringHashtable empty;
  EXPECT_FALSE(empty.elements().hasMoreElements());
  StringHashtableIterator finished = empty.elements();
  finished.setToNext();
  EXPECT_FALSE(finished.hasMoreElements());
  EXPECT_EQ(finished.getKey(), nullptr);
}

TEST(StringHashtable, ReplaceKeepsTheFirstKeyAndRemoveHandsItBack) {
  StringHashtable table;
  std::string first = "name", second = "name";
  int a = 1, b = 2;
  table.put(first.c_str(), &a);
  table.put(second.c_str(), &b);
  EXPECT_EQ(table.size(), 1);
  EXPECT_EQ(table.get("name"), &b);
  auto it = table.elements();
  it.setToNext();
  EXPECT_EQ(it.getKey(), first.c_str());

  const char* out_key = "sentinel";
  EXPECT_EQ(table.remove("absent", &out_key), nullptr);
  EXPECT_EQ(out_key, nullptr);
  EXPECT_EQ(table.remove("name", &out_key), &b);
  EXPECT_EQ(out_key, first.c_str());
  EXPECT_EQ(table.size(), 0);
  EXPECT_EQ(table.remove("name"), nullptr);
  EXPECT_EQ(table.size(), 0);  // never below zero
  EXPECT_FALSE(table.containsKey("name"));

  table.put("x", &a);
  table.removeAll();
  EXPECT_EQ(table.size(), 0);
  EXPECT_EQ(table.bucketCount(), 64);
  EXPECT_EQ(table.get("x"), nullptr);
}

TEST(PtrVector, EdgesOfInsertRemoveAndGrowth) {
  int v[12];
  PtrVector vector;
  EXPECT_EQ(vector.capacity(), 0);
  EXPECT_EQ(vector.lastElement(), nullptr);
  EXPECT_EQ(vector.removeLast(), nullptr);
  for (int i = 0; i < 10; ++i) vector.add(&v[i]);
  EXPECT_EQ(vector.capacity(), 10);
  vector.add(&v[10]);
  EXPECT_EQ(vector.capacity(), 20);

  vector.insertAt(-1, &v[11]);
  EXPECT_EQ(vector.size(), 11);
  vector.insertAt(vector.size() + 5, &v[11]);  // past the end appends
  EXPECT_EQ(vector.size(), 12);
  EXPECT_EQ(vector.lastElement(), &v[11]);
  vector.insertAt(0, &v[11]);
  EXPECT_EQ(vector.elementAt(0), &v[11]);
  EXPECT_EQ(vector.elementAt(1), &v[0]);

  EXPECT_EQ(vector.removeAt(vector.size()), nullptr);
  EXPECT_EQ(vector.removeAt(-1), nullptr);
  EXPECT_EQ(vector.removeAt(0), &v[11]);
  EXPECT_EQ(vector.elementAt(0), &v[0]);
  EXPECT_EQ(vector.indexOf(&v[3]), 3);
  EXPECT_EQ(vector.indexOf(&v[11]), 11);
  PtrVector names;
  std::string alpha = "alpha", beta = "beta", wanted = "beta";
  names.add(alpha.data());
  names.add(beta.data());
  auto by_text = [](const void* e, const void* w) {
    return std::strcmp(static_cast<const char*>(e), static_cast<const char*>(w));
  };
  EXPECT_EQ(names.indexOf(wanted.data()), -1);  // another pointer
  EXPECT_EQ(names.indexOf(wanted.data(), by_text), 1);
  EXPECT_EQ(names.indexOf("gamma", by_text), -1);

  PtrVector copy(vector);
  EXPECT_EQ(copy.size(), vector.size());
  EXPECT_EQ(copy.capacity(), vector.capacity());
  EXPECT_EQ(copy.elementAt(5), vector.elementAt(5));

  int32_t visited = 0;
  for (PtrVectorIterator it = vector.elements(); it.hasMoreElements(); ++visited)
    EXPECT_EQ(it.getNextElement(), vector.elementAt(visited));
  EXPECT_EQ(visited, vector.size());

  vector.removeAll();
  EXPECT_EQ(vector.size(), 0);
  EXPECT_EQ(vector.capacity(), 20);
  EXPECT_FALSE(vector.elements().hasMoreElements());
}

TEST(StringBuffer, ConstructionAssignmentAndGrowth) {
  struct Case {
    StringBuffer buffer;
    const char* text;
    int32_t length;
    int32_t capacity;
  } cases[] = {
      {StringBuffer(), "", 0, 31},
      {StringBuffer(5), "", 0, 5},
      {StringBuffer(static_cast<const char*>(nullptr)), "", 0, 0},
      {StringBuffer("hello"), "hello", 5, 5},
      {StringBuffer("hello", 3), "hel", 3, 3},
      {StringBuffer("hi", 10), "hi", 2, 2},
      {StringBuffer(nullptr, 4), "", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.buffer.c_str(), c.text);
    EXPECT_EQ(c.buffer.length(), c.length) << c.text;
    EXPECT_EQ(c.buffer.capacity(), c.capacity) << c.text;
  }

  StringBuffer b("abc");
  b.append('d');  // full: grows by 32
  EXPECT_EQ(b.capacity(), 35);
  b.append("efg");
  b.append(static_cast<const char*>(nullptr));
  b.append("xyz123", 3);
  b.appendInt(-42);
  b.appendHex(0x0A);
  EXPECT_STREQ(b.c_str(), "abcdefgxyz-420A");
  StringBuffer copy(b);
  EXPECT_EQ(copy.capacity(), b.capacity());
  b.assign(nullptr);
  EXPECT_TRUE(b.isEmpty());
  EXPECT_STREQ(b.c_str(), "");
  b.assign("abcdef", 2);
  EXPECT_STREQ(b.c_str(), "ab");
  StringBuffer small(1);
  small = copy;
  EXPECT_STREQ(small.c_str(), copy.c_str());
  EXPECT_EQ(small.capacity(), copy.capacity());
  small.setLength(3);
  EXPECT_STREQ(small.c_str(), "abc");
  small.setLength(100);
  EXPECT_EQ(small.capacity(), 100);
  EXPECT_EQ(small.length(), 100);
  StringBuffer upper("MiXed 1");
  upper.toUpperCase();
  EXPECT_STREQ(upper.c_str(), "MIXED 1");
  EXPECT_STREQ(upper.charsAt(2), "XED 1");
}

TEST(StringBuffer, SearchesAndSubstrings) {
  const StringBuffer b("abcdef");
  struct Case {
    const char* what;
    int32_t got;
    int32_t expected;
  } cases[] = {
      {"char c", b.indexOf('c'), 2},
      {"char c from 3", b.indexOf('c', 3), -1},
      {"char from length", b.indexOf('a', 6), -1},
      {"char from -1", b.indexOf('a', -1), -1},
      {"text cd", b.indexOf("cd"), 2},
      {"text from length", b.indexOf("f", 6), -1},
      {"text absent", b.indexOf("xy"), -1},
      {"first of", b.findFirstOf("fed", 1), 3},
      {"first of none", b.findFirstOf("xyz", 0), -1},
      {"first not of", b.findFirstNotOf("abc", 0), 3},
      {"first not of none", b.findFirstNotOf("abcdef", 0), -1},
      {"first not of outside", b.findFirstNotOf("a", 7), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

  struct Sub {
    StringBuffer got;
    const char* text;
  } subs[] = {
      {b.substring(2, 100), "cdef"},
      {b.substring(2), "cdef"},
      {b.substring(1, 2), "bc"},
      {b.substring(6), ""},
      {b.substring(-1, 2), ""},
  };
  for (const Sub& s : subs) {
    EXPECT_STREQ(s.got.c_str(), s.text);
    EXPECT_EQ(s.got.length(), static_cast<int32_t>(std::string(s.text).size()));
  }
}

TEST(StringBufferTokenizer, SplitsInBothModes) {
  struct Case {
    const char* text;
    const char* separator;
    bool single;
    std::vector<std::string> tokens;
  } cases[] = {
      {"a,,b,", ",", true, {"a", "", "b"}},
      {"a,,b,", ",", false, {"a", "", "b"}},
      {"x", ",", true, {"x"}},
      {"", ",", true, {}},
      {"a::b:c", "::", false, {"a", "b:c"}},
      {"a::b:c", "::", true, {"a", "", "b", "c"}},
      {"k=v;w", "=;", true, {"k", "v", "w"}},
  };
  for (const Case& c : cases) {
    StringBufferTokenizer tokenizer(c.text, c.separator, c.single);
    std::vector<std::string> got;
    while (const char* token = tokenizer.nextToken()) got.emplace_back(token);
    EXPECT_EQ(got, c.tokens) << c.text << " / " << c.separator << (c.single ? " single" : " whole");
    EXPECT_EQ(tokenizer.nextToken(), nullptr);
  }
}

}  // namespace
}  // namespace gnxhost
