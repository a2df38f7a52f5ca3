// A stand-alone SOCK provider with the data-collector double: a partner that enables
// commands gets the collector's take action for its source as "name parameter".
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "qfn/bss1.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/anchor.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::WaitUntil;

// The partner's source once it is online with commands enabled.
SourceEntry* EnabledPartnerSource(DP_Anchor* anchor) {
  for (ApplicationEntry* a = anchor->pFirstAE; a != nullptr; a = a->pNext)
    for (TableEntry* t = a->pTE; t != nullptr; t = t->pNext)
      for (SourceEntry* s = t->pSE; s != nullptr; s = s->pNext)
        if (s->SocketCommandEnabled != 0 && QAVP_CheckSourceState(s, QAVP_Input) != 0) return s;
  return nullptr;
}

TEST(StandaloneSocketProvider, ATakeActionForAnEnabledPartnerReachesIt) {
  datacollector::StreamPeer collector;
  ASSERT_TRUE(collector.ok());
  ASSERT_TRUE(xdpudp::testing::UseProductProfile(qtest::FreshDirectory("profile")))
      << "the profile writer did not run";
  std::string work = qtest::FreshDirectory("work");
  std::ofstream(work + "/ORDERS.mdl") << "//APPL ORDERS\n//NAME ROWS E 300\n"
                                         "//SOURCE SOCK 127.0.0.9\n//ATTRIBUTES ';'\n"
                                         "Name D 32\nValue C 999999\n";
  int port = qtest::FreeLoopbackPort(SOCK_STREAM);
  BSS1_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str());
  BSS1_PutEnv(("QAVP_META_PATH=" + work + "/").c_str());
  QAV0_PutEnv(("QAVP_DP_PORT=" + std::to_string(port)).c_str());
  xdpudp::testing::StandaloneProviderRun provider(
      collector.port(), {.dpType = QAVP_DP_SOCK, .automationServer = true});
  provider.Start();
  ASSERT_TRUE(collector.WaitForConnections(1, 10000));
  DP_Anchor* anchor = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        anchor = QAVP_GetMainDPanchor(QAVP_DP_SOCK);
        return anchor != nullptr && anchor->CommHandle != nullptr && anchor->SocketSelectActive;
      },
      10000));
  anchor->StartupConfigProcessed = 1;

  int partner = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (const std::string datagram : {"//ORDERS\n", "//SOCKET-COMMAND-ENABLED=Y\n", "a;1\n"})
    sendto(partner, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&server),
           sizeof server);
  SourceEntry* source = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (source = EnabledPartnerSource(anchor)) != nullptr; }, 20000))
      << "the partner's source went online with commands enabled";

  datacollector::ActionRequest action;
  action.actionType = 1;
  action.actionID = 77;
  action.owner = "SIT1";
  action.name = "name";
  action.parm = "parameter";
  std::string node = std::string(source->pSourceNodeName) + ":ORDERSROWSAB";
  action.node = node.c_str();
  ASSERT_TRUE(collector.Push(datacollector::ProvideAction(action)));
  pollfd p{partner, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 20000), 0) << "the partner received nothing";
  char buffer[512];
  ssize_t n = recv(partner, buffer, sizeof buffer, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "name parameter");
  close(partner);

  EXPECT_TRUE(provider.Stop(30000)) << "the provider program's pass ends and shuts down";
}

}  // namespace
