// The default services: the history client's exports for history files, and an agent
// without autonomous mode, start-up configuration or security.
#include "qgn/agent_services.h"

#include "qyslink/qyslink.h"

namespace {

AgentServices* Defaults() {
  static AgentServices* services = new AgentServices();
  return services;
}
AgentServices* g_services = nullptr;

}  // namespace

// The seam gives no current column layout, so the history client only learns that
// history collection starts; it reconciles nothing it cannot compare.
int AgentServices::SyncHistoryData(uint32_t options, const char* file, const char* application,
                                   const char* table, const char* origin) {
  QYS_SyncColumns columns{-1, nullptr, nullptr, nullptr, nullptr};
  return static_cast<int>(QYS_SyncHistoryData(options, file, nullptr, nullptr, application, table,
                                              nullptr, nullptr, origin, nullptr, nullptr, nullptr,
                                              nullptr, &columns));
}
int AgentServices::TrimHistoryData(uint32_t options, const char* file, const char* application,
                                   const char* table, const char* retention) {
  return static_cast<int>(QYS_TrimHistoryData(options, file, application, table, retention));
}
int AgentServices::ValidateHistoryFile(uint32_t flags, const char* path, int recordLength,
                                       const char* table) {
  return static_cast<int>(QYS_ValidateHistoryFile(flags, path, recordLength, table));
}

// One lock table for the writer, the read-back and the exports: the history client's.
int AgentServices::LockHistoryFile(int operation, const char* name, uint32_t* reserved) {
  return static_cast<int>(QYS_LockHistoryFile(static_cast<uint32_t>(operation), name, reserved));
}
int AgentServices::UnlockHistoryFile(int operation, const char* name, uint32_t* reserved) {
  return static_cast<int>(QYS_UnlockHistoryFile(static_cast<uint32_t>(operation), name, reserved));
}

bool AgentServices::WalkConfiguration(int (*)(void*, const ConfigRecord*), void*) { return false; }

AgentServices* Novem_AgentServices() { return g_services != nullptr ? g_services : Defaults(); }
void Novem_SetAgentServices(AgentServices* services) { g_services = services; }
