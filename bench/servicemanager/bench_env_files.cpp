// The ENV files of a component: a move of 200 Environment-key variables into an ENV file
// of 2,000 lines against sed -i making the same change to a copy of the file, and 10,000
// variable lookups through the key, the process environment and the file against getenv.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qfn/bss1.h"
#include "qfn/spawn.h"
#include "qreg/registry.h"
#include "svcbase/log.h"
#include "svccomponents/service_config_object.h"

namespace {

constexpr int kVariables = 200;
constexpr int kLines = 2000;
constexpr int kLookups = 10000;

// Opens the object under test on a given descriptor and ENV file. The descriptor path goes into
// the member before Initialize() runs, since that call takes no argument, and the ENV file is set
// afterwards.
class Agent : public svccomponents::CServiceConfigObject {
 public:
  explicit Agent(const std::string& descriptor, const std::string& envFile) {
    m_IniFilePath = descriptor;
    Initialize();
    SetEnvFile(envFile);
  }
  std::string GetLevelFileStem() const override { return "BENCH"; }
};

std::string VariableName(int i) { return "BENCH_VAR_" + std::to_string(i); }

// Fixture shared by the benchmarks that call TheTree(): a scratch descriptor, the text an ENV file
// starts from, and a sed script making the same change as the move. A benchmark calls Restore()
// before each run and Moved() after it, so both contenders start from the same bytes and pass the
// same check.
struct Tree {
  Tree() {
    root = qbench::ScratchDirectory("bench_env_files");
    // Set with overwrite on, so an inherited value does not win, and before an Agent or FillKey()
    // uses the registry.
    setenv("QUENDAL_REGISTRY_DB", (root / "registry.db").c_str(), 1);
    svcbase::TheServiceLog().Open((root / "svcpanel.log").string());
    descriptor = (root / "qxarzd.ini").string();
    qbench::WriteFile(descriptor,
                      "[Identity]\nZelTask=Primary\nZelProd=QXA\nZelVers=V610\n[QVRENV]\n");
    envFile = (root / "QXAENV").string();
    // These lines run from "USER_SETTING_0=value 0" to "USER_SETTING_1999=value 1999" and end in
    // CRLF. None starts with BENCH_VAR_, so Moved() can tell kept lines from moved ones by prefix
    // alone.
    for (int i = 0; i < kLines; ++i)
      original += "USER_SETTING_" + std::to_string(i) + "=value " + std::to_string(i) + "\r\n";
    // sed's script: drop the user lines of the moved names, then append the block.
    script = root / "move.sed";
    std::ofstream sed(script);
    // The "=" in the pattern ends the name: the rule for BENCH_VAR_1 leaves BENCH_VAR_10 alone.
    for (int i = 0; i < kVariables; ++i) sed << "/^" << VariableName(i) << "=/d\n";
    // "$a" appends after the last input line. It is reached because that line is a USER_SETTING_
    // line; a last line deleted by one of the rules above would end its cycle before the append.
    sed << "$a\\\n" << svccomponents::MarkerLine("*") << "\\\n";
    // A trailing backslash carries sed's appended text on to the next line, so variables 0 to 198
    // have one and variable 199, which ends the block, has none.
    for (int i = 0; i < kVariables; ++i)
      sed << VariableName(i) << "=moved" << (i + 1 < kVariables ? "\\\n" : "\n");
    qbench::Close(sed, script);
    int error = 0;
    // An unset PATH is searched as an empty string. If no program is found, sedProgram is expected
    // to be empty, which BM_SedInPlace tests before its loop.
    sedProgram = qfn::FindProgram("sed", std::getenv("PATH") ? std::getenv("PATH") : "", &error);
  }
  // The ENV file as a move starts from.
  void Restore() const { qbench::WriteFile(envFile, original); }
  // Whether the ENV file holds the 2,000 lines it had and every moved variable once.
  bool Moved() const {
    std::ifstream in(envFile, std::ios::binary);
    std::string line;
    int kept = 0, moved = 0;
    // The stream is binary and getline removes just the "\n", so a CRLF line keeps its "\r". That
    // is why a moved line may end in "=moved" (6 characters) or "=moved\r" (7). The marker line
    // has neither prefix and is not counted.
    while (std::getline(in, line)) {
      kept += line.rfind("USER_SETTING_", 0) == 0;
      moved += line.rfind("BENCH_VAR_", 0) == 0 &&
               (line.size() >= 6 && line.compare(line.size() - 6, 6, "=moved") == 0 ||
                line.size() >= 7 && line.compare(line.size() - 7, 7, "=moved\r") == 0);
    }
    // Both totals must match exactly: 199 or 201 moved lines fail, as does a lost user line.
    return kept == kLines && moved == kVariables;
  }
  // Creates the key under the local machine root and writes the 200 variables as strings. The
  // length 6 is the five letters of "moved" plus the terminating NUL.
  void FillKey(const std::string& key) const {
    QREG_HKEY handle = nullptr;
    QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, key.c_str(), &handle);
    for (int i = 0; i < kVariables; ++i)
      QREG_SetValue(handle, VariableName(i).c_str(), QREG_SZ, "moved", 6);
    QREG_CloseKey(handle);
  }
  std::filesystem::path root;
  std::filesystem::path script;
  std::string descriptor;
  std::string envFile;
  std::string original;
  std::string sedProgram;
};

// The local static builds the tree on the first call, so set-up happens once, before the timed
// loop of whichever benchmark asks first.
Tree& TheTree() {
  static Tree tree;
  return tree;
}

void BM_MoveEnvironment(benchmark::State& state) {
  Tree& tree = TheTree();
  Agent agent(tree.descriptor, tree.envFile);
  for (auto _ : state) {
    // The file and the key are both put back with the clock stopped. Without this, a second pass
    // would start from the result of the first.
    state.PauseTiming();
    tree.Restore();
    tree.FillKey(agent.EnvironmentKey());
    state.ResumeTiming();
    const bool moved = agent.MoveEnvironmentToEnvFiles("*");
    state.PauseTiming();
    // The check reads the whole ENV file, so it too runs with the clock stopped.
    const bool whole = tree.Moved();
    state.ResumeTiming();
    // A failed check ends the loop. The message separates a move that reported failure from one
    // that reported success but left the wrong lines.
    if (!qbench::Require(
            state, moved && whole,
            moved ? "the ENV file lacks a moved variable or a line of its own" : "the move failed"))
      break;
  }
}

void BM_SedInPlace(benchmark::State& state) {
  Tree& tree = TheTree();
  if (tree.sedProgram.empty()) {
    state.SkipWithError("sed is missing");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    tree.Restore();
    state.ResumeTiming();
    qfn::SpawnRequest request;
    request.program = tree.sedProgram;
    // The first word is argv[0], the name sed sees itself called by; the path that is started is
    // in request.program.
    request.argv = {"sed", "-i", "-f", tree.script.string(), tree.envFile};
    qfn::SpawnedProcess child = qfn::SpawnProcess(request);
    int error = 0;
    // The wait is reached just when the spawn succeeded, so child.pid is valid there. Process
    // start and exit are both inside the timed part.
    const bool ran = child.error == 0 && qfn::WaitForExitCode(child.pid, &error) == 0;
    state.PauseTiming();
    const bool whole = tree.Moved();
    state.ResumeTiming();
    if (!qbench::Require(
            state, ran && whole,
            ran ? "sed's ENV file lacks a moved variable or a line of its own" : "sed failed"))
      break;
  }
}

void BM_GetEnvStringValue(benchmark::State& state) {
  Tree& tree = TheTree();
  Agent agent(tree.descriptor, tree.envFile);
  // Lookups do not use the values up, so one fill before the loop serves all iterations.
  tree.FillKey(agent.EnvironmentKey());
  int found = 0;
  for (auto _ : state) {
    found = 0;
    // The index wraps at 200, so 10,000 lookups ask for each name 50 times. Building the name is
    // part of the timed work here and in BM_Getenv alike.
    for (int i = 0; i < kLookups; ++i)
      found += agent.GetEnvStringValue(VariableName(i % kVariables)) == "moved";
    if (!qbench::Require(state, found == kLookups, "a look-up did not give the value")) break;
  }
}

void BM_Getenv(benchmark::State& state) {
  // These variables stay set in this process after the benchmark returns.
  for (int i = 0; i < kVariables; ++i) setenv(VariableName(i).c_str(), "moved", 1);
  int found = 0;
  for (auto _ : state) {
    found = 0;
    for (int i = 0; i < kLookups; ++i) {
      // getenv gives null for an unset name, so the pointer is tested before strcmp reads it.
      const char* value = std::getenv(VariableName(i % kVariables).c_str());
      found += value != nullptr && std::strcmp(value, "moved") == 0;
    }
    if (!qbench::Require(state, found == kLookups, "a look-up did not give the value")) break;
  }
}

// Each move's set-up, not timed, writes the 200 values into the registry one commit each
// (near a second): ten moves by default.
BENCHMARK(BM_MoveEnvironment)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(qbench::ShortRuns<10>);
BENCHMARK(BM_SedInPlace)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(qbench::ShortRuns<10>);
BENCHMARK(BM_GetEnvStringValue)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Getenv)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per move of 200 variables into a 2,000-line ENV file: move / sed -i",
              "BM_MoveEnvironment", "BM_SedInPlace"},
             {"time per 10,000 variable lookups: GetEnvStringValue / getenv",
              "BM_GetEnvStringValue/real_time", "BM_Getenv/real_time"}})
