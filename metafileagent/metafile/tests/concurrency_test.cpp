// Chains appended to while other threads walk them under the owners' locks: every entry
// arrives, and the walkers never see a half-made link (AddressSanitizer and, in the
// ThreadSanitizer build, the race detector check that).
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "model_fixture.h"
#include "xdpudp/keywords.h"

namespace xdpudp::testing {
namespace {

struct Counts {
  int applications = 0;
  int tables = 0;
  int sources = 0;
  int attributes = 0;
  int ioEntries = 0;
};

// One walk of the whole model in lock order.
Counts Walk(DP_Anchor* anchor) {
  Counts counts;
  BSS1_GetLock(&anchor->GlobalApplLock);
  for (ApplicationEntry* application = anchor->pFirstAE; application != nullptr;
       application = application->pNext) {
    ++counts.applications;
    BSS1_GetLock(&application->ApplTableLock);
    for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
      ++counts.tables;
      BSS1_GetLock(&table->TableSourceLock);
      for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext) {
        ++counts.sources;
        BSS1_GetLock(&source->SourceAttrLock);
        for (AttributeEntry* attribute = source->pATR; attribute != nullptr;
             attribute = attribute->pNext)
          ++counts.attributes;
        BSS1_ReleaseLock(&source->SourceAttrLock);
      }
      BSS1_ReleaseLock(&table->TableSourceLock);
    }
    BSS1_ReleaseLock(&application->ApplTableLock);
  }
  BSS1_ReleaseLock(&anchor->GlobalApplLock);
  BSS1_GetLock(&anchor->GlobalIOLock);
  for (IOEntry* io = anchor->pFirstIO; io != nullptr; io = io->pNext) ++counts.ioEntries;
  BSS1_ReleaseLock(&anchor->GlobalIOLock);
  return counts;
}

class ConcurrencyTest : public ModelTest {};

TEST_F(ConcurrencyTest, AppendsWhileFourThreadsWalk) {
  constexpr int kApplications = 6;
  constexpr int kTables = 4;
  constexpr int kSources = 3;
  constexpr int kAttributes = 8;
  std::atomic<bool> done{false};
  std::atomic<int> walks{0};
  std::vector<std::thread> walkers;
  for (int i = 0; i < 4; ++i) {
    walkers.emplace_back([&] {
      while (!done) {
        Walk(anchor());
        QAVP_IsDPactive('F');
        ++walks;
      }
    });
  }
  for (int a = 0; a < kApplications; ++a) {
    std::string name = "APP" + std::to_string(a);
    ApplicationEntry* application = Application(name.c_str());
    ASSERT_NE(application, nullptr);
    for (int t = 0; t < kTables; ++t) {
      TableEntry* table = Table(application, ("T" + std::to_string(t)).c_str());
      for (int s = 0; s < kSources; ++s) {
        SourceEntry* source = QAVP_InitializeSourceEntry(
            anchor(), table, "BASE", nullptr, ("n" + std::to_string(s)).c_str(), nullptr);
        ASSERT_NE(source, nullptr);
        for (int k = 0; k < kAttributes; ++k)
          ASSERT_NE(Attribute(source, ("A" + std::to_string(k)).c_str(), "C"), nullptr);
      }
    }
  }
  while (walks < 20) std::this_thread::yield();
  done = true;
  for (std::thread& walker : walkers) walker.join();
  Counts counts = Walk(anchor());
  EXPECT_EQ(counts.applications, kApplications);
  EXPECT_EQ(counts.tables, kApplications * kTables);
  EXPECT_EQ(counts.sources, kApplications * kTables * kSources);
  EXPECT_EQ(counts.attributes, kApplications * kTables * kSources * kAttributes);
  EXPECT_EQ(counts.ioEntries, counts.sources);
}

// A server start walks a chain of I/O entries and takes each source's lock: the source
// is whole, its lock made, before its entry is on any chain. The test holds the chain of
// BASE sources, so the new entry waits there while it is already on the chain of all
// entries, and takes the source's lock as a server start would.
TEST_F(ConcurrencyTest, ASourceIsWholeBeforeItsEntryIsOnAChain) {
  TableEntry* table = Table(Application("WHOLE"), "T");
  ASSERT_NE(table, nullptr);
  DP_Anchor* dp = anchor();
  BSS1_GetLock(&dp->GlobalBaseIOLock);
  std::thread compile(
      [&] { QAVP_InitializeSourceEntry(dp, table, "BASE", nullptr, "n", nullptr); });
  SourceEntry* source = nullptr;
  int16_t state = 0;
  int16_t sampleSetControl = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (source == nullptr && std::chrono::steady_clock::now() < end) {
    BSS1_GetLock(&dp->GlobalIOLock);
    if (dp->pFirstIO != nullptr && dp->pFirstIO->pSSE != nullptr) {
      source = dp->pFirstIO->pSSE;
      state = source->SourceState;
      sampleSetControl = source->SampleSetControl;
      BSS1_GetLock(&source->EntryLock);
    }
    BSS1_ReleaseLock(&dp->GlobalIOLock);
    if (source == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  BSS1_ReleaseLock(&dp->GlobalBaseIOLock);
  compile.join();
  ASSERT_NE(source, nullptr) << "the entry never reached the chain";
  EXPECT_EQ(state, QAVP_Initial);
  EXPECT_EQ(sampleSetControl, 17);
  // The finished compile left the lock as it was: still held here.
  std::atomic<bool> taken{false};
  std::thread other([&] {
    BSS1_GetLock(&source->EntryLock);
    taken = true;
    BSS1_ReleaseLock(&source->EntryLock);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(taken) << "the source's lock was made again while it was held";
  BSS1_ReleaseLock(&source->EntryLock);
  other.join();
  EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace xdpudp::testing
