// firetask running a definition on 100 managed systems whose hub answers at once, through
// the driver double and the SOAP-hub double, against curl posting the same bodies one
// after the other; and the type texts of an enumtask listing of 1,000 rows of ten kinds,
// asked of the hub for every row against once per kind. The bodies are posted without a
// password, so the double records them as they were sent.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qclcore/connection.h"
#include "qcltask/type_text_cache.h"
#include "soaphub/soaphub_peer.h"

namespace {

constexpr int kSystems = 100;
constexpr int kRows = 1000;
constexpr int kKinds = 10;

std::string System(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "bench%03d", n);
  return name;
}

std::string Kind(int n) { return std::to_string(n) + std::string(31, '7'); }

std::string Tables(const std::string& directory) {
  const std::string path = directory + "/tables.sql";
  std::ofstream out(path);
  out << soaphub::ReadFile(soaphub::kFixtures + "/soaphub/hub_tables.sql") << "\n"
      << soaphub::ReadFile(soaphub::kFixtures + "/cli/actions/hub_tables.sql") << "\n"
      << soaphub::ReadFile(soaphub::kFixtures + "/cli/actions/view_and_run_tables.sql") << "\n";
  for (int n = 0; n < kSystems; ++n)
    out << "INSERT INTO Y7SRV.INODESTS VALUES ('" << System(n)
        << "', 'gwA', '70000000000000000000000000000000', 'Y');\n";
  for (int n = 0; n < kKinds; ++n)
    out << "INSERT INTO Y7SRV.AFFINITYINFO VALUES ('Kind " << n << "', '" << Kind(n)
        << "', NULL, NULL);\n";
  return path;
}

std::string Answers(const std::string& directory) {
  const std::string path = directory + "/answers";
  std::ofstream(path) << "?~ SELECT ORIGINNODE, RESULT, MESSAGE FROM Y7SRV\\.CLACTRMT .*\n"
                         "ORIGINNODE|RESULT|MESSAGE\nbench|0|done\n";
  return path;
}

soaphub::SoapHubPeer& TheHub() {
  // Destroyed at exit, which ends the double.
  static const std::string directory = qbench::ScratchDirectory("bench-firetask");
  static soaphub::SoapHubPeer hub("answer", "", "", Tables(directory), Answers(directory));
  return hub;
}

int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string Firetask() {
  std::string command = std::string("env -u OPSCTL_PASSWORD OPSCTL_PLUGINS=") + OPSCTL_PLUGINS +
                        " QCLFILEPATH=" + QCL_MESSAGES + " OPSCTL_PORT=" + TheHub().port() +
                        " OPSCTL_STEP=kept " + OPSCTL + " firetask -n plainact -m";
  for (int n = 0; n < kSystems; ++n) command += " " + System(n);
  return command;
}

int Bodies() {
  int bodies = 0;
  while (std::ifstream(TheHub().record() + "/body-" + std::to_string(bodies + 1) + ".xml"))
    ++bodies;
  return bodies;
}

void BM_FiretaskDriver(benchmark::State& state) {
  for (auto _ : state) {
    if (Run(Firetask()) != 0) {
      state.SkipWithError("firetask failed");
      break;
    }
  }
}
BENCHMARK(BM_FiretaskDriver)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlBodies(benchmark::State& state) {
  const int before = Bodies();
  if (Run(Firetask()) != 0) {
    state.SkipWithError("firetask failed");
    return;
  }
  const int bodies = Bodies();
  if (bodies - before < 2 * kSystems) {
    state.SkipWithError("the run left too few bodies");
    return;
  }
  // Each body on a connection of its own and without waiting for a "100 Continue", as the
  // command's client posts them.
  std::string command = "curl -sf";
  for (int b = before + 1; b <= bodies; ++b)
    command += std::string(b > before + 1 ? " --next -sf" : "") +
               " -X POST -H 'Content-Type: text/xml' -H 'Expect:' -H 'Connection: close'"
               " --data-binary @" +
               TheHub().record() + "/body-" + std::to_string(b) + ".xml '" + TheHub().url() + "'";
  for (auto _ : state) {
    if (Run(command) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
}
BENCHMARK(BM_CurlBodies)->UseRealTime()->Unit(benchmark::kMillisecond);

void TypeTexts(benchmark::State& state, bool cached) {
  std::string protocol = "http://", port = TheHub().port(), host = "127.0.0.1", user = "bench";
  QCL_Connection connection{protocol.data(), port.data(), host.data(),
                            user.data(),     nullptr,     QOP_HTTPOptions{0}};
  for (auto _ : state) {
    qcl::task::TypeTextCache texts(connection, cached);
    for (int row = 0; row < kRows; ++row) {
      if (!texts.Text(Kind(row % kKinds))) {
        state.SkipWithError("no answer");
        return;
      }
    }
    benchmark::DoNotOptimize(texts.Requests());
  }
}

void BM_ListingTypeTextsUncached(benchmark::State& state) { TypeTexts(state, false); }
BENCHMARK(BM_ListingTypeTextsUncached)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ListingTypeTextsCached(benchmark::State& state) { TypeTexts(state, true); }
BENCHMARK(BM_ListingTypeTextsCached)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per firetask run on 100 systems: opsctl firetask / curl posting its bodies",
              "BM_FiretaskDriver", "BM_CurlBodies"},
             {"type texts of 1,000 listed rows of ten kinds: per row / once per kind",
              "BM_ListingTypeTextsUncached", "BM_ListingTypeTextsCached", "", "",
              qbench::Better::kByFigure, "", true}})
