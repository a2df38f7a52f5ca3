// explainplatform describing one system type of a depot of 200 products with ten versions
// each (the latest found by listing the product's directory), through the driver double,
// against xmllint --xpath listing the same property names of the same descriptor.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"

namespace {

constexpr int kProducts = 200;
constexpr int kVersions = 10;

std::string Fixture() {
  std::ifstream in(std::string(QUENDAL_SOURCE) + "/tests/fixtures/deploy/x9_dd_062000000.xml");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The install home of the depot; the described product is "j5", its latest version 09.
std::string Home() {
  static const std::string home = [] {
    const std::string root = qbench::ScratchDirectory("bench-descriptor-lookup") + "/home/";
    const std::string packages = root + "tables/HUB/depot/PACKAGES/aix/";
    std::system(("mkdir -p '" + root + "config/.ConfigData'").c_str());
    std::ofstream(root + "config/.ConfigData/qhbenv") << "HUB|CELLNAME|1\n";
    const std::string descriptor = Fixture();
    for (int p = 0; p < kProducts; ++p) {
      const std::string code = std::string(1, char('a' + p / 10)) + char('0' + p % 10);
      for (int v = 0; v < kVersions; ++v) {
        const std::string dir = packages + "q" + code + "/0" + std::to_string(v) + "/";
        std::system(("mkdir -p '" + dir + "'").c_str());
        std::ofstream(dir + code + "_dd_06200000" + std::to_string(v) + ".xml") << descriptor;
      }
    }
    return root;
  }();
  return home;
}

long Lines(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (pipe == nullptr) return -1;
  long lines = 0;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) ++lines;
  return pclose(pipe.release()) == 0 ? lines : -1;
}

void BM_Explainplatform(benchmark::State& state) {
  const std::string command = std::string("OPSCTL_PLUGINS=") + OPSCTL_PLUGINS +
                              " QCLFILEPATH=" + QCL_MESSAGES + " QUENDAL_HOME=" + Home() +
                              " OPSCTL_PORT=1 OPSCTL_LOGON=1 " + OPSCTL +
                              " explainplatform -t j5 -p aix 2>/dev/null";
  for (auto _ : state) {
    if (Lines(command) != 5 * 5) {  // four of the descriptor and the startup parameter
      state.SkipWithError("explainplatform failed");
      break;
    }
  }
}
BENCHMARK(BM_Explainplatform)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Xmllint(benchmark::State& state) {
  const std::string command = "xmllint --xpath '//section/property/@name' '" + Home() +
                              "tables/HUB/depot/PACKAGES/aix/qj5/09/j5_dd_062000009.xml'";
  for (auto _ : state) {
    if (Lines(command) < 1) {
      state.SkipWithError("xmllint failed");
      break;
    }
  }
}
BENCHMARK(BM_Xmllint)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per description of one system type: opsctl explainplatform / xmllint --xpath",
              "BM_Explainplatform", "BM_Xmllint"}})
