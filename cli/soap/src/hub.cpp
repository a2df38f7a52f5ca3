#include "qsoap/hub.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>

#include "client_address.h"
#include "qfn/ras1.h"
#include "qsoap/engine_settings.h"
#include "qsoap/hub_cache.h"

namespace {

constexpr char kLocalPath[] = "JQ/DS:{SERVER=SRVR01 USER=QOP}";
constexpr char kRemotePathPrefix[] = "RPX:{SOCKET=";
constexpr char kRemotePathSuffix[] = "} JQ/DS:{SERVER=SRVR01 USER=QOP TERMPATH=INVOWNER OWNER=QOP}";
constexpr uint32_t kNoValidation = 1;
constexpr uint32_t kValidates = 3;

// The engine's record of the hub it runs in.
std::mutex local_server_lock;
std::optional<WSQL_LocalServer> local_server;

std::optional<WSQL_LocalServer> LocalServer() {
  std::lock_guard<std::mutex> hold(local_server_lock);
  return local_server;
}

bool Listed(const std::vector<std::string>* users, const char* userid) {
  return users != nullptr && std::find(users->begin(), users->end(), userid) != users->end();
}

using DropEntry = int32_t (*)(uint32_t handleWord, SQL1_ObjectHeader* object);

// Whether the handle still names its object: the object's number is the token's.
bool HandleValid(const SQL1_HANDLE& handle) {
  return handle.object != nullptr && handle.object->number == handle.number &&
         handle.object->vector != nullptr && handle.object->vector->vector != nullptr &&
         handle.object->vector->vector->count > 0 &&
         handle.object->vector->vector->entries[0] != nullptr;
}

}  // namespace

std::optional<WSQL_LocalServer> WSQL_getLocalServer() { return LocalServer(); }

void WSQL_setLocalServer(const WSQL_LocalServer* server) {
  std::lock_guard<std::mutex> hold(local_server_lock);
  if (server != nullptr)
    local_server = *server;
  else
    local_server.reset();
}

WSQL_Hub::WSQL_Hub(const char* name, const char* serviceName, const char* alias, const char* port)
    : name_(name != nullptr ? name : ""), alias_(alias != nullptr ? alias : "") {
  if (port != nullptr) name_ += "[" + std::string(port) + "]";
  if (serviceName != nullptr) servicePath_ = serviceName;
  for (char& c : servicePath_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  BSS1_InitializeLock(&lock_);
  caches_ = std::make_unique<WSQL_HubCaches>(this);
}

WSQL_SharedPath::~WSQL_SharedPath() {
  if (HandleValid(handle_)) {
    auto drop = reinterpret_cast<DropEntry>(handle_.object->vector->vector->entries[0]);
    drop(SQL1_HandleWord(handle_), handle_.object);
  }
}

WSQL_Hub::~WSQL_Hub() {
  BSS1_GetLock(&lock_);
  nodeStatus_.reset();
  dropSharedPath();
  BSS1_ReleaseLock(&lock_);
  BSS1_DestroyLock(&lock_);
}

void WSQL_Hub::dropSharedPath() {
  sharedPath_.reset();
  ++pathGeneration_;
}

std::unique_ptr<WSQL_HubRequest> WSQL_Hub::takeNodeStatusRequest() {
  BSS1_GetLock(&lock_);
  std::unique_ptr<WSQL_HubRequest> request = std::move(nodeStatus_);
  BSS1_ReleaseLock(&lock_);
  return request;
}

void WSQL_Hub::keepNodeStatusRequest(std::unique_ptr<WSQL_HubRequest> request) {
  BSS1_GetLock(&lock_);
  nodeStatus_ = std::move(request);
  BSS1_ReleaseLock(&lock_);
}

size_t WSQL_Hub::setServerPath(const char* socketAddress, const char* nodeName) {
  RAS1_DECLARE("QOP");
  const std::string node = nodeName != nullptr ? nodeName : "";
  serverAddress_ = std::make_unique<std::string>(node);
  const std::optional<WSQL_LocalServer> local = LocalServer();
  if (local && local->nodeName == node) {
    // The hub the engine runs in: what it is comes from its own record.
    pathSpec_ = std::make_unique<std::string>(kLocalPath);
    validateMode_ = local->validates ? kValidates : kNoValidation;
    attribute100_ = local->attribute100;
    attribute110_ = local->attribute110;
    if ((local->options & 0x10) != 0 && (local->options & 0x100) != 0) flags_ |= WSQL_HUB_UTF8;
  } else {
    pathSpec_ = std::make_unique<std::string>(std::string(kRemotePathPrefix) +
                                              (socketAddress != nullptr ? socketAddress : "") +
                                              kRemotePathSuffix);
  }
  RAS1_TRACE(RAS1_DETAIL, "Path to MALVO %s(%s) set to %s", name_.c_str(), node.c_str(),
             pathSpec_->c_str());
  return pathSpec_->size();
}

int WSQL_Hub::verifyUser(const char* userid, const char* client) const {
  if (queryUsers_ == nullptr && updateUsers_ == nullptr) {
    // Without lists, a hub that checks user ids itself lets everyone update; one that does
    // not lets only local administration and the configured clients update.
    if (validateMode_ == kValidates) return WSQL_UPDATE_ACCESS;
    return wsql::IsUpdateClient(client != nullptr ? client : "") ? WSQL_UPDATE_ACCESS
                                                                 : WSQL_QUERY_ACCESS;
  }
  if (userid == nullptr) return WSQL_NO_ACCESS;
  if (Listed(updateUsers_.get(), userid)) return WSQL_UPDATE_ACCESS;
  if (Listed(queryUsers_.get(), userid)) return WSQL_QUERY_ACCESS;
  return WSQL_NO_ACCESS;
}

int WSQL_Hub::setGlobalPathStatus(int status) {
  RAS1_DECLARE("QOP");
  if (status < 150 || status > 199) return 0;
  BSS1_GetLock(&lock_);
  const char* node = serverAddress_ ? serverAddress_->c_str() : "";
  const char* path = pathSpec_ ? pathSpec_->c_str() : "";
  if (pathState_ != 0 || sharedPath_ != nullptr) {
    if (nodeStatus_) {
      RAS1_TRACE(RAS1_DETAIL, "Dropping Global Node Status Request to MALVO %s(%s) set to %s",
                 name_.c_str(), node, path);
      nodeStatus_.reset();
    }
    RAS1_TRACE(RAS1_DETAIL, "Dropping Global Path to MALVO %s(%s) set to %s", name_.c_str(), node,
               path);
    dropSharedPath();
    pathState_ = 0;
    validateMode_ = 0;
  }
  pathSpec_.reset();
  BSS1_ReleaseLock(&lock_);
  return 0;
}
