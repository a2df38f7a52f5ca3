// Rounds of power losses of a keyed file on the in-memory file system with partial
// write-back: each page written since its file's last sync comes back in any of the
// states its writes left it (some pages of a change on the disk, others not). A round
// opens the catalog, makes a run of changes (keyed_changes.h) until the power goes at a
// random write (it and every write, sync and name change after it fail: the process ends
// with it), then the next process opens the file again for writing and reads every key
// and browses every record. Counted: refused reopens, records of bytes no change wrote
// whole, and keys at a version they may not have: a change answered done (with a flush
// after each change, each change that answered 0; else each change before a flush that
// answered 0) must be there, every other key as before a change not made durable or
// after it.
#pragma once

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "keyed_changes.h"
#include "kf_messages.h"
#include "qbscore/qbstr.h"
#include "service_test.h"
#include "testing/memory_file_system.h"
#include "testing/process_end.h"

namespace kftest {

struct LossPlan {
  int flush_every;  // 0: a flush after each change (usage 1), else a flush request every n
  uint32_t seed;
  int rounds = 200;
  int changes = 24;  // a round's run
  int writes = 48;   // the power goes after up to this many writes
  int preload = 0;   // records added and flushed before the first round
};

class KeyedPowerLosses : public IsamTest {
 protected:
  void SetUp() override {
    IsamTest::SetUp();
    const std::string base = dir_ + "/QBSMSG";
    WriteMessageBase(base);
    setenv("QBS_QBSMSGBASE", base.c_str(), 1);
    qbstrcmd("ENABLE ERRLOG WARNING");
    ASSERT_EQ(qbsisxit(), 1);
    qbsfiles::InstallFileSystem(&fs_);
  }
  void TearDown() override {
    qbskytrm();
    qbsisxit();
    qbsfiles::InstallFileSystem(nullptr);
    ASSERT_EQ(qbsisini(16, 8192), 1);
    qbskytrm();
    IsamTest::TearDown();
  }

  // The rounds of the plan; EXPECTs that nothing was refused, unwritten or lost.
  void LoseRounds(const LossPlan& plan) {
    ASSERT_EQ(qbsisini(16, 8192), 1);
    fs_.SetPartialWriteBack(plan.seed, 512);
    ASSERT_NO_FATAL_FAILURE(MakeCatalog("CAT"));
    std::mt19937 random(plan.seed);
    int start = 0;
    if (plan.preload > 0) {
      Keyed file;
      ASSERT_EQ(file.Open("CAT", 3), 0);
      for (int n = 0; n < plan.preload; ++n, start = n) {
        ASSERT_EQ(file.Add(RecordOf(n, 1)), 0);
        found_[n] = 1;
      }
      ASSERT_EQ(file.Close(), 0);
      start += 3;
    }
    for (int round = 0; round < plan.rounds; ++round) {
      // The versions each key may show after this round's loss: the one it has, and those
      // of changes not made durable.
      std::map<int, std::set<int>> allowed;
      for (const auto& [n, version] : found_) allowed[n] = {version};
      const std::vector<Change> changes = RunFrom(start, static_cast<size_t>(plan.changes));
      for (const Change& change : changes) allowed[change.n].insert(0);
      {
        Keyed file;
        if (file.Open("CAT", plan.flush_every > 0 ? 3 : 1) != 0) {
          ++refused_;
          Fault("round " + std::to_string(round) + ": open refused");
          break;
        }
        fs_.PowerGoesAfterWrites(static_cast<int>(random() % static_cast<unsigned>(plan.writes)));
        std::vector<const Change*> pending;
        for (size_t i = 0; i < changes.size(); ++i) {
          const Change& change = changes[i];
          std::set<int>& versions = allowed[change.n];
          versions.insert(change.version());
          if (Apply(file, change) != 0) break;
          if (plan.flush_every == 0) {
            versions = {change.version()};
            ++answered_;
            continue;
          }
          pending.push_back(&change);
          if ((i + 1) % static_cast<size_t>(plan.flush_every) == 0) {
            if (Flush(file) != 0) break;
            for (const Change* done : pending) allowed[done->n] = {done->version()};
            answered_ += static_cast<int>(pending.size());
            pending.clear();
          }
        }
      }
      ASSERT_NO_FATAL_FAILURE(LosePower());
      Keyed file;
      int32_t reason = 0;
      if (file.Open("CAT", 1, &reason) != 0) {
        ++refused_;
        Fault("round " + std::to_string(round) + ": reopen refused, reason " +
              std::to_string(reason));
        break;
      }
      Check(file, allowed, round);
      EXPECT_EQ(file.Close(), 0) << round;
      start = changes.back().n + 3;
    }
    EXPECT_EQ(refused_, 0) << ::testing::PrintToString(faults_);
    EXPECT_EQ(unwritten_, 0) << ::testing::PrintToString(faults_);
    EXPECT_EQ(lost_, 0) << ::testing::PrintToString(faults_);
    EXPECT_EQ(qbsisver("CAT"), 1);
    std::printf(
        "flush every %d, seed %u: %d losses, %d changes answered done, %d refused "
        "reopens, %d records of bytes never written, %d answered changes lost\n",
        plan.flush_every, plan.seed, plan.rounds, answered_, refused_, unwritten_, lost_);
  }

  // The power goes now, if it has not gone yet: the process ends with it, and nothing its
  // end would write reaches the disk; the next process starts the services afresh.
  void LosePower() {
    fs_.PowerGoesAfterWrites(0);
    qbskytrm();
    qbsisxit();
    qbsfiles::testing::EndIndexFileProcess();
    fs_.PowerLoss();
    ASSERT_EQ(qbsisini(16, 8192), 1);
  }

  qbsfiles::testing::MemoryFileSystem fs_;

 private:
  void Fault(const std::string& what) {
    if (faults_.size() < 10) faults_.push_back(what);
  }
  // Every key read back, and every record browsed: each must be a record a change wrote
  // whole, and each key at a version it may have.
  void Check(Keyed& file, const std::map<int, std::set<int>>& allowed, int round) {
    for (const auto& [n, versions] : allowed) {
      int version = VersionOf(file, n);
      if (version < 0) {
        ++unwritten_;
        Fault("round " + std::to_string(round) + ": " + NameOf(n) + " read as bytes never written");
        version = 0;
      } else if (versions.count(version) == 0) {
        ++lost_;
        Fault("round " + std::to_string(round) + ": " + NameOf(n) + " at version " +
              std::to_string(version) + ", answered done at " + std::to_string(*versions.begin()));
      }
      found_[n] = version;
    }
    KEY1_Handle cursor{};
    if (file.table()->basic->StartBrowse(file.word(), file.handle.object, nullptr, 0, &cursor) != 0)
      return;
    char buffer[kRecordLength];
    int32_t length = 0;
    while (cursor.object->table->basic->ReadNext(KEY1_Word(cursor), cursor.object, 0, buffer,
                                                 sizeof buffer, &length) == 0) {
      const std::string record(buffer, static_cast<size_t>(length));
      int n = -1;
      if (std::sscanf(record.c_str() + 1, "K%08d", &n) != 1 || allowed.count(n) == 0 ||
          (record != RecordOf(n, 1) && record != RecordOf(n, 2))) {
        ++unwritten_;
        Fault("round " + std::to_string(round) + ": a record of bytes never written, " +
              record.substr(0, 24));
      }
    }
    int32_t reason = 0;
    cursor.object->table->basic->EndBrowse(KEY1_Word(cursor), cursor.object, &reason);
  }

  // The version each key has (0: none) once read back.
  std::map<int, int> found_;
  int refused_ = 0;
  int unwritten_ = 0;
  int lost_ = 0;
  int answered_ = 0;
  std::vector<std::string> faults_;
};

}  // namespace kftest
