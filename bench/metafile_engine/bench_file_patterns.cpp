// Scan rounds of pattern sources over one directory of 10,000 files: 100 FILE sources with
// the path text <dir>/app{######}.log each choose their current file, against what a
// user scripts instead, `find <dir> -maxdepth 1 -name 'app*.log' | sort | tail -n 1` run
// once per source. Rounds per second; the ratio is printed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "xdpudp/file_spec_control.h"
#include "xdpudp/model.h"
#include "xdpudp/release.h"
#include "xdpudp/storage.h"

namespace {

// Fills one scratch directory with numbered files and times rounds in which 100 sources each look
// for the app file with the highest number. The engine's sources are set up once, in a static kept
// across calls, so the timed part is the scans alone; the shell side starts a new pipeline for
// each source. Both sides compare each answer with the same expected path and end with an error on
// a mismatch. The directory is made on first use and removed when the static Sources object is
// destroyed.
constexpr int kFiles = 10000;
constexpr int kSources = 100;

const std::string& Directory() {
  static const std::string directory = [] {
    std::string d = qbench::ScratchDirectory("bench_file_patterns");
    char name[64];
    for (int i = 0; i < kFiles; ++i) {
      // Even numbers become app files and odd ones other files, so 5,000 names match. The highest
      // match is app009998.log, as 9999 becomes other009999.log. Padding to six digits fits the
      // six # signs and makes text order equal number order, which the sort command relies on.
      snprintf(name, sizeof name, "/%s%06d.log", i % 2 == 0 ? "app" : "other", i);
      qbench::WriteFile(d + name, "x\n");
    }
    return d;
  }();
  return directory;
}

struct Sources {
  Sources() {
    std::string pathText = Directory() + "/app{######}.log";
    for (int i = 0; i < kSources; ++i) {
      auto* source = static_cast<SourceEntry*>(QAV0_GetStorage(sizeof(SourceEntry)));
      source->pSourceString =
          static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(pathText.size() + 1)));
      // The terminator is not copied, so the extra byte must already be zero when the storage is
      // handed out.
      memcpy(source->pSourceString, pathText.data(), pathText.size());
      xdpudp::InitializeFileSpecControl(source);
      list.push_back(source);
    }
  }
  ~Sources() {
    for (SourceEntry* source : list) {
      // The control block and the text go before the entry, because their pointers are read from
      // it.
      QAVP_FreeFileSpecControlBlock(source->pFSCB);
      QAV0_FreeStorage(&source->pSourceString);
      QAV0_FreeStorage(&source);
    }
    // The constructor called Directory(), so that static string was finished first and is
    // destroyed after this object; it is still valid here.
    std::filesystem::remove_all(Directory());
  }
  std::vector<SourceEntry*> list;
};

void BM_PatternScanRound(benchmark::State& state) {
  static Sources sources;
  std::string expected = Directory() + "/app009998.log";
  for (auto _ : state) {
    for (SourceEntry* source : sources.list) {
      if (source->pFSCB == nullptr) {
        state.SkipWithError("the path text was not decoded");
        return;
      }
      QAVP_DetermineCurrentMonitorFileName(source->pFSCB, 0, nullptr);
      const char* current = source->pFSCB->CurrentSpecFileName;
      // The null test must come first, since comparing a std::string with a null pointer is
      // undefined.
      if (current == nullptr || expected != current) {
        state.SkipWithError("a scan chose another file");
        return;
      }
    }
  }
  state.counters["rounds_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PatternScanRound)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FindRound(benchmark::State& state) {
  std::string command =
      "find '" + Directory() + "' -maxdepth 1 -name 'app*.log' | sort | tail -n 1";
  // fgets keeps the newline, so the expected text ends with one too.
  std::string expected = Directory() + "/app009998.log\n";
  for (auto _ : state) {
    for (int i = 0; i < kSources; ++i) {
      FILE* pipe = popen(command.c_str(), "r");
      char line[512] = {};
      bool read = pipe != nullptr && fgets(line, sizeof line, pipe) != nullptr;
      if (pipe != nullptr) pclose(pipe);
      if (!read || expected != line) {
        state.SkipWithError(
            "find, sort and tail did not give the newest file (findutils, coreutils)");
        return;
      }
    }
  }
  state.counters["rounds_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The pipeline runs in child processes, whose CPU time is not in this process's own figure; wall
// time covers them.
BENCHMARK(BM_FindRound)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN(
    {{"pattern scan rounds per second, 100 sources over 10,000 files: engine / find | sort | tail",
      "BM_PatternScanRound/real_time", "BM_FindRound/real_time", "rounds_per_second"}})
