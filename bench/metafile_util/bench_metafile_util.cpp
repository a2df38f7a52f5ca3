// Record reading and time stamps of the metafile agent utility library, each beside the
// plain C library way of doing the same, with the ratio printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "xdpudp/files.h"
#include "xdpudp/text_records.h"
#include "xdpudp/time_stamp.h"

namespace {

constexpr int kLines = 20000;

std::string SampleText() {
  std::string text;
  for (int i = 0; i < kLines; ++i)
    text += "2026-12-18 02:00:" + std::to_string(i % 60) + " host" + std::to_string(i % 97) +
            " caf\xC3\xA9 status=OK value=" + std::to_string(i * 7) + "\n";
  return text;
}

// The sample as a UTF-8 file and, through iconv, as a UTF-16LE file.
const std::map<std::string, std::string>& SampleFiles() {
  static std::map<std::string, std::string> files = [] {
    std::map<std::string, std::string> made;
    std::string dir = qbench::ScratchDirectory("bench_metafile_util") + "/sample";
    std::string utf8 = dir + ".utf8";
    qbench::WriteFile(utf8, SampleText());
    std::string utf16 = dir + ".utf16le";
    std::string command = "iconv -f UTF-8 -t UTF-16LE " + utf8 + " > " + utf16;
    if (system(command.c_str()) != 0) {
      fprintf(stderr, "iconv failed: install it to run this benchmark\n");
      exit(1);
    }
    made["UTF-8"] = utf8;
    made["UTF-16LE"] = utf16;
    return made;
  }();
  return files;
}


long FileSize(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fclose(f);
  return size;
}

void BM_Fgets(benchmark::State& state, const char* encoding, int type) {
  const std::string& path = SampleFiles().at(encoding);
  char buffer[512];
  for (auto _ : state) {
    FILE* stream = nullptr;
    QAV0_DynamicOpenFile(&stream, path.c_str(), "rb");
    if (!qbench::Require(state, stream != nullptr, "the sample did not open")) break;
    int length = 0, lines = 0;
    while (QAV0_Fgets(buffer, sizeof buffer, stream, &length, encoding, type, 1, &stream) != nullptr)
      ++lines;
    QAV0_CloseFile(&stream);
    if (!qbench::Require(state, lines == kLines, "the sample's lines were not all read")) break;
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}

void BM_Getline(benchmark::State& state, const char* encoding) {
  const std::string& path = SampleFiles().at(encoding);
  for (auto _ : state) {
    FILE* stream = fopen(path.c_str(), "rb");
    if (!qbench::Require(state, stream != nullptr, "the sample did not open")) break;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, stream)) > 0) benchmark::DoNotOptimize(length);
    free(line);
    fclose(stream);
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}

void BM_Stamp(benchmark::State& state) {
  char buffer[17];
  for (auto _ : state) benchmark::DoNotOptimize(QAV0_GetQuendalTime(buffer));
  state.SetItemsProcessed(state.iterations());
}

void BM_Strftime(benchmark::State& state) {
  char buffer[32];
  for (auto _ : state) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    benchmark::DoNotOptimize(strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &local));
  }
  state.SetItemsProcessed(state.iterations());
}

// Distinct stamps in one second: the counter gives out at most about 400 values before
// it stays at 999.
void BM_DistinctStampsPerSecond(benchmark::State& state) {
  size_t distinct = 0;
  for (auto _ : state) {
    // Stamps for a little over a second; count those of the one whole second inside.
    std::map<std::string, std::set<std::string>> by_second;
    char buffer[17];
    time_t start = time(nullptr);
    while (time(nullptr) < start + 3) {
      std::string stamp = QAV0_GetQuendalTime(buffer);
      by_second[stamp.substr(0, 13)].insert(stamp);
    }
    for (const auto& [second, stamps] : by_second) distinct = std::max(distinct, stamps.size());
  }
  state.counters["distinct_per_second"] = static_cast<double>(distinct);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Fgets, utf8, "UTF-8", 0);
BENCHMARK_CAPTURE(BM_Getline, utf8, "UTF-8");
BENCHMARK_CAPTURE(BM_Fgets, utf16le, "UTF-16LE", 10);
BENCHMARK_CAPTURE(BM_Getline, utf16le_after_iconv, "UTF-16LE");
BENCHMARK(BM_Stamp)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Strftime)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_DistinctStampsPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  int result = qbench::RunWithRatios(
      argc, argv,
      {{"bytes per second: QAV0_Fgets UTF-8 / getline", "BM_Fgets/utf8", "BM_Getline/utf8",
        "bytes_per_second"},
       {"bytes per second: QAV0_Fgets UTF-16LE (to UTF-8) / getline on the iconv'd file",
        "BM_Fgets/utf16le", "BM_Getline/utf16le_after_iconv", "bytes_per_second"},
       {"stamps per second, 1 thread: QAV0_GetQuendalTime / clock_gettime+strftime",
        "BM_Stamp/real_time/threads:1", "BM_Strftime/real_time/threads:1", "items_per_second"},
       {"stamps per second, 8 threads: QAV0_GetQuendalTime / clock_gettime+strftime",
        "BM_Stamp/real_time/threads:8", "BM_Strftime/real_time/threads:8", "items_per_second"}},
      qbench::Placement::kUnpinnedAndPinned);
  for (const auto& [name, path] : SampleFiles()) unlink(path.c_str());
  return result;
}
