// The process-wide subnode objects of the remote manager, and the framework's questions
// about online subnodes answered from them.
#include <string>

#include "qgn/agent_services.h"
#include "qgn/remote_manager.h"
#include "qgn/subnode_request.h"
#include "qgn/subnode_request_list.h"

SubnodeRequest* RemoteManager::_sn_req = nullptr;
SubnodeRequestList* RemoteManager::_onlineRequests = nullptr;
SubnodeRequest* RemoteManager::_offlineRequest = nullptr;
SubnodeRequest* RemoteManager::_deleteRequest = nullptr;
SubnodeRequest* RemoteManager::_globalNodelist = nullptr;

const char* AgentServices::GetGlobalNodelist() {
  SubnodeRequestList* online = RemoteManager::_onlineRequests;
  if (online == nullptr) return "";
  // A copy per thread: the list itself may grow (and move) while the caller reads it.
  thread_local std::string copy;
  copy = online->GlobalNodelistCopy();
  return copy.c_str();
}

bool AgentServices::SubnodeKnown(const char* name) {
  SubnodeRequestList* online = RemoteManager::_onlineRequests;
  if (online == nullptr || online->NumEntries() == 0) return true;
  return online->FindOnLineRequest(name) == 0;
}
