// showmember through the driver double with the Java stand-in of the user administration
// tool, against the same "java -cp ... showMember ..." started directly: what the command's
// scan, the launcher's checks and its start add to the tool's own start.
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

// An install home with the tool's jar and the four shared jars.
struct Home {
  std::string root, home;

  Home() {
    root = qbench::ScratchDirectory("bench-admin-launch");
    home = root + "/home";
    fs::create_directories(home + "/BIN/jars");
    fs::create_directories(home + "/mudarn6");
    fs::create_directories(root + "/fixture");
    const std::string jars = JAVATOOLS_JARS;
    fs::copy_file(jars + "/UserAdministrationCLI.jar",
                  home + "/BIN/jars/UserAdministrationCLI.jar");
    for (const char* jar : {"nub_cli.jar", "tessel.jar", "qvnall.jar", "cindral_orball.jar"})
      fs::copy_file(jars + "/" + jar, home + "/mudarn6/" + jar);
  }

  std::string Environment() const { return javabench::Environment(home, root); }
};

const Home& TheHome() {
  static const Home home;
  return home;
}

void BM_ShowmemberDriver(benchmark::State& state) {
  const std::string command =
      TheHome().Environment() + OPSCTL + " showmember -i alice -p -u admin -w pw";
  javabench::RunEach(state, command, "showmember failed");
}
BENCHMARK(BM_ShowmemberDriver)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_JavaDirect(benchmark::State& state) {
  const Home& home = TheHome();
  const std::string jars = home.home + "/BIN/jars/", shared = home.home + "/mudarn6/";
  const std::string command =
      home.Environment() + javabench::JavaHome() + "/bin/java -Xverify:none -cp " + jars + ":" +
      jars + "UserAdministrationCLI.jar:" + shared + "nub_cli.jar:" + shared +
      "tessel.jar:" + shared + "qvnall.jar:" + shared +
      "cindral_orball.jar com.helmora.sarvik.movanta.user.showMember '-CM vshowmember' "
      "'-HN vlocalhost' '-VI valice' '-VP vP' '-LU vadmin' '-CH v" +
      home.home + "' '-LP vpw'";
  javabench::RunEach(state, command, "java failed");
}
BENCHMARK(BM_JavaDirect)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per showmember run: opsctl with the Java stand-in / the same java line",
              "BM_ShowmemberDriver", "BM_JavaDirect"}})
