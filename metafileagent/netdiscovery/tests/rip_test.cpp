// RIP route discovery on hand-written messages: the request's bytes, what responses teach,
// the bounds on what senders add, and the choice of gateways.
#include "rip.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery_fixture.h"
#include "qavsnmp/discovery.h"
#include "qtest/hex_fixture.h"
#include "qtest/trace_capture.h"

namespace {

using namespace qavsnmp::testing;
using qavsnmp::ProviderTable;

using Bytes = std::vector<uint8_t>;

// A response (command 2) of the version with the given 20-byte entries.
Bytes Response(int version, const std::vector<std::string>& entries, int command = 2) {
  // The header is four bytes: command, version and two zero bytes. With one entry the message has
  // 24 bytes, with 25 entries 504.
  Bytes message{static_cast<uint8_t>(command), static_cast<uint8_t>(version), 0, 0};
  for (const std::string& entry : entries) {
    Bytes bytes = qtest::ParseFixture(entry);
    message.insert(message.end(), bytes.begin(), bytes.end());
  }
  return message;
}

// Family 2, tag 0, address, mask, next hop, metric.
std::string Entry(const char* address, const char* mask, const char* hop, int metric) {
  auto hex = [](const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&a.s_addr);
    char text[16];
    snprintf(text, sizeof(text), "%02X %02X %02X %02X ", b[0], b[1], b[2], b[3]);
    return std::string(text);
  };
  char m[16];
  // The metric fills only the last of four bytes, so it must stay within 0 to 255; 16 gives "00 00
  // 00 10".
  snprintf(m, sizeof(m), "00 00 00 %02X", metric);
  return "00 02 00 00 " + hex(address) + hex(mask) + hex(hop) + m;
}

NetworkEntry* Known(const char* address) {
  uint32_t addr = Ip(address);
  return QAVS_LocateKnownNetwork(&addr);
}

// Hands the message over without a socket or a sender check, so the tests control its exact length
// and the router it is credited to.
void Process(const Bytes& message, RouterEntry* router) {
  QAVS_ProcessRIPmessage(message.data(), message.size(), router);
}

TEST(RipTest, RequestForTheWholeTable) {
  uint8_t buffer[512];
  // Four header bytes and one 20-byte entry. An entry of family 0 with metric 16 is how RIP asks
  // for the whole table.
  ASSERT_EQ(QAVS_FormatRouteRequest(buffer), 24);
  EXPECT_EQ(Bytes(buffer, buffer + 24),
            qtest::ParseFixture("01 01 0000  0000 0000  00000000  00*8  00 00 00 10"));
  // The port is held in network byte order.
  EXPECT_EQ(ntohs(QAVS_GetRouterPort()), 520);
}

TEST(RipTest, WhatResponsesTeach) {
  DiscoveryFixture fixture;
  RouterEntry* router = fixture.AddRouter("10.88.0.1", QAVS_ROUTER_ONLINE);
  ASSERT_NE(router, nullptr);
  // Emptied so that the single summary row expected below can only come from the message.
  fixture.engine.Clear();
  Process(Response(1, {Entry("10.2.0.0", "0.0.0.0", "0.0.0.0", 1)}), router);
  NetworkEntry* learned = Known("10.2.0.0");
  ASSERT_NE(learned, nullptr);
  EXPECT_EQ(learned->NetMask, Mask("255.255.255.0")) << "version 1 carries no mask";
  // RouterNet, RouteMetric and NextHopAddr are parallel arrays: one index describes one route, and
  // NetCount is the number in use.
  ASSERT_EQ(router->NetCount, 1);
  EXPECT_EQ(router->RouterNet[0], learned);
  EXPECT_EQ(router->RouteMetric[0], 1);
  EXPECT_EQ(router->NextHopAddr[0], 0u);
  EXPECT_EQ(fixture.engine.RowTexts(ProviderTable::kNetSummary).size(), 1u) << "reported at once";

  // Again, and with metric 16: attached once, and an unknown network of metric 16 adds nothing.
  Process(Response(1, {Entry("10.2.0.0", "0.0.0.0", "0.0.0.0", 1),
                       Entry("10.3.0.0", "0.0.0.0", "0.0.0.0", 16)}),
          router);
  EXPECT_EQ(router->NetCount, 1);
  // Metric 16 means unreachable in RIP.
  EXPECT_EQ(Known("10.3.0.0"), nullptr);
  fixture.AddNetwork("10.4.0.0", nullptr);
  Process(Response(1, {Entry("10.4.0.0", "0.0.0.0", "0.0.0.0", 16)}), router);
  EXPECT_EQ(router->NetCount, 2) << "a known network of metric 16 is still attached";
  EXPECT_EQ(router->RouteMetric[1], 16);

  // Version 2 brings the mask and the next hop.
  Process(Response(2, {Entry("172.30.0.0", "255.255.0.0", "10.88.0.9", 3)}), router);
  NetworkEntry* wide = Known("172.30.0.0");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->NetMask, Mask("255.255.0.0"));
  EXPECT_EQ(router->NextHopAddr[2], Ip("10.88.0.9"));

  // Requests, version 0 and 3, and a partial entry teach nothing.
  qtest::TraceCapture trace;
  // One count taken before all four messages, so a network added by any of them shows.
  int before = fixture.block->TotalNet;
  Process(Response(1, {Entry("10.5.0.0", "0.0.0.0", "0.0.0.0", 1)}, 1), router);
  Process(Response(0, {Entry("10.6.0.0", "0.0.0.0", "0.0.0.0", 1)}), router);
  Process(Response(3, {Entry("10.7.0.0", "0.0.0.0", "0.0.0.0", 1)}), router);
  Bytes partial = Response(1, {Entry("10.8.0.0", "0.0.0.0", "0.0.0.0", 1)});
  // Leaves 23 bytes: the header and an entry without its last byte, the one that holds the metric.
  partial.pop_back();
  Process(partial, router);
  EXPECT_EQ(fixture.block->TotalNet, before);
  EXPECT_TRUE(trace.Has("unsupported router message version 3 ignored"));
  // Version 0 is dropped without a trace, unlike version 3.
  EXPECT_FALSE(trace.Has("version 0"));
}

TEST(RipTest, GatewaysFromConfirmedRoutersWithTheBestMetric) {
  DiscoveryFixture fixture;
  fixture.AddNetwork("10.88.0.0", nullptr);  // the first network ever has hop count 0
  RouterEntry* far = fixture.AddRouter("10.88.0.1", QAVS_ROUTER_ONLINE);
  RouterEntry* near = fixture.AddRouter("10.88.0.2", QAVS_ROUTER_ONLINE);
  // The far router is still unconfirmed here, so its metric 5 is not taken over and the hop count
  // stays at 16.
  Process(Response(1, {Entry("10.20.0.0", "0.0.0.0", "0.0.0.0", 5)}), far);
  NetworkEntry* network = Known("10.20.0.0");
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(network->pGatewayRE.load(), nullptr) << "an unconfirmed router is no gateway";
  EXPECT_EQ(network->HopCount.load(), 16u);
  // Zero marks the router as confirmed; from then on its metric 2 can make it the gateway.
  near->Unconfirmed = 0;
  Process(Response(1, {Entry("10.20.0.0", "0.0.0.0", "0.0.0.0", 2)}), near);
  EXPECT_EQ(network->pGatewayRE.load(), near);
  EXPECT_EQ(network->HopCount.load(), 2u);
  far->Unconfirmed = 0;
  // Both routers are confirmed now, so only the metric decides: 3 against the 2 already held.
  Process(Response(1, {Entry("10.20.0.0", "0.0.0.0", "0.0.0.0", 3)}), far);
  EXPECT_EQ(network->pGatewayRE.load(), near) << "a worse metric does not take over";

  // The listening pass: a network with only an unconfirmed gateway takes a confirmed one.
  NetworkEntry* other = fixture.AddNetwork("10.21.0.0", nullptr);
  RouterEntry* unconfirmed = fixture.AddRouter("10.88.0.3", QAVS_ROUTER_ONLINE);
  other->pGatewayRE = unconfirmed;
  {
    // The slot and the count change together under the router's lock. The network is stored first
    // and the count raised last, in the statement that stores the metric, so both land at the same
    // index.
    std::lock_guard<std::mutex> hold(near->EntryLock);
    near->RouterNet[near->NetCount] = other;
    near->RouteMetric[near->NetCount++] = 4;
  }
  QAV0_PutEnv("QAVP_SNMP_ROUTEREQ_WAIT=1");
  // Nothing needs to arrive in these 50 ms: the gateway comes from the route attached by hand
  // above, and its metric 4 becomes the hop count.
  qavsnmp::ListenRouterUpdates(fixture.block, std::chrono::milliseconds(50),
                               std::chrono::milliseconds(50));
  EXPECT_EQ(other->pGatewayRE.load(), near);
  EXPECT_EQ(other->HopCount.load(), 4u);
  // Keeps the router port from staying open into later tests of the same process.
  QAVS_CloseRouterPort();
}

TEST(RipTest, WhatSendersAddStopsAtItsBound) {
  DiscoveryFixture fixture(false);
  RouterEntry* router = fixture.AddRouter("10.88.0.1", QAVS_ROUTER_ONLINE);
  qtest::TraceCapture trace;
  for (int batch = 0; batch < 200; ++batch) {
    std::vector<std::string> entries;
    for (int i = 0; i < 25; ++i) {
      int n = batch * 25 + i;
      std::string address =
          "10." + std::to_string(100 + n / 256) + "." + std::to_string(n % 256) + ".0";
      entries.push_back(Entry(address.c_str(), "0.0.0.0", "0.0.0.0", 1));
    }
    Process(Response(1, entries), router);
  }
  EXPECT_EQ(fixture.block->TotalNet, qavsnmp::kMaxLearnedNetworks);
  EXPECT_EQ(trace.Count("no new network is added"), 1) << "traced once";
  EXPECT_NE(Known("10.100.0.0"), nullptr) << "what was learned first stays";
  // Networks refused at the bound are not attached to the router either, so its own count ends at
  // the same number.
  EXPECT_EQ(router->NetCount, qavsnmp::kMaxLearnedNetworks);
}

TEST(RipTest, SendersThatMayTeachRoutes) {
  sockaddr_in loopback = Socket("127.0.0.5");
  loopback.sin_port = htons(520);
  EXPECT_TRUE(qavsnmp::AcceptRipSender(loopback)) << "loopback is a connected network";
  // Same address as before, so only the port can cause the refusal.
  loopback.sin_port = htons(521);
  qtest::TraceCapture trace;
  EXPECT_FALSE(qavsnmp::AcceptRipSender(loopback));
  EXPECT_TRUE(trace.Has("port 521, not 520, dropped"));
  sockaddr_in far = Socket("203.0.113.77");  // a documentation network, connected nowhere here
  // The right port this time, which leaves the unconnected network as the one reason to drop it.
  far.sin_port = htons(520);
  EXPECT_FALSE(qavsnmp::AcceptRipSender(far));
  EXPECT_TRUE(trace.Has("RIP datagram from 203.0.113.77, on no connected network, dropped"));
}

}  // namespace
