// Changes a keyed file reported done are on disk, whatever happens next.
// - A writer killed at random moments, round after round, with a flush after each change
//   and with a flush after every seven: each reopen opens the file for writing at once
//   (verified, or rebuilt from the records), and every reported add, replace and delete
//   is there; the change in flight at the kill is there or not, nothing else.
// - The in-memory file system fails each sync of a run of changes in turn: the change
//   whose sync failed answers a failure, and so does every later one (the file stays
//   failed); after a power loss every change that answered success is there.
// - A power loss at a random write, twenty times: every reported add survives.
// - A writer killed between the two writes of a replace (the new record elsewhere, then
//   the old one freed): the next open keeps one of the two records.
// - A browse of a file open for update writes and syncs nothing.
// The power losses under partial write-back are in keyed_power_loss_test.cpp.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "keyed_changes.h"
#include "kf_messages.h"
#include "qbscore/qbstr.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"
#include "service_test.h"
#include "testing/memory_file_system.h"
#include "testing/process_end.h"

namespace {

using namespace kftest;

// Runs in the child only: the run from KF_CHILD_START, each change reported when it was
// answered 0; with KF_CHILD_FLUSH_EVERY n > 0 the file flushes on its own (usage 3) and
// every nth change is followed by a flush, reported too.
QTEST_CHILD(ChangeKeyedRecordsUntilKilled) {
  const char* name = std::getenv("KF_CHILD_DB");
  const char* start = std::getenv("KF_CHILD_START");
  const char* every = std::getenv("KF_CHILD_FLUSH_EVERY");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(start, nullptr);
  ASSERT_NE(every, nullptr);
  const int flush_every = std::atoi(every);
  Keyed file;
  ASSERT_EQ(file.Open(name, flush_every > 0 ? 3 : 1), 0);
  std::printf("open\n");
  std::fflush(stdout);
  const std::vector<Change> changes = RunFrom(std::atoi(start), 100000);
  for (size_t i = 0; i < changes.size(); ++i) {
    if (Apply(file, changes[i]) != 0) break;
    std::printf("%c %d\n", changes[i].kind, changes[i].n);
    if (flush_every > 0 && (i + 1) % static_cast<size_t>(flush_every) == 0) {
      if (Flush(file) != 0) break;
      std::printf("f\n");
    }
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
  // Reads every key of the model back: its version, or 0 when it is not there.
  std::map<int, int> Versions(Keyed& file, const std::map<int, int>& model) {
    std::map<int, int> found;
    for (const auto& [n, version] : model) found[n] = VersionOf(file, n);
    return found;
  }
  // The reopen after a crash: opened for writing at once (verified, or rebuilt from the
  // records); every key as the model has it, but the one in flight, which is as before or
  // as after its change. The model takes what was found for it.
  void ReopenAfterCrash(const std::string& name, std::map<int, int>* model,
                        std::optional<Change> in_flight, int round) {
    MessageCapture messages;
    Keyed file;
    int32_t reason = 0;
    ASSERT_EQ(file.Open(name, 1, &reason), 0) << round << " reason " << reason;
    EXPECT_TRUE(messages.Has("QBS0001")) << round << ::testing::PrintToString(messages.Messages());
    if (messages.Has("QBS0004")) {
      ++rebuilt_;
      EXPECT_TRUE(messages.Has("QBS0003")) << ::testing::PrintToString(messages.Messages());
    } else {
      EXPECT_TRUE(messages.Has("QBS0002")) << ::testing::PrintToString(messages.Messages());
    }
    if (in_flight && model->count(in_flight->n) == 0) (*model)[in_flight->n] = 0;
    const std::map<int, int> found = Versions(file, *model);
    for (const auto& [n, version] : *model) {
      if (in_flight && in_flight->n == n) {
        EXPECT_TRUE(found.at(n) == version || found.at(n) == in_flight->version())
            << "round " << round << ": " << NameOf(n) << " in flight (" << in_flight->kind
            << ") found at version " << found.at(n) << ", was " << version;
        (*model)[n] = found.at(n);
        continue;
      }
      EXPECT_EQ(found.at(n), version) << "round " << round << ": " << NameOf(n);
    }
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(qbsisver(name.c_str()), 1) << round;
  }
  // Rounds of a writer killed at a random moment; each round starts from keys of its own.
  void KillWriters(int flush_every, int rounds, unsigned seed) {
    const std::string name = Path("CAT");
    ASSERT_NO_FATAL_FAILURE(MakeCatalog(name));
    std::mt19937 random(seed);
    std::map<int, int> model;  // key number -> version (0: deleted)
    size_t reported_changes = 0;
    int start = 0;
    for (int round = 0; round < rounds; ++round) {
      const std::vector<Change> run = RunFrom(start, 100000);
      qtest::ChildProcess child({qtest::SelfProgram(), "--child", "ChangeKeyedRecordsUntilKilled"},
                                {"KF_CHILD_DB=" + name, "KF_CHILD_START=" + std::to_string(start),
                                 "KF_CHILD_FLUSH_EVERY=" + std::to_string(flush_every)});
      ASSERT_TRUE(child.started());
      ASSERT_FALSE(child.WaitFor("open", 60).empty()) << child.seen();
      // After the first change, anywhere: in a change, in its flush, between two.
      const std::string first = child.WaitFor(std::string(1, run[0].kind) + " ", 60);
      ASSERT_FALSE(first.empty()) << child.seen();
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
      child.Signal(SIGKILL);
      size_t done = 0;
      for (std::string line = first; !line.empty(); line = child.ReadLine(10)) {
        char kind = 0;
        int n = 0;
        if (std::sscanf(line.c_str(), "%c %d", &kind, &n) != 2) continue;
        ASSERT_LT(done, run.size());
        ASSERT_EQ(kind, run[done].kind) << line;
        ASSERT_EQ(n, run[done].n) << line;
        model[n] = run[done].version();
        ++done;
      }
      child.Finish(20);
      reported_changes += done;
      ASSERT_NO_FATAL_FAILURE(ReopenAfterCrash(name, &model, run[done], round));
      start = run[done].n + 3;
    }
    EXPECT_GE(reported_changes, static_cast<size_t>(rounds));
    std::printf("%zu changes reported, %d rebuilds in %d rounds\n", reported_changes, rebuilt_,
                rounds);
  }
  int rebuilt_ = 0;
};

TEST_F(KeyedFileCrashes, WritersKilledWithAFlushAfterEachChangeLoseNothing) {
  KillWriters(0, 15, 113);
}

TEST_F(KeyedFileCrashes, WritersKilledWithAFlushAfterEverySevenChangesLoseNothing) {
  KillWriters(7, 15, 146);
}

class KeyedFileFaults : public KeyedFileCrashes {
 protected:
  void SetUp() override {
    KeyedFileCrashes::SetUp();
    ASSERT_EQ(qbsisxit(), 1);
    qbsfiles::InstallFileSystem(&fs_);
    ASSERT_EQ(qbsisini(16, 8192), 1);
  }
  void TearDown() override {
    qbskytrm();
    qbsisxit();
    qbsfiles::InstallFileSystem(nullptr);
    ASSERT_EQ(qbsisini(16, 8192), 1);
    KeyedFileCrashes::TearDown();
  }
  // What a power loss leaves the next process, which starts the services afresh.
  void PowerLoss() {
    fs_.PowerLoss();
    qbskytrm();
    qbsisxit();
    qbsfiles::testing::EndIndexFileProcess();
    fs_.Heal();
    ASSERT_EQ(qbsisini(16, 8192), 1);
  }
  qbsfiles::testing::MemoryFileSystem fs_;
};

TEST_F(KeyedFileFaults, EachFailedSyncOfAChangeIsAnsweredAndWhatWasAnsweredSurvives) {
  const std::vector<Change> changes = RunFrom(0, 12);
  // A run without faults counts the syncs of each change.
  std::vector<int> syncs_before;
  int total = 0;
  {
    ASSERT_NO_FATAL_FAILURE(MakeCatalog("COUNT"));
    Keyed file;
    ASSERT_EQ(file.Open("COUNT", 1), 0);
    const int first = fs_.syncs();
    for (const Change& change : changes) {
      syncs_before.push_back(fs_.syncs() - first);
      ASSERT_EQ(Apply(file, change), 0);
    }
    total = fs_.syncs() - first;
    EXPECT_EQ(file.Close(), 0);
  }
  // Each change is made durable: at least one sync of its own.
  ASSERT_GE(total, static_cast<int>(changes.size()));
  for (int nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE("sync " + std::to_string(nth));
    // The change the nth sync belongs to.
    size_t failing = 0;
    while (failing + 1 < changes.size() && syncs_before[failing + 1] < nth) ++failing;
    const std::string name = "CAT" + std::to_string(nth);
    ASSERT_NO_FATAL_FAILURE(MakeCatalog(name));
    std::map<int, int> answered;  // the keys of the changes answered 0
    std::set<int> unsure;         // keys a change that failed touched
    {
      Keyed file;
      ASSERT_EQ(file.Open(name, 1), 0);
      qtest::TraceCapture trace("ERROR");
      fs_.FailSync(nth);
      for (size_t i = 0; i < changes.size(); ++i) {
        const int32_t status = Apply(file, changes[i]);
        if (i < failing) {
          EXPECT_EQ(status, 0) << "change " << i;
        } else {
          // The failed sync, and every change after it: the file stays failed.
          EXPECT_EQ(status, 8) << "change " << i;
          if (changes[i].kind == 'a') {
            EXPECT_EQ(file.Reason(), 20) << "change " << i;
          }
        }
        if (status == 0) {
          answered[changes[i].n] = changes[i].version();
        } else {
          unsure.insert(changes[i].n);
        }
      }
      EXPECT_TRUE(trace.Has("failed")) << trace.Text();
      EXPECT_NE(Flush(file), 0);
      file.Close();
    }
    ASSERT_NO_FATAL_FAILURE(PowerLoss());
    Keyed file;
    ASSERT_EQ(file.Open(name, 1), 0) << "reopened for writing without a hand rebuild";
    const std::map<int, int> found = Versions(file, answered);
    for (const auto& [n, version] : answered) {
      if (unsure.count(n) == 0) {
        EXPECT_EQ(found.at(n), version) << NameOf(n);
      }
    }
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(qbsisver(name.c_str()), 1);
  }
}

TEST_F(KeyedFileFaults, APowerLossLosesNoReportedRecord) {
  ASSERT_NO_FATAL_FAILURE(MakeCatalog("CAT"));
  std::mt19937 random(146);
  std::map<int, int> model;
  int next = 0;
  for (int round = 0; round < 20; ++round) {
    {
      Keyed file;
      ASSERT_EQ(file.Open("CAT", 1), 0);
      // The writes stop at a random point, as the power does.
      fs_.StopWritesAfter(static_cast<int>(random() % 40));
      for (int i = 0; i < 50; ++i, ++next) {
        if (file.Add(RecordOf(next, 1)) != 0) break;
        model[next] = 1;
      }
      next += 2;
    }
    ASSERT_NO_FATAL_FAILURE(PowerLoss());
    ASSERT_NO_FATAL_FAILURE(ReopenAfterCrash("CAT", &model, std::nullopt, round));
  }
  EXPECT_GT(model.size(), 20u);
}

// A record live at the last flush is replaced elsewhere (here in the slot a deleted record
// left) and its slot freed after: a writer that dies between the two writes leaves both
// records. The next process opens the file for writing with one of them, the other made
// free, and the deleted record stays deleted: the new record's length word never stands
// over the bytes the slot held before.
TEST_F(KeyedFileFaults, AWriterKilledInTheMiddleOfAReplaceLeavesOneOfItsTwoRecords) {
  ASSERT_NO_FATAL_FAILURE(MakeCatalog("CAT"));
  {
    Keyed file;
    ASSERT_EQ(file.Open("CAT", 1), 0);
    for (int n = 0; n < 5; ++n) ASSERT_EQ(file.Add(RecordOf(n, 1)), 0);
    ASSERT_EQ(Delete(file, 4), 0);
    // The new record goes through (its length word and bytes in one write); the old slot's
    // length word not.
    fs_.StopWritesAfter(1);
    EXPECT_NE(Replace(file, 1), 0);
    // The process ends there, its end writing nothing more.
    qbskytrm();
    qbsisxit();
    qbsfiles::testing::EndIndexFileProcess();
    fs_.Heal();
    ASSERT_EQ(qbsisini(16, 8192), 1);
  }
  MessageCapture messages;
  Keyed file;
  ASSERT_EQ(file.Open("CAT", 1), 0) << ::testing::PrintToString(messages.Messages());
  EXPECT_TRUE(messages.Has("QBS0004")) << ::testing::PrintToString(messages.Messages());
  std::string back;
  ASSERT_EQ(file.Read(KeyOf(1), &back), 0);
  EXPECT_TRUE(back == RecordOf(1, 1) || back == RecordOf(1, 2)) << back.substr(0, 40);
  EXPECT_EQ(file.Read(KeyOf(4), &back), 5) << back.substr(0, 40);
  KEY1_Handle cursor{};
  ASSERT_EQ(file.table()->basic->StartBrowse(file.word(), file.handle.object, nullptr, 0, &cursor),
            0);
  char buffer[kRecordLength];
  int32_t length = 0;
  int records = 0;
  while (cursor.object->table->basic->ReadNext(KEY1_Word(cursor), cursor.object, 0, buffer,
                                               sizeof buffer, &length) == 0)
    ++records;
  int32_t reason = 0;
  cursor.object->table->basic->EndBrowse(KEY1_Word(cursor), cursor.object, &reason);
  EXPECT_EQ(records, 4);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(qbsisver("CAT"), 1);
}

TEST_F(KeyedFileFaults, ABrowseOfAFileOpenForUpdateWritesAndSyncsNothing) {
  ASSERT_NO_FATAL_FAILURE(MakeCatalog("CAT"));
  Keyed file;
  ASSERT_EQ(file.Open("CAT", 1), 0);
  for (int n = 0; n < 20; ++n) ASSERT_EQ(file.Add(RecordOf(n, 1)), 0);
  const int writes = fs_.writes();
  const int syncs = fs_.syncs();
  for (int browse = 0; browse < 3; ++browse) {
    KEY1_Handle cursor{};
    const std::string key = KeyOf(5);
    ASSERT_EQ(file.table()->basic->StartBrowse(file.word(), file.handle.object, key.data(),
                                               kKeyLength, &cursor),
              0);
    char buffer[kRecordLength];
    int32_t length = 0;
    ASSERT_EQ(cursor.object->table->basic->ReadNext(KEY1_Word(cursor), cursor.object, 0, buffer,
                                                    sizeof buffer, &length),
              0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), RecordOf(5, 1));
    int32_t reason = 0;
    ASSERT_EQ(cursor.object->table->basic->EndBrowse(KEY1_Word(cursor), cursor.object, &reason), 0);
    std::string back;
    ASSERT_EQ(file.Read(KeyOf(7), &back), 0);
  }
  EXPECT_EQ(Flush(file), 0);  // nothing changed since the last change's flush
  EXPECT_EQ(fs_.writes(), writes);
  EXPECT_EQ(fs_.syncs(), syncs);
  EXPECT_EQ(file.Close(), 0);
}

}  // namespace
