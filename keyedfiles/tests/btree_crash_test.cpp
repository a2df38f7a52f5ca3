// What a crash leaves. A child process inserts and deletes in a loop, flushes after each
// change and reports each flushed change; it is killed with SIGKILL at random points. The
// reopened file gives error 20 and QBS0001, and either verifies holding exactly the
// reported pairs (give or take the change in flight), or fails verification with a dump.
// A child that makes many changes in a small pool and kills itself at a chosen write of
// the evictions and the flush that follows leaves the file as it was or with every change.
// The same in-process with the in-memory file system losing power mid-flush.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

// The file system of the process, which ends the process with SIGKILL just before its
// Nth write once armed: the kernel keeps every write before it, as it does for a writer
// killed there.
class KillAtWrite : public qbsfiles::FileSystem {
 public:
  KillAtWrite(qbsfiles::FileSystem& real, long kill_at) : real_(real), left_(kill_at) {}
  void Arm() { armed_ = true; }

  std::unique_ptr<qbsfiles::File> Open(const std::string& name, qbsfiles::OpenKind kind) override {
    std::unique_ptr<qbsfiles::File> file = real_.Open(name, kind);
    if (file == nullptr) return nullptr;
    return std::make_unique<CountedFile>(std::move(file), *this);
  }
  bool Remove(const std::string& name) override { return real_.Remove(name); }
  bool Rename(const std::string& from, const std::string& to) override {
    return real_.Rename(from, to);
  }
  bool Replace(const std::string& from, const std::string& to) override {
    return real_.Replace(from, to);
  }
  bool Exists(const std::string& name) override { return real_.Exists(name); }
  bool SyncDirectoryOf(const std::string& name) override { return real_.SyncDirectoryOf(name); }
  uint32_t BootTag() override { return real_.BootTag(); }
  long writes_left() const { return left_; }

 private:
  class CountedFile : public qbsfiles::File {
   public:
    CountedFile(std::unique_ptr<qbsfiles::File> file, KillAtWrite& owner)
        : file_(std::move(file)), owner_(owner) {}
    int64_t ReadAt(uint64_t offset, void* data, size_t size) override {
      return file_->ReadAt(offset, data, size);
    }
    int64_t WriteAt(uint64_t offset, const void* data, size_t size) override {
      if (owner_.armed_ && --owner_.left_ == 0) raise(SIGKILL);
      return file_->WriteAt(offset, data, size);
    }
    int64_t Size() override { return file_->Size(); }
    bool Truncate(uint64_t size) override { return file_->Truncate(size); }
    bool Sync() override { return file_->Sync(); }
    bool TryLock() override { return file_->TryLock(); }
    void Unlock() override { file_->Unlock(); }
    int Descriptor() const override { return file_->Descriptor(); }

   private:
    std::unique_ptr<qbsfiles::File> file_;
    KillAtWrite& owner_;
  };

  qbsfiles::FileSystem& real_;
  long left_;
  bool armed_ = false;
};

// Runs in the child only: makes KF_CHANGES random changes in a pool too small for the
// tree, reporting each, then flushes; it kills itself at write KF_KILL_AT counted from the
// first change. A child that lives reports how many writes it made.
QTEST_CHILD(ChangeThenFlushIndexFile) {
  const char* name = std::getenv("KF_CHILD_FILE");
  ASSERT_NE(name, nullptr);
  const long kill_at = std::atol(std::getenv("KF_KILL_AT"));
  const int changes = std::atoi(std::getenv("KF_CHANGES"));
  KillAtWrite killer(qbsfiles::CurrentFileSystem(), kill_at);
  qbsfiles::InstallFileSystem(&killer);
  ASSERT_EQ(qbscbini(6, 8192), 1);
  cb_tree* tree = qbscbopn(name, QBSCB_READ_WRITE, nullptr);
  ASSERT_NE(tree, nullptr);
  bool sound = false;
  std::set<Pair> pairs = WalkPairs(tree, &sound);
  std::mt19937 random(static_cast<uint32_t>(std::atol(std::getenv("KF_SEED"))));
  killer.Arm();
  for (int i = 0; i < changes; ++i) {
    std::string change = RandomChange(tree, pairs, random);
    std::printf("%s\n", change.empty() ? "failed" : change.c_str());
    std::fflush(stdout);
  }
  std::printf("flushing\n");
  std::fflush(stdout);
  const int flushed = qbscbfls(tree);
  std::printf("%s %ld\n", flushed == 1 ? "flushed" : "flush failed",
              kill_at - killer.writes_left());
  std::fflush(stdout);
  std::_Exit(0);
}

TEST(BtreeCrash, AWriterKilledInAFlushLeavesTheLastFlushOrTheNewOne) {
  const std::string dir = qtest::FreshDirectory("flushkill");
  ASSERT_FALSE(dir.empty());
  kftest::WriteMessageBase(dir + "/QBSMSG");
  setenv("QBS_QBSMSGBASE", (dir + "/QBSMSG").c_str(), 1);
  const std::string name = dir + "/flush.idx";
  ASSERT_EQ(qbscbini(16, 8192), 1);
  cb_tree* made = qbscbcrt(name.c_str(), nullptr, 512);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(qbscbclo(made), 1);
  std::set<Pair> before;
  std::mt19937 random(1234);
  long writes_seen = 150;  // the writes of the last child that lived: where kills can land
  int as_before = 0, as_after = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::set<Pair> after = before;
    const long kill_at = 1 + static_cast<long>(random() % static_cast<uint32_t>(writes_seen + 5));
    const int changes = 20 + static_cast<int>(random() % 120);
    bool flush_started = false;
    {
      qtest::ChildProcess child(
          {qtest::SelfProgram(), "--child", "ChangeThenFlushIndexFile"},
          {"KF_CHILD_FILE=" + name, "KF_KILL_AT=" + std::to_string(kill_at),
           "KF_CHANGES=" + std::to_string(changes), "KF_SEED=" + std::to_string(random())});
      ASSERT_TRUE(child.started());
      for (std::string line = child.ReadLine(30); !line.empty(); line = child.ReadLine(30)) {
        std::istringstream words(line);
        std::string op, key;
        int32_t item = 0;
        words >> op >> key >> item;
        ASSERT_NE(op, "failed") << child.seen();
        if (op == "I") after.emplace(key, item);
        if (op == "D") after.erase({key, item});
        if (op == "flushing") flush_started = true;
        if (op == "flushed") writes_seen = std::atol(key.c_str());
      }
      child.Finish(20);
    }
    cb_tree* tree = qbscbopn(name.c_str(), QBSCB_READ_WRITE, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Error(), QBSCB_CORRUPT);  // not closed properly, whatever the child did
    ASSERT_EQ(qbscbver(tree), 1) << "killed at write " << kill_at;
    bool walk_ended = false;
    std::set<Pair> found = WalkPairs(tree, &walk_ended);
    EXPECT_TRUE(walk_ended);
    if (found == before) {
      ++as_before;
    } else {
      EXPECT_TRUE(flush_started && found == after)
          << "killed at write " << kill_at << ": " << found.size() << " pairs, " << before.size()
          << " before the flush, " << after.size() << " after it";
      ++as_after;
    }
    ASSERT_EQ(qbscbclo(tree), 1);
    EXPECT_FALSE(std::filesystem::exists(name + ".jnl"));
    before = found;
  }
  // Kills landed before the commit and after it.
  EXPECT_GT(as_before, 0);
  EXPECT_GT(as_after, 0);
  EXPECT_EQ(qbscbxit(), 1);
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
// not synced is gone. The file verifies as the last whole flush or the cut one.
TEST(BtreeCrash, PowerLossLeavesAFileThatVerifiesOrSaysSo) {
  qbsfiles::testing::MemoryFileSystem fs;
  qbsfiles::FileSystem* previous = qbsfiles::InstallFileSystem(&fs);
  ASSERT_EQ(qbscbini(16, 8192), 1);
  cb_tree* made = qbscbcrt("power.idx", nullptr, 512);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(qbscbclo(made), 1);
  std::set<Pair> reported;
  std::mt19937 random(7);
  int verified = 0, failed = 0, cut_flush_kept = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    cb_tree* tree = qbscbopn("power.idx", QBSCB_READ_WRITE, nullptr);
    ASSERT_NE(tree, nullptr);
    std::set<Pair> pairs = reported;
    const int changes = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < changes; ++i) {
      ASSERT_FALSE(RandomChange(tree, pairs, random).empty());
      if (i + 1 == changes) fs.StopWritesAfter(static_cast<int>(random() % 40));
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
      if (found != reported && found == pairs) ++cut_flush_kept;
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
  // The flush journal makes every cut flush whole or absent: nothing fails verification,
  // and cuts after the journal's commit keep the cut flush.
  EXPECT_EQ(failed, 0);
  EXPECT_GT(cut_flush_kept, 0);
  EXPECT_EQ(qbscbxit(), 1);
  qbsfiles::InstallFileSystem(previous);
}

}  // namespace
