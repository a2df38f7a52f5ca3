// QPL::StrStrMap and QPL::StrPtrMap: the table layout (bucket order of keys, growth) and
// value ownership.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qpl/hash_maps.h"

namespace {

using QPL::String;

std::vector<std::string> Keys(const QPL::Array<String>& keys) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < keys.getSize(); ++i) out.emplace_back(static_cast<const char*>(keys[i].c_str()));
  return out;
}

// The sum wraps modulo 2^32 before the final remainder. For "ab": 97 * 33 + 98 = 3299, and 3299 %
// 11 puts it in bucket 10.
uint32_t Hash(const std::string& key) {
  uint32_t h = 0;
  for (unsigned char c : key) h = h * 33 + c;
  return h % 0x7FFFFFFFu;
}

// The key order the table's layout gives, worked out independently: keys placed in order
// at the head of their bucket, and the table rebuilt at 2n + 1 buckets from the last old
// bucket to the first when the count reaches the threshold.
std::vector<std::string> ExpectedOrder(const std::vector<std::string>& inserted) {
  unsigned buckets = 11, threshold = 8;
  std::vector<std::vector<std::string>> table(buckets);  // each chain head first
  unsigned count = 0;
  for (const std::string& key : inserted) {
    // The check runs before the insertion, so the ninth key finds count 8 and triggers growth to
    // 23 buckets. The next thresholds are 17, then 35 at 47 buckets.
    if (count >= threshold) {
      unsigned grown = buckets * 2 + 1;
      std::vector<std::vector<std::string>> bigger(grown);
      // The order of this walk decides the result. Each key goes to the head of its new chain, so
      // keys from lower old buckets end up in front, and keys of one old chain that meet again are
      // reversed. Counting b down to 1 and using b - 1 avoids unsigned wrap below zero.
      for (unsigned b = buckets; b > 0; --b)
        for (const std::string& k : table[b - 1]) {
          auto& chain = bigger[Hash(k) % grown];
          chain.insert(chain.begin(), k);
        }
      table = bigger;
      buckets = grown;
      threshold = static_cast<unsigned>(buckets * 0.75f);
    }
    // No search for an equal key is made here, so the inserted keys must be distinct.
    auto& chain = table[Hash(key) % buckets];
    chain.insert(chain.begin(), key);
    ++count;
  }
  std::vector<std::string> order;
  for (auto& chain : table) order.insert(order.end(), chain.begin(), chain.end());
  return order;
}

TEST(QplMaps, KeyOrderFollowsTheBucketsThroughGrowth) {
  QPL::StrStrMap map;
  std::vector<std::string> inserted;
  // The sizes sit on both sides of the first two growths: 8 and 9, then 17 and 18. The map is not
  // reset between them.
  const unsigned sizes[] = {1, 8, 9, 17, 18, 40, 200};
  unsigned next = 0;
  for (unsigned n : sizes) {
    while (next < n) {
      // 7919 shares no factor with 1000, so the numbers do not repeat within the 200 keys. For
      // example, next = 0 gives "key0" and next = 1 gives "key919x".
      std::string key = "key" + std::to_string(next * 7919 % 1000) + (next % 3 ? "x" : "");
      inserted.push_back(key);
      map.put(String(key.c_str()), String("v"));
      ++next;
    }
    EXPECT_EQ(Keys(map.getKeys()), ExpectedOrder(inserted)) << n << " keys";
  }
  QPL::StrStrMap small;
  for (int i = 0; i < 8; ++i) small.put(String(std::to_string(i).c_str()), String("v"));
  EXPECT_EQ(small.bucketCount(), 11u);
  small.put(String("8"), String("v"));
  EXPECT_EQ(small.bucketCount(), 23u);
  // Emptying the table drops the entries but keeps the grown bucket array.
  small.removeAll();
  EXPECT_EQ(small.bucketCount(), 23u);
  EXPECT_EQ(small.getSize(), 0u);
}

TEST(QplMaps, StrStrMapValues) {
  QPL::StrStrMap map;
  String value(u"untouched");
  EXPECT_FALSE(map.get(String(u"a"), value));
  EXPECT_EQ(map.getKeys().getSize(), 0u);
  map.put(String(u"a"), String(u"1"));
  map.put(String(u"a"), String(u"2"));
  map.put(String(u"A"), String(u"3"));
  map.put(String(), String(u"empty key"));
  // The second put of "a" replaced its value, while "A" and the empty string are keys of their
  // own.
  EXPECT_EQ(map.getSize(), 3u);
  EXPECT_TRUE(map.get(String(u"a"), value));
  EXPECT_TRUE(value == String(u"2"));
  EXPECT_TRUE(map.get(String(), value));
  EXPECT_TRUE(value == String(u"empty key"));
  EXPECT_FALSE(map.get(String(u"b"), value));
  EXPECT_TRUE(value == String(u"empty key")) << "an absent key leaves the value alone";

  QPL::StrStrMap copy(map);
  copy.put(String(u"a"), String(u"changed"));
  EXPECT_TRUE(map.get(String(u"a"), value) && value == String(u"2"));
  copy = map;
  EXPECT_TRUE(copy.get(String(u"a"), value) && value == String(u"2"));
  map.remove(String(u"a"));
  map.remove(String(u"never"));
  EXPECT_EQ(map.getSize(), 2u);
  // The copy still holds "a" after its removal from map, so the two tables are independent.
  EXPECT_EQ(copy.getSize(), 3u);
}

// Free receives only the value, so its record has to be a global, and each use must clear it
// first. The stored pointers are already deleted and may only be counted.
std::vector<int*> freed;
void Free(void* value) {
  freed.push_back(static_cast<int*>(value));
  delete static_cast<int*>(value);
}

TEST(QplMaps, StrPtrMapFreesWhatItDrops) {
  freed.clear();
  // A non-null marker, never dereferenced, shows whether get wrote null or left the variable
  // alone.
  void* out = reinterpret_cast<void*>(1);
  {
    QPL::StrPtrMap map;
    EXPECT_FALSE(map.get(String(u"a"), &out));
    EXPECT_EQ(out, reinterpret_cast<void*>(1)) << "no table yet: nothing written";
    map.setFreeValueFunc(Free);
    map.setAutoDeleteValues(true);
    int* one = new int(1);
    int* two = new int(2);
    map.put(String(u"a"), one);
    // Freeing here would leave the table holding a deleted pointer.
    map.put(String(u"a"), one);  // the same pointer again frees nothing
    EXPECT_TRUE(freed.empty());
    map.put(String(u"a"), two);  // replaces and frees one
    map.put(String(u"n"), nullptr);
    map.put(String(u"n"), new int(3));  // a null value is never freed
    map.put(String(u"r"), new int(4));
    map.remove(String(u"r"));
    // The two are the values 1, replaced under "a", and 4, removed with "r".
    EXPECT_EQ(freed.size(), 2u);
    EXPECT_FALSE(map.get(String(u"x"), &out));
    EXPECT_EQ(out, nullptr) << "absent key with a table: null written";
    // The key exists, yet get reports false when it has nowhere to write the value.
    EXPECT_FALSE(map.get(String(u"a"), nullptr));
    EXPECT_TRUE(map.get(String(u"a"), &out));
    EXPECT_EQ(out, two);
    {
      QPL::StrPtrMap copy(map);  // shares the pointers, never frees them
      EXPECT_EQ(copy.getSize(), 2u);
    }
    // Had the copy freed its values, the count would be 4 here and map's destructor would delete
    // them a second time.
    EXPECT_EQ(freed.size(), 2u);
  }
  EXPECT_EQ(freed.size(), 4u) << "the destructor frees what is left";

  freed.clear();
  // This int was not made with new, so Free must not reach it. The check after the block covers
  // both removeAll and the destructor.
  int kept = 5;
  {
    QPL::StrPtrMap map;  // auto-delete off: nothing freed
    map.setFreeValueFunc(Free);
    map.put(String(u"k"), &kept);
    map.removeAll();
  }
  EXPECT_TRUE(freed.empty());
}

}  // namespace
