// A situation with a 500-target distribution exported through the driver and hub doubles
// and read back through newwatch's checks, against curl fetching the same two results and
// xmllint --noout reading the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qclsituation/definition_file.h"
#include "soaphub/soaphub_peer.h"

namespace {

// Tables() writes an SQL script that gives the hub double one situation, Wide_Sit, and its
// kTargets distribution rows; TheHub() starts the double with it on first use.
// BM_ExportAndImportCheck has showwatch write wide.xml into the shared scratch directory, then
// checks that file in this process. BM_CurlXmllint fetches with curl and has xmllint read the same
// wide.xml, so the export has to have run before it. A failed command ends a benchmark with an
// error.
constexpr int kTargets = 500;
// Tables() makes a table column from each name and BM_CurlXmllint selects the same list, so the
// two stay in step. The split in Tables() relies on bare commas between the names.
const char* const kColumns =
    "ADVISE,AFFINITIES,ALERTLIST,AUTOSOPT,AUTOSTART,CMD,DESTNODE,HUB,LOCFLAG,LSTCCSID,LSTDATE,"
    "LSTRELEASE,LSTUSRPRF,NOTIFYARGS,NOTIFYOPTS,OBJECTLOCK,PDT,PRNAMES,QIBSCOPE,REEV_DAYS,"
    "REEV_TIME,REFLEXOK,SENDMSGQ,SITINFO,SITNAME,SOURCE,TEXT";

const std::string& Directory() {
  static const std::string directory = qbench::ScratchDirectory("bench-situation-file");
  return directory;
}

std::string Tables() {
  const std::string path = Directory() + "/tables.sql";
  std::ofstream out(path);
  out << soaphub::ReadFile(soaphub::kFixtures + "/soaphub/hub_tables.sql") << "\n"
      << "DROP TABLE Y7SRV.TSITDESC;\nCREATE TABLE Y7SRV.TSITDESC (";
  std::string columns = kColumns;
  // The first pass finds the comma at 6, writes ADVISE with its type and a separator, and goes on
  // at 7. At the last name find gives npos: substr cuts the oversized length to the end of the
  // string, no separator follows, and at becomes npos, which ends the loop.
  for (size_t at = 0; at != std::string::npos;) {
    const size_t comma = columns.find(',', at);
    out << columns.substr(at, comma - at) << " TEXT" << (comma == std::string::npos ? "" : ", ");
    at = comma == std::string::npos ? comma : comma + 1;
  }
  // TEXT holds a less-than sign and an ampersand, which the exported XML has to carry escaped. The
  // recursive query starts at 1 and adds a row while i is below 500, which gives host1 to host500.
  out << ");\nINSERT INTO Y7SRV.TSITDESC (SITNAME, TEXT, AFFINITIES, PDT, REEV_DAYS, REEV_TIME, "
         "AUTOSTART, SITINFO) VALUES ('Wide_Sit', 'Free < 10 & low', "
         "'8000000000000000000000000000000000000000000', '*IF *VALUE Disk.Free *LT 10', '0', "
         "'001500', '*YES', 'SEV=Critical;TFWD=Y');\n"
      << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " << kTargets
      << ") INSERT INTO Y7SRV.TOBJACCL SELECT 'Wide_Sit', 'Primary:host' || i || ':LX', "
         "'5140', 'a' FROM n;\n";
  return path;
}

soaphub::SoapHubPeer& TheHub() {
  // Destroyed at exit, which ends the double.
  static soaphub::SoapHubPeer hub("answer", "", "", Tables());
  return hub;
}

int Run(const std::string& command) { return std::system(command.c_str()); }

void BM_ExportAndImportCheck(benchmark::State& state) {
  const std::string file = Directory() + "/wide.xml";
  const std::string command = std::string("OPSCTL_PLUGINS=") + OPSCTL_PLUGINS +
                              " QCLFILEPATH=" + QCL_MESSAGES + " OPSCTL_PORT=" + TheHub().port() +
                              " " + OPSCTL + " showwatch -s Wide_Sit -e " + file + " 2>/dev/null";
  // The assignment in the command reaches the child process only; CheckDefinition runs in this
  // one.
  setenv("QCLFILEPATH", QCL_MESSAGES, 1);
  for (auto _ : state) {
    if (Run(command) != 0) {
      state.SkipWithError("showwatch failed");
      break;
    }
    const auto check =
        qcl::situation::CheckDefinition(soaphub::ReadFile(file), qcl::situation::Reader::kNewwatch,
                                        [](std::vector<std::string>*) { return 0; });
    if (!check.accepted) {
      state.SkipWithError("the export was refused");
      break;
    }
  }
}
BENCHMARK(BM_ExportAndImportCheck)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CurlXmllint(benchmark::State& state) {
  const std::string body = Directory() + "/curl-body";
  // The temporary stream closes at the end of this statement, so the body is written out before
  // curl reads it. Both queries travel in one POST.
  std::ofstream(body) << "<JQ_Export><filename>a</filename><request><JQ_Get><userid>sysadmin"
                         "</userid><password></password><table>Y7SRV.UTCTIME</table><sql>SELECT "
                      << kColumns
                      << " FROM Y7SRV.TSITDESC WHERE SITNAME ='Wide_Sit'</sql></JQ_Get></request>"
                         "<request><JQ_Get><userid>sysadmin</userid><password></password><table>"
                         "Y7SRV.UTCTIME</table><sql>SELECT OBJNAME,NODEL FROM Y7SRV.TOBJACCL "
                         "WHERE OBJCLASS ='5140' AND OBJNAME='Wide_Sit'</sql></JQ_Get></request>"
                         "</JQ_Export>";
  const std::string answer = Directory() + "/curl-answer.xml";
  const std::string command = "curl -s -X POST -H 'Content-Type: text/xml' --data-binary @" + body +
                              " -o " + answer + " '" + TheHub().url() + "' && xmllint --noout " +
                              Directory() + "/wide.xml";
  for (auto _ : state) {
    if (Run(command) != 0) {
      state.SkipWithError("curl or xmllint failed");
      break;
    }
  }
}
BENCHMARK(BM_CurlXmllint)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN(
    {{"time per export and import check of a 500-target situation: showwatch -e and "
      "the checks / curl and xmllint --noout",
      "BM_ExportAndImportCheck", "BM_CurlXmllint"}})
