// An agent that reports for two subnodes: once it is connected to its monitoring server it
// registers SUBA and SUBB with the OR of two affinities and sends them, and writes
// "SENT status=N" on its standard output.
#include <chrono>
#include <cstdio>
#include <thread>

#include "qgn/agent_main.h"
#include "qgn/node.h"
#include "qgn/subnode_calls.h"
#include "qgn/table_manager.h"

namespace {

void RegisterSubnodesWhenConnected() {
  while (Novem_GetCurrentMalvo() == nullptr) {
    if (Novem_QueryShutdown() != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (const char* subnode : {"SUBA", "SUBB"}) {
    int status = Novem_Subnode_Register_nAff(subnode, "QS", "06.30.00", 2, "VUZ_FEAT_AGENT_SYSCMD",
                                             "VUZ_FEAT_OPERATIONS_LOG");
    if (status != 0) printf("REGISTERED %s status=%d\n", subnode, status);
  }
  printf("SENT status=%d\n", Novem_Subnode_SendRequest());
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Novem_ShutdownOnSignals();
  std::thread(&RegisterSubnodesWhenConnected).detach();
  return qgnmain(argc, argv) == 0 ? 0 : 1;
}
