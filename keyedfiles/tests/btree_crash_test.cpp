// What a crash leaves. A child process inserts and deletes in a loop, flushes after each
// change and reports each flushed change; it is killed with SIGKILL at random points. The
// reopened file gives error 20 and QBS0001, and either verifies holding exactly the
// reported pairs (give or take the change in flight), or fails verification with a dump.
// The same in-process with the in-memory file system losing power mid-flush.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kf_messages.h"
#include "kf_test.h"
#include "qbscore/qbstr.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "testing/memory_file_system.h"
#include "testing/process_end.h"

namespace {

using Pair = std::pair<std::string, int32_t>;
using kftest::Error;

std::set<Pair> WalkPairs(cb_tree* tree, bool* sound) {
  std::set<Pair> pairs;
  int32_t item = 0;
  char key[512];
  int result = qbscbhd(tree, &item);
  for (int steps = 0; result == 1 && steps < 100000; ++steps) {
    int length = 0;
    if (qbscbkln(tree, &length) != 1 || qbscbkey(tree, key, sizeof key) != 1) break;
    pairs.emplace(std::string(key, static_cast<size_t>(length)), item);
    result = qbscbnxt(tree, &item);
  }
  *sound = result == QBSCB_EOI;
  return pairs;
}

// The pairs differ by at most the one change in flight.
bool WithinOneChange(const std::set<Pair>& reported, const std::set<Pair>& found) {
  std::vector<Pair> only_reported, only_found;
  for (const Pair& p : reported)
    if (found.count(p) == 0) only_reported.push_back(p);
  for (const Pair& p : found)
    if (reported.count(p) == 0) only_found.push_back(p);
  return only_reported.size() + only_found.size() <= 1;
}

// One random change on the tree and its report: "I key item" or "D key item".
std::string RandomChange(cb_tree* tree, std::set<Pair>& pairs, std::mt19937& random) {
  if (!pairs.empty() && random() % 3 == 0) {
    auto it = pairs.begin();
    std::advance(it, static_cast<long>(random() % pairs.size()));
    Pair pair = *it;
    if (qbscbdel(tree, pair.first.data(), static_cast<int>(pair.first.size()), pair.second) != 1)
      return "";
    pairs.erase(pair);
    return "D " + pair.first + " " + std::to_string(pair.second);
  }
  std::string key(static_cast<size_t>(4 + random() % 60), 'k');
  for (char& c : key) c = static_cast<char>('a' + random() % 26);
  int32_t item = static_cast<int32_t>(random() % 1000);
  if (qbscbins(tree, key.data(), static_cast<int>(key.size()), item, 1) != 1) return "";
  pairs.emplace(key, item);
  return "I " + key + " " + std::to_string(item);
}

// Runs in the child only: changes the file, flushing and reporting each change, and waits
// for a line on its input before the next one, until killed; so it is killed between two
// flushes, never inside one.
QTEST_CHILD(ChangeIndexFile) {
  const char* name = std::getenv("KF_CHILD_FILE");
  ASSERT_NE(name, nullptr);
  // A pool the whole tree fits in: between flushes no block is evicted half-changed.
  ASSERT_EQ(qbscbini(512, 8192), 1);
  cb_tree* tree = qbscbopn(name, QBSCB_READ_WRITE, nullptr);
  ASSERT_NE(tree, nullptr);
  bool sound = false;
  std::set<Pair> pairs = WalkPairs(tree, &sound);
  std::mt19937 random(static_cast<uint32_t>(getpid()));
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    std::string change = RandomChange(tree, pairs, random);
    if (change.empty()) {
      std::printf("failed %d\n", Error());
      std::fflush(stdout);
      pause();
    }
    if (qbscbfls(tree) != 1) {
      std::printf("flush failed %d\n", Error());
      std::fflush(stdout);
      pause();
    }
    std::printf("%s\n", change.c_str());
    std::fflush(stdout);
    char go[8];
    if (std::fgets(go, sizeof go, stdin) == nullptr) return;
  }
}

TEST(BtreeCrash, KilledWritersLeaveAFileThatVerifiesOrSaysSo) {
  const std::string dir = qtest::FreshDirectory("crash");
  ASSERT_FALSE(dir.empty());
  kftest::WriteMessageBase(dir + "/QBSMSG");
  setenv("QBS_QBSMSGBASE", (dir + "/QBSMSG").c_str(), 1);
  const std::string name = dir + "/crash.idx";
  ASSERT_EQ(qbscbini(16, 8192), 1);
  cb_tree* made = qbscbcrt(name.c_str(), nullptr, 512);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(qbscbclo(made), 1);
  std::set<Pair> reported;
  std::mt19937 random(42);
  int verified = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      qtest::ChildProcess child({qtest::SelfProgram(), "--child", "ChangeIndexFile"},
                                {"KF_CHILD_FILE=" + name});
      ASSERT_TRUE(child.started());
      ASSERT_EQ(child.WaitFor("ready", 30), "ready") << child.seen();
      auto take = [&](const std::string& line) {
        std::istringstream words(line);
        std::string op, key;
        int32_t item = 0;
        words >> op >> key >> item;
        if (op == "I") reported.emplace(key, item);
        if (op == "D") reported.erase({key, item});
      };
      const int changes = 5 + static_cast<int>(random() % 150);
      for (int i = 0; i < changes; ++i) {
        std::string line = child.ReadLine(30);
        ASSERT_FALSE(line.empty() || line.rfind("failed", 0) == 0 || line.rfind("flush", 0) == 0)
            << child.seen();
        take(line);
        if (i + 1 < changes) child.Send("go");
      }
      child.Signal(SIGKILL);
      // What it reported before it died, up to the end of its output.
      for (std::string line = child.ReadLine(10); !line.empty(); line = child.ReadLine(10))
        take(line);
      child.Finish(20);
    }
    qbstrcmd("ENABLE ERRLOG WARNING");
    kftest::MessageCapture messages;
    std::filesystem::remove(dir + "/crash.dmp");
    cb_tree* tree = qbscbopn(name.c_str(), QBSCB_READ_WRITE, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Error(), QBSCB_CORRUPT);
    EXPECT_TRUE(messages.Has("QBS0001")) << ::testing::PrintToString(messages.Messages());
    bool walk_ended = false;
    if (qbscbver(tree) == 1) {
      ++verified;
      std::set<Pair> found = WalkPairs(tree, &walk_ended);
      EXPECT_TRUE(walk_ended);
      EXPECT_TRUE(WithinOneChange(reported, found))
          << found.size() << " pairs, " << reported.size() << " reported";
      reported = found;
      ASSERT_EQ(qbscbclo(tree), 1);
    } else {
      EXPECT_TRUE(std::filesystem::exists(dir + "/crash.dmp"));
      WalkPairs(tree, &walk_ended);  // ends, one way or another
      ASSERT_EQ(qbscbclo(tree), 1);
      made = qbscbcrt(name.c_str(), nullptr, 512);
      ASSERT_NE(made, nullptr);
      ASSERT_EQ(qbscbclo(made), 1);
      reported.clear();
    }
  }
  // The kernel keeps the pages of a killed process: every round verifies.
  EXPECT_EQ(verified, 12);
  EXPECT_EQ(qbscbxit(), 1);
}

// Power cuts at random points of the flush after a change: writes stop, and whatever was
// not synced is gone.
TEST(BtreeCrash, PowerLossLeavesAFileThatVerifiesOrSaysSo) {
  qbsfiles::testing::MemoryFileSystem fs;
  qbsfiles::FileSystem* previous = qbsfiles::InstallFileSystem(&fs);
  ASSERT_EQ(qbscbini(16, 8192), 1);
  cb_tree* made = qbscbcrt("power.idx", nullptr, 512);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(qbscbclo(made), 1);
  std::set<Pair> reported;
  std::mt19937 random(7);
  int verified = 0, failed = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    cb_tree* tree = qbscbopn("power.idx", QBSCB_READ_WRITE, nullptr);
    ASSERT_NE(tree, nullptr);
    std::set<Pair> pairs = reported;
    const int changes = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < changes; ++i) {
      ASSERT_FALSE(RandomChange(tree, pairs, random).empty());
      if (i + 1 == changes) fs.StopWritesAfter(static_cast<int>(random() % 6));
      if (qbscbfls(tree) == 1 && i + 1 < changes) reported = pairs;
    }
    fs.PowerLoss();
    qbsfiles::testing::EndIndexFileProcess();
    ASSERT_EQ(qbscbini(16, 8192), 1);

    tree = qbscbopn("power.idx", QBSCB_READ_WRITE, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Error(), QBSCB_CORRUPT);
    bool walk_ended = false;
    if (qbscbver(tree) == 1) {
      ++verified;
      std::set<Pair> found = WalkPairs(tree, &walk_ended);
      EXPECT_TRUE(walk_ended);
      EXPECT_TRUE(found == reported || found == pairs)
          << found.size() << " pairs, " << reported.size() << " reported";
      reported = found;
      ASSERT_EQ(qbscbclo(tree), 1);
    } else {
      ++failed;
      EXPECT_TRUE(fs.Exists("power.dmp"));
      fs.Remove("power.dmp");
      WalkPairs(tree, &walk_ended);
      ASSERT_EQ(qbscbclo(tree), 1);
      ASSERT_EQ(fs.Remove("power.idx"), true);
      made = qbscbcrt("power.idx", nullptr, 512);
      ASSERT_NE(made, nullptr);
      ASSERT_EQ(qbscbclo(made), 1);
      reported.clear();
    }
  }
  EXPECT_GT(verified, 0);
  RecordProperty("failed_verifications", failed);
  EXPECT_EQ(qbscbxit(), 1);
  qbsfiles::InstallFileSystem(previous);
}

}  // namespace
