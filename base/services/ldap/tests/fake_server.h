// A scripted LDAP peer on loopback: replies are hand-written bytes.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qbscore::test {

class FakeServer {
 public:
  // The script runs once per accepted connection, on the server's thread.
  explicit FakeServer(std::function<void(int fd)> script);
  ~FakeServer();
  int port() const { return port_; }
  int connections() const { return connections_.load(); }

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::function<void(int)> script_;
  std::thread thread_;
};

// Reads one whole LDAP message (tag, length, contents); empty on end or error.
std::vector<uint8_t> read_message(int fd, int timeout_ms = 5000);
bool send_bytes(int fd, const std::vector<uint8_t>& bytes);
// The message id and operation tag of a request read with read_message.
int message_id(const std::vector<uint8_t>& msg);
int operation_tag(const std::vector<uint8_t>& msg);

}  // namespace qbscore::test
