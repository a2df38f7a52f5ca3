// An agent given no host name registers under the one its network address yields.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

std::string TestDir(const std::string& name) {
  return qtest::NamedDirectory("identity_peer_" + name, true);
}

using qtest::Field;

// The name the resolver gives the loopback address (its numeric form when it has none).
std::string LoopbackName() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  char host[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, host, sizeof host, nullptr,
                  0, 0) != 0)
    return "127.0.0.1";
  return host;
}

TEST(AgentIdentity, HostNameDerivedFromTheNetworkAddress) {
  std::string port;
  std::unique_ptr<qtest::ChildProcess> hub =
      qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE}, {}, TestDir("hub"), &port);
  ASSERT_NE(hub, nullptr);
  unsetenv("VEXO_HOSTNAME");
  qtest::ChildProcess agent(
      {QGN_AGENT},
      {"VEXO_IP_PORT=0", "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]", "JQ_MALVODIRECT=Y"},
      TestDir("agent"));
  std::string reg = hub->WaitFor("REGISTER", 30);
  ASSERT_NE("", reg) << hub->seen();
  // The transports serve loopback only: the name is the loopback address's.
  EXPECT_EQ("\"" + LoopbackName() + "\"", Field(reg, "node")) << reg;
}

}  // namespace
