// The agent and the monitoring-server double over ip.spipe and ip6.spipe only: the
// registration, the heartbeat, a situation the double starts (a call back to the agent)
// and its rows all go through TLS sessions of the transport's SSL module. Neither side
// has a datagram family, so nothing can pass in the clear. An agent that does not trust
// the server's authority never reaches it.
//
// The test and its children share a network namespace of their own; certificates are
// made with the openssl command at run time.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "own_network.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/report_line.h"
#include "qtest/test_certificates.h"

PIPE_TEST_OWN_NETWORK();

namespace {

using qtest::ChildProcess;
using qtest::TestCertificates;

// The transport of both processes: the one secure family of the case, nothing else.
std::vector<std::string> SecureOnly(const std::string& protseq, const TestCertificates& certs,
                                    const std::string& authority) {
  std::string transport = protseq;
  for (const char* other : {"ip.udp", "ip6.udp", "ip.pipe", "ip6.pipe", "ip.spipe", "ip6.spipe"})
    if (protseq != other) transport += std::string(" ") + other + " use:n";
  transport += " http:0 https:0";
  return {"QTR_TRANSPORT=" + transport,
          "QTRB_INTERFACELIST=!127.0.0.1",
          "QTRB_INTERFACELIST_IPV6=!::1",
          std::string("QTRB_SSLMODULE=") + QTRBE_MODULE,
          "QTRBE_CERTIFICATE=" + certs.certificate("server"),
          "QTRBE_KEY=" + certs.key("server"),
          "QTRBE_CAFILE=" + authority,
          "QTRBE_HANDSHAKETIME=3"};
}

struct Route {
  const char* name;
  const char* protseq;
  const char* address;  // the double's address in the agent's server list, with "%s" for the port
  bool trusted;         // the agent trusts the authority of the double's certificate
};

class AgentOverSecurePipe : public testing::TestWithParam<Route> {};

TEST_P(AgentOverSecurePipe, RegistersAndDeliversRowsOnlyToAServerItTrusts) {
  REQUIRE_OWN_NETWORK();
  const Route& route = GetParam();
  TestCertificates certs;
  ASSERT_TRUE(certs.ok()) << certs.error();
  std::string hub_dir = qtest::NamedDirectory(std::string("secure_hub_") + route.name, true);
  ChildProcess hub({QGN_MONITOR_DOUBLE, "-protseq", route.protseq},
                   SecureOnly(route.protseq, certs, certs.authority()), hub_dir);
  std::string ready = hub.WaitFor("READY", 30);
  ASSERT_FALSE(ready.empty()) << hub.seen();
  std::string port = qtest::Field(ready, "port");
  char list[128];
  snprintf(list, sizeof list, route.address, port.c_str());

  std::string agent_authority =
      route.trusted ? certs.authority() : certs.directory() + "/rogue.pem";
  std::vector<std::string> environment = SecureOnly(route.protseq, certs, agent_authority);
  environment.insert(environment.end(),
                     {"VEXO_HOSTNAME=SECURE", "VEXO_IP_PORT=0", "VEXO_RECONNECT_WAIT=1",
                      std::string("JQ_MALVOLIST=") + list, "JQ_MALVODIRECT=Y"});
  std::string agent_dir = qtest::NamedDirectory(std::string("secure_agent_") + route.name, true);
  ChildProcess agent({QGN_AGENT}, environment, agent_dir);

  if (!route.trusted) {
    // Several attempts at the handshake's pace: not one reaches the server's interface.
    EXPECT_EQ(hub.WaitFor("REGISTER", 8), "") << hub.seen();
    return;
  }
  ASSERT_FALSE(hub.WaitFor("REGISTER", 30).empty()) << hub.seen();
  ASSERT_FALSE(hub.WaitFor("HEARTBEAT", 30).empty()) << hub.seen();
  hub.Send("start SECURE Every * LOCALTIME 1000 - ORIGINNODE:EQ:SECURE");
  std::string started = hub.WaitFor("STARTED", 30);
  ASSERT_FALSE(started.empty()) << hub.seen();
  EXPECT_EQ(qtest::Field(started, "status"), "0x00000000");
  // Three samples of the one-second situation, each with its row.
  for (int sample = 0; sample < 3; ++sample) {
    std::string line = hub.WaitFor("SAMPLE", 30);
    ASSERT_FALSE(line.empty()) << hub.seen();
    EXPECT_EQ(qtest::Field(line, "proxy"), qtest::Field(started, "proxy"));
    EXPECT_EQ(qtest::Field(line, "rows"), "1");
  }
  kill(agent.pid(), SIGTERM);
  EXPECT_EQ(agent.Finish(30), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Families, AgentOverSecurePipe,
    testing::Values(Route{"ipv4", "ip.spipe", "ip.spipe:#127.0.0.1[%s]", true},
                    Route{"ipv6", "ip6.spipe", "ip6.spipe:#::1[%s]", true},
                    Route{"untrusted_server", "ip.spipe", "ip.spipe:#127.0.0.1[%s]", false}),
    [](const testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

}  // namespace
