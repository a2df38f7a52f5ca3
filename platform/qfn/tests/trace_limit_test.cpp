// The trace file's limit (QFN_TRACE_LIMIT=65536 in this process's environment): a full
// file rolls to <file>.1, and processes sharing the file keep both within the limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qfn/ras1.h"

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

}  // namespace
