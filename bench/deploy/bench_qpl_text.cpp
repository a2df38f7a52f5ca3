// The deploy library's text and maps against the standard library: building a 1 MB text
// by appends of 1 and 1024 units, and 10^5 lookups in a map of 1,000 keys.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qpl/hash_maps.h"
#include "qpl/string.h"

namespace {

constexpr unsigned kUnits = 512 * 1024;  // 1 MB of UTF-16

void BM_QplAppendUnits(benchmark::State& state) {
  const unsigned chunk = static_cast<unsigned>(state.range(0));
  QPL::String piece;
  for (unsigned i = 0; i < chunk; ++i) piece.append(u'x');
  for (auto _ : state) {
    QPL::String text;
    for (unsigned n = 0; n < kUnits; n += chunk) chunk == 1 ? (void)text.append(u'x') : (void)text.append(piece);
    benchmark::DoNotOptimize(text.getData());
  }
}
BENCHMARK(BM_QplAppendUnits)->Arg(1)->Arg(1024);

void BM_StdAppendUnits(benchmark::State& state) {
  const unsigned chunk = static_cast<unsigned>(state.range(0));
  std::u16string piece(chunk, u'x');
  for (auto _ : state) {
    std::u16string text;
    for (unsigned n = 0; n < kUnits; n += chunk) chunk == 1 ? text.push_back(u'x') : (void)text.append(piece);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_StdAppendUnits)->Arg(1)->Arg(1024);

void BM_QplMapLookups(benchmark::State& state) {
  QPL::StrStrMap map;
  std::vector<QPL::String> keys;
  for (int i = 0; i < 1000; ++i) {
    keys.emplace_back(("key" + std::to_string(i)).c_str());
    map.put(keys.back(), QPL::String(u"value"));
  }
  QPL::String value;
  for (auto _ : state) {
    int found = 0;
    for (int i = 0; i < 100000; ++i) found += map.get(keys[i % 1000], value);
    if (!qbench::Require(state, found == 100000, "a key was not found")) break;
  }
}
BENCHMARK(BM_QplMapLookups);

void BM_StdMapLookups(benchmark::State& state) {
  std::unordered_map<std::u16string, std::u16string> map;
  std::vector<std::u16string> keys;
  for (int i = 0; i < 1000; ++i) {
    std::string k = "key" + std::to_string(i);
    keys.emplace_back(k.begin(), k.end());
    map[keys.back()] = u"value";
  }
  std::u16string value;
  for (auto _ : state) {
    int found = 0;
    for (int i = 0; i < 100000; ++i) {
      auto it = map.find(keys[i % 1000]);
      if (it != map.end()) {
        value = it->second;
        ++found;
      }
      benchmark::DoNotOptimize(value.data());
    }
    if (!qbench::Require(state, found == 100000, "a key was not found")) break;
  }
}
BENCHMARK(BM_StdMapLookups);

}  // namespace

QBENCH_MAIN({{"time per 1 MB text: QPL::String / std::u16string", "BM_QplAppendUnits", "BM_StdAppendUnits"},
             {"time per 10^5 lookups: QPL map / std::unordered_map", "BM_QplMapLookups", "BM_StdMapLookups"}})
