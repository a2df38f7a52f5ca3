// The engine's entries: qopstart in its three ways, the engine main with one listening
// thread per hub, the stop that deletes the hubs' servers, and the request entry the HTTP
// layer calls for every request of a hub's service.
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "qclcore/xml_document.h"
#include "qfn/ras1.h"
#include "qfn/settings.h"
#include "qlbcore/host.h"
#include "qsoap/affinity_request.h"
#include "qsoap/catalog.h"
#include "qsoap/engine.h"
#include "qsoap/engine_settings.h"
#include "qsoap/export_request.h"
#include "qsoap/hub.h"
#include "qsoap/hub_list.h"
#include "qsoap/query_request.h"
#include "qsoap/qwb_request.h"
#include "qsoap/request_registry.h"
#include "qsoap/served_files.h"
#include "qsoap/soap_request.h"
#include "qsvc/service_dispatcher.h"
#include "qth/pthread.h"

namespace {

constexpr size_t kServicePointSize = 256;

// The engine's one run: its hubs, and whether a stop has begun. The lock covers the
// list's pointer and every hub's server handle.
std::mutex engine_lock;
// Filled before the hub threads start and released after they are joined, so the plain WSQL_Hub
// pointers those threads hold stay valid.
std::unique_ptr<WSQL_HubList> engine_hubs;
// Tells a hub thread that reaches the lock after stopServer's sweep not to make a server, since
// nothing would delete it.
bool engine_stopping = false;
// Of the hubs started, those whose service could not be made (no HTTP server), and the
// status of the last such one: a test run that serves no hub at all is a failure.
size_t hubs_unserved = 0;
QWB1_stc_t unserved_status = QWB1_STC_OK;

const char* Setting(const qfn::TextSetting& setting) { return qfn::ReadSetting(setting); }

// A request that may call a hub's data server waits outside the HTTP server meanwhile,
// so that a data server that does not answer holds no thread the service's pages need.
// Past the server's limit of such waits the request keeps its thread, as before.
class DataServerWait {
 public:
  // Begin and end are paired by scope, so the wait also ends when the request throws; copying is
  // barred because a second object would end it twice.
  explicit DataServerWait(QWB1_session_t* session) : session_(session) { QWB1_BeginWait(session_); }
  ~DataServerWait() { QWB1_EndWait(session_); }
  DataServerWait(const DataServerWait&) = delete;
  DataServerWait& operator=(const DataServerWait&) = delete;

 private:
  QWB1_session_t* session_;
};

// The life of one hub's listener: make the server, publish its service point, listen, then clear
// the handle. Failures are traced and counted, not returned, as startServer does not look at the
// thread's result.
void* HubThread(void* argument) {
  RAS1_DECLARE("QOP");
  auto* hub = static_cast<WSQL_Hub*>(argument);
  QWB1_stc_t status = QWB1_STC_OK;
  try {
    QWB1_server_t server = 0;
    {
      // The check, the creation and the storing of the handle are one step under the lock. A stop
      // therefore either finds the handle and deletes it, or has set engine_stopping before the
      // server is made.
      std::lock_guard<std::mutex> hold(engine_lock);
      if (engine_stopping) return nullptr;
      // The hub passed here is what default_service takes back from session->user_data.
      status = QWB1_New(&server, hub->getServicePath(), &default_service, hub, 0, nullptr);
      if (status == QWB1_STC_OK) {
        hub->setServer(server);
      } else {
        ++hubs_unserved;
        unserved_status = status;
      }
    }
    if (status == QWB1_STC_OK) {
      const char* id = Setting(wsql::kServiceIdSetting);
      const char* title = Setting(wsql::kServiceTitleSetting);
      // A title of "*" is published as no title, with length 0.
      if (title != nullptr && std::strcmp(title, "*") == 0) title = nullptr;
      const char* point = Setting(wsql::kServicePointSetting);
      // Without a configured service point the hub's own server address serves as the name.
      if (point == nullptr) point = hub->getServerAddress();
      // gethostname need not terminate a name it cuts short; the zeroed last byte, kept out of the
      // size passed, does.
      char host[kServicePointSize] = {};
      if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
      const std::string name = wsql::ServicePointName(point, id != nullptr ? id : "", host);
      QWB1_PublishService(server, nullptr, 0, title,
                          title != nullptr ? static_cast<uint32_t>(std::strlen(title)) : 0,
                          name.c_str(), static_cast<uint32_t>(name.size()));
      RAS1_TRACE(RAS1_DETAIL, "Listening for requests for %s", hub->getAlias());
      // The thread stays here while the hub is served; the deletion in stopServer is meant to end
      // it.
      status = QWB1_Listen(server, 0);
    }
  } catch (...) {
    // An exception must not leave a thread's start function, so it becomes a status for the trace.
    status = 8;
  }
  RAS1_TRACE(RAS1_DETAIL, "Thread for hub %s is exiting with status %x", hub->getAlias(),
             static_cast<unsigned>(status));
  // Once listening is over the handle is cleared under the lock, so a later stopServer skips this
  // hub.
  std::lock_guard<std::mutex> hold(engine_lock);
  hub->setServer(0);
  return nullptr;
}

// Records the thread on the hub for startServer to join. It is also installed as the starter for
// hubs added while the engine runs. On failure the hub's thread is left as it was.
int StartHubThread(WSQL_Hub* hub) {
  qth::pthread_t thread{};
  const int rc = qth::pthread_create(&thread, nullptr, &HubThread, hub);
  if (rc == 0) hub->setThread(thread);
  return rc;
}

}  // namespace

namespace wsql {

// Builds the name as base, underscore, id. Point "HUBA_ms" with id "x" gives "HUBA_x". A point
// that is too long is dropped for the host name, not cut, whereas the host name is cut to fit. id
// may have at most 253 characters, because room is unsigned.
std::string ServicePointName(const char* point, const char* id, const char* hostName) {
  const size_t room = 253 - std::strlen(id);
  std::string name;
  if (point != nullptr && std::strlen(point) < room) name = point;
  if (name.empty() && hostName != nullptr) name = std::string(hostName).substr(0, room);
  const size_t under = name.rfind('_');
  // Only an ending "_ms" is removed: in "a_ms_b" the last underscore starts "_b", so the name
  // stays whole.
  if (under != std::string::npos && name.compare(under, std::string::npos, "_ms") == 0)
    name.erase(under);
  // With neither a point nor a host name the result is the id alone, without a leading underscore.
  if (!name.empty()) name += "_";
  return name + id;
}

}  // namespace wsql

// Sorts a request three ways: a POST is parsed from its body, a query starting with "action" from
// the query string, and the rest is served as a file. Only the first two are wrapped in
// DataServerWait. Exceptions stop here and become status 8, so none reaches the HTTP layer.
QWB1_stc_t default_service(QWB1_session_t* session) {
  RAS1_DECLARE("QOP");
  auto* hub = static_cast<WSQL_Hub*>(session->user_data);
  // Declared outside the try block because the handler traces it after the request object is gone.
  std::string path;
  try {
    RAS1_TRACE(RAS1_DETAIL, "Processing request for %s", hub != nullptr ? hub->getAlias() : "");
    WSQL_QWBRequest request(session);
    path = request.getPathInfo() != nullptr ? request.getPathInfo() : "";
    const char* query = request.getQueryString();
    if (std::strcmp(request.getRequestMethod(), "POST") == 0) {
      const DataServerWait wait(session);
      return static_cast<QWB1_stc_t>(WSQL_ParsePostRequest(&request, hub)) == 0 ? QWB1_STC_OK
                                                                                : QWB1_STC_OK;
    }
    if (query != nullptr && std::strncmp(query, "action", 6) == 0) {
      const DataServerWait wait(session);
      WSQL_ParseRequest(&request, hub);
      return QWB1_STC_OK;
    }
    serveFile(&request, hub);
    return QWB1_STC_OK;
  } catch (...) {
    RAS1_TRACE(RAS1_ERROR, "System Error Request %s for %s", path.c_str(),
               hub != nullptr ? hub->getAlias() : "");
    return 8;
  }
}

// Runs the engine on the calling thread and returns only when every hub thread it waits for has
// ended. The shared tables are set up first, as requests may arrive as soon as the first hub
// listens. Returns kNoHubServed without hubs, the last creation status if no hub got a server, and
// otherwise 0.
int startServer(QOP_StartBlock* block) {
  RAS1_DECLARE("QOP");
  initializeXML();
  WSQL_XSLT::initOnce();
  WSQL_ExportRequest::initOnce();
  WSQL_getCatalog();
  WSQL_RequestRegistry::engine().initialize();
  WSQL_StartBlock hubStart;
  if (block != nullptr) {
    hubStart.flags = block->flags;
    if (block->localServer != nullptr) {
      const char* node = block->localServer->nodeIdentity;
      // The identity is a fixed-width field that may fill its array without a NUL, so its length
      // is bounded by the array.
      const std::string name(node, strnlen(node, sizeof block->localServer->nodeIdentity));
      hubStart.serverName = name;
      hubStart.nodeName = name;
      WSQL_LocalServer local;
      local.nodeName = name;
      local.validates = (block->flags & WSQL_START_VALIDATES) != 0;
      WSQL_setLocalServer(&local);
    }
  }
  std::unique_ptr<WSQL_HubList> list = WSQL_build_hub_list(&hubStart);
  // Building the list may change the flags; the caller's block gets them back, and the end signal
  // below tests them.
  if (block != nullptr) block->flags = hubStart.flags;
  // The plain pointer keeps the list reachable here after ownership moves to engine_hubs.
  WSQL_HubList* hubs = list.get();
  int result = 0;
  if (hubs == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Error : No hub list");
    result = kNoHubServed;
  } else {
    {
      std::lock_guard<std::mutex> hold(engine_lock);
      engine_hubs = std::move(list);
      // Cleared before any hub thread exists; a flag left from an earlier stop would make each of
      // them return at once.
      engine_stopping = false;
      hubs_unserved = 0;
      unserved_status = QWB1_STC_OK;
    }
    WSQL_setHubList(hubs);
    WSQL_setHubThreadStarter(&StartHubThread);
    for (size_t i = 0; i < hubs->size(); ++i)
      if (int rc = StartHubThread(hubs->at(i)); rc != 0)
        RAS1_TRACE(RAS1_ERROR, "Error: can't start new hub thread; rc(%d)", rc);
    if (hubs->size() == 0) RAS1_TRACE(RAS1_ERROR, "Error : No hubs on hub list");
    // Hubs added meanwhile join the list's end: they are waited for too.
    for (size_t i = 0; i < hubs->size(); ++i) {
      WSQL_Hub* hub = hubs->at(i);
      RAS1_TRACE(RAS1_DETAIL, "Waiting for hub %s %s termination.", hub->getAlias(),
                 hub->getMalvoName());
      qth::pthread_t thread = hub->getThread();
      // Zero means that no thread was recorded for this hub, so there is nothing to join.
      if (thread != 0) {
        qth::pthread_join(thread, nullptr);
        qth::pthread_detach(&thread);
      }
      RAS1_TRACE(RAS1_DETAIL, "Thread for hub %s %s has terminated.", hub->getAlias(),
                 hub->getMalvoName());
    }
    // The starter and the global list pointer are withdrawn before the list is destroyed, so that
    // neither leads to freed hubs.
    WSQL_setHubThreadStarter(nullptr);
    WSQL_setHubList(nullptr);
    // Held while the list is released, so stopServer cannot be walking it. With two hubs, one
    // unserved gives 0, both unserved give the last status.
    std::lock_guard<std::mutex> hold(engine_lock);
    if (hubs->size() == 0)
      result = kNoHubServed;
    else if (hubs_unserved == hubs->size())
      result = static_cast<int>(unserved_status);
    engine_hubs.reset();
  }
  RAS1_TRACE(RAS1_DETAIL, "main thread is terminating");
  if (block != nullptr && (block->flags & WSQL_START_IN_HUB) != 0) {
    // Signalled last, after the hubs are gone, for the stopServer call waiting in
    // waitForServerEnd.
    std::lock_guard<std::mutex> hold(block->endLock);
    block->endValue = 1;
    block->endSignalled = 1;
    block->endSignal.notify_all();
  }
  return result;
}

// Asks the engine to end; joining the hub threads is left to startServer. Only a block flagged
// WSQL_START_IN_HUB makes it wait for that end, for up to WSQL_STOP_WAIT seconds, and a timeout is
// just traced.
int stopServer(QOP_StartBlock* block) {
  RAS1_DECLARE("QOP");
  WSQL_RequestRegistry::engine().terminate();
  {
    std::lock_guard<std::mutex> hold(engine_lock);
    engine_stopping = true;
    if (engine_hubs != nullptr)
      for (size_t i = 0; i < engine_hubs->size(); ++i) {
        WSQL_Hub* hub = engine_hubs->at(i);
        // A zero handle means the hub has no server yet or has finished listening.
        if (hub->getServer() != 0) QWB1_Delete(hub->getServer());
      }
  }
  if (block != nullptr && (block->flags & WSQL_START_IN_HUB) != 0) {
    int32_t value = 0;
    const int rc = waitForServerEnd(block, &value, WSQL_STOP_WAIT);
    RAS1_TRACE(RAS1_DETAIL, "Wait Complete for Server main thread rc = %d", rc);
  }
  return 0;
}

// Returns 0 when the end was signalled, even before this call, and 11 on timeout. Both fields are
// reset either way, so one signal satisfies one wait.
int waitForServerEnd(QOP_StartBlock* block, int32_t* value, int seconds) {
  std::unique_lock<std::mutex> hold(block->endLock);
  const bool signalled = block->endSignal.wait_for(hold, std::chrono::seconds(seconds),
                                                   [&] { return block->endSignalled != 0; });
  if (value != nullptr) *value = block->endValue;
  block->endValue = 0;
  block->endSignalled = 0;
  return signalled ? 0 : 11;
}

// No block or no parameters runs the engine as a system service, "test" runs it in the foreground
// and "START" inside the hub. Only test mode returns startServer's result; the other ways return 0
// and leave failures to the trace.
extern "C" int qopstart(QOP_StartBlock* block) {
  RAS1_DECLARE("QOP");
  if (block == nullptr || block->parameterCount == 0) {
    const uint32_t rc = qsvc::StartServiceCtrlDispatcher(WSQL_SERVICE_NAME, &wsql::ServiceMain);
    if (rc != 0)
      RAS1_TRACE(RAS1_ERROR, "*** Error *** Failed to start %s as a system service; RC = <%d>",
                 block != nullptr ? block->parameter : "", static_cast<int>(rc));
    return 0;
  }
  // Test mode, in the foreground, tells its caller when it served nothing.
  if (strcasecmp(block->parameter, "test") == 0) return startServer(block);
  if (strcasecmp(block->parameter, "START") == 0) {
    // The hub's own node record (no object named).
    SQL1_HostServerInfo* record = nullptr;
    if (qlbcore::HostServerInformation(nullptr, &record) != 0 || record == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Unable to obtain the local server record");
      return 0;
    }
    block->localServer = record;
    block->flags |= WSQL_START_IN_HUB;
    // A setting other than YES or NO leaves the caller's flag as it is.
    if (qlbcore::HostSettingIs("VALIDATE", "YES"))
      block->flags |= WSQL_START_VALIDATES;
    else if (qlbcore::HostSettingIs("VALIDATE", "NO"))
      block->flags &= ~WSQL_START_VALIDATES;
    // A leftover signal would let the next stop return before this run has ended.
    block->endValue = 0;
    block->endSignalled = 0;
    startServer(block);
    return 0;
  }
  RAS1_TRACE(RAS1_ERROR, "*** Error *** Unsupported parm '%s'", block->parameter);
  return 0;
}

// Pass the block given to qopstart: its flags decide whether the stop waits, and its signal is
// what it waits for.
extern "C" int qopstop(QOP_StartBlock* block) {
  stopServer(block);
  return 0;
}
