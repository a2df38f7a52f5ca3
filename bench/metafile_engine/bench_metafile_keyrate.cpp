// Rows of a key table with a rate attribute through QAVP_CheckKeyRateAttributeType with
// 10, 100, 1,000 and 4,096 distinct keys, against what a developer uses instead: a
// std::unordered_map from the key's value to its last value and time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qbench/peer_ratio.h"
#include "xdpudp/anchor.h"
#include "xdpudp/copies.h"
#include "xdpudp/entries.h"
#include "xdpudp/io_buffers.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"

namespace {

// Feeds rows with rotating key values to the engine's key rate check and to a hash map that keeps
// the last value and time of each key. Both sides take their keys from the same list in the same
// order, so after one full turn the keys repeat. The engine side fills the attribute entries by
// hand before each check, and builds and releases its table outside the timed loop.
std::vector<std::string> Keys(int count) {
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) keys.push_back("key" + std::to_string(i));
  return keys;
}

// Does nothing, so the figure leaves out the cost of loading a rate.
void NoRate(SourceEntry*, AttributeEntry*, int64_t, int, int, void*) {}
void FreeIO(DP_Anchor* anchor, IOEntry* entry) { xdpudp::FreeIOEntry(anchor, entry); }

void BM_CheckKeyRateAttributeType(benchmark::State& state) {
  QAV0_InitializeProductSpec(nullptr, 1);
  QAVP_RuntimeServices services{};
  services.LoadRateAttribute = &NoRate;
  services.ReleaseIOResources = &FreeIO;
  QAVP_RegisterRuntimeServices(&services);
  DP_Anchor* anchor = xdpudp::CreateAnchor(QAVP_DP_ASFS, 0);
  ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor, "BENCH", 0, nullptr);
  TableEntry* table =
      QAVP_InitializeTableEntry(application, "KEYS", "K", "60", nullptr, anchor->DPtype);
  SourceEntry* source =
      QAVP_InitializeSourceEntry(anchor, table, "BASE", nullptr, nullptr, nullptr);
  std::string keyType = "D", rateType = "?";
  AttributeEntry* key = QAVP_InitializeAttrEntry(anchor, source, "Name", keyType.data(), "16", 1, 0,
                                                 nullptr, nullptr);
  AttributeEntry* rate = QAVP_InitializeAttrEntry(anchor, source, "Rate", rateType.data(), nullptr,
                                                  0, 0, nullptr, nullptr);
  std::vector<std::string> keys = Keys(static_cast<int>(state.range(0)));
  size_t row = 0;
  for (auto _ : state) {
    const std::string& value = keys[row++ % keys.size()];
    memcpy(key->AttrValue, value.data(), value.size());
    // The value is copied without a terminator, so this length must be set with it. Writing key0
    // over key4095 can leave 095 behind it, and only the length 4 tells where the value ends. The
    // longest key has 7 bytes and fits the attribute's 16.
    key->ActualAttrValueSize = static_cast<int32_t>(value.size());
    // row has already been advanced, so the first row carries 1.
    rate->LastAttributeInfo->LastValue = static_cast<double>(row);
    QAVP_CheckKeyRateAttributeType(table, source);
    benchmark::DoNotOptimize(rate->LastAttributeInfo->LastValue);
  }
  // Must come while the services are registered, as ReleaseIOResources is one of them.
  QAVP_ReleaseApplResources(anchor, application, 0);
  xdpudp::DestroyAnchor(anchor);
  QAVP_RegisterRuntimeServices(nullptr);
}
BENCHMARK(BM_CheckKeyRateAttributeType)->Arg(10)->Arg(100)->Arg(1000)->Arg(4096);

void BM_UnorderedMapLastValues(benchmark::State& state) {
  struct Last {
    // What a key seen for the first time gets back as its previous value.
    double value = -4294967296.0;
    time_t time = 0;
  };
  std::unordered_map<std::string, Last> lasts;
  std::vector<std::string> keys = Keys(static_cast<int>(state.range(0)));
  size_t row = 0;
  for (auto _ : state) {
    const std::string& value = keys[row++ % keys.size()];
    std::string key(value);  // the row's key value, as the attribute holds it
    Last current{static_cast<double>(row), time(nullptr)};
    // Inserts a default entry for a new key. The swap then stores the current row and hands back
    // the one before: with 10 keys, the eleventh row carries 11 for key0 and takes out 1.
    Last& kept = lasts[key];
    std::swap(current, kept);
    benchmark::DoNotOptimize(current.value);
  }
}
BENCHMARK(BM_UnorderedMapLastValues)->Arg(10)->Arg(100)->Arg(1000)->Arg(4096);

}  // namespace

QBENCH_MAIN({{"time per row of a key table: QAVP_CheckKeyRateAttributeType / std::unordered_map",
              "BM_CheckKeyRateAttributeType", "BM_UnorderedMapLastValues"}})
