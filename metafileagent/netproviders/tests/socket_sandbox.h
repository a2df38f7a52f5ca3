// The socket tests' own network and mount namespaces: loopback only, and an /etc/hosts of
// their own, so that partner names come from real resolution: 127.0.0.2 is
// "partner2.example.com", 127.0.0.3 has no name, 127.0.0.20 is "web" and 127.0.0.21
// "webserver1", and the engine's host name "qsockhost" (QAV_DP_HOSTNAME) has both
// loopback addresses. Made before main, while the process
// has one thread; a test whose sandbox could not be made fails with the reason.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "qtest/child_process.h"

namespace qsock {

struct Sandbox {
  std::string error;
  Sandbox() {
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
      error = "unshare of the mount and network namespaces failed (root is needed)";
      return;
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      error = "the mounts could not be made private";
      return;
    }
    std::string hosts = "/tmp/qsock-hosts-" + std::to_string(getpid());
    std::ofstream(hosts) << "127.0.0.1 localhost\n127.0.0.2 partner2.example.com partner2\n"
                            "127.0.0.20 web.example.com web\n"
                            "127.0.0.21 webserver1.example.com webserver1\n"
                            "::1 localhost ip6-localhost\n127.0.0.1 qsockhost\n::1 qsockhost\n";
    bool bound = mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    unlink(hosts.c_str());
    if (!bound) {
      error = "/etc/hosts could not be bind-mounted";
      return;
    }
    if (!qtest::RunProgram({"ip", "link", "set", "lo", "up"}, "", 30))
      error = "the namespace's loopback did not come up (iproute2 is needed)";
  }
};

inline Sandbox& TheSandbox() {
  static Sandbox sandbox;
  return sandbox;
}
[[maybe_unused]] inline Sandbox& early_sandbox = TheSandbox();

}  // namespace qsock
