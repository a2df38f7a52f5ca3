// The location brokers of a peer test: the global broker's port is one per host, so the
// brokers, the doubles and the test process take a network of their own, where no other
// run's brokers are met. The test process is pointed at them.
#pragma once

#include <sched.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/free_port.h"

namespace soaptest {

// Moves the process into a new network of its own, its loopback up, with the local
// broker's port chosen there (*port): the environment the brokers and the doubles are
// started with (also put into this process's), or an empty one with *why said.
inline std::vector<std::string> EnterOwnNetwork(uint16_t* port, std::string* why) {
  if (unshare(CLONE_NEWNET) != 0) {
    *why = std::string("a network namespace of its own is needed (root): ") + std::strerror(errno);
    return {};
  }
  if (std::system("ip link set lo up") != 0) {
    *why = "the namespace's loopback did not come up (iproute2)";
    return {};
  }
  *port = qtest::FreeLoopbackPort(SOCK_DGRAM);
  std::vector<std::string> env = {"QRP_LLBLIST=ip.udp:127.0.0.1[" + std::to_string(*port) + "]",
                                  "QRP_GLBSITES=/nonexistent/glb_site.txt"};
  for (const std::string& entry : env) putenv(strdup(entry.c_str()));
  return env;
}

// Starts the brokers' peer program (broker) in a new network of the process: the
// environment the doubles are started with, or an empty one with *why said.
inline std::vector<std::string> StartOwnBrokers(const char* broker, int seconds,
                                                qtest::ChildProcess** brokers, std::string* why) {
  uint16_t port = 0;
  std::vector<std::string> env = EnterOwnNetwork(&port, why);
  if (env.empty()) return {};
  *brokers = new qtest::ChildProcess({broker, "broker"}, env);
  if ((*brokers)->WaitFor("READY", seconds) != "READY " + std::to_string(port)) {
    *why = "the brokers did not start: " + (*brokers)->seen();
    return {};
  }
  return env;
}

}  // namespace soaptest
