// One hub served by the engine: its names, its data-server path and what the hub told
// about itself when the path was made, the lock over them, and who may query or update.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qfn/bss1.h"
#include "qlbcore/sql1.h"
#include "qsoap/path_maker.h"
#include "qth/pthread.h"
#include "qwb/qwb.h"

// The local server record of the hub the engine runs in, as the engine's start learns it
// (none when the engine runs on its own).
struct WSQL_LocalServer {
  std::string nodeName;
  bool validates = false;  // the hub's VALIDATE=YES
  uint32_t options = 0;    // 0x10 and 0x100 together: the hub takes UTF-8 requests
  int32_t attribute100 = 0;
  int32_t attribute110 = 0;
};
// Replaces the engine's record of the hub it runs in (null: it runs in none).
void WSQL_setLocalServer(const WSQL_LocalServer* server);
// The engine's record of the hub it runs in, or none.
std::optional<WSQL_LocalServer> WSQL_getLocalServer();

// A request the hub entry keeps open across calls (the node-status request).
class WSQL_HubRequest {
 public:
  virtual ~WSQL_HubRequest() = default;
};

inline constexpr int WSQL_QUERY_ACCESS = 1;
inline constexpr int WSQL_UPDATE_ACCESS = 2;
inline constexpr int WSQL_NO_ACCESS = 3;
inline constexpr uint32_t WSQL_HUB_UTF8 = 0x10;

class WSQL_HubCaches;

// The hub's shared data-server path. The hub holds it until a lost connection drops it,
// and every request that took it holds it while it uses the path's handles: the data
// server's path object is destroyed when the last of them lets it go, never under a
// request that still reads it.
class WSQL_SharedPath {
 public:
  explicit WSQL_SharedPath(const SQL1_HANDLE& handle) : handle_(handle) {}
  ~WSQL_SharedPath();
  WSQL_SharedPath(const WSQL_SharedPath&) = delete;
  WSQL_SharedPath& operator=(const WSQL_SharedPath&) = delete;
  const SQL1_HANDLE& handle() const { return handle_; }

 private:
  SQL1_HANDLE handle_;
};

class WSQL_Hub {
 public:
  // port: none, or the text appended to the name in brackets.
  WSQL_Hub(const char* name, const char* serviceName, const char* alias, const char* port);
  virtual ~WSQL_Hub();
  WSQL_Hub(const WSQL_Hub&) = delete;
  WSQL_Hub& operator=(const WSQL_Hub&) = delete;

  // Keeps the node name and sets the path text (the local form for the hub the engine
  // runs in); the path text's length.
  size_t setServerPath(const char* socketAddress, const char* nodeName);
  // 1 query access, 2 update access, 3 none. client: the client's host address as the
  // credential area gives it ("host:port", "[v6]:port" or a bare address), or none.
  int verifyUser(const char* userid, const char* client) const;
  // A status of a lost or broken data-server connection (150 to 199) drops the shared
  // path and the path text, so that the next login locates the hub again. 0.
  int setGlobalPathStatus(int status);

  const char* getMalvoName() const { return name_.c_str(); }
  const char* getServicePath() const { return servicePath_.c_str(); }
  const char* getAlias() const { return alias_.c_str(); }
  // Null until the hub is located.
  const char* getPathSpecification() const { return pathSpec_ ? pathSpec_->c_str() : nullptr; }
  const char* getServerAddress() const {
    return serverAddress_ ? serverAddress_->c_str() : nullptr;
  }
  // The name the hub itself is listed under in its node tables.
  const char* getNodeName() const { return serverAddress_ ? serverAddress_->c_str() : ""; }
  uint32_t getValidateMode() const { return validateMode_; }
  void setValidateMode(uint32_t mode) { validateMode_ = mode; }
  bool getUTF8() const { return (flags_ & WSQL_HUB_UTF8) != 0; }
  void setUTF8(bool on) { flags_ = on ? (flags_ | WSQL_HUB_UTF8) : (flags_ & ~WSQL_HUB_UTF8); }
  uint32_t getPathState() const { return pathState_; }
  void setPathState(uint32_t state) { pathState_ = state; }
  int32_t getAttribute100() const { return attribute100_; }
  int32_t getAttribute110() const { return attribute110_; }
  void setAttribute100(int32_t value) { attribute100_ = value; }
  void setAttribute110(int32_t value) { attribute110_ = value; }
  // Under the hub's lock: the shared path (none until one was made, and again after a
  // lost connection dropped it), and the path made for the hub.
  std::shared_ptr<WSQL_SharedPath> getSharedPath() const { return sharedPath_; }
  void setSharedPath(const SQL1_HANDLE& handle) {
    sharedPath_ = std::make_shared<WSQL_SharedPath>(handle);
  }
  void setSharedPath(std::shared_ptr<WSQL_SharedPath> path) { sharedPath_ = std::move(path); }
  bool hasSharedPath() const { return sharedPath_ != nullptr; }
  // Counts the drops of the shared path: a request that took the path under another
  // count holds handles of a path the hub gave up.
  uint64_t getPathGeneration() const { return pathGeneration_.load(); }
  BSS1_Lock* getLock() { return &lock_; }
  // One request at a time locates the hub and makes its shared path, outside the lock.
  WSQL_PathMaker& getPathMaker() { return pathMaker_; }
  QWB1_server_t getServer() const { return server_; }
  void setServer(QWB1_server_t server) { server_ = server; }
  qth::pthread_t getThread() const { return thread_; }
  void setThread(qth::pthread_t thread) { thread_ = thread; }
  void setNodeStatusRequest(std::unique_ptr<WSQL_HubRequest> request) {
    nodeStatus_ = std::move(request);
  }
  WSQL_HubRequest* getNodeStatusRequest() const { return nodeStatus_.get(); }
  // Under the hub's lock: the node-status request handed out to one refresh (null when
  // there is none), and kept again after it.
  std::unique_ptr<WSQL_HubRequest> takeNodeStatusRequest();
  void keepNodeStatusRequest(std::unique_ptr<WSQL_HubRequest> request);
  // The hub's caches of its definitions (hub_cache.h), as long as the entry lives.
  WSQL_HubCaches& getCaches() { return *caches_; }
  // None (absent) differs from an empty list.
  void setQueryUsers(std::unique_ptr<std::vector<std::string>> users) {
    queryUsers_ = std::move(users);
  }
  void setUpdateUsers(std::unique_ptr<std::vector<std::string>> users) {
    updateUsers_ = std::move(users);
  }

 private:
  void dropSharedPath();

  std::string name_;
  std::string servicePath_;
  std::string alias_;
  QWB1_server_t server_ = 0;
  qth::pthread_t thread_{};
  std::unique_ptr<std::string> pathSpec_;
  std::unique_ptr<std::string> serverAddress_;
  uint32_t validateMode_ = 0;
  int32_t attribute100_ = 0;
  int32_t attribute110_ = 0;
  uint32_t flags_ = 0;
  uint32_t pathState_ = 0;
  std::shared_ptr<WSQL_SharedPath> sharedPath_;
  std::atomic<uint64_t> pathGeneration_{0};
  BSS1_Lock lock_{};
  WSQL_PathMaker pathMaker_;
  std::unique_ptr<WSQL_HubRequest> nodeStatus_;
  std::unique_ptr<WSQL_HubCaches> caches_;
  std::unique_ptr<std::vector<std::string>> queryUsers_;
  std::unique_ptr<std::vector<std::string>> updateUsers_;
};
