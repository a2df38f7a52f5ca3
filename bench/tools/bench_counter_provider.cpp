// CPU seconds of 4 s (10 s with QUENDAL_BENCH_LONG) of 1-s sampling of Processor and
// Process through the provider's interface, against pidstat and sar sampling every second
// over as long. One run each; the figure is the CPU time, given as the run's time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qcom/com.h"
#include "qfn/spawn.h"
#include "qwdcounters/qwdcounters.h"

namespace {

// The sampling runs only wait between their samples.
const int kSeconds = qbench::ShortOrLong(4, 10);

// User and system time are added field by field, whole seconds apart from microseconds, and no
// carry is needed: 1 s 700000 us of user time and 0 s 600000 us of system time give 1 + 1300000 /
// 1e6 = 2.3.
double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_ProviderSampling(benchmark::State& state) {
  std::string db = qbench::ScratchDirectory("bench_counter_provider") + "/registry.db";
  // Set before the registration and the object's creation below, so that both run with the
  // variable naming the scratch file.
  setenv("QUENDAL_REGISTRY_DB", db.c_str(), 1);
  if (!qbench::Require(state, DllRegisterServer() == 0, "registration failed")) return;
  for (auto _ : state) {
    IQwdKounter* kounter = nullptr;
    if (!qbench::Require(state,
                         CoCreateInstance(CLSID_QwdKounter, nullptr, qcom::CLSCTX_INPROC_SERVER,
                                          IID_IQwdKounter, reinterpret_cast<void**>(&kounter)) == 0,
                         "no object"))
      break;
    uintptr_t processor = 0, process = 0;
    // The chain stops at the first call that fails. A false result skips the sampling loop but
    // still passes through Terminate and Release before it is reported. In the second sample's
    // texts the row is 12 bytes: a 4-byte figure at offset 0 and an 8-byte one at offset 4.
    const bool made =
        kounter->Initialize(1, 0, "") == 0 &&
        kounter->CreateSample("1 0 1 Processor(1 % Processor Time)", "8 8", "0", "1", "100",
                              nullptr, nullptr, nullptr, 0, 0, 0, 0, &processor) == 0 &&
        kounter->CreateSample("2 0 1 Process(2 ID Process,% Processor Time)", "12 4 8", "0 4",
                              "1 1", "5 100", nullptr, nullptr, nullptr, 0, 0, 0, 0, &process) == 0;
    // Read after the samples are made, so their set-up is left out of the figure. RUSAGE_SELF
    // counts all threads of this process, but no children.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    // Both samples are written into this one buffer, the second over the first; only the return
    // codes and not the rows are looked at.
    std::vector<uint8_t> rows(1 << 20);
    bool sampled = made;
    for (int second = 0; second < kSeconds && sampled; ++second) {
      // Sleeping takes wall time but next to no CPU time, which is why the run's time is set by
      // hand below.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      uint32_t needed = 0;
      sampled = kounter->GetSampleData(processor, static_cast<uint32_t>(rows.size()), &needed,
                                       rows.data()) == 0 &&
                kounter->GetSampleData(process, static_cast<uint32_t>(rows.size()), &needed,
                                       rows.data()) == 0;
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // The object is let go before the checks, so that a failed sample leaves the loop without
    // holding it.
    kounter->Terminate();
    kounter->Release();
    if (!qbench::Require(state, made, "the samples could not be made") ||
        !qbench::Require(state, sampled, "a sample failed"))
      break;
    // A run of 4 s that used 0.02 s of CPU is thus reported as 20 ms.
    state.SetIterationTime(CpuSeconds(after) - CpuSeconds(before));
  }
  // Reached after a break as well, so a failed run also undoes its registration.
  DllUnregisterServer();
  std::filesystem::remove(db);
}
BENCHMARK(BM_ProviderSampling)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs a program to its end; its CPU seconds, or a negative figure when it failed.
double ProgramCpuSeconds(const std::vector<std::string>& arguments) {
  int error = 0;
  const char* path = getenv("PATH");
  qfn::SpawnRequest request;
  request.program = qfn::FindProgram(arguments[0], path ? path : "/usr/bin:/bin", &error);
  // An empty path means the program was not found; -1 can't be mistaken for a time, as CPU time is
  // zero or more.
  if (request.program.empty()) return -1;
  request.argv = arguments;
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  if (child.error != 0) return -1;
  int status = 0;
  rusage usage{};
  // Reaped here rather than through WaitForExitCode: the child's own CPU time comes with it.
  if (wait4(child.pid, &status, 0, &usage) != child.pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  // Covers the child and those of its own children that it waited for.
  return CpuSeconds(usage);
}

void RunPeer(benchmark::State& state, std::vector<std::string> arguments) {
  for (auto _ : state) {
    double seconds = ProgramCpuSeconds(arguments);
    // Zero passes, since a very short program may be charged no time; only the negative failure
    // figure ends the run.
    if (!qbench::Require(state, seconds >= 0, "the sysstat program did not run")) break;
    state.SetIterationTime(seconds);
  }
}

void BM_PidstatSampling(benchmark::State& state) {
  // The last two arguments are the interval in seconds and the number of reports, so the program
  // ends by itself after about kSeconds.
  RunPeer(state, {"pidstat", "-u", "-p", "ALL", "1", std::to_string(kSeconds)});
}
BENCHMARK(BM_PidstatSampling)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SarSampling(benchmark::State& state) {
  RunPeer(state, {"sar", "-u", "1", std::to_string(kSeconds)});
}
BENCHMARK(BM_SarSampling)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The text is built at run time because kSeconds is chosen when the program starts.
  const std::string what = "CPU seconds of " + std::to_string(kSeconds) + " s of 1-s sampling";
  return qbench::RunWithRatios(argc, argv,
                               {{what + ": provider (Processor, Process) / pidstat",
                                 "BM_ProviderSampling", "BM_PidstatSampling", ""},
                                {what + ": provider (Processor, Process) / sar",
                                 "BM_ProviderSampling", "BM_SarSampling", ""}});
}
