// The agent's lookup of its monitoring server, in this process against doubles on
// loopback: a server on a family the agent does not listen on is skipped, a switch-to
// server is tried first and only once, with or without a server list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "qgn/registration.h"
#include "qgn/rpc_remote_manager.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"
#include "qtest/trace_capture.h"

namespace {

struct Double {
  std::unique_ptr<qtest::ChildProcess> process;
  std::string address;  // as a server-list entry
};

// A double called directly at its port, or (broker) found through the location broker
// it hosts at a free port.
Double StartDouble(const char* name, bool broker = false) {
  Double d;
  std::vector<std::string> args = {QGN_MONITOR_DOUBLE, "-name", name, "-autostart", "0"};
  std::vector<std::string> env;
  std::string port;
  if (broker) {
    port = std::to_string(qtest::FreeLoopbackPort(SOCK_DGRAM));
    args.push_back("-broker");
    env.push_back("QRP_LLBLIST=ip.udp:127.0.0.1[" + port + "]");
  }
  d.process = std::make_unique<qtest::ChildProcess>(args, env);
  std::string ready = d.process->WaitFor("READY");
  if (!broker) port = qtest::Field(ready, "port");
  d.address = "ip.udp:127.0.0.1[" + port + "]";
  return d;
}

TEST(ServerLookup, ListenFamilySwitchToServerAndList) {
  qtest::TraceCapture& trace = qtest::TraceCapture::Lasting();
  Double listed = StartDouble("LISTED");
  Double asked = StartDouble("ASKED");
  ASSERT_NE("", listed.process->seen());
  ASSERT_NE("", asked.process->seen());
  setenv("JQ_MALVODIRECT", "Y", 1);
  setenv("VEXO_MAX_RECONNECT_TRIES", "1", 1);
  setenv("VEXO_RECONNECT_WAIT", "1", 1);
  setenv("JQ_MALVOLIST", listed.address.c_str(), 1);
  std::unique_ptr<RPC_RemoteManager> manager(CreateRPC_RemoteManager(nullptr));
  ASSERT_NE(nullptr, manager);

  // Nothing listens yet: the listed server is skipped, never asked.
  EXPECT_EQ(1, manager->ConnectToProxy());
  EXPECT_TRUE(trace.Has("Unable to find registered socket for family ")) << trace.Text();
  EXPECT_EQ("", listed.process->WaitFor("REGISTER", 2));

  uint32_t status = 0;
  JQRA_reg_add_family(JQRA_FAMILY_IP, &status);
  JQRA_reg_load(&status);
  ASSERT_EQ(0u, status);

  // The switch-to server comes before the list, and only once.
  EXPECT_FALSE(manager->SetSwitchToServer(asked.address.c_str()));
  EXPECT_EQ(0, manager->ConnectToProxy());
  EXPECT_NE("", asked.process->WaitFor("REGISTER", 10)) << asked.process->seen();
  EXPECT_EQ("", manager->SwitchToServer());
  EXPECT_EQ(0, manager->ConnectToProxy());
  EXPECT_NE("", listed.process->WaitFor("REGISTER", 10)) << listed.process->seen();

  // Without a list the switch-to server (here through its host's location broker) is
  // tried as well, before the global broker.
  Double brokered = StartDouble("BROKERED", true);
  ASSERT_NE("", brokered.process->seen());
  unsetenv("JQ_MALVOLIST");
  unsetenv("JQ_MALVODIRECT");
  manager->SetSwitchToServer(brokered.address.c_str());
  EXPECT_EQ(0, manager->ConnectToProxy());
  EXPECT_NE("", brokered.process->WaitFor("REGISTER", 10)) << brokered.process->seen();
  EXPECT_EQ("", manager->SwitchToServer());
  JQRA_reg_unload(&status);
}

}  // namespace
