// Bytes per second through the client's code-page translation: a shipped table
// file against the ICU converter behind names that have no table, both ways.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "codeset/codeset_lib.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"

namespace {

// Times code-page conversion in both directions over 64 KiB of accented Latin-1 text, once with a
// codeset opened by name and once with one opened through ICU. The benchmark argument picks the
// codeset, and setup, including the UTF-8 input for the reverse direction, stays outside the timed
// loops. Every conversion's returned length is checked, and a bad one ends the run.
std::string latin_text(size_t size) {
  std::string text;
  while (text.size() < size) text += "Gr\xFC\xDF" "e aus K\xF6ln, caf\xE9 cr\xE8me \xA3 42; ";
  // The loop above may overshoot by part of a phrase; cutting anywhere is harmless because each
  // Latin-1 character is one byte.
  text.resize(size);
  return text;
}

qbscore::Codeset* open_codeset(bool table) {
  // The shipped tables sit in <build>/generic/codeset; without NLXDIR, ICU serves.
  setenv("NLXDIR", QUENDAL_CODESET_PARENT, 1);
  return table ? qbscore::codeset_open("ISO-8859-1") : qbscore::codeset_open_icu("ISO-8859-1");
}

void ToUtf8(benchmark::State& state) {
  qbscore::Codeset* cs = open_codeset(state.range(0) != 0);
  std::string in = latin_text(64 * 1024);
  // A Latin-1 byte becomes at most two bytes of UTF-8, so 65536 bytes need at most 131072 and the
  // 196609 here suffice.
  std::string out(3 * in.size() + 1, '\0');
  for (auto _ : state) {
    int n = qbscore::codeset_to_utf8(cs, in.data(), static_cast<int>(in.size()), out.data(),
                                     static_cast<int>(out.size()));
    // No character shrinks on the way to UTF-8, so a result below 65536 means failure.
    if (!qbench::Require(state, n >= static_cast<int>(in.size()), "the conversion failed")) break;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
  state.SetLabel(state.range(0) ? "table" : "icu");
  qbscore::codeset_close(cs);
}

void FromUtf8(benchmark::State& state) {
  qbscore::Codeset* cs = open_codeset(state.range(0) != 0);
  std::string latin = latin_text(64 * 1024);
  std::string in(3 * latin.size() + 1, '\0');
  // Trimmed to the length really written, so the timed loop converts no padding.
  in.resize(static_cast<size_t>(qbscore::codeset_to_utf8(cs, latin.data(), static_cast<int>(latin.size()), in.data(),
                                                         static_cast<int>(in.size()))));
  std::string out(in.size() + 1, '\0');
  for (auto _ : state) {
    int n = qbscore::utf8_to_codeset(cs, in.data(), static_cast<int>(in.size()), out.data(),
                                     static_cast<int>(out.size()));
    // The round trip must give back exactly the 65536 bytes it started from.
    if (!qbench::Require(state, n == static_cast<int>(latin.size()), "the conversion failed"))
      break;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
  state.SetLabel(state.range(0) ? "table" : "icu");
  qbscore::codeset_close(cs);
}

// The arguments become the name suffixes /1 (table) and /0 (ICU) that QBENCH_MAIN looks up.
BENCHMARK(ToUtf8)->Arg(1)->Arg(0);
BENCHMARK(FromUtf8)->Arg(1)->Arg(0);

}  // namespace

QBENCH_MAIN({{"time per 64 KiB to UTF-8: table file / ICU", "ToUtf8/1", "ToUtf8/0"},
             {"time per 64 KiB from UTF-8: table file / ICU", "FromUtf8/1", "FromUtf8/0"}})
