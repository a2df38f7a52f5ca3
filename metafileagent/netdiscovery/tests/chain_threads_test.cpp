// Threads appending networks and routers while others walk the chains, match addresses,
// format rows and write the files: every walker meets complete entries, and nothing
// appended is lost. Meant for the ThreadSanitizer build as much as for this one.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "discovery_fixture.h"
#include "qavsnmp/discovery.h"
#include "qtest/test_directory.h"
#include "xdpudp/storage.h"

namespace {

using qavsnmp::ProviderTable;
using qavsnmp::testing::DiscoveryFixture;
using qavsnmp::testing::Ip;

// Each writer thread's index also picks the second octet of its addresses, so 100 + writer has to
// stay within 255.
constexpr int kWriters = 4;
// Serves as the third octet, so it cannot pass 256, and stays a multiple of 25 so that kPerWriter
// / 25 is exactly the number of routers a writer adds (150 gives 6, for i = 0, 25 up to 125).
constexpr int kPerWriter = 150;

// Gives every writer a range of its own: writer 2 at i = 7 gets 10.102.7.0. As no address comes up
// twice, the totals at the end can be exact.
std::string NetworkOf(int writer, int i) {
  return "10." + std::to_string(100 + writer) + "." + std::to_string(i) + ".0";
}

TEST(ChainThreadsTest, AppendsWhileOthersWalkAndReport) {
  std::string work = qtest::FreshDirectory("chains");
  ASSERT_FALSE(work.empty());
  QAV0_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str());
  DiscoveryFixture fixture;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int writer = 0; writer < kWriters; ++writer) {
    // The writer number is captured by value, since the loop goes on changing it while the thread
    // runs.
    threads.emplace_back([&fixture, writer] {
      for (int i = 0; i < kPerWriter; ++i) {
        std::string network = NetworkOf(writer, i);
        NetworkEntry* entry = fixture.AddNetwork(network.c_str(), nullptr, i % 10 == 0);
        // A failed add is passed over here and shows later as a total below 600.
        if (entry == nullptr) continue;
        if (i % 25 == 0) {
          std::string router =
              "10." + std::to_string(100 + writer) + "." + std::to_string(i) + ".1";
          fixture.AddRouter(router.c_str(), QAVS_ROUTER_ONLINE);
        }
      }
    });
  }
  std::atomic<int> walks{0};
  threads.emplace_back([&] {
    while (!done.load()) {
      int seen = 0;
      for (NetworkEntry* entry = fixture.block->pNE.load(); entry != nullptr;
           entry = entry->pNext.load()) {
        // An entry that can be reached through the chain must already have its range set, so a
        // zero here means it was linked too early.
        EXPECT_GT(entry->ManagedRange, 0);
        ++seen;
      }
      uint32_t host = Ip("10.101.7.9");
      QAVS_LocateMyNetwork(&host);
      EXPECT_EQ(QAVS_RepairNetworkList(), 0);
      walks.fetch_add(seen > 0);
    }
  });
  threads.emplace_back([&] {
    while (!done.load()) {
      QAVS_UpdateNetworkInfoToDCH(fixture.block, nullptr);
      QAVS_UpdateRouterInfoToDCH(fixture.block, nullptr);
    }
  });
  threads.emplace_back([&] {
    while (!done.load()) {
      QAVS_WriteNetConfigToExt(fixture.block);
      QAVS_WriteRouterConfigToExt(fixture.block);
    }
  });
  // Writers hold the first kWriters places of the vector. They are joined before done is set, so
  // the readers keep running for as long as anything is appended; joining a reader first would
  // wait forever.
  for (int writer = 0; writer < kWriters; ++writer) threads[static_cast<size_t>(writer)].join();
  done = true;
  for (size_t i = kWriters; i < threads.size(); ++i) threads[i].join();

  // 4 writers of 150 networks make 600, and 4 times 6 routers make 24.
  EXPECT_EQ(fixture.block->TotalNet, kWriters * kPerWriter);
  EXPECT_EQ(fixture.block->TotalRouters, kWriters * (kPerWriter / 25));
  int chained = 0;
  for (NetworkEntry* entry = fixture.block->pNE.load(); entry != nullptr;
       entry = entry->pNext.load())
    ++chained;
  // Counts by walking the links, so an entry that was counted in TotalNet but lost from the chain
  // by two appends at once is noticed.
  EXPECT_EQ(chained, kWriters * kPerWriter);
  EXPECT_EQ(QAVS_RepairNetworkList(), 0);
  for (int writer = 0; writer < kWriters; ++writer)
    for (int i = 0; i < kPerWriter; ++i) {
      uint32_t addr = Ip(NetworkOf(writer, i).c_str());
      ASSERT_NE(QAVS_LocateKnownNetwork(&addr), nullptr);
    }
  for (const std::string& row : fixture.engine.RowTexts(ProviderTable::kNetSummary))
    ASSERT_EQ(row.back(), ';');
}

}  // namespace
