// The port the double announces: a relay on loopback between the callers and the double's
// own runtime socket. Datagrams pass unchanged both ways; while silent, the callers'
// datagrams are dropped, so that no answer of any kind (no reply, no "working") leaves.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace dsdouble {

class DatagramRelay {
 public:
  // Relays to the runtime's socket at the loopback port; raises nothing: ok() says
  // whether its sockets could be made.
  explicit DatagramRelay(uint16_t serverPort);
  ~DatagramRelay();
  DatagramRelay(const DatagramRelay&) = delete;
  DatagramRelay& operator=(const DatagramRelay&) = delete;
  bool ok() const { return front_ >= 0 && back_ >= 0; }
  uint16_t port() const;
  void SetSilent(bool silent) { silent_ = silent; }

 private:
  void Run();
  int front_;  // faces the callers
  int back_;   // faces the double's runtime
  uint16_t serverPort_;
  std::atomic<bool> silent_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace dsdouble
