// The console from another host: a peer in a network namespace of its own, joined to
// this host by a veth pair, reaches the server on the pair's address. The console is
// there for peers on this host only, unless the setting opens it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host_process.h"

namespace {

using qwbtest::Curl;
using qwbtest::HostProcess;
using qwbtest::Reply;

int Run(const std::string& command) {
  int status = system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A namespace with one end of a veth pair (10.220.N.2), the other end here (10.220.N.1).
class PeerNamespace {
 public:
  PeerNamespace() {
    std::string id = std::to_string(getpid() % 100000);
    name_ = "q20ns" + id;
    here_ = "q20h" + id;
    std::string there = "q20n" + id;
    std::string subnet = "10.220." + std::to_string(getpid() % 250) + ".";
    address_ = subnet + "1";
    const std::string steps[] = {
        "ip netns add " + name_,
        "ip link add " + here_ + " type veth peer name " + there,
        "ip link set " + there + " netns " + name_,
        "ip addr add " + address_ + "/30 dev " + here_,
        "ip link set " + here_ + " up",
        "ip netns exec " + name_ + " ip addr add " + subnet + "2/30 dev " + there,
        "ip netns exec " + name_ + " ip link set " + there + " up",
        "ip netns exec " + name_ + " ip link set lo up",
    };
    for (const std::string& step : steps) {
      if (Run(step) != 0) {
        failed_ = step;
        return;
      }
    }
  }
  ~PeerNamespace() {
    Run("ip link delete " + here_);
    Run("ip netns delete " + name_);
  }
  // Empty when the namespace is ready, else the step that failed.
  const std::string& failed() const { return failed_; }
  std::string exec() const { return "ip netns exec " + name_; }
  const std::string& address() const { return address_; }

 private:
  std::string name_, here_, address_, failed_;
};

TEST(ConsoleRemote, OnlyLoopbackPeersReachTheConsoleUnlessOpened) {
  PeerNamespace peer;
  ASSERT_EQ(peer.failed(), "") << "the test needs a network namespace (root and iproute2); "
                               << "this step failed";
  struct Case {
    const char* setting;
    int remote_status;  // the console asked from the namespace
  } cases[] = {
      {"QWB_CONSOLE_REMOTE=N", 404},
      {"QWB_CONSOLE_REMOTE=Y", 401},  // there: it asks for the logon
  };
  for (const Case& c : cases) {
    uint16_t well_known = 0;
    std::unique_ptr<HostProcess> host = qwbtest::PrimaryHost(
        {"QTRB_INTERFACELIST=!" + peer.address(), "QWB_SERVICEPOINT=remote", c.setting},
        &well_known);
    ASSERT_TRUE(host && host->ready()) << c.setting;
    std::string base = "http://" + peer.address() + ":" + std::to_string(host->port());
    Reply console = Curl(base + "/qwb/console", peer.exec());
    EXPECT_EQ(console.status, c.remote_status) << c.setting << "\n" << console.diagnostics;
    // The rest of the server answers the namespace either way.
    Reply index = Curl(base + "/qwb/index", peer.exec());
    EXPECT_EQ(index.status, 200) << c.setting << "\n" << index.diagnostics;
  }
}

}  // namespace
