// Converting a 50-entry packed descriptor area from a big-endian EBCDIC partner, through
// the request base and the RPC layer's converters, against what a user writes instead: a
// loop of byte swaps and one 256-byte character table. Both start each round from a
// fresh copy of the received area; the ratio is printed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qfn/bytes.h"
#include "qlbcore/sqlda.h"
#include "qrp/qrp.h"

namespace {

// Builds one received area with BuildArea, then times two in-place conversions of it. The area is
// a header, 50 fixed-size packed entries and, behind them, the column values laid end to end in
// entry order. The hand-written loop relies on that layout, walking the values with one pointer,
// while SQL1_TranslateSqlda gets only the partner's format, the area and its size.
constexpr uint32_t kPartner = 0x00000010;  // big-endian integers, EBCDIC, IEEE floats
constexpr int kEntries = 50;

struct Column {
  uint16_t type;
  uint16_t length;
};
// Entries take these in turn, so each appears ten times among the 50. Their lengths add up to 28,
// which gives 280 bytes of values.
constexpr Column kColumns[] = {{496, 4}, {500, 2}, {480, 8}, {452, 10}, {480, 4}};

std::vector<unsigned char> BuildArea() {
  uint32_t values = 0;
  for (int i = 0; i < kEntries; ++i) values += kColumns[i % 5].length;
  // Covers the header and entries but not the values, so it is also the position where the values
  // start.
  const uint32_t total = SQL1_SQLDA_HEADER_SIZE + kEntries * SQL1_PACKED_ENTRY_SIZE;
  std::vector<unsigned char> area(total + values, 0);
  const unsigned char id[] = {0xE2, 0xD8, 0xD3, 0xC4, 0xC1};  // "SQLDA" in EBCDIC
  std::memcpy(area.data(), id, sizeof id);
  qfn::StoreBE32(area.data() + 8, total);
  qfn::StoreBE16(area.data() + 12, kEntries);
  qfn::StoreBE16(area.data() + 14, kEntries);
  // Counted from the start of the values: the first entries get 0, 4, 6, 14 and 24, and the sixth
  // gets 28.
  uint32_t offset = 0;
  for (int i = 0; i < kEntries; ++i) {
    unsigned char* entry = area.data() + SQL1_SQLDA_HEADER_SIZE + i * SQL1_PACKED_ENTRY_SIZE;
    const Column& column = kColumns[i % 5];
    qfn::StoreBE16(entry, column.type);
    qfn::StoreBE16(entry + 2, column.length);
    qfn::StoreBE32(entry + 4, offset);
    qfn::StoreBE16(entry + 8, 8);
    std::memset(entry + 10, 0xC3, 8);  // "CCCCCCCC"
    // All bytes of a value are alike, so swapping a number leaves it unchanged; this data costs
    // the time of a swap but can't reveal a missing one.
    std::memset(area.data() + total + offset, column.type == 452 ? 0xC1 : 0x3F, column.length);
    offset += column.length;
  }
  return area;
}

void BM_TranslateSqlda(benchmark::State& state) {
  const std::vector<unsigned char> received = BuildArea();
  std::vector<unsigned char> area(received.size());
  for (auto _ : state) {
    // The conversion overwrites the area, and a second pass over the same bytes would swap the
    // lengths back to big-endian.
    std::memcpy(area.data(), received.data(), received.size());
    if (!qbench::Require(
            state,
            SQL1_TranslateSqlda(kPartner, area.data(), static_cast<uint32_t>(area.size())) == 0,
            "the area was refused"))
      break;
    benchmark::DoNotOptimize(area.data());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_HandWrittenSwaps(benchmark::State& state) {
  const std::vector<unsigned char> received = BuildArea();
  std::vector<unsigned char> area(received.size());
  const uint8_t* table = QRPR1_StaticData()->ebcdic_to_ascii;
  for (auto _ : state) {
    std::memcpy(area.data(), received.data(), received.size());
    unsigned char* a = area.data();
    for (int i = 0; i < 8; ++i) a[i] = table[a[i]];
    // The header numbers must be swapped before total is read as little-endian below.
    qfn::Swap32(a + 8);
    qfn::Swap16(a + 12);
    qfn::Swap16(a + 14);
    const uint32_t total = qfn::LoadLE32(a + 8);
    unsigned char* value = a + total;
    for (int i = 0; i < kEntries; ++i) {
      unsigned char* entry = a + SQL1_SQLDA_HEADER_SIZE + i * SQL1_PACKED_ENTRY_SIZE;
      // Type, length and name length are swapped first because the rest of this step reads them
      // back in little-endian order.
      qfn::Swap16(entry);
      qfn::Swap16(entry + 2);
      qfn::Swap32(entry + 4);
      qfn::Swap16(entry + 8);
      const uint16_t nameLength = qfn::LoadLE16(entry + 8);
      for (uint16_t n = 0; n < nameLength; ++n) entry[10 + n] = table[entry[10 + n]];
      const uint16_t type = qfn::LoadLE16(entry);
      const uint16_t length = qfn::LoadLE16(entry + 2);
      // Type is tested before length, so a character column of 2, 4 or 8 bytes would still go
      // through the table and not be swapped.
      if (type == 452) {
        for (uint16_t n = 0; n < length; ++n) value[n] = table[value[n]];
      } else if (length == 2) {
        qfn::Swap16(value);
      } else if (length == 4) {
        qfn::Swap32(value);
      } else if (length == 8) {
        qfn::Swap64(value);
      }
      // The entry's own offset is not used; this works because BuildArea leaves no gaps between
      // values.
      value += length;
    }
    benchmark::DoNotOptimize(a);
  }
  // Counts entries, not areas, so the items rate is entries per second in both benchmarks.
  state.SetItemsProcessed(state.iterations() * kEntries);
}

BENCHMARK(BM_TranslateSqlda);
BENCHMARK(BM_HandWrittenSwaps);

}  // namespace

QBENCH_MAIN({{"time per 50-entry area: request base / hand-written swaps", "BM_TranslateSqlda",
              "BM_HandWrittenSwaps"}})
