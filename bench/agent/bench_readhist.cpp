// One READHIST sample over a 100 MB short-term history file: the time it takes and the
// peak memory it needs, against `cat` of the same file to /dev/null (the least a read of
// the whole file costs).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qgn/readhist.h"
#include "qgn/remote_manager.h"
#include "qgn/request.h"
#include "qgn/table_manager.h"

extern char** environ;

namespace {

constexpr size_t kFileBytes = 100u << 20;
// A record as the agent writes it: stamp (20 bytes), a 56-byte row, samples, interval.
constexpr size_t kRecordLength = 84;

struct HistoryFile {
  std::filesystem::path dir;
  std::filesystem::path data;
  size_t rows = 0;
  ~HistoryFile() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
};

// Writes the metafile and 100 MB of records once per process.
const HistoryFile& TheFile() {
  static HistoryFile file = [] {
    HistoryFile f;
    f.dir = qbench::ScratchDirectory("qgn_readhist_bench");
    setenv("VEXO_HIST_DIR", f.dir.c_str(), 1);
    f.data = f.dir / "BENCHTAB";
    qbench::WriteFile(
        f.dir / "BENCHTAB.hdr",
        "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tBENCHTAB.ORIGINNODE(char,20,32)"
        "\tBENCHTAB.NAME(char,52,16)\tBENCHTAB.VALUE(int,68,4)\tBENCHTAB.COUNT(int,72,4)"
        "\tSAMPLES(int,76,4)\tINTERVAL(int,80,4)\n");
    std::ofstream out(f.data, std::ios::binary);
    std::string record(kRecordLength, '\0');
    memcpy(&record[4], "1261218031500000", 16);
    for (f.rows = 0; (f.rows + 1) * kRecordLength <= kFileBytes; ++f.rows) {
      snprintf(&record[20], 33, "NODE%-28zu", f.rows % 64);
      snprintf(&record[52], 17, "row%-13zu", f.rows);
      int32_t value = static_cast<int32_t>(f.rows);
      memcpy(&record[68], &value, 4);
      out.write(record.data(), static_cast<std::streamsize>(record.size()));
    }
    qbench::Close(out, f.data);
    return f;
  }();
  return file;
}

// The peak resident size since the last reset, in bytes.
double PeakBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0;
  return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_ReadhistSample(benchmark::State& state) {
  const HistoryFile& file = TheFile();
  static uint32_t loaded = LoadREADHISTAgent();
  TableManager* table = RemoteManager::GetManager()->FindTableManager("QRM", "READHIST");
  if (loaded != 0 || table == nullptr) {
    state.SkipWithError("the READHIST table is not registered");
    return;
  }
  const char* text = "HISTREAD(TABLE(BENCHTAB) COLS(ORIGINNODE:0,NAME:32,VALUE:48))";
  StartDetail start;
  start.detail.sampleType = IntfUndefined;  // sampled here, not by a timer
  start.detail.interval = 60000;
  start.instructions = std::make_unique<char[]>(strlen(text) + 1);
  strcpy(start.instructions.get(), text);
  ContextInfo context{1, 0};
  if (table->AddRequest(std::move(start), &context) != 0) {
    state.SkipWithError("the request was refused");
    return;
  }
  vexo* request = vexo::UseHandle(context.agentRequestId);
  double before = 0, peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    request->Clear();
    ResetPeak();
    before = PeakBytes();
    state.ResumeTiming();
    if (request->TakeSample() != 0 || request->NumDataItems() != file.rows) {
      state.SkipWithError("the sample did not return every row");
      break;
    }
    state.PauseTiming();
    peak = std::max(peak, PeakBytes() - before);
    state.ResumeTiming();
  }
  request->Clear();
  request->Drop();
  state.counters["rows"] = static_cast<double>(file.rows);
  state.counters["peak_MB"] = peak / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_ReadhistSample)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatToDevNull(benchmark::State& state) {
  const HistoryFile& file = TheFile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string path = file.data.string();
  char* argv[] = {const_cast<char*>("cat"), path.data(), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("cat did not run");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_CatToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"time per 100 MB: READHIST sample / cat", "BM_ReadhistSample/real_time",
              "BM_CatToDevNull/real_time"}})
