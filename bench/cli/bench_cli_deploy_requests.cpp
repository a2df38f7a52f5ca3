// haltprobe of 50 agents named by their managed systems through the driver double and
// the SOAP-hub double (200 statements, each in a body of its own), against curl posting
// the same 200 bodies in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "soaphub/soaphub_peer.h"

namespace {

constexpr int kAgents = 50;

std::string Name(int i) { return "agent" + std::to_string(i); }

// The hub's answers for every agent: online, one OS agent on its host, no managed
// systems, a stop that succeeds.
std::string Answers() {
  const std::string path = qbench::ScratchDirectory("bench-cli-deploy") + "/answers";
  std::ofstream out(path);
  for (int i = 1; i <= kAgents; ++i) {
    const std::string name = Name(i), host = "host" + std::to_string(i);
    out << "? SELECT PRODUCT, HOSTADDR, Y7ONLINE, VERSION, RESERVED FROM Y7SRV.INODESTS WHERE "
           "NODE='"
        << name << "'\nPRODUCT|HOSTADDR|Y7ONLINE|VERSION|RESERVED\nUL|ip:#10.0.0.1[1918]<NM>"
        << host << "</NM>|Y|06.23.00|\n"
        << "? SELECT NODE FROM Y7SRV.INODESTS WHERE HOSTADDR LIKE '*<NM>" << host
        << "</NM>*' AND (PRODUCT = 'WD' OR PRODUCT = 'MZ' OR PRODUCT = 'OV')\nNODE\nPrimary:"
        << host << ":OV\n"
        << "? SELECT NODE FROM Y7SRV.INODESTS WHERE THRUNODE='" << name << "'\nNODE\n"
        << "? SELECT RETVAL, RETMSGID, RETMSGPARM FROM QPL.QPLDPLY WHERE TARGETMSN = '" << name
        << "' AND NODEID = 'Primary:" << host
        << ":OV' AND PRODUCT = 'UL' AND COMMAND = 'STOP'\nRETVAL|RETMSGID|RETMSGPARM\n0||\n";
  }
  return path;
}

soaphub::SoapHubPeer& TheHub() {
  // Destroyed at exit, which ends the double.
  static soaphub::SoapHubPeer hub("answer", "", "", "", Answers());
  return hub;
}

// The exit status of a shell command with its output dropped.
int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string HaltCommand() {
  std::string command = std::string("OPSCTL_PLUGINS=") + OPSCTL_PLUGINS +
                        " QCLFILEPATH=" + QCL_MESSAGES + " OPSCTL_PORT=" + TheHub().port() +
                        " OPSCTL_STEP=kept " + OPSCTL + " haltprobe -f -m";
  for (int i = 1; i <= kAgents; ++i) command += " " + Name(i);
  return command;
}

void BM_HaltprobeDriver(benchmark::State& state) {
  const std::string command = HaltCommand();
  for (auto _ : state) {
    if (Run(command) != 0) {
      state.SkipWithError("haltprobe failed");
      break;
    }
  }
}
BENCHMARK(BM_HaltprobeDriver)->UseRealTime()->Unit(benchmark::kMillisecond);

std::string BodyPath(int n) { return TheHub().record() + "/body-" + std::to_string(n) + ".xml"; }

bool Exists(const std::string& path) { return static_cast<bool>(std::ifstream(path)); }

// The bodies of one more haltprobe run as the hub recorded them, in order.
std::vector<std::string> RecordedBodies() {
  int before = 0;
  while (Exists(BodyPath(before + 1))) ++before;
  std::vector<std::string> bodies;
  if (Run(HaltCommand()) != 0) return bodies;
  for (int n = before + 1; Exists(BodyPath(n)); ++n) bodies.push_back(BodyPath(n));
  return bodies;
}

void BM_CurlSameBodies(benchmark::State& state) {
  const std::vector<std::string> bodies = RecordedBodies();
  if (bodies.size() != 4 * kAgents) {
    state.SkipWithError("the driver's run did not record its 200 bodies");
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

QBENCH_MAIN({{"time per haltprobe -m of 50 agents: opsctl / curl posting the same bodies",
              "BM_HaltprobeDriver", "BM_CurlSameBodies"}})
