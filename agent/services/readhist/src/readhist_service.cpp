// The history read-back as a service of the agent framework: its table is among the
// built-in tables that start-up registers.
#include "qgn/agent_services.h"
#include "qgn/readhist.h"

namespace {

class ReadhistService : public AgentServiceLayer {
 public:
  using AgentServiceLayer::AgentServiceLayer;

  uint32_t LoadServiceTables() override {
    uint32_t status = LoadREADHISTAgent();
    uint32_t below = AgentServiceLayer::LoadServiceTables();
    return status != 0 ? status : below;
  }
};

[[maybe_unused]] const bool installed = Novem_InstallAgentService<ReadhistService>();

}  // namespace
