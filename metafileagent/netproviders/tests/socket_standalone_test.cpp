// A stand-alone SOCK provider with the data-collector double: a partner that enables
// commands gets the collector's take action for its source as "name parameter", and a
// partner's //CLEAR-PRIOR-DATA reaches the collector as its request.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/free_port.h"
#include "qtest/hex_fixture.h"
#include "qtest/test_directory.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/anchor.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"

namespace {

using Bytes = std::vector<uint8_t>;
using xdpudp::testing::WaitUntil;

// The clear-prior-data request's code.
constexpr uint16_t kClearPriorData = 0x10A0;

// The members of a chain from its head, read under the lock its appends take.
template <typename Entry>
std::vector<Entry*> Chain(BSS1_Lock* lock, Entry* const* head) {
  std::vector<Entry*> entries;
  BSS1_GetLock(lock);
  for (Entry* e = *head; e != nullptr; e = e->pNext) entries.push_back(e);
  BSS1_ReleaseLock(lock);
  return entries;
}

// The partner's source with commands enabled, walked while the server adds to the model.
// The server sets the flag on its own thread; it is read once a later row of the partner
// has reached the collector, under the source's lock, which the link held to send that row.
SourceEntry* EnabledPartnerSource(DP_Anchor* anchor) {
  for (ApplicationEntry* a : Chain(&anchor->GlobalApplLock, &anchor->pFirstAE))
    for (TableEntry* t : Chain(&a->ApplTableLock, &a->pTE))
      for (SourceEntry* s : Chain(&t->TableSourceLock, &t->pSE)) {
        if (QAVP_CheckSourceState(s, QAVP_Input) == 0) continue;
        BSS1_GetLock(&s->EntryLock);
        bool enabled = s->SocketCommandEnabled != 0;
        BSS1_ReleaseLock(&s->EntryLock);
        if (enabled) return s;
      }
  return nullptr;
}

// A stand-alone SOCK provider of the ORDERS metafile (table ROWS) on a port of its own,
// online with the collector double, and a UDP partner on loopback.
class StandaloneSocketProvider : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(collector_.ok());
    ASSERT_TRUE(xdpudp::testing::UseProductProfile(qtest::FreshDirectory("profile")))
        << "the profile writer did not run";
    std::string work = qtest::FreshDirectory("work");
    std::ofstream(work + "/ORDERS.mdl") << "//APPL ORDERS\n//NAME ROWS E 300\n"
                                           "//SOURCE SOCK 127.0.0.9\n//ATTRIBUTES ';'\n"
                                           "Name D 32\nValue C 999999\n";
    port_ = qtest::FreeLoopbackPort(SOCK_STREAM);
    BSS1_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str());
    BSS1_PutEnv(("QAVP_META_PATH=" + work + "/").c_str());
    QAV0_PutEnv(("QAVP_DP_PORT=" + std::to_string(port_)).c_str());
    provider_ = std::make_unique<xdpudp::testing::StandaloneProviderRun>(
        collector_.port(),
        xdpudp::testing::StandaloneOptions{.dpType = QAVP_DP_SOCK, .automationServer = true});
    provider_->Start();
    ASSERT_TRUE(collector_.WaitForConnections(1, 10000));
    ASSERT_TRUE(WaitUntil(
        [&] {
          anchor_ = QAVP_GetMainDPanchor(QAVP_DP_SOCK);
          return anchor_ != nullptr && anchor_->CommHandle != nullptr &&
                 anchor_->SocketSelectActive;
        },
        10000));
    anchor_->StartupConfigProcessed = 1;
    partner_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(partner_, 0);
  }
  void TearDown() override {
    if (partner_ >= 0) close(partner_);
    if (provider_ != nullptr)
      EXPECT_TRUE(provider_->Stop(30000)) << "the provider program's pass ends and shuts down";
  }

  void Send(const std::string& datagram) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port_));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(partner_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&server),
           sizeof server);
  }

  // The collector's requests of the type so far.
  std::vector<Bytes> OfType(uint16_t type) {
    std::vector<Bytes> found;
    for (const Bytes& request : collector_.Requests())
      if (datacollector::RequestType(request) == type) found.push_back(request);
    return found;
  }

  datacollector::StreamPeer collector_;
  std::unique_ptr<xdpudp::testing::StandaloneProviderRun> provider_;
  DP_Anchor* anchor_ = nullptr;
  int port_ = 0;
  int partner_ = -1;
};

TEST_F(StandaloneSocketProvider, ATakeActionForAnEnabledPartnerReachesIt) {
  for (const std::string datagram : {"//ORDERS\n", "//SOCKET-COMMAND-ENABLED=Y\n", "a;1\n"})
    Send(datagram);
  ASSERT_TRUE(WaitUntil([&] { return !OfType(datacollector::kDpData).empty(); }, 20000))
      << "the partner's row reached the collector";
  SourceEntry* source = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (source = EnabledPartnerSource(anchor_)) != nullptr; }, 20000))
      << "the partner's source went online with commands enabled";

  datacollector::ActionRequest action;
  action.actionType = 1;
  action.actionID = 77;
  action.owner = "SIT1";
  action.name = "name";
  action.parm = "parameter";
  BSS1_GetLock(&source->EntryLock);  // the server renames the source under it
  std::string node = std::string(source->pSourceNodeName) + ":ORDERSROWSAB";
  BSS1_ReleaseLock(&source->EntryLock);
  action.node = node.c_str();
  ASSERT_TRUE(collector_.Push(datacollector::ProvideAction(action)));
  pollfd p{partner_, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 20000), 0) << "the partner received nothing";
  char buffer[512];
  ssize_t n = recv(partner_, buffer, sizeof buffer, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "name parameter");
}

// A partner's //CLEAR-PRIOR-DATA after a row reaches the collector as its clear-prior-data
// request for the partner's source, after the row and while the source stays online.
TEST_F(StandaloneSocketProvider, ClearPriorDataOfAPartnerReachesTheCollector) {
  for (const std::string datagram : {"//ORDERS\n", "a;1\n", "//CLEAR-PRIOR-DATA\n", "b;2\n"})
    Send(datagram);
  ASSERT_TRUE(WaitUntil([&] { return OfType(datacollector::kDpData).size() == 2; }, 20000))
      << "both rows arrived";
  std::vector<Bytes> clears = OfType(kClearPriorData);
  ASSERT_EQ(clears.size(), 1u);
  Bytes expected =
      qtest::LoadFixture(std::string(COLLECTOR_FIXTURES) + "/dp_clear_prior_data_orders_rows.hex");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(clears[0], expected);
  // In order: the first row, the clear, the second row.
  std::vector<uint16_t> order;
  for (const Bytes& request : collector_.Requests()) {
    uint16_t type = datacollector::RequestType(request);
    if (type == datacollector::kDpData || type == kClearPriorData) order.push_back(type);
  }
  EXPECT_EQ(order, (std::vector<uint16_t>{datacollector::kDpData, kClearPriorData,
                                          datacollector::kDpData}));
}

}  // namespace
