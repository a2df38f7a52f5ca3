// Peer programs that serve on a loopback UDP port the test chooses. Another process may
// take the port between the choice and the peer's bind; the peer then ends at once
// without its ready line, and another port is tried.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/free_port.h"

namespace qtest {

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
  for (int attempt = 0; attempt < 5; ++attempt) {
    *port = std::to_string(FreeLoopbackPort(SOCK_DGRAM));
    arguments.back() = *port;
    auto peer = std::make_unique<ChildProcess>(arguments, env, directory);
    std::string line = peer->WaitFor(ready, 10);
    if (!line.empty()) {
      if (ready_line != nullptr) *ready_line = line;
      return peer;
    }
  }
  return nullptr;
}

}  // namespace qtest
