// batchdumpwatch of 1,000 situations through the driver double and the SOAP-hub double
// into 1,000 files, against curl fetching the same selection into one file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "qbench/peer_ratio.h"
#include "soaphub/soaphub_peer.h"

namespace {

constexpr int kSituations = 1000;
const char* const kSelection =
    "SELECT SITNAME,ADVISE,AFFINITIES,ALERTLIST,AUTOSOPT,AUTOSTART,CMD,DESTNODE,HUB,LOCFLAG,"
    "LSTCCSID,LSTDATE,LSTRELEASE,LSTUSRPRF,NOTIFYARGS,NOTIFYOPTS,OBJECTLOCK,PDT,PRNAMES,QIBSCOPE,"
    "REEV_DAYS,REEV_TIME,REFLEXOK,SENDMSGQ,SITINFO,SOURCE,TEXT FROM Y7SRV.TSITDESC";
const char* const kAffinity = "00000000000000000000000000000W00";

const std::string& Directory() {
  static const std::string directory = qtest::FreshDirectory("bench-bulk-export");
  return directory;
}

// The bulk fixtures' hub with 1,000 situations of one product in place of theirs.
std::string Tables() {
  const std::string path = Directory() + "/tables.sql";
  std::ofstream out(path);
  out << soaphub::ReadFile(soaphub::kFixtures + "/cli/bulk/hub_tables.sql") << "\n"
      << "DELETE FROM Y7SRV.TSITDESC;\n"
      << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " << kSituations
      << ") INSERT INTO Y7SRV.TSITDESC (SITNAME, ADVISE, AFFINITIES, AUTOSTART, CMD, PDT, SITINFO, "
         "TEXT, REEV_DAYS, REEV_TIME) SELECT 'Bench_Situation_' || i, '*NONE', '"
      << kAffinity
      << "', '*YES', '*NONE', '*IF *VALUE Disk.Free *LT ' || i, 'SEV=Critical', 'Free < 10 & "
         "low', '0', '001500' FROM n;\n";
  return path;
}

soaphub::SoapHubPeer& TheHub() {
  // Destroyed at exit, which ends the double.
  static soaphub::SoapHubPeer hub("answer", "", "", Tables());
  return hub;
}

int Run(const std::string& command) { return std::system(command.c_str()); }

void BM_Batchdumpwatch(benchmark::State& state) {
  const std::string root = Directory() + "/root";
  const std::string command = std::string("mkdir -p ") + root + " && OPSCTL_STEP=kept " +
                              "OPSCTL_PLUGINS=" + OPSCTL_PLUGINS + " QCLFILEPATH=" + QCL_MESSAGES +
                              " OPSCTL_PORT=" + TheHub().port() + " OPSCTL_USER=sysadmin " +
                              "OPSCTL_PASSWORD= " + OPSCTL + " batchdumpwatch -f -p " + root +
                              " 2>/dev/null";
  for (auto _ : state) {
    if (Run(command) != 0) {
      state.SkipWithError("batchdumpwatch failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kSituations);
}
BENCHMARK(BM_Batchdumpwatch)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlSelection(benchmark::State& state) {
  const std::string body = Directory() + "/curl-body";
  std::ofstream(body) << "<JQ_Export><filename>a</filename><request><JQ_Get><userid>sysadmin"
                         "</userid><password></password><table>Y7SRV.UTCTIME</table><sql>"
                      << kSelection << " WHERE AFFINITIES LIKE '" << kAffinity
                      << "'</sql></JQ_Get></request></JQ_Export>";
  const std::string command = "curl -s -f -X POST -H 'Content-Type: text/xml' --data-binary @" +
                              body + " -o " + Directory() + "/curl-answer.xml '" + TheHub().url() +
                              "'";
  for (auto _ : state) {
    if (Run(command) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kSituations);
}
BENCHMARK(BM_CurlSelection)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN(
    {{"time per export of 1,000 situations: batchdumpwatch into 1,000 files / curl "
      "fetching the same selection into one file",
      "BM_Batchdumpwatch", "BM_CurlSelection"}})
