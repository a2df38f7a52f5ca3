// The thread that keeps the proxy's export interface registered with the location
// brokers: one entry per (annotation, listen socket), checked at an interval and made
// again when a broker lost one, all withdrawn at shutdown. It also keeps what the
// self-monitoring tables show: the monitoring servers of QYS_WAREHOUSE_HALVEX_LIST and the
// addresses registered with their state.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <forward_list>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qrp/lb.h"
#include "qys/rpc_address.h"
#include "qys/timer.h"
#include "qysware/proxy_event.h"

// The annotation every proxy registers under when no monitoring server is named.
inline constexpr const char* kDefaultAnnotation = "Quendal_Warehouse_Proxy";
inline constexpr uint32_t kRegistrationFailed = 302;

// The monitoring-server names of a list: split at blanks, line ends, tabs, "," and ";".
std::vector<std::string_view> JQHalvexTokens(std::string_view text);
// Whether every character of a name is one a monitoring-server name may hold.
bool ValidateNode(std::string_view name);

// The broker calls the task makes; the runtime's location brokers unless a test replaces
// them.
struct JQBrokerCalls {
  decltype(&lb__register) registerEntry = &lb__register;
  decltype(&lb__unregister) unregisterEntry = &lb__unregister;
  decltype(&lb__lookup_range) lookupRange = &lb__lookup_range;
};

class JQRPCRegisterTask : public JQThread {
 public:
  struct Address {
    std::string text;  // at most 200 characters
    time_t time = 0;
    uint32_t status = 0;  // 0 registered, 302 failed
  };

  // The identifiers in the runtime's text form; sockets is not owned.
  JQRPCRegisterTask(const char* object, const char* type, const uuid__t& interface,
                    const JQRPCAddressList* sockets, JQBrokerCalls broker = {});
  // Frees the registration records without withdrawing them; after a stop that went on
  // without the thread, first waits until the thread has left its loop.
  ~JQRPCRegisterTask() override;

  void run() override;
  // Wakes the thread, waits until it has left its loop and withdraws every entry, for
  // QYS_STOP_BROKER_SECONDS in all: 0, or 1 when the thread is still in a broker call (it
  // ends on its own, and the task must outlive it).
  int stopRegisterTask();

  void addAddress(const std::string& text, uint32_t status);
  void clearAddresses();
  void addHalvex(const char* name, size_t length);
  // Between these two the lists below may be read; each 0.
  int acquireRegInfoLock();
  int releaseRegInfoLock();
  const std::list<Address>& addresses() const { return addresses_; }
  const std::list<std::string>& halvexes() const { return halvexes_; }
  int32_t addressCount() const { return addressCount_; }
  int32_t halvexCount() const { return halvexCount_; }

  // What the thread body's loop registered, for the pass that follows (tests read it once
  // the thread is stopped or between passes).
  const std::string& annotationList() const { return annotationList_; }
  bool hasAnnotationList() const { return hasAnnotationList_; }
  int32_t validCount() const { return validCount_; }

 private:
  struct Registration {
    lb__entry_t entry;
  };

  int registerInterface(const char* addressText, const uint8_t* sockaddr, uint32_t length);
  int registerEntry(const char* annotation, const uint8_t* sockaddr, uint32_t length);
  void clearRegistrations(bool withdraw);
  // One pass: check the entries, register again when one is lost; the next wait's minutes.
  int32_t pass();

  JQBrokerCalls broker_;
  std::list<Address> addresses_;
  std::list<std::string> halvexes_;
  std::forward_list<Registration> registrations_;  // newest first
  JQProxyEvent stopped_;
  JQProxyEvent wake_;
  uuid__t interface_{};
  uuid__t object_{};
  uuid__t type_{};
  const JQRPCAddressList* sockets_;
  std::string annotationList_;
  bool hasAnnotationList_ = false;
  int32_t addressCount_ = 0;
  int32_t halvexCount_ = 0;
  int32_t validCount_ = 0;
  std::mutex regInfoLock_;
  std::atomic<bool> stopping_{false};
  bool threadOutlivedStop_ = false;  // its end is still to be signalled on stopped_
};
