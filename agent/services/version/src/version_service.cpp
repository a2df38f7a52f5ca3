// The version files as a service of the agent framework: the product's version and
// levels, read for the framework core from the installation's version records.
#include <memory>
#include <new>

#include "qgn/agent_services.h"
#include "qgn/win_version_file.h"

namespace {

class VersionService : public AgentServiceLayer {
 public:
  using AgentServiceLayer::AgentServiceLayer;

  int ReadProductVersion(const char* product, char* version, size_t size,
                         VersionLevels* levels) override {
    std::unique_ptr<WINVersionFile> reader(new (std::nothrow) WINVersionFile(product));
    if (reader == nullptr || reader->GetVersion(version, size) != 0) return 1;
    levels->agentLevel = reader->AgentLevel();
    levels->commonVersion = reader->CommonVersion();
    levels->globalVersion = reader->GlobalVersion();
    return 0;
  }
};

[[maybe_unused]] const bool installed = Novem_InstallAgentService<VersionService>();

}  // namespace
