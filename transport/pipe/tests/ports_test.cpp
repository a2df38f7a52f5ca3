// Port assignment and virtual endpoints of the socket pipe driver, each case
// in a process and network namespace of its own: which port the transport
// listens on, which endpoints its bindings get, and what is refused.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "own_network.h"
#include "pipe_client.h"

// Each table row is run as one test: it occupies some ports, binds servers in order, and compares
// the statuses, the endpoints given and the port that answers a connect. A separate test covers a
// process that only originates. The settings go into the environment before the first bind and are
// not put back, so the cases depend on running in separate processes.
PIPE_TEST_OWN_NETWORK();

using namespace pipe_test;

namespace {

// A plain listening socket that keeps a port taken.
class TakenPort {
 public:
  // The address stays zero, which is the wildcard, so the port is held on every local address and
  // not just on loopback.
  explicit TakenPort(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << port;
    listen(fd_, 1);
  }
  ~TakenPort() { close(fd_); }

 private:
  int fd_;
};

// Probes with a real connect over loopback. It only says that somebody listens there, so a port
// held by a TakenPort would answer as well.
bool listening(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

struct PortCase {
  const char* name;
  const char* setting;           // QTR_TRANSPORT
  std::vector<uint16_t> taken;   // ports held by someone else
  std::vector<uint32_t> binds;   // endpoints asked for, in order
  // Runs parallel to binds, one status for each; a 0 in the table is QTR1_STC_OK.
  std::vector<QTR1_stc_t> statuses;
  std::vector<uint32_t> endpoints;  // given, for the successful binds
  uint16_t port;                 // where the transport listens; 0 none
};

class PipePorts : public ::testing::TestWithParam<PortCase> {};

TEST_P(PipePorts, ListenAndBind) {
  REQUIRE_OWN_NETWORK();
  const PortCase& c = GetParam();
  if (c.setting) setenv("QTR_TRANSPORT", c.setting, 1);
  std::vector<std::unique_ptr<TakenPort>> taken;
  // The ports must be held before the first server binds, or the transport could take them itself.
  for (uint16_t port : c.taken) taken.push_back(std::make_unique<TakenPort>(port));
  std::vector<std::unique_ptr<PipeServer>> servers;
  std::vector<uint32_t> given;
  for (size_t i = 0; i < c.binds.size(); ++i) {
    servers.push_back(std::make_unique<PipeServer>(c.binds[i]));
    EXPECT_EQ(servers.back()->status(), c.statuses[i]) << "bind " << i;
    if (servers.back()->status() == QTR1_STC_OK) given.push_back(servers.back()->endpoint());
  }
  // Failed binds add nothing to the list, so it can be shorter than binds.
  EXPECT_EQ(given, c.endpoints);
  if (c.port != 0) EXPECT_TRUE(listening(c.port)) << c.port;
}

// Port groups lie 4096 apart: 1918, 6014, 10110, 14206, 18302. With skip:2 the search starts at
// 1918 + 2 * 4096 = 10110; count:3 allows 10110, 14206 and 18302, and as the first two are taken
// the endpoint is 18303. With count:2 the same ports exhaust the search.
const PortCase kPortCases[] = {
    {"BasePortAskedFor", nullptr, {}, {1918, 0}, {0, 0}, {1918, 1919}, 1918},
    {"BasePortTaken", nullptr, {1918}, {1918}, {QTR1_STC_ENDPOINTINUSE}, {}, 0},
    {"NextGroupByDefault", nullptr, {}, {0, 0, 0}, {0, 0, 0}, {6015, 6016, 6017}, 6014},
    {"GroupsTriedInTurn", nullptr, {6014}, {0}, {0}, {10111}, 10110},
    {"SkipAndCount", "ip.pipe skip:2 count:3", {10110, 14206}, {0}, {0}, {18303}, 18302},
    {"CountRunsOut", "ip.pipe skip:2 count:2", {10110, 14206}, {0}, {QTR1_STC_ENDPOINTINUSE}, {}, 0},
    {"OwnBasePort", "ip.pipe port:20000", {}, {20000, 0}, {0, 0}, {20000, 20001}, 20000},
    {"EndpointOutsideTheGroup", nullptr, {}, {0, 2000}, {0, QTR1_STC_INVALIDENDPOINT}, {6015}, 6014},
    {"EndpointTwice", nullptr, {}, {0, 6020, 6020}, {0, 0, QTR1_STC_ENDPOINTINUSE}, {6015, 6020}, 6014},
};

INSTANTIATE_TEST_SUITE_P(Cases, PipePorts, ::testing::ValuesIn(kPortCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PipeOriginateOnly, NoListeningAndNoLoopbackPipes) {
  REQUIRE_OWN_NETWORK();
  setenv("QTR_TRANSPORT", "ip.pipe ephemeral:y", 1);
  PipeServer server(0);
  ASSERT_EQ(server.status(), QTR1_STC_OK);
  EXPECT_EQ(server.endpoint(), 6015u);
  EXPECT_FALSE(listening(6014)) << "an originate-only process does not listen";
  auto target = address_of("ip.pipe:#127.0.0.1[6015]");
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0), QTR1_STC_OK);
  // The call itself succeeds without reaching anyone; the failure shows up at the first send.
  EXPECT_EQ(QTR1_Send(circuit, "x", 1), QTR1_STC_CONNECTIONFAILURE)
      << "without loopback pipes its own address is called like any other, and nobody answers";
  QTR1_Drop(circuit);
}

}  // namespace
