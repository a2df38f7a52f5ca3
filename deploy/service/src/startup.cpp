// Start-up of the deploy service inside its hosting agent.
#include "deploy_interface.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "service_internal.h"

namespace {

const char* g_installationHome = nullptr;  // owned by the base library's environment

}  // namespace

namespace qpl_service {

const char* InstallationHome() { return g_installationHome; }

}  // namespace qpl_service

extern "C" const char* Initialize_Quendal_Home() {
  RAS1_DECLARE("QPL");
  g_installationHome = BSS1_GetEnv("QUENDAL_HOME", nullptr);
  if (g_installationHome == nullptr)
    RAS1_TRACE(RAS1_ERROR, "No value for %s - MANAGEMENT FUNCTIONS DISABLED", "QUENDAL_HOME");
  return g_installationHome;
}

extern "C" void Initialize_Mgmt_Functions() {
  RAS1_DECLARE("QPL");
  if (Initialize_Quendal_Home() == nullptr) return;
  RAS1_TRACE(RAS1_DETAIL, "Calling QPL Table initialization");
  qpl_service::registerRequestTable();
  qpl_service::registerStatusTable();
  qpl_service::registerInventoryTable();
  RAS1_TRACE(RAS1_DETAIL, "Calling QPL Task Manager initialization");
  qpl_service::qpl_task_mgr_init();
  qpl_service::RegisterAgentInterface();
  RAS1_TRACE(RAS1_DETAIL, "Done calling QPL initialization routines");
}
