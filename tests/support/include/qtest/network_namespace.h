// Network namespaces that a test makes with "ip netns" (the test runs as root), deleted
// again when the object goes, so that a failing test leaves none behind. Names carry the
// test process's id: test programs run in parallel.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "qtest/child_process.h"

namespace qtest {

class NetworkNamespace {
 public:
  // tag tells the namespaces of one test apart ("a", "peer", ...).
  explicit NetworkNamespace(const std::string& tag) : name_("q" + tag + std::to_string(getpid())) {
    std::optional<std::string> out =
        RunProgram({"sh", "-c", "ip netns add " + name_ + " 2>&1"}, "");
    if (!out) {
      error_ =
          "\"ip netns add " + name_ + "\" failed: network namespaces are needed (root, iproute2)";
      return;
    }
    made_ = true;
    if (!Run("ip link set lo up")) error_ = "loopback of " + name_ + " did not come up";
  }
  ~NetworkNamespace() {
    if (made_) RunProgram({"ip", "netns", "del", name_}, "");
  }
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  bool ok() const { return made_ && error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }

  // Runs a shell command inside the namespace; true when it exits with 0. Its standard
  // output and error go to output when given.
  bool Run(const std::string& command, std::string* output = nullptr) const {
    std::optional<std::string> out =
        RunProgram({"ip", "netns", "exec", name_, "sh", "-c", command + " 2>&1"}, "");
    if (output != nullptr) *output = out.value_or("");
    return out.has_value();
  }
  // The arguments that start a program inside the namespace.
  std::vector<std::string> Exec(const std::vector<std::string>& program) const {
    std::vector<std::string> arguments{"ip", "netns", "exec", name_};
    arguments.insert(arguments.end(), program.begin(), program.end());
    return arguments;
  }

 private:
  std::string name_;
  std::string error_;
  bool made_ = false;
};

// Joins a and b with a veth pair named a_interface in a and b_interface in b (names only
// need to be unique within each namespace); both ends up.
inline bool ConnectNamespaces(const NetworkNamespace& a, const std::string& a_interface,
                              const NetworkNamespace& b, const std::string& b_interface) {
  return a.Run("ip link add " + a_interface + " type veth peer name " + b_interface + " netns " +
               b.name()) &&
         a.Run("ip link set " + a_interface + " up") && b.Run("ip link set " + b_interface + " up");
}

// Moves the calling thread into a namespace until the object goes. Sockets stay in the
// namespace they were made in, and threads started meanwhile begin in it.
class EnterNetworkNamespace {
 public:
  explicit EnterNetworkNamespace(const NetworkNamespace& target) {
    own_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int fd = open(("/run/netns/" + target.name()).c_str(), O_RDONLY | O_CLOEXEC);
    entered_ = own_ >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) close(fd);
  }
  ~EnterNetworkNamespace() {
    if (entered_) setns(own_, CLONE_NEWNET);
    if (own_ >= 0) close(own_);
  }
  EnterNetworkNamespace(const EnterNetworkNamespace&) = delete;
  EnterNetworkNamespace& operator=(const EnterNetworkNamespace&) = delete;
  bool entered() const { return entered_; }

 private:
  int own_ = -1;
  bool entered_ = false;
};

}  // namespace qtest
