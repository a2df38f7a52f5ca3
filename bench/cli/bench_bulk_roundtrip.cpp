// batchloadwatch and batchloadplan putting back 200 situations and 20 policies (1,000 and
// 100 with QUENDAL_BENCH_LONG; each existing: read, deleted and written again) that
// batchdumpwatch and batchdumpplan wrote, through the driver double and the SOAP-hub
// double, against curl posting the same requests over one connection. Both wait on the
// double for each request, about 15 ms an object.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "soaphub/soaphub_peer.h"

namespace {

const int kSituations = qbench::ShortOrLong(200, 1000);
const int kPolicies = kSituations / 10;
const char* const kAffinity = "00000000000000000000000000000W00";

const std::string& Directory() {
  static const std::string directory = qbench::ScratchDirectory("bench-bulk-roundtrip");
  return directory;
}

// The bulk fixtures' hub with the columns the import writes, and the situations and
// policies of two activities each, with two distribution rows per object.
std::string Tables() {
  const std::string path = Directory() + "/tables.sql";
  std::ofstream out(path);
  if (!out) qbench::SetUpFailed("could not make " + path);
  out << soaphub::ReadFile(soaphub::kFixtures + "/cli/bulk/hub_tables.sql") << "\n"
      << "ALTER TABLE Y7SRV.TSITDESC ADD COLUMN QIBCLASSID TEXT;\n";
  for (const char* column : {"ACTIVATION", "HUB", "LOCFLAG", "LSTDATE", "LSTRELEASE", "NETID",
                             "OBJECTLOCK", "QIBCLASSID"})
    out << "ALTER TABLE Y7SRV.TOBJACCL ADD COLUMN " << column << " TEXT;\n";
  out << "DELETE FROM Y7SRV.TSITDESC; DELETE FROM Y7SRV.TPCYDESC; DELETE FROM Y7SRV.TACTYPCY;\n"
      << "DELETE FROM Y7SRV.TOBJACCL;\n"
      << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " << kSituations
      << ") INSERT INTO Y7SRV.TSITDESC (SITNAME, ADVISE, AFFINITIES, ALERTLIST, AUTOSOPT, "
         "AUTOSTART, CMD, DESTNODE, HUB, LOCFLAG, LSTCCSID, LSTDATE, LSTRELEASE, LSTUSRPRF, "
         "NOTIFYARGS, NOTIFYOPTS, OBJECTLOCK, PDT, PRNAMES, QIBSCOPE, REEV_DAYS, REEV_TIME, "
         "REFLEXOK, SENDMSGQ, SITINFO, SOURCE, TEXT, QIBCLASSID) SELECT 'Bench_Situation_' || i, "
         "'*NONE', '"
      << kAffinity
      << "', '*NO', 'YNY', '*YES', '*NONE', '', '', '', 'en_US', '1261229120000000', '', 'a', "
         "'', '', '', '*IF *VALUE Disk.Free *LT ' || i, '', 'E', '0', '001500', '', '*NONE', "
         "'SEV=Critical', '', 'Free < 10 & low', '5140' FROM n;\n"
      << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " << kPolicies
      << ") INSERT INTO Y7SRV.TPCYDESC (PCYNAME, PCYOPT, TEXT, AFFINITIES, HUB, HNOCOL, LOCFLAG, "
         "LSTCCSID, OBJECTLOCK, QIBSCOPE, SOURCE, QIBCLASSID, AUTOSTART, COMPOPT, LMTRESTART, "
         "LSTDATE, LSTRELEASE, LSTUSRPRF, RESERVED) SELECT 'Bench_Policy_' || i, 'N', 'Restart', '"
      << kAffinity
      << "', '', '', '', '', '', '', '', '5130', '*YES', '*NO', '*NO', '1', '', 'a', '' FROM n;\n"
      << "INSERT INTO Y7SRV.TACTYPCY (PCYNAME, ACTINFO, ACTINFO2, ACTNAME, ATTRIBUTES, AUTOSOPT, "
         "CCTKEY, CMD, LOCFLAG, PREDSPECS, SOURCE, TYPESTR, LSTDATE, NOCOL, NOCOL1, RESERVED) "
         "SELECT PCYNAME, '', '', a.n, '', '', '', 'run ' || a.n, '', '', '', '*ACT', '1', '', '', "
         "'' FROM Y7SRV.TPCYDESC, (SELECT 'Act_1' AS n UNION ALL SELECT 'Act_2') a;\n"
      << "INSERT INTO Y7SRV.TOBJACCL (OBJNAME, NODEL, OBJCLASS, LSTUSRPRF) SELECT SITNAME, d.n, "
         "'5140', 'a' FROM Y7SRV.TSITDESC, (SELECT 'Primary:h1:NT' AS n UNION ALL SELECT "
         "'*ALL_MALVO') d;\n"
      << "INSERT INTO Y7SRV.TOBJACCL (OBJNAME, NODEL, OBJCLASS, LSTUSRPRF) SELECT PCYNAME, d.n, "
         "'5130', 'a' FROM Y7SRV.TPCYDESC, (SELECT 'Primary:h1:NT' AS n UNION ALL SELECT "
         "'*ALL_KX1') d;\n";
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

std::string Command(const std::string& words) {
  return std::string("OPSCTL_STEP=kept OPSCTL_PLUGINS=") + OPSCTL_PLUGINS +
         " QCLFILEPATH=" + QCL_MESSAGES + " OPSCTL_PORT=" + TheHub().port() +
         " OPSCTL_USER=sysadmin OPSCTL_PASSWORD= " + OPSCTL + " " + words + " -p " + Directory() +
         "/root 2>/dev/null";
}

size_t Bodies() {
  size_t count = 0;
  std::error_code unread;
  for (const auto& entry : std::filesystem::directory_iterator(TheHub().record(), unread))
    if (entry.path().filename().string().rfind("body-", 0) == 0) ++count;
  return count;
}

// The import's commands; the files are exported once, and the first import's requests
// become curl's.
const std::string& ImportCommand() {
  static const std::string command = [] {
    if (Run("mkdir -p " + Directory() + "/root") != 0)
      qbench::SetUpFailed("could not make " + Directory() + "/root");
    if (Run(Command("batchdumpwatch -d -f")) != 0 || Run(Command("batchdumpplan -d -f")) != 0)
      qbench::SetUpFailed("the export failed");
    const std::string import =
        Command("batchloadwatch -d -f") + " && " + Command("batchloadplan -d -f");
    const size_t first = Bodies();
    if (Run(import) != 0) qbench::SetUpFailed("the first import failed");
    const size_t last = Bodies();
    const std::string path = Directory() + "/curl.config";
    std::ofstream config(path);
    for (size_t n = first + 1; n <= last; ++n)
      config << (n == first + 1 ? "" : "next\n") << "url = \"" << TheHub().url() << "\"\n"
             << "data-binary = \"@" << TheHub().record() << "/body-" << n << ".xml\"\n"
             << "header = \"Content-Type: text/xml\"\noutput = \"/dev/null\"\nsilent\nfail\n";
    qbench::Close(config, path);
    return import;
  }();
  return command;
}

void BM_BatchloadRoundtrip(benchmark::State& state) {
  const std::string& command = ImportCommand();
  for (auto _ : state) {
    if (Run(command) != 0) {
      state.SkipWithError("the import failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * (kSituations + kPolicies));
}
BENCHMARK(BM_BatchloadRoundtrip)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlStatements(benchmark::State& state) {
  ImportCommand();
  const std::string command = "curl -K " + Directory() + "/curl.config";
  for (auto _ : state) {
    if (Run(command) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * (kSituations + kPolicies));
}
BENCHMARK(BM_CurlStatements)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"objects imported per second: batchloadwatch and batchloadplan of " +
                  std::to_string(kSituations) + " situations and " + std::to_string(kPolicies) +
                  " policies / curl posting the same requests over one connection",
              "BM_BatchloadRoundtrip", "BM_CurlStatements", "items_per_second",
              "items_per_second"}})
