// A test agent with the nine self-monitoring tables: the statistics object is made at
// start, a node's export is counted, and each line "error TEXT" on standard input records
// an error, as the proxy's parts would.
#include <iostream>
#include <string>
#include <thread>

#include "qgn/agent_main.h"
#include "qys/base.h"
#include "qys/settings.h"
#include "qysware/self_statistics.h"
#include "qysware/self_tables.h"

namespace {

uint32_t LoadSelfTables() {
  initGlobalParms("qystest");
  initRevOduZud();
  for (uint32_t (*load)() : {&LoadQYSCONFAgent, &LoadQYSWORKQAgent, &LoadQYSRPCSAgent,
                             &LoadQYSRGADLSTAgent, &LoadQYSSRVLSTAgent, &LoadQYSDBINFOAgent,
                             &LoadQYSLOADSTAgent, &LoadQYSLASTERRAgent, &LoadQYSNODELSTAgent})
    if (uint32_t status = load(); status != 0) return status;
  auto* statistics = dynamic_cast<RevOduZud*>(TheSelfStatistics);
  statistics->updateLoadStatistics(610, 5, "Primary:PEERNODE:NT");
  statistics->setWorkQueueTotals([] { return WorkQueueTotals{1234, 2, 9, 7, 0, 0, 1}; });
  return 0;
}

void RecordErrors() {
  JQExporterBase reporter;
  for (std::string line; std::getline(std::cin, line);)
    if (line.rfind("error ", 0) == 0)
      reporter.setError(JQX_ODBCError, JQX_Error, 4, "Primary:PEERNODE:NT", "NT", "CPU", "USER", -7,
                        "08S01", 0, "agent", "RecordErrors", 1, line.substr(6).c_str(),
                        "SQLExecute");
}

}  // namespace

int main(int argc, char** argv) {
  Novem_ShutdownOnSignals();
  Novem_RegisterAgentLoader(&LoadSelfTables);
  std::thread(&RecordErrors).detach();
  return qgnmain(argc, argv) == 0 ? 0 : 1;
}
