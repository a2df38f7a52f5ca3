// Peer programs that serve on loopback ports the test chooses. Another process may take
// a port between the choice and the peer's bind; the peer then fails to start on it, and
// other ports are tried.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/free_port.h"

namespace qtest {

// Starts a child on count distinct loopback ports of type that are free right now:
// start(ports) starts it and returns it once it serves on them, or null when it could not
// (it is ended then). Another set of ports is tried then; null after five sets.
template <typename Start>
std::unique_ptr<ChildProcess> StartOnFreePorts(int count, int type, Start start) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::vector<uint16_t> ports;
    while (static_cast<int>(ports.size()) < count) {
      uint16_t port = FreeLoopbackPort(type);
      if (port == 0) return nullptr;
      if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    }
    if (std::unique_ptr<ChildProcess> child = start(ports)) return child;
  }
  return nullptr;
}

// Starts arguments followed by "-port P", P a UDP loopback port free right now, until
// the peer prints a line starting with ready. port receives P, ready_line (when given)
// that line. Null after five ports the peer could not serve on.
inline std::unique_ptr<ChildProcess> StartOnFreeUdpPort(std::vector<std::string> arguments,
                                                        const std::vector<std::string>& env,
                                                        const std::string& directory,
                                                        std::string* port,
                                                        std::string* ready_line = nullptr,
                                                        const std::string& ready = "READY") {
  arguments.push_back("-port");
  arguments.push_back("");
  return StartOnFreePorts(1, SOCK_DGRAM, [&](const std::vector<uint16_t>& ports) {
    *port = std::to_string(ports[0]);
    arguments.back() = *port;
    auto peer = std::make_unique<ChildProcess>(arguments, env, directory);
    std::string line = peer->WaitFor(ready, 10);
    if (line.empty()) return std::unique_ptr<ChildProcess>();
    if (ready_line != nullptr) *ready_line = line;
    return peer;
  });
}

}  // namespace qtest
