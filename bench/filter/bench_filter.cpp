// Rows per second of a three-predicate filter over one million rows, against
// a hand-written loop doing the same comparisons; the ratio is printed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qlbsieve/flt1.h"

namespace {

constexpr size_t kRows = 1000000;
constexpr uint32_t kRecord = 24;  // s32 at 0, double at 4, 8 characters at 12
const char kHost[9] = "HOSTA   ";

template <typename T>
void put(std::vector<uint8_t>& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

// s32 GT 100 AND host EQ "HOSTA   " AND double LT 0.5, the AND laid out by jumps.
void buildFilter(std::vector<uint8_t>& plan, std::vector<uint8_t>& pool) {
  constexpr int kCount = 3;
  plan.assign(32 + kCount * 192, 0);
  std::memcpy(plan.data(), "FPLN", 4);
  put<int16_t>(plan, 4, 131);
  put<int16_t>(plan, 6, int16_t(plan.size()));
  put<uint32_t>(plan, 8, kRecord);
  put<int16_t>(plan, 12, 192);
  put<int16_t>(plan, 14, kCount);
  std::memcpy(plan.data() + 16, "BENCH     ", 10);
  struct E {
    uint32_t op, col;
    int16_t len, type, slot;
    const char* name;
  } const els[kCount] = {
      {7, 0, 4, 496, 10, "COUNT"}, {4, 12, 8, 452, 0, "HOST"}, {6, 4, 8, 1000, 20, "LOAD"}};
  for (int i = 0; i < kCount; ++i) {
    const size_t at = 32 + size_t(i) * 192;
    std::memcpy(plan.data() + at, "ELEM", 4);
    put<uint32_t>(plan, at + 4, els[i].op);
    put<uint32_t>(plan, at + 16, els[i].col);
    put<int16_t>(plan, at + 38, els[i].slot);
    put<int16_t>(plan, at + 48, els[i].len);
    put<int16_t>(plan, at + 50, els[i].type);
    put<int16_t>(plan, at + 52, 1);
    put<int16_t>(plan, at + 54, int16_t(kCount - i));
    put<int16_t>(plan, at + 70, els[i].len);
    put<int16_t>(plan, at + 74, int16_t(i + 1));
    std::memcpy(plan.data() + at + 84, els[i].name, std::strlen(els[i].name));
  }
  pool.assign(16 + 3 * 16 + 4 + 8 + 8, 0);
  std::memcpy(pool.data(), "LPOL", 4);
  put<int16_t>(pool, 4, 141);
  put<int16_t>(pool, 6, int16_t(pool.size()));
  put<int16_t>(pool, 8, 3);
  size_t at = 16;
  auto entry = [&](int16_t id, int16_t type, const void* data, int16_t len) {
    put<int16_t>(pool, at, id);
    put<int16_t>(pool, at + 2, int16_t(16 + len));
    put<int16_t>(pool, at + 4, len);
    put<int16_t>(pool, at + 6, type);
    put<int16_t>(pool, at + 8, len);
    std::memcpy(pool.data() + at + 16, data, size_t(len));
    at += 16 + size_t(len);
  };
  const int32_t count = 100;
  const double load = 0.5;
  entry(1, 496, &count, 4);
  entry(2, 452, kHost, 8);
  entry(3, 1000, &load, 8);
}

const std::vector<uint8_t>& rows() {
  static const std::vector<uint8_t> r = [] {
    std::vector<uint8_t> b(kRows * kRecord);
    std::mt19937 rng(42);
    const char* hosts[] = {"HOSTA   ", "HOSTB   ", "OTHER   "};
    for (size_t i = 0; i < kRows; ++i) {
      uint8_t* row = b.data() + i * kRecord;
      const int32_t count = int32_t(rng() % 200);
      const double load = double(rng() % 1000) / 1000.0;
      std::memcpy(row, &count, 4);
      std::memcpy(row + 4, &load, 8);
      std::memcpy(row + 12, hosts[rng() % 3], 8);
    }
    return b;
  }();
  return r;
}

void BM_FilterEngine(benchmark::State& state) {
  std::vector<uint8_t> plan, pool;
  buildFilter(plan, pool);
  FLT1_HANDLE h{};
  if (FLT1_CreateFilter(0, plan.data(), int16_t(plan.size()), pool.data(), int16_t(pool.size()),
                        &h) != 0) {
    state.SkipWithError("filter not compiled");
    return;
  }
  const auto& data = rows();
  size_t passed = 0;
  for (auto _ : state) {
    passed = 0;
    for (size_t i = 0; i < kRows; ++i)
      passed += FLT1_FilterRecord(h, 0, data.data() + i * kRecord) == 0;
    benchmark::DoNotOptimize(passed);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kRows));
  state.counters["passed"] = double(passed);
  FLT1_DestroyFilter(h);
}

void BM_HandWrittenLoop(benchmark::State& state) {
  const auto& data = rows();
  size_t passed = 0;
  for (auto _ : state) {
    passed = 0;
    for (size_t i = 0; i < kRows; ++i) {
      const uint8_t* row = data.data() + i * kRecord;
      int32_t count;
      double load;
      std::memcpy(&count, row, 4);
      std::memcpy(&load, row + 4, 8);
      passed += count > 100 && std::memcmp(row + 12, kHost, 8) == 0 && load < 0.5;
    }
    benchmark::DoNotOptimize(passed);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kRows));
  state.counters["passed"] = double(passed);
}

BENCHMARK(BM_FilterEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenLoop)->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per million rows: filter engine / hand-written loop", "BM_FilterEngine",
              "BM_HandWrittenLoop"}})
