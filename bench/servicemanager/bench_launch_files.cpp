// WriteJavaProperties changing one property of a 300-line launch script, against sed -i
// making the same change to a copy of the same script.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_tools.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "svcagents/java_app_object.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 300;

using bench_servicemanager::RunTool;
using bench_servicemanager::Tool;

// Holds two copies of one script, so that each contender edits its own, and the descriptor that
// names run.bat as the launch file.
struct Install {
  Install() {
    root = qbench::ScratchDirectory("bench_launch_files");
    std::ofstream script(root / "run.bat");
    script << "@echo off\n@set CLASSPATH=%CLASSPATH%;a.jar;b.jar\n";
    // Two lines come before these and one after, so 297 fillers make 300 lines in all.
    for (int i = 0; i < kLines - 3; ++i) script << "set QTEST_VAR" << i << "=value " << i << "\n";
    script << "set _CMD=java -DORBagentAddr=hosta -DORBagentPort=14000 "
              "quendal.fw.pres.RZBApplet cindralerror.log\n";
    // Closing flushes the stream; copying sooner could miss text still in the buffer.
    script.close();
    fs::copy_file(root / "run.bat", root / "sed.bat");
    // The temporary stream is destroyed at the end of the statement, which writes the descriptor
    // out before an object opens it.
    std::ofstream(root / "xyzapp.ini")
        << "[Identity]\nZelTask=Primary\nZelProd=XYZ\nQvrDesc=Bench\nQvrVers=V180\n"
           "[Launch Application]\nrun.bat\n";
  }
  ~Install() {
    std::error_code error;
    fs::remove_all(root, error);
  }
  fs::path root;
};

Install& TheInstall() {
  static Install install;
  return install;
}

void BM_WriteJavaProperties(benchmark::State& state) {
  svcagents::CJavaAppObject object((TheInstall().root / "xyzapp.ini").string(), false);
  bool flip = false;
  for (auto _ : state) {
    // The vectors are new in each iteration, so reading the properties back from the script is
    // timed together with the write.
    std::vector<std::string> properties, names, values, add, remove;
    object.ReadJavaProperties(&properties, &names, &values, object.LaunchFile());
    state.PauseTiming();
    // The flag is flipped before it is used: the first pass writes hostb over the initial hosta,
    // the next hosta, and so on, so consecutive writes within a call differ. This relies on the
    // agent address being the first property read.
    values[0] = (flip = !flip) ? "hostb" : "hosta";
    state.ResumeTiming();
    // The add and remove lists are empty, so the request is for one changed value.
    if (!object.WriteJavaProperties(&properties, names, &values, &add, &remove))
      state.SkipWithError("the write failed");
  }
}

void BM_SedInPlace(benchmark::State& state) {
  const std::string sed = Tool("sed");
  if (sed.empty()) {
    state.SkipWithError("sed missing");
    return;
  }
  const std::string file = (TheInstall().root / "sed.bat").string();
  bool flip = false;
  for (auto _ : state) {
    // The two expressions undo each other: the first pass turns hosta into hostb and the second
    // turns it back, in the same order as the values in BM_WriteJavaProperties.
    const char* expression = (flip = !flip) ? "s/-DORBagentAddr=hosta/-DORBagentAddr=hostb/"
                                            : "s/-DORBagentAddr=hostb/-DORBagentAddr=hosta/";
    if (!RunTool({sed, "-i", expression, file})) state.SkipWithError("sed failed");
  }
}

BENCHMARK(BM_WriteJavaProperties)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SedInPlace)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

QBENCH_MAIN({{"time per property change of a 300-line launch script: WriteJavaProperties / sed -i",
              "BM_WriteJavaProperties/real_time", "BM_SedInPlace/real_time"}})
