// FormatMsg with the catalogue's bundle cached, against ICU's MessageFormat of the same
// pattern kept open and built anew for every message.
#include <benchmark/benchmark.h>
#include <unicode/msgfmt.h>

#include "langkit/langkit.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"

namespace {

// Three timed loops format the same two-argument message: one asks FormatMsg for it by key, one
// reuses a MessageFormat built before the loop, and one builds the MessageFormat inside the loop.
// Both MessageFormat loops share this pattern, and all three take their values from Arguments().
// Each reports a messages_per_second rate, and QBENCH_MAIN finds the pairs to compare by benchmark
// and counter name, so those strings must match the registrations.
const icu::UnicodeString kPattern(u"QMXCF5000E The file {0} cannot be opened: {1}.");

// The array is a function static, built on the first call and kept until exit, so later calls cost
// only a pointer. Callers pass its length, 2, themselves.
const icu::Formattable* Arguments() {
  static const icu::Formattable arguments[] = {icu::Formattable("component.ini"),
                                               icu::Formattable("no such file")};
  return arguments;
}

void BM_FormatMsg(benchmark::State& state) {
  uint32_t status = 0;
  InitThreadNLS(nullptr, 0x402, &status);
  // SkipWithError does not return: the loop below then runs no iterations and control still
  // reaches CleanNLS.
  if (status != 0) state.SkipWithError("InitThreadNLS failed");
  for (auto _ : state) {
    icu::UnicodeString text;
    UErrorCode error = U_ZERO_ERROR;
    FormatMsg("QMXCF5000E", Arguments(), 2, text, error);
    benchmark::DoNotOptimize(text.length());
  }
  state.counters["messages_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  CleanNLS();
}

void BM_MessageFormatKeptOpen(benchmark::State& state) {
  UErrorCode error = U_ZERO_ERROR;
  icu::MessageFormat format(kPattern, icu::Locale("en"), error);
  for (auto _ : state) {
    icu::UnicodeString text;
    icu::FieldPosition ignored;
    format.format(Arguments(), 2, text, ignored, error);
    benchmark::DoNotOptimize(text.length());
  }
  state.counters["messages_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MessageFormatPerCall(benchmark::State& state) {
  for (auto _ : state) {
    UErrorCode error = U_ZERO_ERROR;
    // Parsing the pattern is timed here on purpose.
    icu::MessageFormat format(kPattern, icu::Locale("en"), error);
    icu::UnicodeString text;
    icu::FieldPosition ignored;
    format.format(Arguments(), 2, text, ignored, error);
    benchmark::DoNotOptimize(text.length());
  }
  state.counters["messages_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FormatMsg);
BENCHMARK(BM_MessageFormatKeptOpen);
BENCHMARK(BM_MessageFormatPerCall);

}  // namespace

QBENCH_MAIN({{"messages per second: FormatMsg / MessageFormat kept open", "BM_FormatMsg",
              "BM_MessageFormatKeptOpen", "messages_per_second", "messages_per_second"},
             {"messages per second: FormatMsg / MessageFormat built per call", "BM_FormatMsg",
              "BM_MessageFormatPerCall", "messages_per_second", "messages_per_second"}})
