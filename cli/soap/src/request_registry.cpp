#include "qsoap/request_registry.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "qfn/anc1.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qsoap/engine_settings.h"
#include "qsoap/http_request.h"

namespace {

// Seconds between two expiry scans.
constexpr int32_t kScanInterval = 60;
// The stop's waits: for one cancelled caller, and for the requests still in use.
constexpr int32_t kCancelWait = 1;
constexpr int32_t kActiveWait = 10;

BSS1_Time SecondsFromNow(int32_t seconds) {
  BSS1_Time now{};
  BSS1_GetTime(&now);
  now.seconds += seconds;
  return now;
}

struct Locked {
  explicit Locked(qth::pthread_mutex_t* mutex) : mutex_(mutex) { qth::pthread_mutex_lock(mutex_); }
  ~Locked() { qth::pthread_mutex_unlock(mutex_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  qth::pthread_mutex_t* mutex_;
};

}  // namespace

// ---- A registered request ------------------------------------------------------------------

WSQL_RegisteredRequest::WSQL_RegisteredRequest(WSQL_RequestRegistry& registry,
                                               WSQL_HTTPRequest* http)
    : registry_(registry), http_(http) {
  setExpiry();
  state_.store(WSQL_STATE_ACTIVE);
  registry_.add(this);
}

WSQL_RegisteredRequest::~WSQL_RegisteredRequest() { leaveRegistry(); }

void WSQL_RegisteredRequest::leaveRegistry() {
  if (!registered_) return;
  RAS1_DECLARE("QOP");
  state_.fetch_and(~WSQL_STATE_ACTIVE);
  registry_.remove(this);
  signal_.lock();
  if ((state_.load() & WSQL_STATE_TERM_WAIT) != 0) {
    state_.fetch_and(~WSQL_STATE_TERM_WAIT);
    RAS1_TRACE(RAS1_DETAIL, "Signal term wait (%p) %d", static_cast<void*>(this), handle_);
    registry_.signal_.post(4);
  }
  signal_.unlock();
}

void WSQL_RegisteredRequest::setExpiry() {
  RAS1_DECLARE("QOP");
  int32_t expiry = registry_.clock().now() + registry_.expiryInterval();
  expiry_.store(expiry);
  RAS1_TRACE(RAS1_DETAIL, "_expiry set to %d", expiry);
}

void WSQL_RegisteredRequest::setIdentity(const char* user, const char* host) {
  std::memset(user_, 0, sizeof user_);
  std::memset(host_, 0, sizeof host_);
  if (user != nullptr) std::strncpy(user_, user, sizeof user_ - 1);
  if (host != nullptr) std::strncpy(host_, host, sizeof host_ - 1);
}

int32_t WSQL_RegisteredRequest::waitForCompletion() {
  int32_t code = 0;
  signal_.lock();
  state_.fetch_or(WSQL_STATE_WAITING);
  int rc = signal_.waitHeld(&code, nullptr);
  state_.fetch_and(~WSQL_STATE_WAITING);
  signal_.unlock();
  return rc != 0 ? rc : code;
}

// ---- The registry --------------------------------------------------------------------------

WSQL_RequestRegistry::WSQL_RequestRegistry(WSQL_RequestClock& clock) : clock_(clock) {
  qth::pthread_mutex_init(&mutex_, nullptr);
  qth::pthread_mutex_init(&listLock_, nullptr);
}

WSQL_RequestRegistry::~WSQL_RequestRegistry() {
  if (initialized_ || threadStarted_) terminate();
  qth::pthread_mutex_destroy(&listLock_);
  qth::pthread_mutex_destroy(&mutex_);
}

WSQL_RequestRegistry& WSQL_RequestRegistry::engine() {
  static WSQL_RequestRegistry* registry = new WSQL_RequestRegistry();
  return *registry;
}

size_t WSQL_RequestRegistry::size() {
  Locked hold(&listLock_);
  return requests_.size();
}

void WSQL_RequestRegistry::add(WSQL_RegisteredRequest* request) {
  Locked hold(&listLock_);
  // The handle names the registry; the registry's own map gives the request, so that a
  // completion for a destroyed request never reads its storage.
  if (ANC1_ReserveAlias(&request->handle_, this) != 0) return;
  requests_.emplace(request->handle_, request);
  request->registered_ = true;
}

void WSQL_RequestRegistry::remove(WSQL_RegisteredRequest* request) {
  Locked registry(&mutex_);
  Locked hold(&listLock_);
  requests_.erase(request->handle_);
  ANC1_ReleaseAlias(request->handle_);
  request->registered_ = false;
}

std::unordered_map<uint32_t, WSQL_RegisteredRequest*> WSQL_RequestRegistry::snapshot() {
  Locked hold(&listLock_);
  return requests_;
}

int WSQL_RequestRegistry::initialize() {
  RAS1_DECLARE("QOP");
  Locked hold(&mutex_);
  if (initialized_) return 0;
  if (const char* value = std::getenv(wsql::kRequestExpirySetting.name); value != nullptr) {
    interval_.store(static_cast<int32_t>(qfn::ReadSetting(wsql::kRequestExpirySetting, value)));
    RAS1_TRACE(RAS1_DETAIL, "Request expiry interval set to %d seconds", interval_.load());
  }
  int rc = qth::pthread_create(&thread_, nullptr, &WSQL_RequestRegistry::expiryThread, this);
  threadStarted_ = rc == 0;
  initialized_ = true;
  return rc;
}

void* WSQL_RequestRegistry::expiryThread(void* argument) {
  RAS1_DECLARE("QOP");
  auto* registry = static_cast<WSQL_RequestRegistry*>(argument);
  for (;;) {
    int32_t code = 0;
    int32_t deadline = registry->clock_.now() + kScanInterval;
    int rc = registry->clock_.waitUntil(registry->signal_, deadline, &code);
    if (rc != WSQL_WAIT_TIMEDOUT || code != 0) {
      RAS1_TRACE(RAS1_DETAIL, "Signal received: exiting rc=%d code=%d", rc, code);
      return nullptr;
    }
    RAS1_TRACE(RAS1_DETAIL, "Scouting for expired requests - Wakeup at %d/%d rc=%d code=%d",
               registry->clock_.now(), 0, rc, code);
    registry->scan();
  }
}

#define WSQL_REQUEST_ID(request)                                        \
  (request)->traceName(), (request)->userId(), (request)->clientHost(), \
      static_cast<const void*>(request), static_cast<int>((request)->handle())

void WSQL_RequestRegistry::scan() {
  RAS1_DECLARE("QOP");
  Locked hold(&mutex_);
  int32_t now = clock_.now();
  for (auto& [handle, request] : snapshot()) {
    if (!request->isPersistent()) {
      RAS1_TRACE(RAS1_DETAIL, "Skipping Non-Persisted Request %s %.16s[%.16s] (%p) %d",
                 WSQL_REQUEST_ID(request));
    } else if (!request->isExpired(now)) {
      RAS1_TRACE(RAS1_DETAIL, "Skipping Non-Expired Persist Request %s %.16s[%.16s] (%p) %d",
                 WSQL_REQUEST_ID(request));
    } else if (!request->isActive()) {
      RAS1_TRACE(RAS1_DETAIL, "Deleting Expired Persist Request %s %.16s[%.16s] (%p) %d",
                 WSQL_REQUEST_ID(request));
      request->Done(0);
      delete request;
    } else if (request->isAsynchronous()) {
      request->signal_.lock();
      if ((request->state_.load() & WSQL_STATE_WAITING) != 0) {
        request->state_.fetch_and(~WSQL_STATE_PERSISTENT);
        request->signal_.postHeld(WSQL_STATUS_CANCELLED);
        RAS1_TRACE(RAS1_DETAIL, "Signal Cancel Persist Request status=>%d %s %.16s[%.16s] (%p) %d",
                   WSQL_STATUS_CANCELLED, WSQL_REQUEST_ID(request));
      } else {
        RAS1_TRACE(RAS1_DETAIL,
                   "Skipping Active Expired Persist Asynch Request %s %.16s[%.16s] (%p) %d",
                   WSQL_REQUEST_ID(request));
      }
      request->signal_.unlock();
    } else {
      RAS1_TRACE(RAS1_DETAIL, "Skipping Active Expired Persist Request %s %.16s[%.16s] (%p) %d",
                 WSQL_REQUEST_ID(request));
    }
  }
}

WSQL_RegisteredRequest* WSQL_RequestRegistry::locateRequest(uint32_t handle, const char* user,
                                                            const char* host,
                                                            WSQL_HTTPRequest* http, int* status) {
  *status = 0;
  Locked hold(&mutex_);
  WSQL_RegisteredRequest* request = nullptr;
  {
    Locked list(&listLock_);
    auto found = requests_.find(handle);
    if (found == requests_.end()) return nullptr;
    request = found->second;
  }
  char wantUser[16] = {};
  char wantHost[16] = {};
  if (user != nullptr) std::strncpy(wantUser, user, sizeof wantUser);
  if (host != nullptr) std::strncpy(wantHost, host, sizeof wantHost);
  // Another caller's handle counts as no request.
  if (!request->isPersistent() || std::memcmp(wantUser, request->user_, sizeof wantUser) != 0 ||
      std::memcmp(wantHost, request->host_, sizeof wantHost) != 0) {
    return nullptr;
  }
  // One call at a time: the active bit is taken, never shared.
  uint32_t state = request->state_.load();
  do {
    if ((state & WSQL_STATE_ACTIVE) != 0) {
      *status = WSQL_STATUS_IN_USE;
      if (http != nullptr) http->setRequestError(1, "Request is in use.", nullptr, 0);
      return nullptr;
    }
  } while (!request->state_.compare_exchange_weak(state, state | WSQL_STATE_ACTIVE));
  request->http_ = http;
  return request;
}

void WSQL_RequestRegistry::Exit(int32_t status, uintptr_t parameter) {
  RAS1_DECLARE("QOP");
  auto handle = static_cast<uint32_t>(parameter);
  void* object = nullptr;
  if (ANC1_ConvertAlias(handle, &object) != 0 ||
      !static_cast<WSQL_RequestRegistry*>(object)->complete(handle, status)) {
    RAS1_TRACE(RAS1_DETAIL, "Request Exit alias %d object(%p) != parm(%p) reqStatus %d ",
               static_cast<int>(handle), object, reinterpret_cast<void*>(parameter), status);
  }
}

bool WSQL_RequestRegistry::complete(uint32_t handle, int32_t status) {
  RAS1_DECLARE("QOP");
  Locked list(&listLock_);
  auto found = requests_.find(handle);
  if (found == requests_.end()) return false;
  WSQL_RegisteredRequest* request = found->second;
  RAS1_TRACE(RAS1_DETAIL, "Signal request status=%d %s %.16s[%.16s] (%p) %d", status,
             WSQL_REQUEST_ID(request));
  request->signal_.post(status);
  return true;
}

int WSQL_RequestRegistry::terminate() {
  RAS1_DECLARE("QOP");
  {
    Locked hold(&mutex_);
    initialized_ = false;
  }
  if (threadStarted_) {
    signal_.post(1);
    qth::pthread_join(thread_, nullptr);
    qth::pthread_detach(&thread_);
    threadStarted_ = false;
  }
  int32_t code = 0;
  signal_.timedWait(&code, SecondsFromNow(0));  // a code nobody took

  bool active = false;
  qth::pthread_mutex_lock(&mutex_);
  for (auto& [handle, entry] : snapshot()) {
    // The walk gives the mutex up while a cancelled caller destroys its request: find
    // each request again by its handle.
    WSQL_RegisteredRequest* request = nullptr;
    {
      Locked list(&listLock_);
      auto found = requests_.find(handle);
      if (found == requests_.end()) continue;
      request = found->second;
    }
    if (request->isAsynchronous()) {
      request->signal_.lock();
      bool waiting = (request->state_.load() & WSQL_STATE_WAITING) != 0;
      if (waiting) {
        request->state_.fetch_and(~WSQL_STATE_PERSISTENT);
        request->state_.fetch_or(WSQL_STATE_TERM_WAIT);
        request->signal_.postHeld(WSQL_STATUS_CANCELLED);
        RAS1_TRACE(RAS1_DETAIL, "Signal Cancel status=>%d %s %.16s[%.16s] (%p) %d",
                   WSQL_STATUS_CANCELLED, WSQL_REQUEST_ID(request));
      }
      request->signal_.unlock();
      if (waiting) {
        RAS1_TRACE(RAS1_DETAIL, "Wait on request cancel to Complete %s %.16s[%.16s] (%p) %d",
                   WSQL_REQUEST_ID(request));
        qth::pthread_mutex_unlock(&mutex_);
        int rc = signal_.timedWait(&code, SecondsFromNow(kCancelWait));
        RAS1_TRACE(RAS1_DETAIL, "Request cancel wait Completed rc=%d code=%d.", rc, code);
        qth::pthread_mutex_lock(&mutex_);
        continue;
      }
    }
    if (request->isPersistent() && !request->isActive()) {
      RAS1_TRACE(RAS1_DETAIL, "Deleting Inactive Persist Request %s %.16s[%.16s] (%p) %d",
                 WSQL_REQUEST_ID(request));
      request->Done(0);
      delete request;
    } else {
      RAS1_TRACE(RAS1_DETAIL, "Skipping Active%s Request %s %.16s[%.16s] (%p) %d",
                 request->isPersistent() ? " Persist" : "", WSQL_REQUEST_ID(request));
      active = true;
    }
  }
  qth::pthread_mutex_unlock(&mutex_);

  if (active) {
    RAS1_TRACE(RAS1_DETAIL, "Waiting %d seconds for Active Request(s) to complete", kActiveWait);
    BSS1_Time until = SecondsFromNow(kActiveWait);
    // Woken by each destruction of a request the stop waits for; ends when none is left.
    while (size() != 0 && signal_.timedWait(&code, until) == 0) {
    }
  }
  Locked hold(&mutex_);
  for (auto& [handle, request] : snapshot()) {
    RAS1_TRACE(RAS1_DETAIL, "Active Request detected (%p) %d a=%d p=%d",
               static_cast<const void*>(request), static_cast<int>(handle),
               request->isActive() ? 1 : 0, request->isPersistent() ? 1 : 0);
  }
  return 0;
}
