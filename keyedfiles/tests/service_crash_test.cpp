// A writer killed at random moments, twenty times: each add it reported (status 0, with a
// flush after each change) survives. Each reopen finds the index file left open, writes
// QBS0001 and verifies; a verification that fails is QBS0003, and a copy through the
// physical index then verifies and holds every reported record. The same with the power
// loss of the in-memory file system, which drops every write not yet synced.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "kf_messages.h"
#include "qbscore/qbstr.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "service_test.h"
#include "testing/memory_file_system.h"
#include "testing/process_end.h"

namespace {

using namespace kftest;

std::string KeyOf(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "K%08d", n);
  return Record('T', name, std::string("record ") + name);
}

// Runs in the child only: adds records from KF_CHILD_START on, reporting each.
QTEST_CHILD(AddKeyedRecordsUntilKilled) {
  const char* name = std::getenv("KF_CHILD_DB");
  const char* start = std::getenv("KF_CHILD_START");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(start, nullptr);
  Keyed file;
  ASSERT_EQ(file.Open(name, 1), 0);
  for (int n = std::atoi(start);; ++n) {
    if (file.Add(KeyOf(n)) != 0) break;
    std::printf("added %d\n", n);
    std::fflush(stdout);
  }
}

class KeyedFileCrashes : public IsamTest {
 protected:
  void SetUp() override {
    IsamTest::SetUp();
    const std::string base = dir_ + "/QBSMSG";
    WriteMessageBase(base);
    setenv("QBS_QBSMSGBASE", base.c_str(), 1);
    qbstrcmd("ENABLE ERRLOG WARNING");
  }
  void TearDown() override {
    qbskytrm();
    IsamTest::TearDown();
  }
  // Every reported record reads back from the database name.
  void ExpectRecords(const std::string& name, const std::set<int>& reported) {
    Keyed file;
    ASSERT_EQ(file.Open(name, 0), 0);
    for (int n : reported) {
      std::string back;
      ASSERT_EQ(file.Read(KeyOf(n).substr(0, kKeyLength), &back), 0) << n;
      ASSERT_EQ(back, KeyOf(n));
    }
    EXPECT_EQ(file.Close(), 0);
  }
  // The reopen after a crash: verified and used, or rebuilt from the records.
  void ReopenAfterCrash(const std::string& name, const std::set<int>& reported, int round) {
    MessageCapture messages;
    Keyed file;
    int32_t reason = 0;
    int32_t status = file.Open(name, 1, &reason);
    EXPECT_TRUE(messages.Has("QBS0001")) << round << ::testing::PrintToString(messages.Messages());
    if (status == 0) {
      EXPECT_TRUE(messages.Has("QBS0002")) << ::testing::PrintToString(messages.Messages());
      EXPECT_EQ(file.Close(), 0);
      ASSERT_NO_FATAL_FAILURE(ExpectRecords(name, reported));
      return;
    }
    ++rebuilt_;
    EXPECT_EQ(status, 2) << round;
    EXPECT_TRUE(messages.Has("QBS0003")) << ::testing::PrintToString(messages.Messages());
    const std::string copy = name + "_COPY";
    ASSERT_EQ(qbsiscpy(name.c_str(), copy.c_str(), nullptr, 0), 1) << qbsismsg(*qbsiseno());
    ASSERT_EQ(qbsisver(copy.c_str()), 1);
    ASSERT_NO_FATAL_FAILURE(ExpectRecords(copy, reported));
    // The copy takes the damaged database's place.
    qbskytrm();
    ASSERT_EQ(qbsisxit(), 1);
    ASSERT_EQ(qbsisini(16, 8192), 1);
    ASSERT_EQ(qbsisdst(name.c_str()), 1);
    ASSERT_EQ(qbsisren(copy.c_str(), name.c_str()), 1);
  }
  int rebuilt_ = 0;
};

TEST_F(KeyedFileCrashes, KilledWritersLoseNoReportedRecord) {
  const std::string name = Path("CAT");
  ASSERT_NO_FATAL_FAILURE(MakeCatalog(name));
  ASSERT_EQ(qbsisxit(), 1);
  ASSERT_EQ(qbsisini(16, 8192), 1);
  std::mt19937 random(113);
  std::set<int> reported;
  int next = 0;
  for (int round = 0; round < 20; ++round) {
    qtest::ChildProcess child({qtest::SelfProgram(), "--child", "AddKeyedRecordsUntilKilled"},
                              {"KF_CHILD_DB=" + name, "KF_CHILD_START=" + std::to_string(next)});
    ASSERT_TRUE(child.started());
    ASSERT_FALSE(child.WaitFor("added", 60).empty()) << child.seen();
    reported.insert(next);
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
    child.Signal(SIGKILL);
    for (std::string line = child.ReadLine(10); !line.empty(); line = child.ReadLine(10)) {
      int n = 0;
      if (std::sscanf(line.c_str(), "added %d", &n) == 1) reported.insert(n);
    }
    child.Finish(20);
    next = *reported.rbegin() + 2;  // the add in flight may have landed: never reused
    ASSERT_NO_FATAL_FAILURE(ReopenAfterCrash(name, reported, round));
  }
  EXPECT_GT(reported.size(), 20u);
  std::printf("%zu records reported, %d rebuilds\n", reported.size(), rebuilt_);
}

TEST_F(KeyedFileCrashes, APowerLossLosesNoReportedRecord) {
  qbsfiles::testing::MemoryFileSystem fs;
  ASSERT_EQ(qbsisxit(), 1);
  qbsfiles::InstallFileSystem(&fs);
  ASSERT_EQ(qbsisini(16, 8192), 1);
  ASSERT_NO_FATAL_FAILURE(MakeCatalog("CAT"));
  std::mt19937 random(146);
  std::set<int> reported;
  int next = 0;
  for (int round = 0; round < 20; ++round) {
    {
      Keyed file;
      ASSERT_EQ(file.Open("CAT", 1), 0);
      // The writes stop at a random point, as the power does.
      fs.StopWritesAfter(static_cast<int>(random() % 40));
      for (int i = 0; i < 50; ++i, ++next) {
        if (file.Add(KeyOf(next)) != 0) break;
        reported.insert(next);
      }
      next += 2;
      fs.PowerLoss();
    }
    // What the end of the process leaves: nothing of this one's state.
    qbskytrm();
    qbsisxit();
    qbsfiles::testing::EndIndexFileProcess();
    fs.Heal();
    ASSERT_EQ(qbsisini(16, 8192), 1);
    ASSERT_NO_FATAL_FAILURE(ReopenAfterCrash("CAT", reported, round));
  }
  EXPECT_GT(reported.size(), 20u);
  qbskytrm();
  qbsisxit();
  qbsfiles::InstallFileSystem(nullptr);
  ASSERT_EQ(qbsisini(16, 8192), 1);
}

}  // namespace
