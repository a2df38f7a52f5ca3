// The engine's request registry: every request while it exists, under a handle by which a
// later call resumes a persistent one; the expiry thread that deletes persistent requests
// nobody fetched for the expiry interval; the completion signal from the data server to a
// caller waiting on an asynchronous request; the cancelling of waiting callers at stop.
//
// Locks, in order: the registry mutex (walks, look-ups, destruction), the list lock (the
// list and the handles), a request's signal mutex, the registry signal's mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>

#include "qsoap/request_clock.h"
#include "qsoap/signal_record.h"
#include "qth/pthread.h"

class WSQL_HTTPRequest;
class WSQL_RequestRegistry;

// State word of a request.
inline constexpr uint32_t WSQL_STATE_PERSISTENT = 0x80000000;
inline constexpr uint32_t WSQL_STATE_ACTIVE = 0x40000000;
inline constexpr uint32_t WSQL_STATE_TERM_WAIT = 0x00000800;
inline constexpr uint32_t WSQL_STATE_WAITING = 0x00000100;

// Request flags the registry reads.
inline constexpr uint32_t WSQL_FLAG_ASYNCHRONOUS = 0x00200000;
inline constexpr uint32_t WSQL_FLAG_PERSISTENT = 0x00100000;

// The code posted to a cancelled caller, and the statuses of a look-up.
inline constexpr int32_t WSQL_STATUS_CANCELLED = 1009;
inline constexpr int WSQL_STATUS_IN_USE = 6;

// What the registry knows of a request. Created active and registered; destroyed by its
// caller, or by the expiry thread or the engine stop when persistent and inactive.
class WSQL_RegisteredRequest {
 public:
  explicit WSQL_RegisteredRequest(WSQL_RequestRegistry& registry, WSQL_HTTPRequest* http);
  virtual ~WSQL_RegisteredRequest();
  WSQL_RegisteredRequest(const WSQL_RegisteredRequest&) = delete;
  WSQL_RegisteredRequest& operator=(const WSQL_RegisteredRequest&) = delete;

  // Closes what the request runs (the expiry thread and the stop call it before deleting).
  virtual void Done(int status) = 0;

  uint32_t handle() const { return handle_; }
  bool isPersistent() const { return (state_.load() & WSQL_STATE_PERSISTENT) != 0; }
  bool isActive() const { return (state_.load() & WSQL_STATE_ACTIVE) != 0; }
  bool isAsynchronous() const { return (flags_.load() & WSQL_FLAG_ASYNCHRONOUS) != 0; }
  bool isExpired(int32_t now) const { return now >= expiry_.load(); }
  int32_t expiryTime() const { return expiry_.load(); }
  uint32_t getFlags() const { return flags_.load(); }
  uint32_t stateWord() const { return state_.load(); }
  void release() { state_.fetch_and(~WSQL_STATE_ACTIVE); }
  // Expiry time = now + the registry's interval.
  void setExpiry();

  WSQL_HTTPRequest* httpRequest() const { return http_; }
  // The user id and client host the request was made with (at most 16 characters each).
  const char* userId() const { return user_; }
  const char* clientHost() const { return host_; }
  // The table name in trace lines.
  virtual const char* traceName() const { return ""; }

  // Waits until the data server, the expiry scan or the stop posts the signal record: the
  // posted code, or the wait's error.
  int32_t waitForCompletion();

 protected:
  void setFlags(uint32_t flags) { flags_.store(flags); }
  void addFlags(uint32_t flags) { flags_.fetch_or(flags); }
  void setStateBits(uint32_t bits) { state_.fetch_or(bits); }
  void setIdentity(const char* user, const char* host);
  // Leaves the registry (idempotent): the first step of every destructor, so that no
  // scan, look-up or completion reaches the request while it is being destroyed.
  void leaveRegistry();
  WSQL_RequestRegistry& registry() { return registry_; }

 private:
  friend class WSQL_RequestRegistry;

  WSQL_RequestRegistry& registry_;
  uint32_t handle_ = 0;
  bool registered_ = false;
  std::atomic<uint32_t> state_{0};
  std::atomic<uint32_t> flags_{0};
  std::atomic<int32_t> expiry_{0};
  WSQL_HTTPRequest* http_ = nullptr;
  // 16 characters each and a terminator: a 16-character user id is a whole one.
  char user_[17] = {};
  char host_[17] = {};
  WSQL_SignalRecord signal_;
};

class WSQL_RequestRegistry {
 public:
  explicit WSQL_RequestRegistry(WSQL_RequestClock& clock = WSQL_SystemClock());
  // Stops the registry when it still runs.
  ~WSQL_RequestRegistry();
  WSQL_RequestRegistry(const WSQL_RequestRegistry&) = delete;
  WSQL_RequestRegistry& operator=(const WSQL_RequestRegistry&) = delete;

  // The engine's one registry.
  static WSQL_RequestRegistry& engine();

  // Reads QOP_REQUEST_EXPIRY and starts the expiry thread: 0, or the thread-creation result.
  int initialize();
  // Stops the expiry thread, cancels waiting callers, deletes inactive persistent requests
  // and waits a bounded time for the others. 0.
  int terminate();

  // The persistent request of handle made by this user id and client host, now active and
  // answering to http; none for an unknown handle or another caller's. A request in use
  // gives none with *status WSQL_STATUS_IN_USE (and the client fault on http).
  WSQL_RegisteredRequest* locateRequest(uint32_t handle, const char* user, const char* host,
                                        WSQL_HTTPRequest* http, int* status);

  // The completion routine of asynchronous requests (the data server's kind-2 routine);
  // the parameter carries the handle, never the request's address.
  static void Exit(int32_t status, uintptr_t parameter);
  static uintptr_t completionArgument(uint32_t handle) { return handle; }

  int32_t expiryInterval() const { return interval_.load(); }
  WSQL_RequestClock& clock() { return clock_; }
  size_t size();

 private:
  friend class WSQL_RegisteredRequest;

  void add(WSQL_RegisteredRequest* request);
  void remove(WSQL_RegisteredRequest* request);
  bool complete(uint32_t handle, int32_t status);
  static void* expiryThread(void* registry);
  void scan();
  std::unordered_map<uint32_t, WSQL_RegisteredRequest*> snapshot();

  WSQL_RequestClock& clock_;
  qth::pthread_mutex_t mutex_ = nullptr;     // the registry mutex
  qth::pthread_mutex_t listLock_ = nullptr;  // the list and the handles
  std::unordered_map<uint32_t, WSQL_RegisteredRequest*> requests_;
  WSQL_SignalRecord signal_;
  qth::pthread_t thread_ = 0;
  bool threadStarted_ = false;
  bool initialized_ = false;
  std::atomic<int32_t> interval_{3600};
};
