// The test's side of the fake engine's control socket (fake_engine_control.h): requests
// to the engine inside another process, one line each, answered by one line.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace fake_engine {

class RemoteEngine {
 public:
  // Connects to the socket at path, trying again until it is there or seconds have passed
  // (the engine listens from its first entry call on).
  explicit RemoteEngine(const std::string& path, int seconds = 0) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return;
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
      if (std::chrono::steady_clock::now() >= until) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~RemoteEngine() {
    if (fd_ >= 0) close(fd_);
  }
  RemoteEngine(const RemoteEngine&) = delete;
  RemoteEngine& operator=(const RemoteEngine&) = delete;

  bool connected() const { return fd_ >= 0; }

  // The reply line to one request; "" when the connection failed.
  std::string Ask(const std::string& request) {
    if (fd_ < 0) return "";
    std::string line = request + "\n";
    size_t sent = 0;
    while (sent < line.size()) {
      ssize_t n = send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return "";
      sent += static_cast<size_t>(n);
    }
    std::string reply;
    char c;
    while (recv(fd_, &c, 1, 0) == 1) {
      if (c == '\n') return reply;
      reply += c;
    }
    return "";
  }

 private:
  int fd_ = -1;
};

}  // namespace fake_engine
