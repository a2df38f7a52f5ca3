// The wait for an advisory file lock within a deadline: a holder in another process that is
// stopped while it holds a conflicting lock keeps the waiter to the deadline and no longer,
// a compatible one not at all, and the waiter has the lock as soon as the holder lets go.
#include "qfn/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>

#include "qtest/case_directory.h"
#include "qtest/stopped_lock_holder.h"

namespace {

using Clock = std::chrono::steady_clock;
using qfn::FileLockKind;
using qtest::StoppedLockHolder;

// The waits run on a thread of their own, so that a wait without end fails the test
// instead of holding it (the holder's end frees it in any case).
constexpr std::chrono::seconds kHung{20};

class FileLockWait : public testing::Test {
 protected:
  void SetUp() override { path_ = qtest::NamedDirectory("file_lock", true) + "/shared.lock"; }

  // Opens the file as a sharer of this process would and waits for the lock.
  std::future<std::pair<int, Clock::time_point>> Wait(FileLockKind kind, Clock::duration wait,
                                                      Clock::time_point* deadline) {
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    *deadline = Clock::now() + wait;
    return std::async(std::launch::async, [fd = fd_, kind, until = *deadline] {
      int result = qfn::LockFileBefore(fd, kind, until);
      return std::make_pair(result, Clock::now());
    });
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }

  std::string path_;
  int fd_ = -1;
};

TEST_F(FileLockWait, AStoppedHolderKeepsAConflictingWaiterToTheDeadlineOnly) {
  struct Case {
    StoppedLockHolder::Kind held;
    FileLockKind wanted;
    int result;  // of the wait while the holder is stopped
  };
  const Case cases[] = {
      {StoppedLockHolder::kFlockExclusive, FileLockKind::kExclusive, EWOULDBLOCK},
      {StoppedLockHolder::kFlockExclusive, FileLockKind::kShared, EWOULDBLOCK},
      {StoppedLockHolder::kFlockShared, FileLockKind::kExclusive, EWOULDBLOCK},
      {StoppedLockHolder::kFlockShared, FileLockKind::kShared, 0},
      {StoppedLockHolder::kRecordWrite, FileLockKind::kRecordWrite, EWOULDBLOCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "held " << c.held << ", wanted " << int(c.wanted));
    StoppedLockHolder holder(path_, c.held);
    ASSERT_EQ("", holder.error());
    Clock::time_point deadline;
    auto waited = Wait(c.wanted, std::chrono::milliseconds(300), &deadline);
    ASSERT_EQ(waited.wait_for(kHung), std::future_status::ready) << "the wait had no end";
    const auto [result, ended] = waited.get();
    EXPECT_EQ(result, c.result);
    if (result == EWOULDBLOCK) {
      EXPECT_GE(ended, deadline) << "it waited to the deadline";
    }
    close(fd_);
    fd_ = -1;
  }
}

// The holder ends while the waiter waits: the waiter has the lock long before its deadline.
TEST_F(FileLockWait, TheWaiterHasTheLockOnceTheHolderLetsGo) {
  for (auto [held, wanted] :
       {std::pair{StoppedLockHolder::kFlockExclusive, FileLockKind::kExclusive},
        {StoppedLockHolder::kFlockShared, FileLockKind::kExclusive},
        {StoppedLockHolder::kRecordWrite, FileLockKind::kRecordWrite}}) {
    SCOPED_TRACE(testing::Message() << "held " << held);
    StoppedLockHolder holder(path_, held);
    ASSERT_EQ("", holder.error());
    Clock::time_point deadline;
    auto waited = Wait(wanted, std::chrono::minutes(5), &deadline);
    holder.Release();
    ASSERT_EQ(waited.wait_for(kHung), std::future_status::ready) << "the freed lock was not had";
    const auto [result, ended] = waited.get();
    EXPECT_EQ(result, 0);
    EXPECT_LT(ended, deadline);
    close(fd_);
    fd_ = -1;
  }
}

TEST_F(FileLockWait, AFreeLockIsHadAtOnceAndABadDescriptorIsSaid) {
  const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const Clock::time_point past = Clock::now() - std::chrono::seconds(1);
  for (FileLockKind kind :
       {FileLockKind::kShared, FileLockKind::kExclusive, FileLockKind::kRecordWrite}) {
    SCOPED_TRACE(int(kind));
    EXPECT_EQ(qfn::LockFileBefore(fd, kind, past), 0) << "a deadline passed still gives one try";
    EXPECT_EQ(qfn::LockFileBefore(-1, kind, Clock::now() + std::chrono::minutes(5)), EBADF);
  }
  close(fd);
}

}  // namespace
