// Automation groups as a service of the agent framework: automation situations that
// group their rows by subnode or atomize column get an AutoGroupDispatch.
#include <new>

#include "qgn/agent_services.h"
#include "qgn/auto_group.h"

namespace {

class AutoGroupService : public AgentServiceLayer {
 public:
  using AgentServiceLayer::AgentServiceLayer;

  DispatchHandler* CreateAutoGroupDispatch(const char* subnodes, const char* atom,
                                           const char* options, vexo* request) override {
    return new (std::nothrow) AutoGroupDispatch(subnodes, atom, options, request);
  }
};

[[maybe_unused]] const bool installed = Novem_InstallAgentService<AutoGroupService>();

}  // namespace
