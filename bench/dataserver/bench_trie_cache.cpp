// Lookups in a trie cache of 100,000 catalog records (tables and their columns) against
// what a user keeps in memory instead: a std::map of the same keys (lower_bound walks for
// the columns of a table) and a std::unordered_map (exact lookups only). Each map counts
// the bytes its nodes take through its allocator; the cache's are its pages. Ratios of the
// times and of the bytes per object are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qlbcore/cam1.h"
#include "trie_layout.h"

namespace {

// Loads the same sorted records into a trie cache and into two maps, each built once on first use
// and kept for the rest of the run. The benchmarks then draw the same pseudo-random sequence of
// records from Probes, so the containers answer identical questions. Exact lookups copy out one
// record's compact text; prefix lookups fetch the columns of one table. The exact benchmarks also
// report bytes per object as a counter, which the ratios at the end read by name.
constexpr uint8_t kTableClass = 1, kColumnClass = 2;

// Shared by every instantiation of CountingAllocator and not atomic, so the maps must be filled
// from one thread.
size_t allocated = 0;  // bytes the maps' allocators hold

// Stateless, so any copy may free what another allocated, as the equality operator promises.
// Strings inside the nodes use their own default allocator and are not counted here; StringBytes
// adds them.
template <typename T>
struct CountingAllocator {
  using value_type = T;
  CountingAllocator() = default;
  // The containers need this conversion to turn the allocator for pairs into one for their
  // internal nodes.
  template <typename U>
  CountingAllocator(const CountingAllocator<U>&) {}
  T* allocate(size_t n) {
    allocated += n * sizeof(T);
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) {
    allocated -= n * sizeof(T);
    ::operator delete(p);
  }
  template <typename U>
  bool operator==(const CountingAllocator<U>&) const {
    return true;
  }
};

struct Record {
  std::string key;
  uint8_t keyClass;
  std::string compact;
};

// 100,000 records: applications of 50 tables, each table with 19 columns.
const std::vector<Record>& Records() {
  static const std::vector<Record> records = [] {
    std::vector<Record> list;
    // The fixed seed gives the same text lengths on every run, so the bytes per object stay
    // comparable.
    std::mt19937 random(5);
    // An application yields 50 tables of 20 records each, so 1,000 records; 100 applications, K100
    // to K199, fill the list.
    for (int a = 0; list.size() < 100000; ++a) {
      const std::string application = "K" + std::to_string(100 + a);
      for (int t = 0; t < 50 && list.size() < 100000; ++t) {
        const std::string table = application + ".TABLE" + std::to_string(1000 + t);
        // Tables get 40 to 59 bytes of text and columns 20 to 39, well within the 256-byte buffers
        // the lookups copy into.
        list.push_back({table, kTableClass, std::string(40 + random() % 20, 'T')});
        for (int c = 0; c < 19 && list.size() < 100000; ++c)
          list.push_back({table + ".COLUMN" + std::to_string(100 + c), kColumnClass,
                          std::string(20 + random() % 20, 'C')});
      }
    }
    // In this order a table comes directly before its own columns, because its key is a prefix of
    // theirs.
    std::sort(list.begin(), list.end(),
              [](const Record& x, const Record& y) { return x.key < y.key; });
    return list;
  }();
  return records;
}

// Hands the records to the cache load one call at a time, with next as the position. The single
// descriptor is reused, so what a returned pointer shows lasts only until the next call.
struct Feed {
  const std::vector<Record>* records;
  size_t next = 0;
  CAM1_ObjectDescriptor descriptor{};
  static const CAM1_ObjectDescriptor* Fetch(void* argument) {
    auto* feed = static_cast<Feed*>(argument);
    feed->descriptor = {};
    // After the last record the descriptor carries only status 5, with the other fields cleared.
    if (feed->next == feed->records->size()) {
      feed->descriptor.status = 5;
      return &feed->descriptor;
    }
    const Record& r = (*feed->records)[feed->next++];
    // Key and text are pointed to, not copied; they stay valid because Records is static and is
    // not changed after it is built.
    feed->descriptor = {r.compact.data(),
                        r.key.data(),
                        0,
                        static_cast<uint16_t>(r.compact.size()),
                        static_cast<uint16_t>(r.key.size()),
                        r.keyClass};
    return &feed->descriptor;
  }
};

void* TrieCache() {
  static void* cache = [] {
    std::vector<uint8_t> characters(256, 0);
    // Copies the 29 characters without the terminating zero into slots 0 to 28. The digits go to
    // slots 32 to 41 and the remaining slots stay zero. Keys such as "K100.TABLE1000.COLUMN100"
    // use only characters from this set.
    std::memcpy(characters.data(), "EAIOUSMTNRLDHYPCWVFBGKXJZQ_@.", 29);
    for (int d = 0; d < 10; ++d) characters[32 + d] = static_cast<uint8_t>('0' + d);
    void* page = nullptr;
    cam11cc(&page, characters.data());
    const char* names[] = {"tables", "columns"};
    uint8_t numbers[2];
    cam11rkc(page, 2, names, 1, numbers);
    Feed feed{&Records()};
    cam11cso(page, &Feed::Fetch, &feed);
    return page;
  }();
  return cache;
}

// The pages of the cache: its control page and index page, and every data page.
double TrieBytesPerObject() {
  const auto* control = static_cast<const qlbcore::cam1::ControlPage*>(TrieCache());
  // The factor 4096.0 makes the sum floating point. As an example, 1,000 data pages would
  // contribute 4,096,000 / 100,000 = 40.96 bytes per object.
  return (control->pageCount * 4096.0 + sizeof(qlbcore::cam1::ControlPage) +
          control->indexPageCount * sizeof(qlbcore::cam1::IndexPage)) /
         static_cast<double>(Records().size());
}

using Value = std::pair<uint8_t, std::string>;
using OrderedMap = std::map<std::string, Value, std::less<>,
                            CountingAllocator<std::pair<const std::string, Value>>>;
using HashMap = std::unordered_map<std::string, Value, std::hash<std::string>, std::equal_to<>,
                                   CountingAllocator<std::pair<const std::string, Value>>>;

// Bytes of the nodes and of the strings they hold outside themselves.
double StringBytes() {
  double bytes = 0;
  for (const Record& r : Records()) {
    // A libstdc++ string keeps up to 15 characters inside itself, already counted with the node.
    // "K100.TABLE1000" has 14 and adds nothing; "K100.TABLE1000.COLUMN100" has 24 and adds 25 with
    // its terminator.
    if (r.key.size() > 15) bytes += r.key.size() + 1;
    if (r.compact.size() > 15) bytes += r.compact.size() + 1;
  }
  return bytes;
}

// Each Map type gets its own pair of statics: the first call fills the map and measures it, later
// calls return the same map and figure.
template <typename Map>
const Map& Filled(double* bytesPerObject) {
  static double perObject = 0;
  static const Map map = [] {
    // The other map may already be filled and still hold its bytes, so only the growth from here
    // on is charged to this one.
    const size_t before = allocated;
    Map m;
    for (const Record& r : Records()) m.emplace(r.key, Value{r.keyClass, r.compact});
    perObject = (allocated - before + StringBytes()) / static_cast<double>(Records().size());
    return m;
  }();
  *bytesPerObject = perObject;
  return map;
}

// The size must stay a power of two: callers wrap with & 4095, so lookup 4096 starts again at
// probe 0.
std::vector<size_t> Probes() {
  std::mt19937 random(9);
  std::vector<size_t> probes(4096);
  for (size_t& p : probes) p = random() % Records().size();
  return probes;
}

void BM_TrieExact(benchmark::State& state) {
  void* cache = TrieCache();
  const std::vector<size_t> probes = Probes();
  char buffer[256];
  size_t i = 0;
  for (auto _ : state) {
    const Record& r = Records()[probes[i++ & 4095]];
    // Set anew for each lookup, because the call takes the length by pointer and may change it.
    uint16_t length = sizeof buffer;
    if (!qbench::Require(state,
                         cam11ro(cache, r.key.data(), static_cast<uint16_t>(r.key.size()),
                                 r.keyClass, buffer, &length) == 0,
                         "a key was not found"))
      break;
    benchmark::DoNotOptimize(buffer);
  }
  state.counters["bytes_per_object"] = TrieBytesPerObject();
}

template <typename Map>
void ExactLookups(benchmark::State& state) {
  double bytes = 0;
  const Map& map = Filled<Map>(&bytes);
  const std::vector<size_t> probes = Probes();
  char buffer[256];
  size_t i = 0;
  for (auto _ : state) {
    const Record& r = Records()[probes[i++ & 4095]];
    auto it = map.find(r.key);
    // The maps are keyed by name alone, so the class is compared separately, where the trie call
    // takes it as an argument.
    if (!qbench::Require(state, it != map.end() && it->second.first == r.keyClass,
                         "a key was not found"))
      break;
    std::memcpy(buffer, it->second.second.data(), it->second.second.size());
    benchmark::DoNotOptimize(buffer);
  }
  state.counters["bytes_per_object"] = bytes;
}
// Plain wrappers give the template instances the simple names that QBENCH_MAIN looks up.
void BM_MapExact(benchmark::State& state) { ExactLookups<OrderedMap>(state); }
void BM_UnorderedMapExact(benchmark::State& state) { ExactLookups<HashMap>(state); }

// The prefix of each probe's table ("K100.TABLE1000."), whose 19 columns are fetched.
std::vector<std::string> TablePrefixes() {
  std::vector<std::string> prefixes;
  for (size_t p : Probes()) {
    const std::string& key = Records()[p].key;
    // Cuts at the second dot: "K100.TABLE1003.COLUMN105" gives "K100.TABLE1003.". A table key has
    // no second dot, so find returns npos, substr keeps the whole key and the result is the same
    // prefix.
    prefixes.push_back(key.substr(0, key.find('.', key.find('.') + 1)) + ".");
  }
  return prefixes;
}

void BM_TriePrefix(benchmark::State& state) {
  void* cache = TrieCache();
  const std::vector<std::string> prefixes = TablePrefixes();
  uint32_t addresses[64];
  uint16_t offsets[64];
  std::vector<uint8_t> area(64 * 40 + 8);
  char buffer[256];
  size_t i = 0;
  for (auto _ : state) {
    const std::string& prefix = prefixes[i++ & 4095];
    const uint32_t size = static_cast<uint32_t>(area.size());
    // The area's size is written into its first four bytes before each search, and count is
    // likewise reset to the 64 slots of the two arrays.
    std::memcpy(area.data(), &size, 4);
    uint32_t count = 64;
    if (!qbench::Require(
            state,
            cam11fo(cache, prefix.data(), static_cast<uint16_t>(prefix.size()), kColumnClass,
                    nullptr, &count, addresses, offsets, area.data()) == 0 &&
                count > 0,
            "a table's columns were not found"))
      break;
    bool read = true;
    // The search yields addresses, and each object is then read through its address. After a
    // failed read the && skips the remaining calls, and the check below reports it once.
    for (uint32_t n = 0; n < count; ++n) {
      uint16_t length = sizeof buffer;
      uint8_t keyClass = 0;
      read = read && cam11rfo(cache, addresses[n], buffer, &length, &keyClass) == 0;
    }
    if (!qbench::Require(state, read, "a column was not read")) break;
    benchmark::DoNotOptimize(buffer);
  }
}

void BM_MapPrefix(benchmark::State& state) {
  double bytes = 0;
  const OrderedMap& map = Filled<OrderedMap>(&bytes);
  const std::vector<std::string> prefixes = TablePrefixes();
  std::vector<std::string> keys(64);
  char buffer[256];
  size_t i = 0;
  for (auto _ : state) {
    const std::string& prefix = prefixes[i++ & 4095];
    size_t n = 0;
    // Matching keys are adjacent in the ordered map, so the walk starts at the first key not below
    // the prefix and stops at the first that doesn't begin with it. The limit of 64 keeps n inside
    // keys.
    for (auto it = map.lower_bound(prefix);
         it != map.end() && it->first.compare(0, prefix.size(), prefix) == 0 && n < 64; ++it) {
      if (it->second.first != kColumnClass) continue;
      keys[n++] = it->first;
      std::memcpy(buffer, it->second.second.data(), it->second.second.size());
    }
    if (!qbench::Require(state, n > 0, "a table's columns were not found")) break;
    benchmark::DoNotOptimize(buffer);
  }
}

BENCHMARK(BM_TrieExact);
BENCHMARK(BM_MapExact);
BENCHMARK(BM_UnorderedMapExact);
BENCHMARK(BM_TriePrefix);
BENCHMARK(BM_MapPrefix);

}  // namespace

// The byte ratios name the counter to compare and mark lower as better; the counter name must
// match the one set in the benchmarks.
QBENCH_MAIN({{"time per exact lookup: trie cache / std::map", "BM_TrieExact", "BM_MapExact"},
             {"time per exact lookup: trie cache / std::unordered_map", "BM_TrieExact",
              "BM_UnorderedMapExact"},
             {"time per table's columns: trie cache / std::map lower_bound walk", "BM_TriePrefix",
              "BM_MapPrefix"},
             {"bytes per object: trie cache / std::map", "BM_TrieExact", "BM_MapExact",
              "bytes_per_object", "bytes_per_object", qbench::Better::kLower},
             {"bytes per object: trie cache / std::unordered_map", "BM_TrieExact",
              "BM_UnorderedMapExact", "bytes_per_object", "bytes_per_object",
              qbench::Better::kLower}})
