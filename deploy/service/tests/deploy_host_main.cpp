// Stand-in for the hosting agent of the deploy service: an agent with the framework's
// built-in tables whose loader also starts the deploy service, as the host's own agent
// does once while it starts.
#include <cstdlib>

#include "qgn/agent_main.h"
#include "qpl/deploy_service.h"

namespace {

// The default loader only notes that no application tables were registered (its status
// says so); the framework's built-in tables come regardless.
uint32_t LoadWithDeployService() {
  QGN_DefaultAgentLoader()();
  Initialize_Mgmt_Functions();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The host may shorten the service's pauses for tests; it never does in production.
  if (const char* pauses = getenv("QPL_TEST_HOST_SHORT_PAUSES");
      pauses != nullptr && *pauses == 'Y')
    SetDeployWaitsForTest(0, 0);
  Novem_ShutdownOnSignals();
  Novem_RegisterAgentLoader(&LoadWithDeployService);
  const int status = qgnmain(argc, argv);
  return status == 0 ? 0 : 1;
}
