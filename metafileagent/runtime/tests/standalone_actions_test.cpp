// Take-action requests from the collector double to a stand-alone provider and their
// replies: 0x1060 in, the automation server and its workers, a real command, 0x1050 out.
// The replies are compared with bytes written by hand from the wire layout.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/action_workers.h"
#include "xdpudp/anchor.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"

namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

template <typename Done>
bool WaitFor(Done done, int ms) {
  auto deadline = std::chrono::steady_clock::now() + milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// The action replies the collector has had so far.
std::vector<Bytes> Replies(datacollector::StreamPeer& collector) {
  std::vector<Bytes> replies;
  for (const Bytes& request : collector.Requests())
    if (datacollector::RequestType(request) == datacollector::kDpProvideActionResult)
      replies.push_back(request);
  return replies;
}

SourceEntry* Source(DP_Anchor* anchor, TableEntry* table, const char* node, bool partner) {
  SourceEntry* source =
      QAVP_InitializeSourceEntry(anchor, table, "BASE", nullptr, nullptr, nullptr);
  if (source == nullptr) return nullptr;
  QAV0_FreeStorage(&source->pSourceNodeName);
  source->pSourceNodeName = static_cast<char*>(QAV0_GetStorage(64));
  snprintf(source->pSourceNodeName, 64, "%s", node);
  source->APIacceptEnabled = partner ? 1 : 0;
  source->APIreplyWait = 30;
  source->SourceState = static_cast<int16_t>(QAVP_Active);
  return source;
}

int EntriesInUse(DP_Anchor* anchor, int* waitingForPartner) {
  int inUse = 0;
  *waitingForPartner = 0;
  BSS1_GetLock(&anchor->GlobalActionLock);
  for (ActionEntry* e = anchor->pXE; e != nullptr; e = e->pNext) {
    inUse += e->ActionEntryInUse != 0;
    *waitingForPartner += e->ActionEntryInUse != 0 && e->RemoteActionState == RmtActWaitForRequest;
  }
  BSS1_ReleaseLock(&anchor->GlobalActionLock);
  return inUse;
}

// Every action worker waits for work. A worker sends its reply before it goes idle, so a
// request sent on the reply alone may find it still busy and get a worker of its own.
bool WorkersIdle(DP_Anchor* anchor) {
  bool idle = true;
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  for (ActionWorkerTaskEntry* w = anchor->pAW; w != nullptr; w = w->pNext)
    idle = idle && w->ActionWorkerStatus == AWidle;
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
  return idle;
}

// Every regular file under the directory whose bytes hold the text.
std::vector<std::string> FilesHolding(const std::string& directory, const std::string& text) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(directory, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

TEST(StandaloneActions, TakeActionsFromTheCollectorRunAndAreAnswered) {
  datacollector::StreamPeer collector;
  ASSERT_TRUE(collector.ok());
  ASSERT_TRUE(xdpudp::testing::UseProductProfile(qtest::FreshDirectory("actions")))
      << "the profile writer did not run";
  qtest::TraceCapture trace("ALL");
  xdpudp::testing::StandaloneProviderRun provider(collector.port(), {.automationServer = true});
  provider.Start();
  ASSERT_TRUE(collector.WaitForConnections(1, 10000));
  DP_Anchor* anchor = provider.WaitForLink(10000);
  ASSERT_NE(anchor, nullptr);
  ApplicationEntry* application = QAVP_InitializeApplicationEntry(anchor, "ORDERS", 1, nullptr);
  ASSERT_NE(application, nullptr);
  TableEntry* table =
      QAVP_InitializeTableEntry(application, "TABLE1", nullptr, nullptr, nullptr, anchor->DPtype);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(Source(anchor, table, "host1", false), nullptr);
  ASSERT_NE(Source(anchor, table, "host2", true), nullptr);
  // What the start-up configuration sets once it has been processed.
  anchor->StartupConfigProcessed = 1;

  // A take-action command with all seven fields: its output is the result.
  datacollector::ActionRequest echo;
  echo.actionType = 1;
  echo.actionID = 0x01020304;
  echo.parm = "a; echo b";
  echo.owner = "SIT1";
  echo.name = "echo";
  echo.node = "host1:ORDERSTABLE1AB";
  ASSERT_TRUE(collector.Push(datacollector::ProvideAction(echo)));
  ASSERT_TRUE(WaitFor([&] { return Replies(collector).size() == 1; }, 20000));
  ASSERT_TRUE(WaitFor([&] { return WorkersIdle(anchor); }, 20000));
  const Bytes resultReply = {
      0x00, 0x00, 0x00, 0x29,                                      // total length 41
      0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x10, 0x50,              // 16: dp_provideActionResult
      0x00, 0x00, 0x00, 0x0A, 0x01, 0x20, 0x01, 0x02, 0x03, 0x04,  // 288: the ActionID
      0x00, 0x00, 0x00, 0x0A, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00,  // 17: status 0
      0x00, 0x00, 0x00, 0x09, 0x01, 0x40, 'a',  ';',  'b'};        // 320: the result
  EXPECT_EQ(Replies(collector)[0], resultReply);
  EXPECT_FALSE(trace.Has("runs past the message end")) << "a whole request reads to its end";

  // A request for a subnode no source has is answered with its status alone.
  datacollector::ActionRequest unmatched = echo;
  unmatched.actionID = 5;
  unmatched.node = "nohost:ORDERSTABLE1AB";
  ASSERT_TRUE(collector.Push(datacollector::ProvideAction(unmatched)));
  ASSERT_TRUE(WaitFor([&] { return Replies(collector).size() == 2; }, 20000));
  ASSERT_TRUE(WaitFor([&] { return WorkersIdle(anchor); }, 20000));
  const Bytes statusReply = {
      0x00, 0x00, 0x00, 0x20,                                       // total length 32
      0x00, 0x00, 0x00, 0x08, 0x00, 0x10, 0x10, 0x50,               // 16
      0x00, 0x00, 0x00, 0x0A, 0x01, 0x20, 0x00, 0x00, 0x00, 0x05,   // 288: 5
      0x00, 0x00, 0x00, 0x0A, 0x00, 0x11, 0x00, 0x00, 0x00, 0x08};  // 17: SOURCE_OFFLINE
  EXPECT_EQ(Replies(collector)[1], statusReply);

  // A command that ends with exit code 3, with secrets in its parameter.
  datacollector::ActionRequest failing = echo;
  failing.actionID = 6;
  failing.name = "exit";
  failing.parm = "3 PASSWORD=hunter2 LOGONID=rootsecret";
  ASSERT_TRUE(collector.Push(datacollector::ProvideAction(failing)));
  ASSERT_TRUE(WaitFor([&] { return Replies(collector).size() == 3; }, 20000));
  auto fields = datacollector::Fields(Replies(collector)[2]);
  ASSERT_GE(fields.size(), 2u);
  EXPECT_EQ(fields[1].first, 17);
  EXPECT_EQ(fields[1].second, (Bytes{0xFF, 0xFF, 0xFF, 0xFD})) << "exit code 3 gives -3";
  EXPECT_EQ(xdpudp::ActionWorkerCount(anchor), 1) << "the take-action worker was reused";
  ASSERT_TRUE(WaitFor([&] { return WorkersIdle(anchor); }, 20000));

  // Two equal rule requests for a partner that has not fetched the first: the second is
  // released as a duplicate, with no reply.
  datacollector::ActionRequest rule;
  rule.actionType = 2;
  rule.actionID = 9;
  rule.owner = "SIT2";
  rule.name = "RULESTOP";
  rule.node = "host2:ORDERSTABLE1AB";
  Bytes twice = datacollector::ProvideAction(rule);
  Bytes second = datacollector::ProvideAction(rule);
  twice.insert(twice.end(), second.begin(), second.end());
  ASSERT_TRUE(collector.Push(twice));
  int waiting = 0;
  EXPECT_TRUE(WaitFor([&] { return EntriesInUse(anchor, &waiting) == 1 && waiting == 1; }, 10000))
      << "one rule request waits for its partner, the duplicate was released";
  EXPECT_EQ(xdpudp::ActionWorkerCount(anchor), 2) << "rules have a worker of their own";
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(EntriesInUse(anchor, &waiting), 1);
  EXPECT_EQ(Replies(collector).size(), 3u) << "rule requests get no reply";

  ASSERT_TRUE(provider.Stop(30000))
      << "the stop ends the worker that waits for its partner, and the provider";
  EXPECT_EQ(trace.Text().find("hunter2"), std::string::npos);
  EXPECT_EQ(trace.Text().find("rootsecret"), std::string::npos);
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(FilesHolding(root, "hunter2"), std::vector<std::string>{});
}

}  // namespace
