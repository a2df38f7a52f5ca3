// A broker host inside the test process: both brokers on a loopback port
// chosen at run time, served by rpc__listen on a thread of its own.
#pragma once

#include <sys/socket.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "qrp/lb.h"
#include "qtest/free_port.h"

namespace lbtest {

// Points the local-broker list at a fresh loopback port; call before the
// first broker call of the process. Returns the list's text.
inline std::string UseLocalBrokerPort(uint16_t port) {
  std::string list = "ip.udp:127.0.0.1[" + std::to_string(port) + "]";
  setenv("QRP_LLBLIST", list.c_str(), 1);
  return list;
}

class BrokerHost {
 public:
  explicit BrokerHost(uint32_t which = QRPL_LOCAL_BROKER | QRPL_GLOBAL_BROKER) {
    port_ = qtest::FreeLoopbackPort(SOCK_DGRAM);
    UseLocalBrokerPort(port_);
    count_ = 4;
    status_ = QRPL1_CreateBrokers(which, &count_, lengths_, addresses_);
    if (status_ == 0)
      thread_ = std::thread([] {
        status__t st = 0;
        rpc__listen(8, &st);
      });
  }
  ~BrokerHost() {
    if (thread_.joinable()) {
      status__t st = 0;
      rpc__shutdown(&st);
      thread_.join();
    }
  }
  BrokerHost(const BrokerHost&) = delete;
  BrokerHost& operator=(const BrokerHost&) = delete;

  status__t status() const { return status_; }
  uint16_t port() const { return port_; }
  uint32_t count() const { return count_; }
  const uint8_t* address() const { return addresses_[0]; }
  uint32_t length() const { return lengths_[0]; }
  // A fresh client handle bound to the brokers.
  handle_t Bind() const {
    status__t st = 0;
    return rpc__bind(&uuid__nil, address(), length(), &st);
  }

 private:
  uint16_t port_ = 0;
  status__t status_ = 0;
  uint32_t count_ = 0;
  uint32_t lengths_[4] = {};
  uint8_t addresses_[4][104] = {};
  std::thread thread_;
};

}  // namespace lbtest
