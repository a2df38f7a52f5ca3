// Databases another process holds, and index files left open by a process that ended:
// a writer keeps its files from being removed, renamed or written beside it, and the
// next open verifies what its crash left.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "isam_test.h"
#include "kf_messages.h"
#include "qbscore/qbstr.h"
#include "qfn/bytes.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"

namespace {

using kftest::IsamError;

// Runs in the child only: opens the database for writing and holds it until killed.
QTEST_CHILD(HoldDatabaseOpen) {
  const char* name = std::getenv("KF_CHILD_DB");
  ASSERT_NE(name, nullptr);
  isam_db* db = qbsisopn(name, 2);
  std::printf("open %d\n", db != nullptr ? 1 : 0);
  std::fflush(stdout);
  char buffer[16];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
}

// Runs in the child only: adds records to the database and returns from main without
// flushing or closing it, or ending the service.
QTEST_CHILD(AddAndReturnFromMain) {
  const char* name = std::getenv("KF_CHILD_DB");
  ASSERT_NE(name, nullptr);
  isam_db* db = qbsisopn(name, 2);
  ASSERT_NE(db, nullptr);
  for (int i = 0; i < 200; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "C%07d", i);
    const char age[4] = {static_cast<char>(i), 0, 0, 0};
    const void* values[] = {"EXIT", age, code, nullptr};
    ASSERT_EQ(qbsisadd(db, nullptr, values), 1);
  }
  std::printf("added\n");
  std::fflush(stdout);
}

class IsamOtherProcess : public kftest::IsamTest {
 protected:
  void SetUp() override {
    kftest::IsamTest::SetUp();
    const std::string base = dir_ + "/QBSMSG";
    kftest::WriteMessageBase(base);
    setenv("QBS_QBSMSGBASE", base.c_str(), 1);
    qbstrcmd("ENABLE ERRLOG WARNING");
  }
  bool Exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }
};

TEST_F(IsamOtherProcess, AWriterKeepsItsFilesAndItsCrashIsVerified) {
  std::string pay = MakePay();
  ASSERT_EQ(qbsisxit(), 1);
  ASSERT_EQ(qbsisini(16, 8192), 1);
  qtest::ChildProcess child({qtest::SelfProgram(), "--child", "HoldDatabaseOpen"},
                            {"KF_CHILD_DB=" + pay});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.WaitFor("open", 30), "open 1") << child.seen();

  EXPECT_EQ(qbsisdst(pay.c_str()), -1);
  EXPECT_EQ(IsamError(), 10);
  EXPECT_EQ(qbsisren(pay.c_str(), Path("MOVED").c_str()), -1);
  EXPECT_EQ(IsamError(), 15);
  for (const char* extension : {".DB", ".IDX"}) {
    EXPECT_TRUE(Exists(pay + extension)) << extension;
    EXPECT_FALSE(Exists(Path("MOVED") + extension)) << extension;
  }
  {
    qtest::TraceCapture trace;
    EXPECT_EQ(qbsisopn(pay.c_str(), 2), nullptr);
    EXPECT_EQ(IsamError(), 3);
    EXPECT_TRUE(trace.Has("Unable to obtain file lock for " + pay + ".DB")) << trace.Text();
  }
  {
    // Beside a live writer the open mark is the writer's: no verification.
    kftest::MessageCapture messages;
    isam_db* reader = qbsisopn(pay.c_str(), 0);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(IsamError(), 0);
    EXPECT_EQ(reader->index_count, 1);
    EXPECT_TRUE(reader->has_index_file);
    EXPECT_TRUE(messages.Messages().empty()) << ::testing::PrintToString(messages.Messages());
    EXPECT_EQ(qbsisclo(reader), 1);
  }
  ASSERT_EQ(qbsisxit(), 1);

  child.Signal(SIGKILL);
  child.Finish(20);
  ASSERT_EQ(qbsisini(16, 8192), 1);
  kftest::MessageCapture messages;
  qtest::TraceCapture trace;
  isam_db* db = qbsisopn(pay.c_str(), 2);
  ASSERT_NE(db, nullptr) << qbsismsg(IsamError());
  EXPECT_TRUE(messages.Has("QBS0001 Keyed file " + pay + ".IDX was not closed properly"))
      << ::testing::PrintToString(messages.Messages());
  EXPECT_TRUE(messages.Has("QBS0002 Verification of keyed file " + pay + ".IDX was successful"))
      << ::testing::PrintToString(messages.Messages());
  EXPECT_TRUE(trace.Has("Verify of " + pay + ".IDX successful")) << trace.Text();
  EXPECT_EQ(qbsisclo(db), 1);
  EXPECT_EQ(qbsisdst(pay.c_str()), -1);  // registered
}

// A program that returns from main with its database open has it closed at exit: the
// next open finds it closed properly, with every record.
TEST_F(IsamOtherProcess, TheEndOfAProgramClosesWhatItLeftOpen) {
  std::string pay = MakePay();
  ASSERT_EQ(qbsisxit(), 1);
  qtest::ChildProcess child({qtest::SelfProgram(), "--child", "AddAndReturnFromMain"},
                            {"KF_CHILD_DB=" + pay});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.WaitFor("added", 30), "added") << child.seen();
  EXPECT_EQ(child.Finish(30, SIGKILL), 0) << child.seen();
  EXPECT_EQ(qfn::LoadLE32(kftest::FileBytes(pay + ".IDX").data() + 32), 0u);
  ASSERT_EQ(qbsisini(16, 8192), 1);
  kftest::MessageCapture messages;
  isam_db* db = qbsisopn(pay.c_str(), 2);
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(messages.Messages().empty()) << ::testing::PrintToString(messages.Messages());
  isam_index* codes = qbsisih(db, "Physical Index");
  int records = 0;
  for (int step = qbsisfhd(db, codes); step == 1; step = qbsisfnx(db, codes)) ++records;
  EXPECT_EQ(records, 200);
  EXPECT_EQ(qbsisclo(db), 1);
  EXPECT_EQ(qbsisver(pay.c_str()), 1);
}

TEST_F(IsamOtherProcess, AFailedVerificationAllowsReadingOnly) {
  std::string pay = MakePay();
  ASSERT_EQ(qbsisxit(), 1);
  // What a crash in the middle of a change can leave: the open mark set and a leaf whose
  // key count its block cannot hold.
  std::vector<uint8_t> bytes = kftest::FileBytes(pay + ".IDX");
  ASSERT_EQ(bytes.size(), 1024u);
  qfn::StoreLE32(bytes.data() + 32, 0xFFFFFFFFu);
  qfn::StoreLE32(bytes.data() + 512 + 12, 1000);
  kftest::WriteBytes(pay + ".IDX", bytes);
  ASSERT_EQ(qbsisini(16, 8192), 1);

  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    kftest::MessageCapture messages;
    EXPECT_EQ(qbsisopn(pay.c_str(), 2), nullptr);
    EXPECT_EQ(IsamError(), 12);
    EXPECT_TRUE(messages.Has("QBS0003 Verification of keyed file " + pay + ".IDX failed"))
        << ::testing::PrintToString(messages.Messages());
    EXPECT_EQ(qbsisdbh(pay.c_str()), nullptr);  // a failed first open registers nothing
    // The mark stays: every open verifies again.
    EXPECT_EQ(qfn::LoadLE32(kftest::FileBytes(pay + ".IDX").data() + 32), 0xFFFFFFFFu);
  }
  EXPECT_EQ(access((pay + ".dmp").c_str(), F_OK), 0);  // the tree's dump beside it

  kftest::MessageCapture messages;
  isam_db* reader = qbsisopn(pay.c_str(), 0);
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(messages.Has("QBS0003")) << ::testing::PrintToString(messages.Messages());
  EXPECT_EQ(reader->index_count, 1);
  EXPECT_EQ(reader->own_indexes.front()->name, "Physical Index");
  EXPECT_EQ(qbsisclo(reader), 1);
  EXPECT_EQ(qfn::LoadLE32(kftest::FileBytes(pay + ".IDX").data() + 32), 0xFFFFFFFFu);
}

}  // namespace
