// enumpacks through the driver double with the Java stand-in of the depot tool, against
// the same "java -cp ... DepotCLI enumpacks ..." started directly: what the command's
// checks, list file and run add to the tool's own start.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "java_stand_ins.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"

namespace {

namespace fs = std::filesystem;

// An install home whose jar directory holds the stand-ins' jars, and a fixture that has
// the depot tool list one bundle per product.
struct Home {
  std::string root, home, fixture;

  Home() {
    root = qbench::ScratchDirectory("bench-tool-launch");
    home = root + "/home";
    fixture = root + "/fixture";
    fs::create_directories(home + "/config/.ConfigData");
    fs::create_directories(home + "/BIN/jars");
    fs::create_directories(fixture);
    std::ofstream(home + "/config/.ConfigData/qhbenv") << "HUB|CELLNAME|1\n";
    std::ofstream(fixture + "/enumpacks.list") << "@t\n";
    for (const char* jar : {"newsite.jar", "brenta.jar", "qpldepot.jar"})
      fs::copy_file(std::string(JAVATOOLS_JARS) + "/" + jar, home + "/BIN/jars/" + jar,
                    fs::copy_options::overwrite_existing);
  }

  std::string Environment() const { return javabench::Environment(home, root); }
};

const Home& TheHome() {
  static const Home home;
  return home;
}

void BM_EnumpacksDriver(benchmark::State& state) {
  const std::string command = TheHome().Environment() + OPSCTL + " enumpacks -t xx";
  javabench::RunEach(state, command, "enumpacks failed");
}
BENCHMARK(BM_EnumpacksDriver)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_JavaDirect(benchmark::State& state) {
  const Home& home = TheHome();
  const std::string jars = home.home + "/BIN/jars/";
  const std::string command = home.Environment() + javabench::JavaHome() + "/bin/java -cp " + jars +
                              ":" + jars + "newsite.jar:" + jars + "brenta.jar:" + jars +
                              "qpldepot.jar quendal.depot.DepotCLI enumpacks -f " + home.root +
                              "/list -i '' -r -t xx";
  javabench::RunEach(state, command, "java failed");
}
BENCHMARK(BM_JavaDirect)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per enumpacks run: opsctl with the Java stand-in / the same java line",
              "BM_EnumpacksDriver", "BM_JavaDirect"}})
