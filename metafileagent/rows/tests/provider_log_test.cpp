// The provider log's messages: the category and severity of each number, nothing sent
// while the log is off, what a queued message keeps, and a message that has no anchor to
// go to.
#include "xdpudp/provider_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "scripted_collector.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/storage.h"

namespace {

using xdpudp::testing::ScriptedCollector;

constexpr int kEnableDPlogEntry = 14;

TEST(ProviderLogCategories, NumbersTakeTheirCategoryAndSeverity) {
  const struct {
    int number;
    const char* category;
    char severity;
  } cases[] = {
      {0, "SYSTEM", 'I'},     {3, "SYSTEM", 'I'},    {4, "INFO", 'I'},      {5, "ERROR", 'E'},
      {12, "WARNING", 'W'},   {21, "SOCKCOMM", 'I'}, {26, "APICOMM", 'I'},  {35, "APIINFO", 'I'},
      {52, "METACOMM", 'I'},  {45, "METAINFO", 'I'}, {58, "ERROR", 'E'},    {67, "ACTINFO", 'I'},
      {116, "SNMPINFO", 'I'}, {134, "SYSTEM", 'I'},  {136, "WARNING", 'W'}, {139, "ERROR", 'E'}};
  for (const auto& c : cases) {
    EXPECT_STREQ(QAVP_DPlogCategory(c.number), c.category) << c.number;
    EXPECT_EQ(QAVP_DPlogSeverity(c.number), c.severity) << c.number;
  }
  for (int number = 0; number < kDPlogMessages; ++number)
    EXPECT_NE(QAVP_DPlogCategory(number), nullptr) << number;
  EXPECT_EQ(QAVP_DPlogCategory(140), nullptr);
  EXPECT_EQ(QAVP_DPlogCategory(-1), nullptr);
}

class ProviderLogQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QAV0_InitializeProductSpec("", 1), 1);
    QAV0_UpdateProductSpec(kEnableDPlogEntry, "Y");
  }
  void TearDown() override {
    while (DPlogWE* entry = QAVP_GetNextDPlogRequest(c_.anchor())) QAV0_FreeStorage(&entry);
    xdpudp::ReleaseProviderLog(c_.anchor());
    QAV0_UpdateProductSpec(kEnableDPlogEntry, "N");
  }
  ScriptedCollector c_;
};

TEST_F(ProviderLogQueue, NothingIsQueuedWhileTheLogIsOff) {
  QAV0_UpdateProductSpec(kEnableDPlogEntry, "N");
  QAVP_SendDPlogMessage5(c_.anchor(), 4, "ORDERS.mdl", "ORDERS", nullptr, nullptr, nullptr);
  EXPECT_EQ(xdpudp::QueuedDPlogMessages(c_.anchor()), 0);
}

TEST_F(ProviderLogQueue, EntryKeepsEveryTextGiven) {
  // The message log line ends at the null second text; the entry keeps the third.
  QAVP_SendDPlogMessage5(c_.anchor(), 32, "host1", nullptr, "APPL", nullptr, nullptr);
  DPlogWE* entry = QAVP_GetNextDPlogRequest(c_.anchor());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->number, 32);
  EXPECT_STREQ(entry->texts[0], "host1");
  EXPECT_EQ(entry->texts[1], nullptr);
  EXPECT_STREQ(entry->texts[2], "APPL");
  EXPECT_EQ(strlen(entry->stamp), 16u);
  QAV0_FreeStorage(&entry);
  EXPECT_EQ(QAVP_GetNextDPlogRequest(c_.anchor()), nullptr);
}

TEST_F(ProviderLogQueue, QueueIsFirstInFirstOutAndBounded) {
  for (int i = 0; i < xdpudp::kDPlogQueueLimit + 5; ++i)
    QAVP_SendDPlogMessage5(c_.anchor(), i % kDPlogMessages, "x", nullptr, nullptr, nullptr,
                           nullptr);
  EXPECT_EQ(xdpudp::QueuedDPlogMessages(c_.anchor()), xdpudp::kDPlogQueueLimit);
  DPlogWE* first = QAVP_GetNextDPlogRequest(c_.anchor());
  DPlogWE* second = QAVP_GetNextDPlogRequest(c_.anchor());
  EXPECT_EQ(first->number, 0);
  EXPECT_EQ(second->number, 1);
  QAV0_FreeStorage(&first);
  QAV0_FreeStorage(&second);
}

TEST_F(ProviderLogQueue, MessageWithoutAnyAnchorIsDropped) {
  // No anchor has dispatched a message in this program, so none is remembered.
  QAVP_SendDPlogMessage5(nullptr, 10, "APPL", nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(xdpudp::QueuedDPlogMessages(c_.anchor()), 0);
}

TEST_F(ProviderLogQueue, StoppedServerDispatchesOneASecondWhileOtherTasksRun) {
  for (int i = 0; i < 3; ++i)
    QAVP_SendDPlogMessage5(c_.anchor(), 4, "m", "a", nullptr, nullptr, nullptr);
  ProcessEntry* server = QAVP_InitializeProcessEntry(c_.anchor());
  server->ThreadControl = QAVP_SHUTDOWN_PROCESS;
  auto setTasks = [this](int count) {
    BSS1_GetLock(&c_.anchor()->GlobalProcessLock);
    c_.anchor()->ProcessCount = count;
    BSS1_ReleaseLock(&c_.anchor()->GlobalProcessLock);
  };
  setTasks(6);  // five other tasks and the server
  auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(xdpudp::ProviderLogServerReady(c_.anchor()));
  std::thread thread(QAVP_DPlogServer, server);
  while (xdpudp::QueuedDPlogMessages(c_.anchor()) == 3 &&
         std::chrono::steady_clock::now() - begin < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(900));
  EXPECT_EQ(xdpudp::QueuedDPlogMessages(c_.anchor()), 2);
  EXPECT_TRUE(xdpudp::ProviderLogServerReady(c_.anchor()));
  auto lastTask = std::chrono::steady_clock::now();
  setTasks(3);  // then the rest is dropped and the server ends, soon after
  thread.join();
  EXPECT_LT(std::chrono::steady_clock::now() - lastTask, std::chrono::milliseconds(500))
      << "the server looked at the tasks again only after a second";
  EXPECT_EQ(xdpudp::QueuedDPlogMessages(c_.anchor()), 0);
  EXPECT_FALSE(xdpudp::ProviderLogServerReady(c_.anchor()))
      << "an ended server is no longer ready, so a new start waits for its own server";
  setTasks(0);
}

// Senders queue messages while the server takes them off: a sender wakes the server under
// the anchor's lock, so the server's look at its queue under its own mutex must not wait
// for that lock, or each waits for the other for good. Without a report source the
// server drops each message it takes.
TEST_F(ProviderLogQueue, SendersAndTheServerNeverWaitForEachOther) {
  ProcessEntry* server = QAVP_InitializeProcessEntry(c_.anchor());
  std::thread serving(QAVP_DPlogServer, server);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!xdpudp::ProviderLogServerReady(c_.anchor()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(xdpudp::ProviderLogServerReady(c_.anchor()));
  constexpr int kSenders = 4;
  std::atomic<int> finished{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kSenders; ++t)
    senders.emplace_back([this, &finished] {
      // Paced, so that the server empties its queue and looks at it again between them.
      for (int i = 0; i < 3000; ++i) {
        QAVP_SendDPlogMessage5(c_.anchor(), 4, "m", "a", nullptr, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ++finished;
    });
  until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (finished < kSenders && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (finished < kSenders) {
    ADD_FAILURE() << "the senders and the server wait for each other";
    // Their threads cannot be joined, nor the log released: the process ends here.
    std::fflush(stdout);
    std::_Exit(1);
  }
  for (std::thread& sender : senders) sender.join();
  // Seen at the server's next wake-up (a second at most); it then releases its entry.
  server->ThreadControl = QAVP_SHUTDOWN_PROCESS;
  serving.join();
}

// The link's passes on a thread of their own, over the scripted collector.
class SteppingLink {
 public:
  explicit SteppingLink(ScriptedCollector& c)
      : thread_([this, &c] {
          while (!stop_) {
            xdpudp::StepLink(c.comm(), c.link());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~SteppingLink() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(ProviderLogQueue, RowTheLinkKeepsRefusingIsDroppedAfterThreeTries) {
  SteppingLink link(c_);
  ASSERT_EQ(QAVP_DefineDPlogReport(c_.anchor()), 1);
  SourceEntry* source = c_.anchor()->dpLogSE;
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->SourceState, QAVP_Active);
  c_.sent.clear();
  // The row times out (the source goes Inactive); every dp_online after it fails.
  c_.Answer(QAVP_DP_DATA, {QAVP_DCH_TIMED_OUT});
  c_.Answer(QAVP_DP_ONLINE, std::vector<int>(10, QAVP_DCH_SEND_FAILED));
  const char* texts[5] = {"APPL", nullptr, nullptr, nullptr, nullptr};
  char stamp[17] = "1261219134500000";
  QAVP_DispatchDPlogMessage(c_.anchor(), 10, texts, stamp);
  EXPECT_EQ(c_.Count(QAVP_DP_DATA), 1);
  EXPECT_EQ(c_.Count(QAVP_DP_ONLINE), xdpudp::kDPlogRowRetries);
  EXPECT_NE(source->SourceState, QAVP_Active);
}

}  // namespace
