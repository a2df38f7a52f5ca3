// The requester's start-up and termination, as the request base runs them once per global
// store: the package table forwards (and back again over what started, when a package
// fails), then the notify server on a thread of its own, or, without option 128, the
// socket table from the host's sockets.
#include <pthread.h>

#include <cstring>
#include <new>

#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qlbcore/requester.h"
#include "qlbcore/sql1.h"
#include "qlbreq/monitor.h"
#include "qlbreq/notify.h"
#include "qlbreq/requester.h"
#include "socket_table.h"

namespace {

RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

constexpr int32_t kNoGlobalStore = 6;
constexpr int32_t kAbend = 8;

// The notify server's record and its thread, owned through the store's server data.
struct NotifyServer {
  SQL1_NotifyBlock block;
  pthread_t thread{};
};

// Runs a package routine inside a fault frame: its status, or kAbend for a fault or an
// exception that escaped it.
bool RunRoutine(int32_t (*routine)(), int32_t* status) {
  try {
    const uint32_t fault = PFM1_Run([&] { *status = routine(); });
    return fault == 0;
  } catch (...) {
    return false;
  }
}

// Terminates packages from index down to the first; their statuses are not reported.
void TerminateDownFrom(const qlbreq::RequesterPackage* table, size_t index) {
  for (size_t i = index + 1; i-- > 0;) {
    int32_t ignored = 0;
    if (!RunRoutine(table[i].terminate, &ignored))
      RAS1_Printf(&trace, __LINE__, "Package termination abend for %s", table[i].name);
  }
}

int32_t StartPackages(const qlbreq::RequesterPackage* table, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    int32_t status = 0;
    if (!RunRoutine(table[i].initialise, &status)) {
      RAS1_Printf(&trace, __LINE__, "%s init routine abend", table[i].name);
      if (i > 0) TerminateDownFrom(table, i - 1);
      return kAbend;
    }
    if (status != 0) {
      RAS1_Printf(&trace, __LINE__, "%s init routine status = %d", table[i].name,
                  static_cast<int>(status));
      TerminateDownFrom(table, i);
      return status;
    }
  }
  return 0;
}

void* NotifyThread(void* argument) {
  SQL1_Server(&static_cast<NotifyServer*>(argument)->block);
  return nullptr;
}

// The server's thread takes the context's thread attributes' stack size; it is always
// joinable, since its record is freed only after it has ended.
int32_t StartThread(NotifyServer* server) {
  void** context = _ctx1ab != nullptr ? static_cast<void**>(*_ctx1ab) : nullptr;
  const auto* given = context != nullptr
                          ? static_cast<const pthread_attr_t*>(context[SQL1_SLOT_THREAD_ATTRIBUTES])
                          : nullptr;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return SQL1_NOTIFY_NO_THREAD;
  size_t stack = 0;
  if (given != nullptr && pthread_attr_getstacksize(given, &stack) == 0 && stack > 0 &&
      pthread_attr_setstacksize(&attributes, stack) != 0) {
    pthread_attr_destroy(&attributes);
    return SQL1_NOTIFY_NO_THREAD;
  }
  const int created = pthread_create(&server->thread, &attributes, NotifyThread, server);
  pthread_attr_destroy(&attributes);
  return created == 0 ? 0 : SQL1_NOTIFY_NO_THREAD;
}

// Waits for the server's post and takes the posted status.
int32_t WaitForPost(SQL1_NotifyBlock& block) {
  std::unique_lock<std::mutex> hold(block.mutex);
  block.condition.wait(hold, [&] { return block.posted != 0; });
  const int32_t posted = block.postedStatus;
  block.postedStatus = 0;
  block.posted = 0;
  return posted;
}

int32_t StartNotifyServer(SQL1_ServerData* data) {
  auto* server = new (std::nothrow) NotifyServer;
  if (server == nullptr) return SQL1_NOTIFY_NO_THREAD;
  if (const int32_t status = StartThread(server); status != 0) {
    RAS1_Printf(&trace, __LINE__, "Unable to start the notify server thread. status = %d",
                static_cast<int>(status));
    delete server;
    return status;
  }
  data->notifyServer = server;
  const int32_t posted = WaitForPost(server->block);
  if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
    RAS1_Printf(&trace, __LINE__, "Asynchronous Notify Server Task Started (status %d)",
                static_cast<int>(posted));
  return 0;
}

// Without the notify server: the table from the host's sockets, their names without the
// port in brackets.
int32_t TableFromHostSockets(SQL1_ServerData* data) {
  using namespace qlbreq::notify;
  const unsigned char* anchor = SocketsAnchor();
  if (anchor == nullptr) {
    if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__, "SQL1_Initialize - No Sockets Anchor.");
    return 0;
  }
  const uint32_t count = AnchorCount(anchor);
  if (data->sockets != nullptr) {
    if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__, "# Available Sockets = %d. SQL1 sockets area at %p",
                  static_cast<int>(count), static_cast<void*>(data->sockets));
    return 0;
  }
  if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
    RAS1_Printf(&trace, __LINE__, "# Available Sockets = %d", static_cast<int>(count));
  if (!AllocateTable(&trace, "SQL1_Server ", data, count)) return SQL1_NOTIFY_NO_AREA;
  CopyAnchorSockets(anchor, data, count, NameForm::kHost);
  return 0;
}

uint32_t OptionWord(const SQL1_GlobalStore* store) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(store->firstArgument));
}

}  // namespace

namespace qlbreq {

int32_t InitialiseRequester(SQL1_GlobalStore* store, const RequesterPackage* table, size_t count) {
  qfn::TraceFlow flow(&trace, __LINE__);
  if (store == nullptr) store = qlbcore::GlobalStore();
  if (store == nullptr || store->serverData == nullptr) {
    RAS1_Printf(&trace, __LINE__, "Unable to locate SQL1 global area. status = %d", 0);
    return flow.Exit(__LINE__, kNoGlobalStore);
  }
  if (const int32_t status = StartPackages(table, count); status != 0)
    return flow.Exit(__LINE__, status);
  if (OptionWord(store) & SQL1_OPTION_NOTIFY_SERVER)
    return flow.Exit(__LINE__, StartNotifyServer(store->serverData));
  return flow.Exit(__LINE__, TableFromHostSockets(store->serverData));
}

int32_t TerminateRequester(SQL1_GlobalStore* store, const RequesterPackage* table, size_t count) {
  qfn::TraceFlow flow(&trace, __LINE__);
  if (store == nullptr) store = qlbcore::GlobalStore();
  qlbreq::StopPathMonitor(store);
  SQL1_ServerData* data = store != nullptr ? store->serverData : nullptr;
  auto* server = data != nullptr ? static_cast<NotifyServer*>(data->notifyServer) : nullptr;
  if (server != nullptr) {
    if (const int32_t status = SQL1_DestroyServer(&server->block); status != 0) {
      // The thread may still run on its record: both stay.
      RAS1_Printf(&trace, __LINE__, "Notify server not stopped. status = %d",
                  static_cast<int>(status));
      return flow.Exit(__LINE__, status);
    }
    // Its own listener stopped, or none of its own: the thread has ended, or is returning
    // from its post without waiting on anything, so it is joined before its record goes.
    pthread_join(server->thread, nullptr);
    data->notifyServer = nullptr;
    delete server;
  }
  for (size_t i = count; i-- > 0;) {
    int32_t status = 0;
    if (!RunRoutine(table[i].terminate, &status)) {
      RAS1_Printf(&trace, __LINE__, "Package termination abend for %s", table[i].name);
      return flow.Exit(__LINE__, kAbend);
    }
    if (status != 0) return flow.Exit(__LINE__, status);
  }
  return flow.Exit(__LINE__, 0);
}

}  // namespace qlbreq

extern "C" {

int32_t SQLR_InitRequester(SQL1_GlobalStore* store) {
  size_t count = 0;
  const qlbreq::RequesterPackage* table = qlbreq::RequesterPackages(&count);
  return qlbreq::InitialiseRequester(store, table, count);
}

void SQLR_TermRequester(SQL1_GlobalStore* store) {
  size_t count = 0;
  const qlbreq::RequesterPackage* table = qlbreq::RequesterPackages(&count);
  const int32_t status = qlbreq::TerminateRequester(store, table, count);
  if (status != 0)
    RAS1_Printf(&trace, __LINE__, "Requester termination status = %d", static_cast<int>(status));
}

int32_t sql1init(uint32_t options) {
  return qlbsqini(options, SQLR_InitRequester, SQLR_TermRequester);
}

int32_t sql1cpth(const char* pathText, const SQL1_Credentials* logon, SQL1_HANDLE* path) {
  return qlbsqcrp(pathText, logon, path, SQL1_OPTION_NOTIFY_SERVER, SQLR_InitRequester,
                  SQLR_TermRequester);
}

}  // extern "C"
