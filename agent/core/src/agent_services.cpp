// The default services: an agent without history client, autonomous mode, start-up
// configuration or security. History file locks are kept per name within the process.
#include "qgn/agent_services.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace {

struct HistoryLocks {
  std::mutex mutex;
  std::condition_variable released;
  std::map<std::string, bool> held;
};
HistoryLocks& Locks() {
  static HistoryLocks* locks = new HistoryLocks();
  return *locks;
}

AgentServices* Defaults() {
  static AgentServices* services = new AgentServices();
  return services;
}
AgentServices* g_services = nullptr;

}  // namespace

int AgentServices::SyncHistoryData(uint32_t, const char*, const char*, const char*, const char*) {
  return 0;
}
int AgentServices::TrimHistoryData(uint32_t, const char*, const char*, const char*, const char*) {
  return 0;
}
int AgentServices::ValidateHistoryFile(uint32_t, const char*, int, const char*) { return 0; }

int AgentServices::LockHistoryFile(int, const char* name, uint32_t*) {
  HistoryLocks& locks = Locks();
  std::unique_lock<std::mutex> guard(locks.mutex);
  locks.released.wait(guard, [&] { return !locks.held[name]; });
  locks.held[name] = true;
  return 0;
}

int AgentServices::UnlockHistoryFile(int, const char* name, uint32_t*) {
  HistoryLocks& locks = Locks();
  {
    std::lock_guard<std::mutex> guard(locks.mutex);
    locks.held.erase(name);
  }
  locks.released.notify_all();
  return 0;
}

bool AgentServices::WalkConfiguration(int (*)(void*, const ConfigRecord*), void*) { return false; }

AgentServices* Novem_AgentServices() { return g_services != nullptr ? g_services : Defaults(); }
void Novem_SetAgentServices(AgentServices* services) { g_services = services; }
