// The setting NOVEM_AUTONOMOUS_MODE and the process's one manager.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "autonomous_manager.h"
#include "qfn/ras1.h"
#include "qfn/settings.h"
#include "qgn/agent_main.h"
#include "qgn/autonomous.h"

namespace {

constexpr const char* kDefault = "0,0,N";
constexpr int32_t kDefaultQueue = 512;

const qfn::TextSetting kAutonomousMode{
    "NOVEM_AUTONOMOUS_MODE", kDefault,
    "autonomous operation: mode (1 on), sample sets kept per event situation, Y to drop new "
    "sets when full"};
const qfn::IntSetting kExitWait{
    "NOVEM_AUTONOMOUS_EXIT_WAIT", 300, 1, 86400,
    "seconds the exit task waits for the kept situations' requests to stop after a reconnection"};

std::mutex g_lock;
// Lives to the process's end and is never destroyed: sender threads may still sample through
// it while the exit handlers run, and a static owner would free it under them.
AutonomousSituationManager* g_manager = nullptr;

std::string Field(const std::string& text, int index) {
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) return std::string();
    start = comma + 1;
  }
  size_t end = text.find(',', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

AutonomousModeSettings ParseAutonomousMode(const char* value) {
  RAS1_DECLARE("QGN");
  AutonomousModeSettings settings;
  std::string text = value != nullptr ? value : kDefault;
  if (text.empty() || text[0] != '1') {
    if (text != kDefault)
      RAS1_TRACE(RAS1_ERROR,
                 "*A-INFO: Unrecognized autonomous mode setting <%s>, parameter ignored",
                 text.c_str());
    return settings;
  }
  settings.enabled = true;
  std::string queue = Field(text, 1);
  if (!queue.empty()) {
    // A number in the int range; anything else, or below 0, gives the default.
    std::optional<int64_t> number = qfn::ParseInteger(queue, INT32_MIN, INT32_MAX);
    int32_t size = number.has_value() ? static_cast<int32_t>(*number) : -1;
    if (size < 0) {
      RAS1_TRACE(RAS1_ERROR, "*ERROR: Invalid queue size %d specified. Default value %d used", size,
                 kDefaultQueue);
      size = kDefaultQueue;
    }
    settings.queueSize = size < 1 ? kDefaultQueue : size;
  }
  std::string drop = Field(text, 2);
  if (!drop.empty()) {
    if (drop[0] == 'Y' || drop[0] == 'y')
      settings.drop = true;
    else
      RAS1_TRACE(RAS1_ERROR, "*ERROR: Invalid drop flag %s. Default No in effect", drop.c_str());
  }
  return settings;
}

void Novem_initializeAutonomousMode() {
  RAS1_DECLARE("QGN");
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_manager != nullptr) return;
  AutonomousModeSettings settings = ParseAutonomousMode(qfn::ReadSetting(kAutonomousMode));
  if (settings.enabled) {
    auto manager =
        std::make_unique<AutonomousSituationManager>(1, settings.queueSize, settings.drop ? 1 : 0,
                                                     static_cast<int>(qfn::ReadSetting(kExitWait)));
    if (manager->autonomousState() <= AutonomousSituationManager::AutoInvalid) {
      RAS1_TRACE(RAS1_ERROR, "*A-INFO: Novem Autonomous Mode start up initialization failed");
    } else {
      RAS1_TRACE(RAS1_STATE, "*A-INFO: Novem Autonomous Mode 1 in effect - queue %d, drop %s",
                 manager->queueSize(), manager->dropNewRows() ? "Yes" : "No");
      g_manager = manager.release();
      Novem_SetCapability(0x4000);
      return;
    }
  }
  RAS1_TRACE(RAS1_STATE, "*A-INFO: Novem Autonomous Mode inactive");
}

int Novem_AutonomousModeRequired() { return Novem_getAutonomousModeManager() != nullptr ? 1 : 0; }

AutonomousSituationManager* Novem_getAutonomousModeManager() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_manager;
}

// Agent shutdown: the tasks end; the manager itself stays for requests still sampling.
void Novem_stopAutonomousMode() {
  if (AutonomousSituationManager* manager = Novem_getAutonomousModeManager()) manager->StopTasks();
}
