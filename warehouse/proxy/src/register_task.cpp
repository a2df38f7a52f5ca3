/*
 * Keeps the proxy's export interface registered with the location brokers for as long as the
 * task's thread runs. The constructor turns the configured server list into broker annotations,
 * and run() then calls pass() again and again, sleeping on an event that a stop can also signal. A
 * pass looks up what is registered and registers every socket afresh once an entry is missing. The
 * registrations carry no lock: they belong to the thread until it signals its end, and only then
 * to the stopping caller. The address and name lists are read from elsewhere, so a mutex guards
 * those.
 */
#include "qysware/register_task.h"

#include <strings.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "qfn/ras1.h"
#include "qfn/settings.h"
#include "qys/settings.h"
#include "qysdb/clock.h"

namespace {

constexpr std::string_view kDelimiters = " \r\n\t\v\f,;";
constexpr size_t kNameLimit = 64;      // a name this long or longer is dropped
// A 40-character name is cut to 32 characters in the server list, yet goes into the annotation
// whole.
constexpr size_t kHalvexLimit = 32;    // what the monitoring-server list keeps of a name
constexpr size_t kAddressLimit = 200;  // an address text
constexpr uint32_t kStopValue = 1;
constexpr uint32_t kAdaptAll = 2;

const qfn::IntSetting kStopSeconds{"QYS_STOP_BROKER_SECONDS", 3, 1, 60,
                                   "seconds a stop waits for the location brokers, in all"};

// Entries being withdrawn on a thread of their own, which a stop waits for until its
// deadline only: a broker that is gone or silent holds each call for the runtime's time-out.
struct Withdrawal {
  std::mutex mutex;
  std::condition_variable condition;
  // Tested under the mutex, so a withdrawal that finishes before the stop begins to wait is still
  // noticed.
  bool done = false;
};

}  // namespace

// The tokens are views into the caller's text, which must outlive them. Runs of delimiters give no
// empty tokens: " A,;B " yields "A" and "B", and a blank text yields none.
std::vector<std::string_view> JQHalvexTokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t at = 0;
  while (at < text.size()) {
    at = text.find_first_not_of(kDelimiters, at);
    if (at == std::string_view::npos) break;
    size_t end = text.find_first_of(kDelimiters, at);
    if (end == std::string_view::npos) end = text.size();
    tokens.push_back(text.substr(at, end - at));
    at = end;
  }
  return tokens;
}

// The explicit test for '\0' is needed because strchr also matches the terminator of its string,
// so a NUL byte would otherwise pass. Letters are compared by range, which keeps the result
// independent of the locale. An empty name passes.
bool ValidateNode(std::string_view name) {
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    bool letter = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    if (!(letter || (u >= '0' && u <= '9') || std::strchr(" *-.:_", c) != nullptr) || c == '\0')
      return false;
  }
  return true;
}

JQRPCRegisterTask::JQRPCRegisterTask(const char* object, const char* type, const uuid__t& interface,
                                     const JQRPCAddressList* sockets, JQBrokerCalls broker)
    : broker_(broker), interface_(interface), sockets_(sockets) {
  RAS1_DECLARE("QYS");
  const char* list = TheGlobalParms != nullptr ? TheGlobalParms->getWarehouseServerList() : nullptr;
  if (list == nullptr) {
    RAS1_TRACE(RAS1_FLOW, "QYS_WAREHOUSE_HALVEX_LIST is not set");
  } else {
    int32_t listed = 0;
    for (std::string_view token : JQHalvexTokens(list)) {
      if (token.size() >= kNameLimit) {
        RAS1_TRACE(RAS1_ERROR, "The node \"%.*s\") exceeds %d chars\n",
                   static_cast<int>(token.size()), token.data(), static_cast<int>(kNameLimit));
        continue;
      }
      bool valid = ValidateNode(token);
      if (!valid)
        RAS1_TRACE(RAS1_ERROR, "Invalid character in Halvex %.*s ", static_cast<int>(token.size()),
                   token.data());
      // A name with a bad character still enters the server list and is kept out of the
      // annotations only. With "A,B?,C", three names are listed, two count as valid, and the
      // annotation list becomes "A,C".
      addHalvex(token.data(), token.size());
      ++listed;
      if (!valid) continue;
      if (!annotationList_.empty()) annotationList_ += ',';
      annotationList_.append(token);
      RAS1_TRACE(RAS1_FLOW, "This DOZ will be set as a primary DOZ for Halvex: \"%.*s\" ",
                 static_cast<int>(token.size()), token.data());
      ++validCount_;
    }
    RAS1_TRACE(RAS1_FLOW,
               "%d entries found in QYS_WAREHOUSE_HALVEX_LIST, %d passed the syntax check", listed,
               validCount_);
    hasAnnotationList_ = validCount_ > 0;
    if (!hasAnnotationList_) {
      annotationList_.clear();
      RAS1_TRACE(RAS1_FLOW, "The default annotation will be used to register the DOZ");
    }
  }
  status__t status = 0;
  uuid__decode(object, &object_, &status);
  if (status != 0)
    RAS1_TRACE(RAS1_ERROR, "uuid__decode of the object identifier failed: %x", status);
  status = 0;
  uuid__decode(type, &type_, &status);
  if (status != 0) RAS1_TRACE(RAS1_ERROR, "uuid__decode of the type identifier failed: %x", status);
  if (sockets == nullptr) RAS1_TRACE(RAS1_ERROR, "Input parm socketList is NULL");
}

JQRPCRegisterTask::~JQRPCRegisterTask() {
  // The thread uses the task until its last act, the signal of its end.
  if (threadOutlivedStop_) stopped_.wait();
  clearRegistrations(false);
}

void JQRPCRegisterTask::addAddress(const std::string& text, uint32_t status) {
  RAS1_DECLARE("QYS");
  std::lock_guard<std::mutex> guard(regInfoLock_);
  addresses_.push_back(Address{text.substr(0, kAddressLimit), JQProxyNow(), status});
  ++addressCount_;
  RAS1_TRACE(RAS1_DETAIL, "Address added in list is %s", addresses_.back().text.c_str());
}

void JQRPCRegisterTask::clearAddresses() {
  std::lock_guard<std::mutex> guard(regInfoLock_);
  addresses_.clear();
  addressCount_ = 0;
}

void JQRPCRegisterTask::addHalvex(const char* name, size_t length) {
  std::lock_guard<std::mutex> guard(regInfoLock_);
  halvexes_.emplace_back(name, std::min(length, kHalvexLimit));
  ++halvexCount_;
}

// The mutex is not recursive: a caller that holds it to read the lists must not call addAddress,
// clearAddresses or addHalvex before releasing it.
int JQRPCRegisterTask::acquireRegInfoLock() {
  regInfoLock_.lock();
  return 0;
}

int JQRPCRegisterTask::releaseRegInfoLock() {
  regInfoLock_.unlock();
  return 0;
}

int JQRPCRegisterTask::registerEntry(const char* annotation, const uint8_t* sockaddr,
                                     uint32_t length) {
  RAS1_DECLARE("QYS");
  for (const Registration& r : registrations_) {
    // An entry counts as a duplicate only if annotation, address length and address bytes all
    // agree. The length is compared first, so memcmp reads no more than the caller's address
    // holds.
    if (std::strncmp(r.entry.annotation, annotation, sizeof r.entry.annotation) == 0 &&
        r.entry.saddr_len == length && std::memcmp(r.entry.saddr, sockaddr, length) == 0) {
      RAS1_TRACE(RAS1_FLOW, "Duplicate registration: %.64s\n", annotation);
      return 0;
    }
  }
  Registration record{};
  status__t status = 0;
  broker_.registerEntry(&object_, &type_, &interface_, kAdaptAll, annotation, sockaddr, length,
                        &record.entry, &status);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "lb__register(%08lX): %.64s\n", static_cast<unsigned long>(status),
               annotation);
    return JQX_WarehouseProxyNotRegistered;
  }
  registrations_.push_front(record);
  return 0;
}

int JQRPCRegisterTask::registerInterface(const char* addressText, const uint8_t* sockaddr,
                                         uint32_t length) {
  RAS1_DECLARE("QYS");
  // This must stay a named local, since the tokens of the loop below point into it.
  std::string source = hasAnnotationList_ ? annotationList_ : "*ANY";
  int tokens = 0, registered = 0;
  for (std::string_view token : JQHalvexTokens(source)) {
    ++tokens;
    // "*ANY" is taken in any case: a name of that text could be nothing else.
    if (token.size() == 4 && strncasecmp(token.data(), "*ANY", 4) == 0) token = kDefaultAnnotation;
    if (token.size() >= kNameLimit) {
      RAS1_TRACE(RAS1_ERROR, "QYS_WAREHOUSE_HALVEX_LIST(\"%.*s\") exceeds %d chars\n",
                 static_cast<int>(token.size()), token.data(), static_cast<int>(kNameLimit));
      continue;
    }
    int n = static_cast<int>(token.size());
    RAS1_TRACE(RAS1_FLOW, "Registering \"%.*s\": %s\n", n, token.data(), addressText);
    char text[kAddressLimit + 8];
    if (token.size() + std::strlen(addressText) + 1 >= kAddressLimit) {
      RAS1_TRACE(RAS1_ERROR, "(\"%.*s\": %s) exceeds %d chars\n", n, token.data(), addressText,
                 static_cast<int>(kAddressLimit));
      std::snprintf(text, sizeof text, "\"%.*s\"", n, token.data());
    } else {
      std::snprintf(text, sizeof text, "\"%.*s\": %s", n, token.data(), addressText);
    }
    // Blank-padded; the broker keeps 63 characters and trims the blanks.
    char annotation[kNameLimit];
    std::memset(annotation, ' ', sizeof annotation - 1);
    annotation[sizeof annotation - 1] = '\0';
    // The size check above leaves at most 63 characters, so the copy cannot reach the terminator
    // in the last byte. "A" becomes one letter, 62 blanks and the NUL.
    std::memcpy(annotation, token.data(), token.size());
    if (registerEntry(annotation, sockaddr, length) == 0) {
      addAddress(text, 0);
      ++registered;
    } else {
      addAddress(text, kRegistrationFailed);
    }
  }
  // One refused or overlong name fails the whole socket: with three names and two registered, the
  // caller gets an error and withdraws everything. No names at all is a failure too.
  return tokens > 0 && registered == tokens ? 0 : static_cast<int>(JQX_WarehouseProxyNotRegistered);
}

// Without withdraw the entries are merely forgotten here and the brokers are not called, which
// keeps the destructor from blocking on a broker.
void JQRPCRegisterTask::clearRegistrations(bool withdraw) {
  for (const Registration& r : registrations_) {
    if (!withdraw) continue;
    status__t status = 0;
    broker_.unregisterEntry(&r.entry, &status);
  }
  registrations_.clear();
}

int32_t JQRPCRegisterTask::pass() {
  RAS1_DECLARE("QYS");
  int32_t wait = TheGlobalParms != nullptr ? TheGlobalParms->getRegChkInitWait() : 5;
  // One missing entry discards the whole set, so that the code below registers all sockets again.
  // The loop has to end right after the clearing, because its iterator is no longer valid.
  if (!registrations_.empty()) {
    for (Registration& r : registrations_) {
      lb__entry_t found{};
      uint32_t handle = 0, count = 0;
      status__t status = 0;
      broker_.lookupRange(&r.entry.object, &r.entry.type, &r.entry.interface, r.entry.annotation,
                          nullptr, 0, &handle, 1, &count, &found, &status);
      if (status != 0 || count == 0) {
        clearRegistrations(false);
        RAS1_TRACE(RAS1_FLOW, "LB re-registration required\n");
        break;
      }
    }
  }
  // All entries were found, so the longer check interval applies. A pass that has just registered
  // returns the initial wait instead, and the next one confirms the entries.
  if (!registrations_.empty())
    return TheGlobalParms != nullptr ? TheGlobalParms->getRegChkWait() : 15;
  clearAddresses();
  int registered = 0;
  const JQRPCAddress* cursor = nullptr;
  const uint8_t* sockaddr = nullptr;
  uint32_t length = 0;
  const char* name = nullptr;
  // The stop flag is looked at between sockets, so a stop has to sit out at most the socket in
  // progress.
  while (!stopping_ && sockets_->GetNextSocket(&cursor, &sockaddr, &length, nullptr, &name) == 0) {
    if (registerInterface(name != nullptr ? name : "", sockaddr, length) != 0) {
      // Sockets registered earlier in this pass are withdrawn as well. A partial set left in the
      // list would make the next pass take the registration for complete.
      clearRegistrations(true);
      registered = 0;
      break;
    }
    ++registered;
  }
  if (registered > 0) RAS1_TRACE(RAS1_ALL, "Sarvik Export Server Ready for Operations");
  return wait;
}

void JQRPCRegisterTask::run() {
  uint32_t last = 0;
  // Without a socket list the loop never starts, but the end is still signalled, so a stop does
  // not run into its deadline. A time-out or any value other than the stop value leads to another
  // pass.
  while (sockets_ != nullptr && last != kStopValue) {
    int32_t minutes = pass();
    last = wake_.waitUntil(JQProxyNow() + static_cast<time_t>(minutes) * 60);
  }
  // Nothing may touch the task after this signal, since the waiting side may destroy it at once.
  stopped_.signal(1);
}

// Meant to be called once: the wait consumes the end signal, so a second call would find none and
// time out. One budget covers both waits; with 3 seconds, a thread that needs 2 to end leaves the
// brokers about 1.
int JQRPCRegisterTask::stopRegisterTask() {
  RAS1_DECLARE("QYS");
  const int64_t seconds = qfn::ReadSetting(kStopSeconds);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Set before the signal so that a pass in progress stops taking new sockets. The event remembers
  // the signal, so it is not lost if the thread is not waiting yet.
  stopping_ = true;
  wake_.signal(kStopValue);
  if (stopped_.waitUntil(JQProxyNow() + static_cast<time_t>(seconds)) != 1) {
    RAS1_TRACE(RAS1_ERROR,
               "The registration thread is still in a broker call after %lld s: the "
               "stop goes on without it",
               static_cast<long long>(seconds));
    // Tells the destructor that the end signal is still to come. Waiting there after a normal stop
    // would block, since that signal has been consumed. The registrations stay untouched here, as
    // the thread may still be using them.
    threadOutlivedStop_ = true;
    return 1;
  }
  auto withdrawal = std::make_shared<Withdrawal>();
  std::vector<lb__entry_t> entries;
  for (const Registration& r : registrations_) entries.push_back(r.entry);
  registrations_.clear();
  // The detached thread may outlive both this call and the task. It therefore captures copies of
  // the entries and of the function pointer, and shares ownership of the withdrawal state, but
  // never captures the task itself.
  std::thread([withdrawal, entries, unregister = broker_.unregisterEntry] {
    for (const lb__entry_t& entry : entries) {
      status__t status = 0;
      unregister(&entry, &status);
    }
    std::lock_guard<std::mutex> hold(withdrawal->mutex);
    withdrawal->done = true;
    withdrawal->condition.notify_all();
  }).detach();
  std::unique_lock<std::mutex> hold(withdrawal->mutex);
  if (!withdrawal->condition.wait_until(hold, deadline, [&] { return withdrawal->done; }))
    RAS1_TRACE(RAS1_ERROR, "The brokers did not take the withdrawal of %zu entries within %lld s",
               entries.size(), static_cast<long long>(seconds));
  hold.unlock();
  clearAddresses();
  return 0;
}
