// Autonomous operation as a service of the agent framework: the sample path keeps and
// delivers rows through the manager, start-up creates it, the registration and the end
// of the persisted-situation exchange wake its tasks.
#include "autonomous_manager.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/autonomous.h"

void Novem_stopAutonomousMode();

namespace {

class AutonomousService : public AgentServiceLayer {
 public:
  using AgentServiceLayer::AgentServiceLayer;

  int AutonomousModeRequired() override { return Novem_AutonomousModeRequired(); }
  bool AutonomousManager() override { return Novem_getAutonomousModeManager() != nullptr; }
  bool NoSituationSaved() override {
    AutonomousSituationManager* manager = Novem_getAutonomousModeManager();
    return manager == nullptr || manager->noSituationSaved();
  }
  char* GroupSituationRows(vexo* request, uint32_t room, uint32_t* savedRows, uint32_t* offset,
                           uint32_t* size) override {
    *savedRows = *offset = *size = 0;
    AutonomousSituationManager* manager = Novem_getAutonomousModeManager();
    return manager != nullptr
               ? manager->groupSituationRowsData(request, room, savedRows, offset, size)
               : nullptr;
  }
  void ResetGroupSituationRows(vexo* request) override {
    if (AutonomousSituationManager* manager = Novem_getAutonomousModeManager())
      manager->resetGroupSituationRowsData(request);
  }
  void AddSituationRowData(vexo* request, uint32_t rowSize, uint32_t rows,
                           const char* data) override {
    if (AutonomousSituationManager* manager = Novem_getAutonomousModeManager())
      manager->addSituationRowData(request, rowSize, rows, data);
  }
  void RemoveSavedRows(vexo* request) override {
    if (AutonomousSituationManager* manager = Novem_getAutonomousModeManager())
      manager->dropwatchuationRowsData(request, 1);
  }
  void RemoveSavedEntry(vexo* request) override {
    if (AutonomousSituationManager* manager = Novem_getAutonomousModeManager())
      manager->dropwatchuation(request, 0);
  }
  void StartAutonomousMode() override { Novem_initializeAutonomousMode(); }
  void AutonomousServerReached() override {
    RAS1_DECLARE("QGN");
    if (AutonomousSituationManager* manager = Novem_getAutonomousModeManager()) {
      RAS1_TRACE(RAS1_DETAIL,
                 "*A-INFO: Halvex connection established. Signalling autonomous exit task to "
                 "proceed");
      manager->SignalExit();
    }
  }
  void PersistExchangeFinished() override {
    if (AutonomousSituationManager* manager = Novem_getAutonomousModeManager())
      manager->SignalScan();
  }
  void StopAutonomousMode() override { Novem_stopAutonomousMode(); }
};

[[maybe_unused]] const bool installed = Novem_InstallAgentService<AutonomousService>();

}  // namespace
