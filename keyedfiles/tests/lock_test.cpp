// Two processes on one index file: a writer keeps other writers out while readers go on,
// and a writer killed with the file open leaves its mark for the next writer to find.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kf_messages.h"
#include "kf_test.h"
#include "qbscore/qbstr.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"

namespace {

using kftest::Error;

// Runs in the child only: opens the file for writing and holds it until killed.
QTEST_CHILD(HoldIndexFileOpen) {
  const char* name = std::getenv("KF_CHILD_FILE");
  ASSERT_NE(name, nullptr);
  ASSERT_EQ(qbscbini(0, 0), 1);
  cb_tree* tree = qbscbopn(name, QBSCB_READ_WRITE, nullptr);
  std::printf("open %d\n", tree != nullptr ? 1 : 0);
  std::fflush(stdout);
  char buffer[16];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
}

TEST(IndexFileLock, AWriterKeepsWritersOutAndItsCrashLeavesTheMark) {
  const std::string dir = qtest::FreshDirectory("lock");
  ASSERT_FALSE(dir.empty());
  const std::string base = dir + "/QBSMSG";
  kftest::WriteMessageBase(base);
  setenv("QBS_QBSMSGBASE", base.c_str(), 1);
  qbstrcmd("ENABLE ERRLOG WARNING");
  const std::string name = dir + "/held.idx";
  ASSERT_EQ(qbscbini(0, 0), 1);
  cb_tree* made = qbscbcrt(name.c_str(), nullptr, 0);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(qbscbclo(made), 1);

  qtest::ChildProcess child({qtest::SelfProgram(), "--child", "HoldIndexFileOpen"},
                            {"KF_CHILD_FILE=" + name});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.WaitFor("open", 30), "open 1") << child.seen();
  {
    qtest::TraceCapture trace;
    EXPECT_EQ(qbscbopn(name.c_str(), QBSCB_READ_WRITE, nullptr), nullptr);
    EXPECT_EQ(Error(), QBSCB_CANNOT_OPEN);
    EXPECT_TRUE(trace.Has("Unable to obtain file lock for " + name)) << trace.Text();
  }
  {
    // Beside a live writer the mark is the writer's, not a crash's.
    kftest::MessageCapture messages;
    cb_tree* reader = qbscbopn(name.c_str(), QBSCB_READ_ONLY, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(Error(), 0);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(qbscbclo(reader), 1);
  }

  child.Signal(SIGKILL);
  child.Finish(20);
  {
    qtest::TraceCapture trace;
    kftest::MessageCapture messages;
    cb_tree* reopened = qbscbopn(name.c_str(), QBSCB_READ_WRITE, nullptr);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(Error(), QBSCB_CORRUPT);
    EXPECT_TRUE(trace.Has(name + " was not closed properly. Verify required")) << trace.Text();
    EXPECT_TRUE(messages.Has("QBS0001 Keyed file " + name + " was not closed properly"))
        << ::testing::PrintToString(messages.Messages());
    EXPECT_EQ(qbscbclo(reopened), 1);
  }
  EXPECT_EQ(qbscbxit(), 1);
}

}  // namespace
