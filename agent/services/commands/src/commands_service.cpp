// Agent commands as a service of the agent framework: starts on QGNCOMMAND run the
// command, and the "trace" take-action callback is registered when the agent starts.
#include "qgn/agent_commands.h"
#include "qgn/agent_services.h"
#include "qgn/remote_manager.h"

namespace {

class CommandsService : public AgentServiceLayer {
 public:
  using AgentServiceLayer::AgentServiceLayer;

  int ExecuteCommand(const char* command) override { return ::ExecuteCommand(command); }

  void AgentStarted() override {
    below()->AgentStarted();
    Novem_RegisterCommandCallback("trace", &QGN_TracingCallback);
  }
};

[[maybe_unused]] const bool installed = Novem_InstallAgentService<CommandsService>();

}  // namespace
