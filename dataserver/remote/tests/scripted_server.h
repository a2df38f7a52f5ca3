// A server of the data server's interface inside the test process, on loopback: it keeps
// the body of the last request and answers every operation with the body a test set.
#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "qrp/qrp.h"

struct ScriptedRequest {
  uint32_t operation = ~0u;
  std::vector<uint8_t> body;
};

class ScriptedServer {
 public:
  ScriptedServer();
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // The reply body every call gets from now on.
  void Answer(std::vector<uint8_t> body);
  ScriptedRequest Last() const;
  // A client handle bound to the server; the caller frees it.
  handle_t Bind() const;

 private:
  uint8_t address_[104] = {};
  uint32_t length_ = sizeof address_;
  std::thread listener_;
};

// Frees a client handle at the end of its scope.
class BoundHandle {
 public:
  explicit BoundHandle(handle_t h) : h_(h) {}
  ~BoundHandle() {
    status__t st = 0;
    rpc__free_handle(h_, &st);
  }
  BoundHandle(const BoundHandle&) = delete;
  BoundHandle& operator=(const BoundHandle&) = delete;
  operator handle_t() const { return h_; }

 private:
  handle_t h_;
};
