// enumwatch listing 5,000 situations through the driver double and the SOAP-hub double,
// against curl posting the same query and xmllint printing the names.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "soaphub/soaphub_peer.h"

namespace {

constexpr int kSituations = 5000;

std::string Tables() {
  const std::string path = qbench::ScratchDirectory("bench-cli-commands") + "/tables.sql";
  std::ofstream out(path);
  out << soaphub::ReadFile(soaphub::kFixtures + "/soaphub/hub_tables.sql") << "\n"
      << "DELETE FROM Y7SRV.TSITDESC;\n"
      << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " << kSituations
      << ") INSERT INTO Y7SRV.TSITDESC SELECT 'Situation_' || i, "
      << "'8000000000000000000000000000000000000000000', 'a', '' FROM n;\n";
  return path;
}

soaphub::SoapHubPeer& TheHub() {
  // Destroyed at exit, which ends the double.
  static soaphub::SoapHubPeer hub("answer", "", "", Tables());
  return hub;
}

// The lines a command prints; -1 when it failed.
long Lines(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (pipe == nullptr) return -1;
  long lines = 0;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) ++lines;
  return pclose(pipe.release()) == 0 ? lines : -1;
}

void BM_EnumwatchDrivers(benchmark::State& state) {
  const std::string command = std::string("OPSCTL_PLUGINS=") + OPSCTL_PLUGINS +
                              " QCLFILEPATH=" + QCL_MESSAGES + " OPSCTL_PORT=" + TheHub().port() +
                              " " + OPSCTL + " enumwatch -n 2>/dev/null";
  for (auto _ : state) {
    if (Lines(command) != kSituations) {
      state.SkipWithError("enumwatch failed");
      break;
    }
  }
}
BENCHMARK(BM_EnumwatchDrivers)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlXmllint(benchmark::State& state) {
  const std::string body = TheHub().record() + "/curl-body";
  std::ofstream(body) << "<JQ_Export><filename>a</filename><request><JQ_Get><userid>sysadmin"
                         "</userid><password></password><table>Y7SRV.UTCTIME</table><sql>"
                         "SELECT SITNAME,AFFINITIES FROM Y7SRV.TSITDESC ORDER BY AFFINITIES"
                         "</sql></JQ_Get></request></JQ_Export>";
  const std::string command = "curl -s -X POST -H 'Content-Type: text/xml' --data-binary @" + body +
                              " '" + TheHub().url() +
                              "' | xmllint --xpath \"//*[local-name()='SITNAME']/text()\" -";
  for (auto _ : state) {
    if (Lines(command) != kSituations) {
      state.SkipWithError("curl or xmllint failed");
      break;
    }
  }
}
BENCHMARK(BM_CurlXmllint)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per listing of 5,000 situations: opsctl enumwatch / curl | xmllint",
              "BM_EnumwatchDrivers", "BM_CurlXmllint"}})
