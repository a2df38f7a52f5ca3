// RPC addresses of the warehouse proxy ("family:host[port]"), lists of them, the proxy's
// listening thread and the count of RPC calls in progress.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "qys/base.h"
#include "qys/timer.h"

inline constexpr uint32_t QYS_FAMILY_IP = 2;
inline constexpr uint32_t QYS_FAMILY_IP_PIPE = 34;

class JQRPCAddress : public JQStorage {
 public:
  JQRPCAddress(const char* text, bool createSocket);
  // From a socket address: its numeric name with the port in brackets; not valid when the
  // address cannot be converted or is longer than an address can be.
  JQRPCAddress(const uint8_t* sockaddr, uint32_t length);
  virtual ~JQRPCAddress() = default;

  uint32_t family() const { return family_; }
  const uint8_t* socketAddress() const { return address_; }
  uint32_t socketLength() const { return length_; }
  uint32_t port() const { return port_; }
  const char* name() const { return name_.c_str(); }
  bool valid() const { return valid_ != 0; }

 private:
  uint32_t family_ = 0;
  uint8_t address_[128] = {};
  uint32_t length_ = 104;
  uint32_t port_ = 0;
  std::string name_;  // at most 99 characters
  int16_t valid_ = 1;
};

class JQRPCAddressList : public JQStorage {
 public:
  static JQRPCAddressList* CreateSocketList();
  // 0, 3 (no storage) or 4 (invalid address).
  int AddSocket(const char* text, bool createSocket);
  // An address the runtime filled in (a listening endpoint): 0, 3 or 4, as above.
  int AddSocket(const uint8_t* sockaddr, uint32_t length);
  // Splits text in place at ";". 1 for a null text, else 0 or the last failure.
  int AddUsingAddressList(char* text, bool createSocket);
  int RemoveSocket(const uint8_t* socketAddress);
  // cursor null: the first entry. 0, or 18 with everything cleared.
  int GetNextSocket(const JQRPCAddress** cursor, const uint8_t** socketAddress, uint32_t* length,
                    uint32_t* family, const char** name) const;
  int BuildAddressList(char* buffer, size_t size) const;
  void PrintList() const;
  static int GetWellKnownExporterAddress(char* buffer, size_t size);
  size_t count() const { return entries_.size(); }

 private:
  std::list<std::unique_ptr<JQRPCAddress>> entries_;
};

// The proxy's listening thread: inside the RPC runtime's listen loop until shut down.
class JQRPCListenTask : public JQThread {
 public:
  JQRPCListenTask(void* creatorValue, JQRPCAddressList* sockets);
  ~JQRPCListenTask() override = default;
  void run() override;
  virtual int stopListenTask();
  int waitForTermination();
  int waitForRequest();
  const char* getHostAddress();

 private:
  struct Event {
    std::mutex mutex;
    std::condition_variable condition;
    uint32_t code = 0;
    bool posted = false;
    void post(uint32_t c) {
      std::lock_guard<std::mutex> guard(mutex);
      code = c;
      posted = true;
      condition.notify_all();
    }
    bool wait(int seconds) {
      std::unique_lock<std::mutex> guard(mutex);
      if (seconds < 0) condition.wait(guard, [this] { return posted; });
      else condition.wait_for(guard, std::chrono::seconds(seconds), [this] { return posted; });
      return posted;
    }
  };
  bool listens() const;

  void* creatorValue_;
  Event request_, started_, listenEnded_;
  std::string hostAddress_;
  JQRPCAddressList* sockets_;
};

class JQRPCMonitor : public virtual JQExporterBase {
 public:
  void startRPCActivity();
  void endRPCActivity();
  int32_t active() const { return active_; }

 private:
  int32_t active_ = 0;
};
