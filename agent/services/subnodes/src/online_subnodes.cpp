// The subnode request list as a service of the agent framework: the process-wide list of
// online subnode states, created when the framework asks for it, and the framework's
// questions about online subnodes answered from it.
#include <atomic>
#include <new>
#include <string>

#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/ffdc.h"
#include "qgn/remote_manager.h"
#include "qgn/subnode_request.h"
#include "qgn/subnode_request_list.h"

SubnodeRequestList* RemoteManager::_onlineRequests = nullptr;

namespace {

// The list is made on one thread while others already ask about subnodes.
SubnodeRequestList* Online() {
  return std::atomic_ref<SubnodeRequestList*>(RemoteManager::_onlineRequests)
      .load(std::memory_order_acquire);
}

class OnlineSubnodes : public AgentServiceLayer {
 public:
  using AgentServiceLayer::AgentServiceLayer;

  const char* GetGlobalNodelist() override {
    SubnodeRequestList* online = Online();
    if (online == nullptr) return "";
    // A copy per thread: the list itself may grow (and move) while the caller reads it.
    thread_local std::string copy;
    copy = online->GlobalNodelistCopy();
    return copy.c_str();
  }

  bool SubnodeKnown(const char* name) override {
    SubnodeRequestList* online = Online();
    if (online == nullptr || online->NumEntries() == 0) return true;
    return online->FindOnLineRequest(name) == 0;
  }

  void CreateOnlineSubnodes() override {
    RAS1_DECLARE("QGN");
    auto* list = new (std::nothrow) SubnodeRequestList();
    if (list == nullptr) VEXO_THROW(VEXO_STATUS_NO_STORAGE);
    RAS1_TRACE(RAS1_DETAIL, "%s created at <%p>", "_onlineRequests", static_cast<void*>(list));
    std::atomic_ref<SubnodeRequestList*>(RemoteManager::_onlineRequests)
        .store(list, std::memory_order_release);
  }

  void UpdateOnlineSubnodes(const SubnodeRequest& batch) override {
    if (SubnodeRequestList* online = Online()) online->Update(batch);
  }

  void ResendOnlineSubnodes(RemoteManager* manager) override {
    if (SubnodeRequestList* online = Online()) online->ResendStatus(manager);
  }
};

[[maybe_unused]] const bool installed = Novem_InstallAgentService<OnlineSubnodes>();

}  // namespace
