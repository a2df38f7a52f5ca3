// Request and command authorization as a service of the agent framework.
#include <new>

#include "qgn/agent_services.h"
#include "qgn/automation_security.h"

namespace {

class SecurityService : public AgentServiceLayer {
 public:
  using AgentServiceLayer::AgentServiceLayer;

  RequestSecurity* CreateRequestSecurity(vexo* request, const char* user, const char* password,
                                         const int* keyType) override {
    return new (std::nothrow) AutomationSecurity(request, user, password, keyType);
  }

  RequestSecurity* CheckRequestSecurity(RequestSecurity* existing, vexo* request,
                                        int* result) override {
    return ::CheckRequestSecurity(existing, request, result);
  }
};

[[maybe_unused]] const bool installed = Novem_InstallAgentService<SecurityService>();

}  // namespace
