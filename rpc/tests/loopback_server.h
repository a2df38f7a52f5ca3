// An RPC server on loopback inside the test process: the echo interface,
// one ip.udp socket on a port chosen by the transport, rpc__listen on a
// thread of its own.
#pragma once

#include <gtest/gtest.h>

#include <thread>

#include "echo_interface.h"
#include "qrp/qrp.h"

// A client handle freed at the end of its scope.
class Handle {
 public:
  explicit Handle(handle_t h) : h_(h) {}
  ~Handle() {
    status__t st = 0;
    if (h_) rpc__free_handle(h_, &st);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  operator handle_t() const { return h_; }
  handle_t get() const { return h_; }

 private:
  handle_t h_;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(uint32_t max_calls = 4) {
    status__t st = 0;
    rpc__register(&echo::kSpec, echo::ServerEpv(), &st);
    EXPECT_EQ(0u, st);
    length_ = sizeof address_;
    rpc__use_family(2, address_, &length_, &st);
    EXPECT_EQ(0u, st);
    thread_ = std::thread([max_calls] {
      status__t s = 0;
      rpc__listen(max_calls, &s);
    });
  }
  ~LoopbackServer() { Stop(); }
  void Stop() {
    if (!thread_.joinable()) return;
    status__t st = 0;
    rpc__shutdown(&st);
    thread_.join();
  }
  const uint8_t* address() const { return address_; }
  uint32_t length() const { return length_; }
  uint32_t port() const {
    status__t st = 0;
    return socket__inq_port(address_, length_, &st);
  }
  // A fresh client handle bound to the server.
  handle_t Bind() const {
    status__t st = 0;
    handle_t h = rpc__bind(&uuid__nil, address_, length_, &st);
    EXPECT_EQ(0u, st);
    return h;
  }

 private:
  uint8_t address_[104] = {};
  uint32_t length_ = 0;
  std::thread thread_;
};
