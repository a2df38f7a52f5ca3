// The trie cache against a std::map of the same keys, its limits, damaged nodes and the
// reuse of a reset cache.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qbscore/qbstr.h"
#include "qlbcore/cam1.h"
#include "qtest/trace_capture.h"
#include "trie_layout.h"

namespace {

using qlbcore::cam1::ControlPage;

// The catalog's key characters: letters by frequency, '_', '@', '.', and the digits at 32.
std::vector<uint8_t> CatalogCharacters() {
  // The position of a character in this table is its index in the trie, and zero bytes mark unused
  // positions. 'E' has index 0, 'A' 1, 'D' 11 and 'B' 19, while 29 to 31 stay free between the
  // letters and the digits.
  std::vector<uint8_t> set(256, 0);
  const char letters[] = "EAIOUSMTNRLDHYPCWVFBGKXJZQ_@.";
  // 29 is the number of characters without the terminating zero.
  std::memcpy(set.data(), letters, 29);
  for (int d = 0; d < 10; ++d) set[32 + d] = static_cast<uint8_t>('0' + d);
  return set;
}

// One entry to be cached. The tests keep these in a vector that must stay unchanged during a
// build, because the descriptors point into its strings.
struct Object {
  std::string key;
  uint8_t keyClass;
  std::string data;
};

// Hands the objects to the build one by one, then 5.
struct Feed {
  const std::vector<Object>* objects;
  size_t next = 0;
  CAM1_ObjectDescriptor descriptor{};

  // The callback the build calls for its next object. The argument is the Feed itself, so the
  // position survives between calls. The one descriptor is filled again each time, which makes its
  // contents good until the next call.
  static const CAM1_ObjectDescriptor* Fetch(void* argument) {
    auto* feed = static_cast<Feed*>(argument);
    CAM1_ObjectDescriptor& d = feed->descriptor;
    // Clearing first sets the status back to 0 and leaves no pointer or length of the previous
    // object.
    d = {};
    if (feed->next >= feed->objects->size()) {
      d.status = 5;
      return &d;
    }
    const Object& object = (*feed->objects)[feed->next++];
    d.data = object.data.data();
    d.key = object.key.data();
    // The lengths are 16 bits wide, enough for the sizes used here, including the ones that are
    // meant to be refused, 4101 for data and 256 for a key.
    d.length = static_cast<uint16_t>(object.data.size());
    d.keyLength = static_cast<uint16_t>(object.key.size());
    d.keyClass = object.keyClass;
    return &d;
  }
};

// Owns one cache through its control page and wraps the calls the tests make. The usual order is
// create, register the classes, build, then look up. The destructor destroys the cache and expects
// 0, so each test that has a page also checks its release.
class Cache {
 public:
  explicit Cache(const std::vector<uint8_t>& characters = CatalogCharacters()) {
    // The page pointer is null here, so the call creates a cache. Through place() a test can pass
    // the pointer of an existing one, which is then reset in place. The status is kept for the
    // test to compare, as some character sets are meant to fail.
    created_ = cam11cc(&page_, characters.data());
  }
  ~Cache() {
    // After a failed creation the pointer is null and there is nothing to destroy.
    if (page_) EXPECT_EQ(0, cam11dc(page_));
  }
  // A copy would hold the same page and destroy it a second time.
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  int32_t created() const { return created_; }
  void* page() const { return page_; }
  ControlPage* control() const { return static_cast<ControlPage*>(page_); }
  void** place() { return &page_; }

  // Registers classes 1..count (class 0 is the cache's own).
  void RegisterClasses(int count) {
    for (int i = 1; i <= count; ++i) {
      // Names whose hashes differ: the hash is a weighted sum of the bytes.
      const std::string name(static_cast<size_t>(i), 'c');
      const char* names[] = {name.c_str()};
      uint8_t number = 0;
      ASSERT_EQ(0, cam11rkc(page_, 1, names, 1, &number));
      // The numbers are handed out in sequence from 1, which holds just for a cache without
      // classes of its own yet. A new or freshly reset cache is therefore needed here.
      ASSERT_EQ(number, i);
    }
  }

  int32_t Build(const std::vector<Object>& objects) {
    // The feed lives on this stack frame, which is long enough because the build fetches all
    // objects before it returns.
    Feed feed{&objects};
    return cam11cso(page_, &Feed::Fetch, &feed);
  }

  // The length goes in as the capacity of the buffer and comes back as the size of the object.
  // 4200 is above the 4100 bytes a cached object can have. On any status but 0 the caller's string
  // is left alone.
  int32_t Retrieve(const std::string& key, uint8_t keyClass, std::string* data) {
    char buffer[4200];
    uint16_t length = sizeof buffer;
    const int32_t status =
        cam11ro(page_, key.data(), static_cast<uint16_t>(key.size()), keyClass, buffer, &length);
    if (status == 0) data->assign(buffer, length);
    return status;
  }

  struct Found {
    int32_t status;
    std::vector<std::string> keys;
    std::vector<std::string> data;
    std::vector<uint8_t> classes;
  };
  // Collects the keys that start with a prefix, and for each its data and class. Selector 0 takes
  // all classes, a class number that one class, and CAM1_CLASS_LIST those in the list. With
  // areaBytes at 0 the key area is made large enough for the capacity.
  Found Find(const std::string& prefix, uint8_t selector, const std::vector<uint8_t>& list,
             uint32_t capacity, uint32_t areaBytes = 0) {
    CAM1_ClassList classes{};
    classes.count = static_cast<uint32_t>(list.size());
    if (!list.empty()) std::memcpy(classes.classes, list.data(), list.size());
    std::vector<uint32_t> addresses(capacity);
    std::vector<uint16_t> offsets(capacity);
    // The longest key has 255 characters and needs 256 bytes with its zero, so 257 per key is
    // enough; the 8 is the smallest area the call accepts.
    if (areaBytes == 0) areaBytes = capacity * 257 + 8;
    std::vector<uint8_t> area(areaBytes);
    const uint32_t size = areaBytes;
    // The caller states the size of the area in its first four bytes. That word is input alone:
    // key texts may be written over it.
    std::memcpy(area.data(), &size, 4);
    uint32_t count = capacity;
    Found found;
    found.status = cam11fo(page_, prefix.data(), static_cast<uint16_t>(prefix.size()), selector,
                           &classes, &count, addresses.data(), offsets.data(), area.data());
    // Status 10 means there was more than fitted, and what did fit is still valid, so its keys are
    // read as well. Count went in as the capacity and now holds the number found.
    for (uint32_t i = 0; (found.status == 0 || found.status == 10) && i < count; ++i) {
      found.keys.emplace_back(reinterpret_cast<const char*>(area.data() + offsets[i]));
      char buffer[4200];
      uint16_t length = sizeof buffer;
      uint8_t keyClass = 0;
      // The lookup gives cache addresses, not data. Reading each one back checks that address and
      // key belong to the same object.
      EXPECT_EQ(0, cam11rfo(page_, addresses[i], buffer, &length, &keyClass));
      found.data.emplace_back(buffer, length);
      found.classes.push_back(keyClass);
    }
    return found;
  }

 private:
  void* page_ = nullptr;
  int32_t created_ = -1;
};

TEST(TrieCache, SmallTreeLookupsAndPrefixes) {
  Cache cache;
  ASSERT_EQ(0, cache.created());
  // The second class stays without objects, so the same key asked for in class 2 has to answer 5.
  cache.RegisterClasses(2);
  const std::vector<Object> objects = {
      {"AB", 1, "object AB"}, {"ABC", 1, "object ABC"}, {"AD", 1, "object AD"}};
  ASSERT_EQ(0, cache.Build(objects));
  std::string data;
  for (const Object& object : objects) {
    ASSERT_EQ(0, cache.Retrieve(object.key, 1, &data)) << object.key;
    EXPECT_EQ(data, object.data);
    EXPECT_EQ(5, cache.Retrieve(object.key, 2, &data)) << "same key, another class";
  }
  EXPECT_EQ(5, cache.Retrieve("A", 1, &data));  // a prefix, not a key
  EXPECT_EQ(5, cache.Retrieve("ABCD", 1, &data));
  EXPECT_EQ(5, cache.Retrieve("B", 1, &data));
  EXPECT_EQ(5, cache.Retrieve("a b", 1, &data));  // not key characters

  const Cache::Found found = cache.Find("A", CAM1_EVERY_CLASS, {}, 3);
  EXPECT_EQ(0, found.status);
  // A key that is itself the start of another one comes before it, and the order is that of the
  // characters, not of their indexes: AB precedes AD although D has the lower index.
  EXPECT_EQ(found.keys, (std::vector<std::string>{"AB", "ABC", "AD"}));
  EXPECT_EQ(found.data, (std::vector<std::string>{"object AB", "object ABC", "object AD"}));
  const Cache::Found two = cache.Find("A", CAM1_EVERY_CLASS, {}, 2);
  // Capacity 2 for three matches: the first two are returned, and 10 says that there are more.
  EXPECT_EQ(10, two.status);
  EXPECT_EQ(two.keys, (std::vector<std::string>{"AB", "ABC"}));
  EXPECT_EQ(cache.Find("AB", 1, {}, 5).keys, (std::vector<std::string>{"AB", "ABC"}));
  EXPECT_EQ(cache.Find("ABC", 1, {}, 5).keys, (std::vector<std::string>{"ABC"}));
  EXPECT_EQ(5, cache.Find("ABC", 2, {}, 5).status);
  EXPECT_EQ(5, cache.Find("AX", 1, {}, 5).status);
  // A key area that holds only the first key text.
  const Cache::Found tight = cache.Find("A", CAM1_EVERY_CLASS, {}, 3, 8);
  // AB and ABC with their zeros take 7 of the 8 bytes, and AD would need 3 more. If the size word
  // at the start were set aside, just AB would fit, so this also shows that the keys may overwrite
  // it.
  EXPECT_EQ(10, tight.status);
  EXPECT_EQ(tight.keys, (std::vector<std::string>{"AB", "ABC"}));  // 3 + 4 bytes of 8
}

TEST(TrieCache, ClassesKeyCasesAndSkippedObjects) {
  qbstrcmd("ENABLE ERRLOG WARNING");
  Cache cache;
  const char* names[] = {"first", "second", "first"};
  uint8_t numbers[3] = {};
  // A name given twice is not registered again: the third entry gets the number of the first, and
  // 10 reports it.
  EXPECT_EQ(10, cam11rkc(cache.page(), 3, names, 1, numbers));
  EXPECT_EQ(numbers[0], 1);
  EXPECT_EQ(numbers[1], 2);
  EXPECT_EQ(numbers[2], 1);

  qtest::TraceCapture trace("ALL");
  const std::vector<Object> objects = {
      {"APP.Ab", 1, "case changed"},
      {"APP.B C", 1, "has a blank"},
      {"APP.C", 1, std::string(4101, 'x')},  // longer than the staging buffer
      {std::string(256, 'E'), 1, "key too long"},
      {"APP.D", 1, std::string(4000, 'y')},
      {"APP.A", 1, "out of sequence"},
  };
  // Objects that cannot be cached are skipped with a message, and the build still answers 0. APP.D
  // is accepted after the key of 256 E's, so a skipped key does not count for the sequence; APP.A
  // then fails against APP.D, the last key cached.
  ASSERT_EQ(0, cache.Build(objects));
  std::string data;
  // The lower-case 'b' is not in the character set, so the object is found under the upper-case
  // key.
  EXPECT_EQ(0, cache.Retrieve("APP.AB", 1, &data));
  EXPECT_EQ(data, "case changed");
  EXPECT_TRUE(trace.Has("The above key letters were case-changed before caching")) << trace.Text();
  EXPECT_TRUE(trace.Has("Object with key \"APP.B C\" not cached: has 1 invalid characters"));
  EXPECT_TRUE(trace.Has("      |"));
  // The key with the blank was dropped whole and not cut off at the blank.
  EXPECT_EQ(5, cache.Retrieve("APP.B", 1, &data));
  EXPECT_TRUE(trace.Has("length 4101 exceeds the staging buffer of 4100"));
  EXPECT_EQ(5, cache.Retrieve("APP.C", 1, &data));
  EXPECT_TRUE(trace.Has("Object with key of length 256 not cached"));
  EXPECT_EQ(0, cache.Retrieve("APP.D", 1, &data));
  EXPECT_EQ(data, std::string(4000, 'y'));
  EXPECT_TRUE(trace.Has("Object with key \"APP.A\" not cached: out of sequence after \"APP.D\""));
  EXPECT_EQ(5, cache.Retrieve("APP.A", 1, &data));
  // A buffer smaller than the object gets its capacity and 10.
  char small[10];
  uint16_t length = sizeof small;
  // The first 10 of the 4000 bytes are copied, no more than the buffer holds, and the status tells
  // the caller that the object is longer.
  EXPECT_EQ(10, cam11ro(cache.page(), "APP.D", 5, 1, small, &length));
  EXPECT_EQ(std::string(small, 10), std::string(10, 'y'));
}

TEST(TrieCache, LimitsAndBadArguments) {
  qbstrcmd("ENABLE ERRLOG WARNING");
  qtest::TraceCapture trace("ERROR");
  struct CharacterSet {
    const char* title;
    std::vector<uint8_t> set;
    int32_t status;
    const char* message;
  };
  std::vector<uint8_t> many(256, 0), duplicate = CatalogCharacters(), high(256, 0), exact(256, 0);
  // Indexes 0 to 192 with the values 1 to 193, one row over the limit even without the terminator.
  // The set in exact stops at index 190, and its 191 characters with the terminator make up the
  // full 192.
  for (int j = 0; j < 193; ++j) many[j] = static_cast<uint8_t>(j + 1);
  for (int j = 0; j < 191; ++j) exact[j] = static_cast<uint8_t>(j + 1);
  // Position 30 is one of the free ones, so 'E' now has two indexes, 0 and 30.
  duplicate[30] = 'E';
  high[0] = 'A';
  high[200] = 'B';  // an index without a bit in the path vectors
  const CharacterSet sets[] = {
      {"193 key characters", many, 1, "Limit of 192 key characters exceeded"},
      {"a duplicate", duplicate, 1, "Key character set contains duplicates"},
      {"a character at 200", high, 1, "Limit of 192 key characters exceeded"},
      {"191 characters and the terminator", exact, 0, nullptr},
  };
  for (const CharacterSet& s : sets) {
    SCOPED_TRACE(s.title);
    Cache cache(s.set);
    EXPECT_EQ(s.status, cache.created());
    if (s.message) EXPECT_TRUE(trace.Has(s.message)) << trace.Text();
    // A refused character set must not leave a page behind, which the destructor of the wrapper
    // relies on.
    if (s.status != 0) EXPECT_EQ(cache.page(), nullptr);
  }

  Cache cache;
  cache.RegisterClasses(255);  // with class 0, 256 classes
  const char* last[] = {"one too many"};
  uint8_t number = 0;
  // Running out of classes answers 7. The call with 257 names further down is refused for its
  // count alone and answers 1.
  EXPECT_EQ(7, cam11rkc(cache.page(), 1, last, 1, &number));
  EXPECT_TRUE(trace.Has("Limit of 256 key classes exceeded"));
  std::vector<const char*> names(257, "x");
  std::vector<uint8_t> numbers(257);
  EXPECT_EQ(1, cam11rkc(cache.page(), 257, names.data(), 1, numbers.data()));

  // A feed that ends at once answers 5, and the cache can still be built afterwards, as the next
  // line shows.
  EXPECT_EQ(5, cache.Build({})) << "an empty fetch";
  EXPECT_EQ(0, cache.Build({{"A", 3, "a"}}));
  char notCache[5000] = "XXXX";
  std::string data;
  // The control page is examined before the other arguments, so the null length does no harm here
  // and the answer is 2.
  EXPECT_EQ(2, cam11ro(notCache, "A", 1, 3, notCache, nullptr));
  EXPECT_EQ(2, cam11dc(notCache));
  EXPECT_TRUE(trace.Has("Parm is not addr of CAM1 control page"));
  // Both calls recognise a valid cache and then answer 8, as they are not supported; with a wrong
  // page it is 2 again.
  EXPECT_EQ(8, cam11co(cache.page()));
  EXPECT_EQ(8, cam11uo(cache.page()));
  EXPECT_EQ(2, cam11co(notCache));
  EXPECT_TRUE(trace.Has("CAM1_UncacheObject not currently supported ..."));
  uint16_t length = 10;
  EXPECT_EQ(1, cam11rfo(cache.page(), 0x0FFD0001, notCache, &length, nullptr));
  EXPECT_EQ(1, cam11rfo(cache.page(), 77, notCache, &length, nullptr));
  EXPECT_TRUE(trace.Has("Arg 2 is not a valid cache address"));

  struct Prefix {
    const char* title;
    std::string prefix;
    uint8_t selector;
    std::vector<uint8_t> list;
    uint32_t capacity, area;
    const char* message;
  } prefixes[] = {
      {"empty prefix", "", 0, {}, 4, 100, "No key or invlaid key length specified"},
      {"256 characters", std::string(256, 'A'), 0, {}, 4, 100, "No key or invlaid key length"},
      {"no classes", "A", CAM1_CLASS_LIST, {}, 4, 100, "No key classes were specified"},
      {"key area of 7", "A", 0, {}, 4, 7, "Capacity for retrieved keys is insufficient"},
  };
  for (const Prefix& p : prefixes) {
    SCOPED_TRACE(p.title);
    // A bad argument gives 1, which keeps it apart from 5, the answer for a valid prefix without a
    // match.
    EXPECT_EQ(1, cache.Find(p.prefix, p.selector, p.list, p.capacity, p.area).status);
    EXPECT_TRUE(trace.Has(p.message)) << trace.Text();
  }
  uint32_t count = 0;
  uint32_t address = 0;
  uint16_t offset = 0;
  uint32_t area[4] = {16};
  // Called directly, so that the count of 0 is the one thing wrong: the first word of area states
  // its 16 bytes, and the other pointers are valid. Selector 0 needs no class list. The next call
  // has a good count and no area.
  EXPECT_EQ(1, cam11fo(cache.page(), "A", 1, 0, nullptr, &count, &address, &offset, area));
  EXPECT_TRUE(trace.Has("Object capacity invalid or not specified"));
  count = 1;
  EXPECT_EQ(1, cam11fo(cache.page(), "A", 1, 0, nullptr, &count, &address, &offset, nullptr));
  EXPECT_TRUE(trace.Has("No storage for retrieved keys was specified"));
}

// Keys shaped like catalog key texts: applications, tables, columns and levels.
std::vector<Object> CatalogKeys(size_t wanted, int classes, uint32_t seed) {
  // With a fixed seed the same arguments give the same keys, so a failing prefix can be found
  // again.
  std::mt19937 random(seed);
  // The key characters without '.', which separates the parts of a key.
  const std::string alphabet = "EAIOUSMTNRLDHYPCWVFBGKXJZQ_@0123456789";
  auto name = [&](size_t low, size_t high) {
    std::string text;
    const size_t length = low + random() % (high - low + 1);
    for (size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
    return text;
  };
  std::vector<std::string> applications;
  // With 40 applications many keys share their first part, so the trie gets deep branches and long
  // common prefixes.
  for (int i = 0; i < 40; ++i) applications.push_back(name(3, 8));
  // The set does two jobs: it drops duplicates, and it hands the keys over in ascending order,
  // which the build needs, since it skips what is out of sequence.
  std::set<std::string> keys;
  // Ends when enough different keys exist, so the number wanted must be well below the number of
  // keys the patterns can form.
  while (keys.size() < wanted) {
    std::string key = applications[random() % applications.size()] + "." + name(2, 10);
    if (random() % 4 != 0) key += "." + name(1, 10);
    if (random() % 8 == 0) key += "." + name(4, 30);
    keys.insert(key);
  }
  std::vector<Object> objects;
  for (const std::string& key : keys) {
    // The class follows from the hash of the key and lies between 1 and classes; 0 is left out
    // because it belongs to the cache.
    const uint8_t keyClass = static_cast<uint8_t>(1 + std::hash<std::string>()(key) % classes);
    // Putting the key at the end of the data makes each object's data different and never empty,
    // so a lookup that ends at the wrong object is noticed.
    objects.push_back(
        {key, keyClass, std::string(random() % 80, static_cast<char>(random())) + key});
  }
  return objects;
}

// What a prefix lookup must answer, from an ordered map of the same objects.
struct Expected {
  int32_t status;
  std::vector<std::string> keys;
};
Expected FromMap(const std::map<std::string, const Object*>& map, const std::string& prefix,
                 const bool* wanted, uint32_t capacity) {
  Expected expected{5, {}};
  // lower_bound gives the first key not below the prefix, and keys that start with it follow one
  // another, so the walk can stop at the first that does not.
  for (auto it = map.lower_bound(prefix); it != map.end() && it->first.rfind(prefix, 0) == 0;
       ++it) {
    if (!wanted[it->second->keyClass]) continue;
    // 10 is answered when one more wanted key turns up after the capacity is reached. Three
    // matches with capacity 3 give 0, with capacity 2 they give 10 and the first two keys.
    if (expected.keys.size() == capacity) return {10, expected.keys};
    expected.keys.push_back(it->first);
  }
  if (!expected.keys.empty()) expected.status = 0;
  return expected;
}

// Looks up each object by its key, then compares 3000 random prefix lookups with FromMap(). The
// keys must be unique, as the map keeps one object per key, and the vector must outlive the map,
// which points into it.
void CompareWithMap(Cache& cache, const std::vector<Object>& objects, int classes, uint32_t seed) {
  std::map<std::string, const Object*> map;
  for (const Object& object : objects) map[object.key] = &object;
  std::string data;
  for (const Object& object : objects) {
    ASSERT_EQ(0, cache.Retrieve(object.key, object.keyClass, &data)) << object.key;
    ASSERT_EQ(data, object.data);
  }
  std::mt19937 random(seed);
  for (int round = 0; round < 3000; ++round) {
    const Object& from = objects[random() % objects.size()];
    // One character up to the whole key, 56 at most. A prefix taken from an existing key has at
    // least one match before the classes are chosen, so the lookups do not mostly end in 5.
    std::string prefix = from.key.substr(0, 1 + random() % std::min<size_t>(56, from.key.size()));
    if (random() % 5 == 0) prefix.back() = "EAZ09._"[random() % 7];  // often not a prefix
    uint8_t selector = 0;
    std::vector<uint8_t> list;
    bool wanted[256] = {};
    switch (random() % 3) {
      // In each branch the flags in wanted describe for the map what selector and list describe
      // for the cache; the two must be kept in step.
      case 0:
        std::fill(std::begin(wanted), std::end(wanted), true);
        break;
      case 1:
        selector = static_cast<uint8_t>(1 + random() % classes);
        wanted[selector] = true;
        break;
      default:
        selector = CAM1_CLASS_LIST;
        for (int n = 1 + random() % 5; n > 0; --n) {
          // The same class can be drawn twice; the flag is then set again and the expected answer
          // does not change.
          list.push_back(static_cast<uint8_t>(1 + random() % classes));
          wanted[list.back()] = true;
        }
    }
    const uint32_t capacities[] = {1, 3, 20, 300};
    const uint32_t capacity = capacities[random() % 4];
    const Expected expected = FromMap(map, prefix, wanted, capacity);
    const Cache::Found found = cache.Find(prefix, selector, list, capacity);
    ASSERT_EQ(found.status, expected.status) << prefix << " capacity " << capacity;
    ASSERT_EQ(found.keys, expected.keys) << prefix;
    for (size_t i = 0; i < found.keys.size(); ++i) {
      ASSERT_EQ(found.data[i], map[found.keys[i]]->data);
      ASSERT_EQ(found.classes[i], map[found.keys[i]]->keyClass);
    }
  }
  // A capacity exactly filled answers 0; one less answers 10.
  const Object& any = objects[objects.size() / 2];
  // The first part of a key, the dot and one more character. Of 100000 keys with 40 first parts
  // and 38 characters that leaves about 66, enough to test the boundary and few enough to fetch at
  // once.
  const std::string prefix = any.key.substr(0, any.key.find('.') + 2);
  bool every[256];
  std::fill(std::begin(every), std::end(every), true);
  const Expected all = FromMap(map, prefix, every, 1u << 30);
  const uint32_t n = static_cast<uint32_t>(all.keys.size());
  // One match would make the last call ask for a capacity of 0, which is refused with 1.
  ASSERT_GT(n, 1u);
  EXPECT_EQ(0, cache.Find(prefix, 0, {}, n).status);
  EXPECT_EQ(10, cache.Find(prefix, 0, {}, n - 1).status);
}

TEST(TrieCache, HundredThousandCatalogKeysAnswerAsAnOrderedMap) {
  const std::vector<Object> objects = CatalogKeys(100000, 20, 7);
  Cache cache;
  cache.RegisterClasses(20);
  ASSERT_EQ(0, cache.Build(objects));
  CompareWithMap(cache, objects, 20, 11);
  // Reset in place and built again from other keys: the same page, the answers of the new set.
  void* before = cache.page();
  const std::vector<uint8_t> characters = CatalogCharacters();
  // Passing the place of the existing page resets the cache where it is. The classes have to be
  // registered again, and RegisterClasses() checks that their numbers start over at 1.
  ASSERT_EQ(0, cam11cc(cache.place(), characters.data()));
  ASSERT_EQ(cache.page(), before);
  cache.RegisterClasses(20);
  const std::vector<Object> others = CatalogKeys(20000, 20, 8);
  // Much fewer objects than before, so keys or data left from the first build would show up as
  // extra answers.
  ASSERT_EQ(0, cache.Build(others));
  CompareWithMap(cache, others, 20, 12);
  // And the first set once more, as at the start.
  ASSERT_EQ(0, cam11cc(cache.place(), characters.data()));
  cache.RegisterClasses(20);
  ASSERT_EQ(0, cache.Build(objects));
  // Going back to the larger set checks that a reset cache can grow again to its earlier size.
  CompareWithMap(cache, objects, 20, 13);
}

TEST(TrieCache, AFullIndexPageIsDestroyedWhole) {
  qtest::TraceCapture trace("ERROR");
  // An object of 4000 bytes takes most of a data page; the branches take the rest. Fewer
  // objects until the pages in use are exactly one index page's 1020.
  std::unique_ptr<Cache> cache;
  // The page count depends on how the branches are laid out, so it is searched for and not
  // computed. If no number of objects down to 991 hits 1020, the assertion behind the loop fails.
  for (int objects = 1019; objects > 990; --objects) {
    cache = std::make_unique<Cache>();
    cache->RegisterClasses(1);
    std::vector<Object> list;
    for (int i = 0; i < objects; ++i)
      list.push_back({"K" + std::to_string(1000000 + i), 1, std::string(4000, 'o')});
    ASSERT_EQ(0, cache->Build(list));
    if (cache->control()->pageCount == 1020) break;
  }
  ASSERT_EQ(cache->control()->pageCount, 1020u);
  EXPECT_EQ(cache->control()->indexPageCount, 1u);
  // Destroys the cache now, while the trace is still capturing, so that messages from the release
  // are seen by the next line.
  cache.reset();
  EXPECT_FALSE(trace.Has("Erroneous")) << trace.Text();
}

TEST(TrieCache, DamagedNodesAnswerEight) {
  Cache cache;
  cache.RegisterClasses(1);
  ASSERT_EQ(0, cache.Build({{"AB", 1, "x"}, {"ABC", 1, "y"}, {"AD", 1, "z"}}));
  ControlPage* control = cache.control();
  // The chains start at the first character of the key, so this is the root that AB, ABC and AD
  // share. It is changed directly in the page below.
  const uint32_t root = control->keyChains[control->characterToIndex['A']];
  uint8_t* node = qlbcore::cam1::PageAddress(control, qlbcore::cam1::PageOf(root)) +
                  qlbcore::cam1::OffsetOf(root);
  struct Damage {
    const char* title;
    size_t offset;
    uint8_t value;
  } damages[] = {
      {"vector words beyond six", 0, 0x83},
      {"node size", 1, 200},
      {"residual length past the page", 2, 250},
      {"no residual", 2, 0},
      {"unknown node type", 0, 0xFE},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.title);
    // The byte is put back after each row, so that a row tests its own damage alone and the cache
    // can be walked again when it is destroyed.
    const uint8_t saved = node[d.offset];
    node[d.offset] = d.value;
    std::string data;
    EXPECT_EQ(8, cache.Retrieve("AB", 1, &data));
    EXPECT_EQ(8, cache.Find("A", 0, {}, 5).status);
    node[d.offset] = saved;
  }
  // Child addresses (D's leaf and B's branch) pointing outside the pages in use.
  const uint32_t header = qlbcore::cam1::LeafHeaderFullwords(node[2]);
  for (int i = 0; i < 2; ++i) {
    // The children lie in the order of the character indexes, D (11) before B (19), the reverse of
    // the alphabet. Both indexes fit into one vector word, the 1 added to the header.
    uint8_t* child = node + 4 * (header + 1 + i);
    const uint32_t saved = qlbcore::cam1::LoadWord(child);
    // Page 900 is far beyond what three small objects take up.
    qlbcore::cam1::StoreWord(child, qlbcore::cam1::MakeCA(900, 4));
    std::string data;
    EXPECT_EQ(8, cache.Retrieve(i == 0 ? "AD" : "AB", 1, &data)) << i;
    // A prefix lookup of A has to visit both children, so either wrong address makes it fail,
    // while the single lookup above needs the one on its own path.
    EXPECT_EQ(8, cache.Find("A", 0, {}, 5).status);
    qlbcore::cam1::StoreWord(child, saved);
    EXPECT_EQ(0, cache.Retrieve("AB", 1, &data));
  }
}

}  // namespace
