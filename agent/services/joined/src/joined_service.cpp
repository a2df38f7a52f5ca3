// Joined situations as a service of the agent framework: every part of a situation
// whose instructions hold "REQNO(" gets a master or slave dispatcher.
#include "qgn/agent_services.h"
#include "qgn/joined.h"

namespace {

class JoinedService : public AgentServiceLayer {
 public:
  using AgentServiceLayer::AgentServiceLayer;

  DispatchHandler* CreateJoinedMember(const char* options, vexo* request) override {
    return CreateJoinedPart(options, request);
  }
};

[[maybe_unused]] const bool installed = Novem_InstallAgentService<JoinedService>();

}  // namespace
