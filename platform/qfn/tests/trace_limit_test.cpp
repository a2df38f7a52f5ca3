// The trace file's limit (QFN_TRACE_LIMIT=65536 in this process's environment): a full
// file rolls to <file>.1, and processes sharing the file keep both within the limit; a
// sharer that stops while it holds the file's record lock holds no other process, and one
// that holds it while it goes on is waited for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "qfn/ras1.h"
#include "qtest/stopped_lock_holder.h"

namespace {

constexpr uintmax_t kLimit = 65536;

std::string TracePath() { return std::getenv("QFN_TRACE_FILE"); }

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteLines(const char* who, int count) {
  static RAS1_EPB block = {"writer", __FILE__, "QFNLIM", 0, 0};
  const std::string filler(200, 'x');
  for (int i = 0; i < count; ++i)
    RAS1_Printf(&block, __LINE__, "%s line %d %s", who, i, filler.c_str());
}

TEST(QfnTraceLimit, FullFilesRollAndStayWithinTheLimit) {
  // The file opens at the first trace line: its directory first, and no earlier run's.
  std::filesystem::create_directories(std::filesystem::path(TracePath()).parent_path());
  std::filesystem::remove(TracePath());
  std::filesystem::remove(TracePath() + ".1");
  // About 1.3 MB of lines from this process and two children writing at the same time.
  WriteLines("parent-first", 100);
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      WriteLines("child", 2000);
      _exit(0);
    }
  }
  WriteLines("parent", 2000);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  WriteLines("parent-last", 1);
  const uintmax_t current = std::filesystem::file_size(TracePath());
  const uintmax_t rolled = std::filesystem::file_size(TracePath() + ".1");
  std::printf("trace file %ju bytes, rolled file %ju bytes, limit %ju\n", current, rolled, kLimit);
  EXPECT_LE(current, kLimit);
  EXPECT_LE(rolled, kLimit);
  EXPECT_GT(rolled, kLimit / 2);
  // The newest line is kept (in the file, or in the rolled one that still had room for
  // it); the oldest are gone.
  const std::string kept = Read(TracePath()) + Read(TracePath() + ".1");
  EXPECT_NE(kept.find("parent-last line 0"), std::string::npos);
  EXPECT_EQ(kept.find("parent-first line 0 "), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat(TracePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Counts the occurrences of a text.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A sharer of the file takes its record lock as a trace line does and is then stopped (as
// Ctrl-Z or a debugger stops it): this process's next line waits for the lock half a second
// at most, the lines after it do not wait again, every line is in the file, and the trace
// says once that they went without the lock.
TEST(QfnTraceLimit, AStoppedSharerHoldsNoOtherProcess) {
  WriteLines("before-the-stop", 1);
  qtest::StoppedLockHolder sharer(TracePath(), qtest::StoppedLockHolder::kRecordWrite);
  ASSERT_EQ("", sharer.error());
  // The lines are written on a thread of their own, so that a wait without end fails the
  // test instead of holding it; the sharer's end frees them in any case.
  using Clock = std::chrono::steady_clock;
  auto written = std::async(std::launch::async, [] {
    const auto start = Clock::now();
    WriteLines("while-stopped-first", 1);
    const auto first = Clock::now();
    WriteLines("while-stopped", 20);
    return std::make_pair(first - start, Clock::now() - first);
  });
  const bool done = written.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  sharer.Release();
  ASSERT_TRUE(done) << "a trace line waited on the stopped sharer's lock";
  const auto [first, rest] = written.get();
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  std::printf("first line %lld ms, the next 20 lines %lld ms\n", static_cast<long long>(ms(first)),
              static_cast<long long>(ms(rest)));
  EXPECT_GE(ms(first), 450) << "the line waited for the lock first";
  EXPECT_LT(ms(rest), 20 * 500 / 4) << "the lines after it did not each wait again";
  WriteLines("after-the-sharer", 1);
  const std::string text = Read(TracePath()) + Read(TracePath() + ".1");
  EXPECT_EQ(Count(text, "while-stopped-first line 0"), 1u);
  EXPECT_EQ(Count(text, "while-stopped line "), 20u);
  EXPECT_EQ(Count(text, "after-the-sharer line 0"), 1u);
  EXPECT_EQ(Count(text, "another process has held the record lock of " + TracePath()), 1u) << text;
}

// A sharer holds the record lock for three times a line's wait and goes on writing
// meanwhile (slow, as on a loaded machine, not stopped): this process's line waits for the
// lock instead of going without it, and so comes after all of the sharer's lines.
TEST(QfnTraceLimit, ALineWaitsForASharerThatGoesOn) {
  WriteLines("before-the-slow-sharer", 1);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t sharer = fork();
  ASSERT_GE(sharer, 0);
  if (sharer == 0) {
    close(ready[0]);
    const int fd = open(TracePath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLKW, &range) != 0 || write(ready[1], "L", 1) != 1) _exit(1);
    for (int i = 0; i < 150; ++i) {  // 1.5 s, a line every 10 ms
      const std::string line = "slow-sharer line " + std::to_string(i) + "\n";
      if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
      usleep(10000);
    }
    _exit(0);  // the lock ends with the process
  }
  close(ready[1]);
  pollfd locked{ready[0], POLLIN, 0};
  char byte = 0;
  const bool holds = poll(&locked, 1, 30000) == 1 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (holds) WriteLines("after-the-slow-sharer", 1);
  int status = 0;
  ASSERT_EQ(waitpid(sharer, &status, 0), sharer);
  ASSERT_TRUE(holds) << "the sharer did not take the lock";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string text = Read(TracePath() + ".1") + Read(TracePath());
  const size_t last_of_the_sharer = text.find("slow-sharer line 149\n");
  const size_t ours = text.find("after-the-slow-sharer line 0");
  ASSERT_NE(last_of_the_sharer, std::string::npos);
  ASSERT_NE(ours, std::string::npos);
  EXPECT_GT(ours, last_of_the_sharer) << "the line went without the lock while the sharer went on";
}

// While a stopped sharer holds the record lock, another one rolls the file (as it does
// when the file is full): the lines written without the lock go to the file the name
// holds, not on into the rolled one, which the roll after it would delete.
TEST(QfnTraceLimit, LinesWrittenWithoutTheLockFollowTheRolledName) {
  WriteLines("before-the-roll", 1);
  qtest::StoppedLockHolder sharer(TracePath(), qtest::StoppedLockHolder::kRecordWrite);
  ASSERT_EQ("", sharer.error());
  auto written = std::async(std::launch::async, [] { WriteLines("without-the-lock", 1); });
  ASSERT_EQ(written.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "a trace line waited on the stopped sharer's lock";
  std::filesystem::rename(TracePath(), TracePath() + ".1");
  { std::ofstream created(TracePath()); }
  ASSERT_EQ(chmod(TracePath().c_str(), 0600), 0);
  WriteLines("after-the-roll", 3);
  sharer.Release();
  const std::string named = Read(TracePath());
  const std::string rolled = Read(TracePath() + ".1");
  EXPECT_EQ(Count(rolled, "without-the-lock line 0"), 1u);
  EXPECT_EQ(Count(named, "after-the-roll line "), 3u) << "the lines went on into the rolled file";
  EXPECT_EQ(Count(rolled, "after-the-roll line "), 0u);
}

// A sharer rolls the file (as it does when the file is full) once or twice between two lines
// of this process, whose open file still has room: the line after the rolls goes to the file
// the name holds, not into the rolled file, nor, after two rolls, into the deleted one.
TEST(QfnTraceLimit, LinesFollowTheFileASharerRolled) {
  const auto roll = [] {
    std::filesystem::rename(TracePath(), TracePath() + ".1");
    { std::ofstream created(TracePath()); }
    return chmod(TracePath().c_str(), 0600) == 0;
  };
  for (const int rolls : {1, 2}) {
    SCOPED_TRACE(std::to_string(rolls) + " rolls");
    WriteLines("before-the-rolls", 1);
    for (int roll_count = 0; roll_count < rolls; ++roll_count) ASSERT_TRUE(roll());
    const std::string after = "after-" + std::to_string(rolls) + "-rolls";
    WriteLines(after.c_str(), 1);
    EXPECT_EQ(Count(Read(TracePath()), after + " line 0"), 1u)
        << "the line went into the rolled file, or into a deleted one";
    EXPECT_EQ(Count(Read(TracePath() + ".1"), after + " line 0"), 0u);
  }
}

}  // namespace
