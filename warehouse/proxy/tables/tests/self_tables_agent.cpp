// A test agent with the nine self-monitoring tables: the statistics object is made at
// start, a node's export is counted, and each line "error TEXT" on standard input records
// an error, as the proxy's parts would. With QYS_SELF_AGENT_DATABASE=Y it also makes the
// connection pool and the database object of the settings, so that each QYSDBINFO sample
// tests the warehouse, and the line "dbtest" runs the database-test timer's pass at once
// (answered by "TESTED").
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "qgn/agent_main.h"
#include "qys/base.h"
#include "qys/platform.h"
#include "qys/settings.h"
#include "qysdb/cnx_pool.h"
#include "qysdb/database.h"
#include "qysware/self_statistics.h"
#include "qysware/self_tables.h"

namespace {

void RecordErrors();

uint32_t LoadSelfTables() {
  initGlobalParms("qystest");
  initRevOduZud();
  if (const char* database = std::getenv("QYS_SELF_AGENT_DATABASE");
      database != nullptr && std::strcmp(database, "Y") == 0) {
    initEventLog();
    if (initCnxPool() != 0 || initDBCBase() != 0) return 3;
  }
  for (uint32_t (*load)() : {&LoadQYSCONFAgent, &LoadQYSWORKQAgent, &LoadQYSRPCSAgent,
                             &LoadQYSRGADLSTAgent, &LoadQYSSRVLSTAgent, &LoadQYSDBINFOAgent,
                             &LoadQYSLOADSTAgent, &LoadQYSLASTERRAgent, &LoadQYSNODELSTAgent})
    if (uint32_t status = load(); status != 0) return status;
  auto* statistics = dynamic_cast<RevOduZud*>(TheSelfStatistics);
  statistics->updateLoadStatistics(610, 5, "Primary:PEERNODE:NT");
  statistics->setWorkQueueTotals([] { return WorkQueueTotals{1234, 2, 9, 7, 0, 0, 1}; });
  // Only now: the reader uses the statistics object made above (its lines wait in the pipe).
  std::thread(&RecordErrors).detach();
  return 0;
}

void RecordErrors() {
  JQExporterBase reporter;
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "dbtest") {
      if (auto* statistics = dynamic_cast<RevOduZud*>(TheSelfStatistics))
        statistics->testDBConnection();
      std::cout << "TESTED" << std::endl;
    }
    if (line.rfind("error ", 0) == 0)
      reporter.setError(JQX_ODBCError, JQX_Error, 4, "Primary:PEERNODE:NT", "NT", "CPU", "USER", -7,
                        "08S01", 0, "agent", "RecordErrors", 1, line.substr(6).c_str(),
                        "SQLExecute");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Novem_ShutdownOnSignals();
  Novem_RegisterAgentLoader(&LoadSelfTables);
  return qgnmain(argc, argv) == 0 ? 0 : 1;
}
