// setuphost with 20 properties through the driver double and the SOAP-hub double (the
// product look-up and the 'SETCONFIG' request carrying the stream), against curl posting
// the same two bodies in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "soaphub/soaphub_peer.h"

namespace {

constexpr int kProperties = 20;

std::string Answers() {
  const std::string path = qbench::ScratchDirectory("bench-cli-agent-config") + "/answers";
  std::ofstream out(path);
  out << "? SELECT PRODUCT FROM Y7SRV.INODESTS WHERE NODE='inst1:bench:UL'\nPRODUCT\nUL\n"
      << "?~ SELECT RETVAL, RETMSGID, RETMSGPARM FROM QPL.QPLDPLY WHERE TARGETMSN = "
         "'inst1:bench:UL' AND COMMAND = 'SETCONFIG' AND CONTEXT = .*\n"
         "RETVAL|RETMSGID|RETMSGPARM\n0||\n";
  return path;
}

soaphub::SoapHubPeer& TheHub() {
  // Destroyed at exit, which ends the double.
  static soaphub::SoapHubPeer hub("answer", "", "", "", Answers());
  return hub;
}

// The exit status of a shell command with its output dropped.
int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string SetupCommand() {
  std::string command = std::string("OPSCTL_PLUGINS=") + OPSCTL_PLUGINS +
                        " QCLFILEPATH=" + QCL_MESSAGES + " OPSCTL_PORT=" + TheHub().port() +
                        " OPSCTL_STEP=kept " + OPSCTL +
                        " setuphost -m inst1:bench:UL -p INSTANCE=bench";
  for (int i = 1; i < kProperties; ++i)
    command += " section" + std::to_string(i % 4) + ".entry" + std::to_string(i) + "=value" +
               std::to_string(i);
  return command;
}

void BM_SetuphostDriver(benchmark::State& state) {
  const std::string command = SetupCommand();
  for (auto _ : state) {
    if (Run(command) != 0) {
      state.SkipWithError("setuphost failed");
      break;
    }
  }
}
BENCHMARK(BM_SetuphostDriver)->UseRealTime()->Unit(benchmark::kMillisecond);

std::string BodyPath(int n) { return TheHub().record() + "/body-" + std::to_string(n) + ".xml"; }

bool Exists(const std::string& path) { return static_cast<bool>(std::ifstream(path)); }

// The bodies of one more setuphost run as the hub recorded them, in order.
std::vector<std::string> RecordedBodies() {
  int before = 0;
  while (Exists(BodyPath(before + 1))) ++before;
  std::vector<std::string> bodies;
  if (Run(SetupCommand()) != 0) return bodies;
  for (int n = before + 1; Exists(BodyPath(n)); ++n) bodies.push_back(BodyPath(n));
  return bodies;
}

void BM_CurlSameBodies(benchmark::State& state) {
  const std::vector<std::string> bodies = RecordedBodies();
  if (bodies.size() != 2) {
    state.SkipWithError("the driver's run did not record its 2 bodies");
    return;
  }
  const std::string config = TheHub().record() + "/curl.config";
  {
    std::ofstream out(config);
    for (size_t i = 0; i < bodies.size(); ++i) {
      if (i > 0) out << "next\n";
      out << "url = \"" << TheHub().url() << "\"\nheader = \"Content-Type: text/xml\"\n"
          << "header = \"Connection: close\"\n"
          << "data-binary = \"@" << bodies[i] << "\"\noutput = \"/dev/null\"\nsilent\nfail\n";
    }
  }
  const std::string command = "curl -K " + config;
  for (auto _ : state) {
    if (Run(command) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
}
BENCHMARK(BM_CurlSameBodies)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per setuphost -m with 20 properties: opsctl / curl posting the same bodies",
              "BM_SetuphostDriver", "BM_CurlSameBodies"}})
