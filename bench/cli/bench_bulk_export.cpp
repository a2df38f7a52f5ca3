// batchdumpwatch of 1,000 situations through the driver double and the SOAP-hub double
// into 1,000 files, against curl fetching the same selection into one file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "soaphub/soaphub_peer.h"

namespace {

constexpr int kSituations = 1000;
const char* const kSelection =
    "SELECT SITNAME,ADVISE,AFFINITIES,ALERTLIST,AUTOSOPT,AUTOSTART,CMD,DESTNODE,HUB,LOCFLAG,"
    "LSTCCSID,LSTDATE,LSTRELEASE,LSTUSRPRF,NOTIFYARGS,NOTIFYOPTS,OBJECTLOCK,PDT,PRNAMES,QIBSCOPE,"
    "REEV_DAYS,REEV_TIME,REFLEXOK,SENDMSGQ,SITINFO,SOURCE,TEXT FROM Y7SRV.TSITDESC";
const char* const kAffinity = "00000000000000000000000000000W00";

const std::string& Directory() {
  static const std::string directory = qbench::ScratchDirectory("bench-bulk-export");
  return directory;
}

// The bulk fixtures' hub with 1,000 situations of one product in place of theirs.
std::string Tables() {
  const std::string path = Directory() + "/tables.sql";
  std::ofstream out(path);
  if (!out) qbench::SetUpFailed("could not make " + path);
  out << soaphub::ReadFile(soaphub::kFixtures + "/cli/bulk/hub_tables.sql") << "\n"
      << "DELETE FROM Y7SRV.TSITDESC;\n"
      << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " << kSituations
      << ") INSERT INTO Y7SRV.TSITDESC (SITNAME, ADVISE, AFFINITIES, AUTOSTART, CMD, PDT, SITINFO, "
         "TEXT, REEV_DAYS, REEV_TIME) SELECT 'Bench_Situation_' || i, '*NONE', '"
      << kAffinity
      << "', '*YES', '*NONE', '*IF *VALUE Disk.Free *LT ' || i, 'SEV=Critical', 'Free < 10 & "
         "low', '0', '001500' FROM n;\n";
  qbench::Close(out, path);
  return path;
}

soaphub::SoapHubPeer& TheHub() {
  // Destroyed at exit, which ends the double.
  static soaphub::SoapHubPeer hub("answer", "", "", Tables());
  if (hub.record().empty() || hub.port().empty())
    qbench::SetUpFailed("the SOAP-hub double did not start (or had no folder for its records)");
  return hub;
}

int Run(const std::string& command) { return std::system(command.c_str()); }

// The files an export wrote beneath root.
int FilesBeneath(const std::string& root) {
  int files = 0;
  std::error_code unread;
  for (auto entry = std::filesystem::recursive_directory_iterator(root, unread);
       entry != std::filesystem::recursive_directory_iterator(); entry.increment(unread))
    files += entry->is_regular_file();
  return files;
}

// How often text holds what.
int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

void BM_Batchdumpwatch(benchmark::State& state) {
  const std::string root = Directory() + "/root";
  const std::string command = std::string("rm -rf ") + root + " && mkdir -p " + root +
                              " && OPSCTL_STEP=kept " + "OPSCTL_PLUGINS=" + OPSCTL_PLUGINS +
                              " QCLFILEPATH=" + QCL_MESSAGES + " OPSCTL_PORT=" + TheHub().port() +
                              " OPSCTL_USER=sysadmin " + "OPSCTL_PASSWORD= " + OPSCTL +
                              " batchdumpwatch -f -p " + root + " 2>/dev/null";
  // Each run starts from an empty folder (its removal is timed on neither side's behalf
  // only as far as rm of the last run's files goes) and must write a file a situation.
  for (auto _ : state) {
    if (!qbench::Require(state, Run(command) == 0, "batchdumpwatch failed")) break;
    state.PauseTiming();
    const int files = FilesBeneath(root);
    state.ResumeTiming();
    if (!qbench::Require(state, files == kSituations,
                         ("batchdumpwatch wrote " + std::to_string(files) + " files").c_str()))
      break;
  }
  state.SetItemsProcessed(state.iterations() * kSituations);
}
BENCHMARK(BM_Batchdumpwatch)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlSelection(benchmark::State& state) {
  const std::string body = Directory() + "/curl-body";
  qbench::WriteFile(body, std::string("<JQ_Export><filename>a</filename><request><JQ_Get>"
                                      "<userid>sysadmin</userid><password></password><table>"
                                      "Y7SRV.UTCTIME</table><sql>") +
                              kSelection + " WHERE AFFINITIES LIKE '" + kAffinity +
                              "'</sql></JQ_Get></request></JQ_Export>");
  const std::string answer = Directory() + "/curl-answer.xml";
  const std::string command = "rm -f " + answer +
                              " && curl -s -f -X POST -H 'Content-Type: text/xml' "
                              "--data-binary @" +
                              body + " -o " + answer + " '" + TheHub().url() + "'";
  for (auto _ : state) {
    if (!qbench::Require(state, Run(command) == 0, "curl failed")) break;
    state.PauseTiming();
    const int rows = Count(soaphub::ReadFile(answer), "Bench_Situation_");
    state.ResumeTiming();
    if (!qbench::Require(state, rows == kSituations,
                         ("curl's answer held " + std::to_string(rows) + " situations").c_str()))
      break;
  }
  state.SetItemsProcessed(state.iterations() * kSituations);
}
BENCHMARK(BM_CurlSelection)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN(
    {{"time per export of 1,000 situations: batchdumpwatch into 1,000 files / curl "
      "fetching the same selection into one file",
      "BM_Batchdumpwatch", "BM_CurlSelection"}})
