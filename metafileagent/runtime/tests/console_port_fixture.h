// The console I/O thread of a provider on an anchor of its own, a test command server
// beside it, and datagram clients on loopback.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "console_server.h"
#include "qtest/free_port.h"
#include "xdpudp/anchor.h"
#include "xdpudp/console_commands.h"
#include "xdpudp/console_port.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"
#include "xdpudp/storage.h"

namespace consoletest {

// A UDP port of the loopback address free at the moment.
inline int FreeUdpPort() { return qtest::FreeLoopbackPort(SOCK_DGRAM); }

// A datagram client bound to the address (port chosen by the system).
class Client {
 public:
  explicit Client(const char* from = "127.0.0.1") : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, from, &address.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~Client() { close(fd_); }
  bool Send(const std::string& text, int port, const char* to = "127.0.0.1") {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, to, &address.sin_addr);
    return sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&address),
                  sizeof address) == static_cast<ssize_t>(text.size());
  }
  // The next datagram within ms, or "(none)".
  std::string Receive(int ms) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, ms) <= 0) return "(none)";
    char buffer[2048];
    ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    return got < 0 ? "(none)" : std::string(buffer, static_cast<size_t>(got));
  }

 private:
  int fd_;
};

// The console thread of a FILE provider on base + 2, with the command server of the test.
class ConsolePort {
 public:
  explicit ConsolePort(int dpType = QAVP_DP_FILE) {
    xdpudp::RegisterRuntimeTable();
    anchor_ = QAVP_StartupInitialization(1);
    anchor_->DPtype = static_cast<uint16_t>(dpType);
    snprintf(anchor_->DPtypeName, sizeof anchor_->DPtypeName, "%s", QAVP_DPtypeName(dpType));
    area_ = xdpudp::CreateConsoleControlArea();
    anchor_->pCCA = area_;
    server_ = std::make_unique<CommandServer>(area_);
  }
  ~ConsolePort() {
    Stop();
    server_.reset();
    anchor_->pCCA = nullptr;
    xdpudp::ReleaseConsoleControlArea(area_);
    QAVP_ReleaseGlobalResources(anchor_, 0);
  }
  // Starts the thread and waits until its port is open; false when it did not open.
  bool Start() {
    ended_ = false;
    thread_ = std::thread([this] {
      QAVP_SockConsoleSupport(anchor_);
      ended_ = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (area_->ConsoleSocket4 == 0 && !ended_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return area_->ConsoleSocket4 != 0;
  }
  void Stop() {
    if (!thread_.joinable()) return;
    anchor_->JobTermination = 1;
    thread_.join();
    anchor_->JobTermination = 0;
  }
  // Waits until the thread has read every datagram queued to its IPv4 socket; false
  // when some are left after the bound.
  bool WaitUntilRead(std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      int queued = 0;  // the next datagram's length, 0 when none is queued
      if (ioctl(area_->ConsoleSocket4, FIONREAD, &queued) != 0) return false;
      if (queued == 0) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The port's clock, and moving it on (instead of waiting for its periods).
  std::chrono::steady_clock::time_point Now() const {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(area_->ClockAheadMs);
  }
  void MoveClockOn(std::chrono::milliseconds by) {
    area_->ClockAheadMs = area_->ClockAheadMs + by.count();
  }
  int port() const { return ntohs(area_->ConsolePort); }
  CommandServer& server() { return *server_; }
  ConsoleControlArea* area() { return area_; }
  DP_Anchor* anchor() { return anchor_; }

 private:
  DP_Anchor* anchor_ = nullptr;
  ConsoleControlArea* area_ = nullptr;
  std::unique_ptr<CommandServer> server_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace consoletest
