// The engine's managed node lists queued to the list server while the server starts and
// stops: each list is either queued and taken once by the server (its loop or its
// withdrawal), or refused for its owner to keep; none is left on a block that is gone.
#include "node_list_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_anchor.h"
#include "xdpudp/anchor.h"
#include "xdpudp/snmp_node_lists.h"

namespace {

using qavsnmp::NodeListQueue;

ManagedNodeListEntry* MakeList(const std::string& name) {
  auto* list = new ManagedNodeListEntry;
  list->ListName = name;
  return list;
}

// The server has let the list go (its task ended): the owner may free it.
void LetGo(ManagedNodeListEntry* list) { list->TaskStopIndicator.store(nullptr); }

TEST(NodeListQueue, QueuesTakesWithdrawsAndStopsLists) {
  xdpudp::testing::TestAnchor anchor(QAVP_DP_SNMP);
  ASSERT_NE(anchor.get(), nullptr);
  std::unique_ptr<ManagedNodeListEntry> early(MakeList("EARLY"));
  EXPECT_EQ(QAVP_EnqueueManagedNodeListToServer(anchor.get(), early.get()), 0) << "no server";

  auto queue = std::make_unique<NodeListQueue>(anchor.get());
  ManagedNodeListEntry* first = MakeList("FIRST");
  ManagedNodeListEntry* dropped = MakeList("DROPPED");
  ManagedNodeListEntry* last = MakeList("LAST");
  for (ManagedNodeListEntry* list : {first, dropped, last, first})
    ASSERT_EQ(QAVP_EnqueueManagedNodeListToServer(anchor.get(), list), 1);
  // Queued again, the first list went to the end once; a stopped list leaves the queue.
  QAVP_StopSNMPManagedNodeListTask(dropped);
  ManagedNodeListEntry* taken = queue->Take();
  ASSERT_EQ(taken, last);
  EXPECT_EQ(last->TaskStopIndicator.load(), &last->TaskStop) << "stop flag published";

  std::vector<ManagedNodeListEntry*> rest = queue->Withdraw();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0], first);
  EXPECT_EQ(static_cast<ManagedNodeListServerBlock*>(anchor->pManagedNodeListServer), nullptr);
  EXPECT_EQ(QAVP_EnqueueManagedNodeListToServer(anchor.get(), early.get()), 0);
  EXPECT_TRUE(queue->Withdraw().empty());
  queue.reset();

  // Stops after the block is gone touch no freed queue.
  LetGo(first);
  LetGo(last);
  QAVP_StopSNMPManagedNodeListTask(first);
  QAVP_StopSNMPManagedNodeListTask(last);
}

TEST(NodeListQueue, ShutdownTellsOnlyALiveServerToStop) {
  xdpudp::testing::TestAnchor anchor(QAVP_DP_SNMP);
  ASSERT_NE(anchor.get(), nullptr);
  {
    NodeListQueue queue(anchor.get());
    EXPECT_FALSE(queue.StopAsked());
    QAVP_ShutdownSNMPManagedNodeListTask(anchor.get());
    EXPECT_TRUE(queue.StopAsked());
  }
  QAVP_ShutdownSNMPManagedNodeListTask(anchor.get());  // no server any more
}

// Requesters queue without pause while the server starts and stops again and again and
// its block is freed at each stop; one of them queues each of its lists twice, so that the
// second queueing takes the list off a queue that may be withdrawn meanwhile. Every list
// reported queued is taken exactly once (a twice-queued one at least once, at most twice).
TEST(NodeListQueue, ListsRacingTheServersStopAreTakenOrRefused) {
  xdpudp::testing::TestAnchor anchor(QAVP_DP_SNMP);
  ASSERT_NE(anchor.get(), nullptr);
  constexpr int kRequesters = 4;
  constexpr int kRounds = 1000;
  // The twice-queueing requester keeps its lists to the end: it may still use them.
  constexpr int kRequeuedCap = 20000;
  std::atomic<bool> done{false};
  std::mutex counted;
  std::multiset<std::string> accepted;
  int refused = 0;
  std::vector<std::unique_ptr<ManagedNodeListEntry>> requeued;
  std::vector<std::thread> requesters;
  for (int r = 0; r < kRequesters; ++r)
    requesters.emplace_back([&, r] {
      for (int serial = 1; !done.load() && (r != 0 || serial <= kRequeuedCap); ++serial) {
        const std::string name = std::to_string(r) + "." + std::to_string(serial);
        ManagedNodeListEntry* list = MakeList(name);
        if (r == 0) {
          std::lock_guard<std::mutex> hold(counted);
          requeued.emplace_back(list);
        }
        const int times = r == 0 ? 2 : 1;
        for (int time = 0; time < times; ++time) {
          // For the others, the taker may free the list once it is queued.
          std::lock_guard<std::mutex> hold(counted);
          if (QAVP_EnqueueManagedNodeListToServer(anchor.get(), list) == 1) {
            accepted.insert(name);
          } else {
            if (r != 0) delete list;
            ++refused;
          }
        }
      }
    });

  std::multiset<std::string> taken;
  auto takeOver = [&](ManagedNodeListEntry* list) {
    taken.insert(list->ListName);
    LetGo(list);
    if (list->ListName[0] != '0') delete list;
  };
  for (int round = 0; round < kRounds; ++round) {
    auto queue = std::make_unique<NodeListQueue>(anchor.get());
    // Long enough a round for requesters to find the server published.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    for (int look = 0; look < round % 3; ++look)
      while (ManagedNodeListEntry* list = queue->Take()) takeOver(list);
    for (ManagedNodeListEntry* list : queue->Withdraw()) takeOver(list);
    queue.reset();
    std::this_thread::yield();
  }
  done = true;
  for (std::thread& requester : requesters) requester.join();

  EXPECT_GT(refused, 0) << "no list met a stopped server";
  EXPECT_FALSE(accepted.empty()) << "no list met a running server";
  for (const std::string& name : std::set<std::string>(accepted.begin(), accepted.end())) {
    const size_t times = taken.count(name);
    if (name[0] == '0')
      EXPECT_TRUE(times >= 1 && times <= accepted.count(name)) << name << " taken " << times;
    else
      EXPECT_EQ(times, 1u) << "list " << name << " reported queued was lost or taken twice";
  }
  EXPECT_EQ(std::set<std::string>(taken.begin(), taken.end()).size(),
            std::set<std::string>(accepted.begin(), accepted.end()).size())
      << "a list was taken that was never reported queued";
}

}  // namespace
