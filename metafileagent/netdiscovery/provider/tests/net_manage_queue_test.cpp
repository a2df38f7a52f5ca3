// The engine's network management requests (SNMPMANAGE) racing the network monitor
// server's stop: each request is either queued and taken by the server, or refused with
// the "inactive" status for its requester to free; none is queued on a block that is gone.
#include "net_manage_queue.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "test_anchor.h"
#include "xdpudp/anchor.h"
#include "xdpudp/snmp_node_lists.h"
#include "xdpudp/storage.h"

namespace {

using qavsnmp::engine::NetManageOrder;
using qavsnmp::engine::NetManageQueue;

// A START request of the engine's for the network whose address carries the number.
NetManageRequest* MakeRequest(uint32_t number) {
  auto* request = static_cast<NetManageRequest*>(QAV0_GetStorage(sizeof(NetManageRequest)));
  auto* address = reinterpret_cast<sockaddr_in*>(&request->NetworkAddress);
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(number);
  request->Mode = QAVP_NET_MANAGE_START;
  request->PollInterval = 300;
  return request;
}

TEST(NetManageQueue, PublishesTakesAndWithdraws) {
  xdpudp::testing::TestAnchor anchor(QAVP_DP_SNMP);
  ASSERT_NE(anchor.get(), nullptr);
  NetManageRequest* early = MakeRequest(1);
  EXPECT_EQ(QAVP_EnqueueNetManageToServer(anchor.get(), early), 0) << "no server yet";
  QAV0_FreeStorage(&early);

  auto queue = std::make_unique<NetManageQueue>(anchor.get());
  ASSERT_NE(static_cast<NetManageServerBlock*>(anchor->pNetManageServer), nullptr);
  for (uint32_t n = 1; n <= NetManageQueue::kTakeLimit + 2; ++n)
    ASSERT_EQ(QAVP_EnqueueNetManageToServer(anchor.get(), MakeRequest(n)), 1);
  std::vector<NetManageOrder> first = queue->Take(std::chrono::milliseconds(0));
  ASSERT_EQ(first.size(), NetManageQueue::kTakeLimit);
  EXPECT_EQ(first[0].network, htonl(1));
  EXPECT_EQ(first[0].action, QAVP_NET_MANAGE_START);
  EXPECT_EQ(first[0].value, 300);

  // The two left over come with the withdrawal; later requests are refused.
  std::vector<NetManageOrder> rest = queue->Withdraw();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[1].network, htonl(NetManageQueue::kTakeLimit + 2));
  EXPECT_EQ(static_cast<NetManageServerBlock*>(anchor->pNetManageServer), nullptr);
  NetManageRequest* late = MakeRequest(9);
  EXPECT_EQ(QAVP_EnqueueNetManageToServer(anchor.get(), late), 0);
  QAV0_FreeStorage(&late);
  EXPECT_TRUE(queue->Withdraw().empty());
}

// Requesters queue without pause while the server starts and stops again and again; the
// block is freed at each stop. Every request reported queued is taken exactly once.
TEST(NetManageQueue, RequestsRacingTheServersStopAreTakenOrRefused) {
  xdpudp::testing::TestAnchor anchor(QAVP_DP_SNMP);
  ASSERT_NE(anchor.get(), nullptr);
  constexpr int kRequesters = 4;
  constexpr int kRounds = 300;
  std::atomic<bool> done{false};
  std::mutex counted;
  std::set<uint32_t> accepted;
  int refused = 0;
  std::vector<std::thread> requesters;
  for (int r = 0; r < kRequesters; ++r)
    requesters.emplace_back([&, r] {
      for (uint32_t serial = 1; !done.load(); ++serial) {
        const uint32_t number = (static_cast<uint32_t>(r) << 24) | serial;
        NetManageRequest* request = MakeRequest(number);
        const int queued = QAVP_EnqueueNetManageToServer(anchor.get(), request);
        std::lock_guard<std::mutex> hold(counted);
        if (queued == 1) {
          accepted.insert(number);
        } else {
          QAV0_FreeStorage(&request);
          ++refused;
        }
      }
    });

  std::multiset<uint32_t> taken;
  for (int round = 0; round < kRounds; ++round) {
    auto queue = std::make_unique<NetManageQueue>(anchor.get());
    for (int look = 0; look < round % 3; ++look)
      for (const NetManageOrder& order : queue->Take(std::chrono::milliseconds(0)))
        taken.insert(ntohl(order.network));
    for (const NetManageOrder& order : queue->Withdraw()) taken.insert(ntohl(order.network));
    queue.reset();
    std::this_thread::yield();
  }
  done = true;
  for (std::thread& requester : requesters) requester.join();

  EXPECT_GT(refused, 0) << "no request met a stopped server";
  EXPECT_FALSE(accepted.empty()) << "no request met a running server";
  EXPECT_EQ(taken.size(), accepted.size());
  EXPECT_TRUE(std::equal(taken.begin(), taken.end(), accepted.begin(), accepted.end()))
      << "a request reported queued was lost or taken twice";
}

}  // namespace
