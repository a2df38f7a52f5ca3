// Sample rows through PutParm kind 2 with ten columns translated from code page 1252 into
// UTF-8, against iconv of the same columns in a hand-written loop, as a probe would
// translate its row itself: the ratio is the probe services' own cost (column checks,
// the national-language layer's converters and padding).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qlbcore/probe.h"

namespace {

constexpr int kColumns = 10;
constexpr uint16_t kColumnLength = 32;
constexpr int32_t kRowLength = kColumns * kColumnLength;
// "Café naïve Ångström" in 1252, blank-padded to its column.
const char kText[] = "Caf\xE9 na\xEFve \xC5ngstr\xF6m";

std::vector<unsigned char> Row() {
  std::vector<unsigned char> row(kRowLength, ' ');
  for (int c = 0; c < kColumns; ++c)
    std::memcpy(row.data() + c * kColumnLength, kText, sizeof kText - 1);
  return row;
}

std::vector<unsigned char> ColumnTable() {
  std::vector<unsigned char> table(sizeof(int16_t) + kColumns * sizeof(PRB1_Column));
  const int16_t count = kColumns;
  std::memcpy(table.data(), &count, sizeof count);
  for (int c = 0; c < kColumns; ++c) {
    const PRB1_Column column{452, static_cast<uint16_t>(c * kColumnLength), kColumnLength};
    std::memcpy(table.data() + sizeof count + c * sizeof column, &column, sizeof column);
  }
  return table;
}

void BM_PutParmRow(benchmark::State& state) {
  const std::vector<unsigned char> row = Row();
  const std::vector<unsigned char> table = ColumnTable();
  std::vector<unsigned char> buffer(kRowLength);
  PRB1_SampleKey key{};
  std::memcpy(key.eyeCatcher, "VSKO", 4);
  PRB1_RequestContext context{};
  context.flags = PRB1_FLAG_TRANSLATE_ROWS;
  context.nlsFlags = PRB1_NLS_ROWS_TRANSLATED | PRB1_NLS_ENABLED;
  context.codePage = 1252;
  context.rowLength = kRowLength;
  context.sampleKey = &key;
  context.rowBuffer = buffer.data();
  context.columns = reinterpret_cast<const PRB1_ColumnTable*>(table.data());
  PRB1_LinkRecord link{&context, 0, 0};
  PRB1_ProbeObject probe{};
  probe.link = &link;
  int64_t rows = 0;
  for (auto _ : state) {
    if (PutParm(0, &probe, 2, reinterpret_cast<uintptr_t>(row.data())) != 0) {
      state.SkipWithError("PutParm failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
    ++rows;
  }
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_IconvRow(benchmark::State& state) {
  const std::vector<unsigned char> row = Row();
  std::vector<unsigned char> buffer(kRowLength);
  iconv_t converter = iconv_open("UTF-8", "CP1252");
  int64_t rows = 0;
  for (auto _ : state) {
    std::memcpy(buffer.data(), row.data(), kRowLength);
    for (int c = 0; c < kColumns; ++c) {
      // The column's value without its padding, translated, then padded again.
      size_t length = kColumnLength;
      const char* in = reinterpret_cast<const char*>(row.data()) + c * kColumnLength;
      while (length > 0 && in[length - 1] == ' ') --length;
      char* out = reinterpret_cast<char*>(buffer.data()) + c * kColumnLength;
      char* inText = const_cast<char*>(in);
      char* outText = out;
      size_t outLeft = kColumnLength;
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
      if (iconv(converter, &inText, &length, &outText, &outLeft) == static_cast<size_t>(-1)) {
        state.SkipWithError("iconv failed");
        break;
      }
      std::memset(outText, ' ', outLeft);
    }
    benchmark::DoNotOptimize(buffer.data());
    ++rows;
  }
  iconv_close(converter);
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PutParmRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IconvRow)->Unit(benchmark::kMicrosecond);

}  // namespace

QBENCH_MAIN({{"rows per second, ten 1252 columns: PutParm / iconv loop", "BM_PutParmRow",
              "BM_IconvRow", "rows_per_second"}})
