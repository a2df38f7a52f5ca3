// Whole-file replacement: the new content with its mode, the old content after every
// failure, and no temporary left behind, neither by a failure nor by a writer killed on
// the way; leftovers of dead writers go at the next replacement, a live writer's stay.
#include "qfn/file_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/test_directory.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names of the directory other than the given ones.
std::vector<std::string> Others(const std::string& directory, std::vector<std::string> known) {
  std::vector<std::string> others;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    bool listed = false;
    for (const std::string& each : known) listed = listed || each == name;
    if (!listed) others.push_back(name);
  }
  return others;
}

// The child's end within ten seconds: its wait status, or -1 when it did not end (it is
// killed then).
int ChildEnds(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

TEST(ReplaceFile, NewContentAndModeWhateverTheUmask) {
  const std::string directory = qtest::FreshDirectory("replace-file");
  const std::string path = directory + "/settings.ini";
  std::ofstream(path) << "old\n";
  const mode_t umaskBefore = umask(077);
  EXPECT_EQ(qfn::ReplaceFile(path, "new\n", 0644), 0);
  umask(umaskBefore);
  EXPECT_EQ(Read(path), "new\n");
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_EQ(qfn::ReplaceFile(directory + "/fresh.txt", "", 0600), 0);
  EXPECT_EQ(Others(directory, {"settings.ini", "fresh.txt"}), std::vector<std::string>{});
}

// Each failure keeps the old file and leaves no temporary: a rename over a directory, a
// write over the file-size limit (its signal ignored), a directory that does not exist.
TEST(ReplaceFile, FailuresKeepTheOldFileAndLeaveNoTemporary) {
  const std::string directory = qtest::FreshDirectory("replace-failures");
  fs::create_directories(directory + "/taken/inner");
  std::ofstream(directory + "/kept.txt") << "old\n";
  EXPECT_NE(qfn::ReplaceFile(directory + "/taken", "new\n", 0600), 0);
  EXPECT_TRUE(fs::is_directory(directory + "/taken/inner"));
  EXPECT_EQ(qfn::ReplaceFile(directory + "/missing/file.txt", "x", 0600), ENOENT);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(qfn::ReplaceFile(directory + "/kept.txt", std::string(65536, 'n'), 0600) == EFBIG ? 0
                                                                                            : 1);
  }
  int status = ChildEnds(child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write over the limit answered EFBIG";
  EXPECT_EQ(Read(directory + "/kept.txt"), "old\n");
  EXPECT_EQ(Others(directory, {"taken", "kept.txt"}), std::vector<std::string>{});
}

// A writer the file-size limit's signal kills half-way (as any kill would): the old content
// stays and no temporary holds the half-written new one.
TEST(ReplaceFile, AWriterKilledHalfWayLeavesNoTemporary) {
  const std::string directory = qtest::FreshDirectory("replace-killed");
  const std::string path = directory + "/response.txt";
  std::ofstream(path) << "old\n";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    qfn::ReplaceFile(path, std::string(65536, 's'), 0600);
    _exit(0);
  }
  int status = ChildEnds(child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(Read(path), "old\n");
  EXPECT_EQ(Others(directory, {"response.txt"}), std::vector<std::string>{});
}

// What lies beside the target under a temporary's name at the next replacement: only
// abandoned regular files of this user go.
TEST(ReplaceFile, LeftoversOfDeadWritersGoAtTheNextReplacement) {
  const std::string directory = qtest::FreshDirectory("replace-leftovers");
  const std::string path = directory + "/answers.txt";
  std::ofstream(path) << "old\n";
  const struct Case {
    const char* name;
    enum Kind { kAbandoned, kHeld, kLink, kFifo, kOtherName } kind;
    bool removed;
  } cases[] = {
      {"answers.txt.Ab12Cd", Case::kAbandoned, true},
      {"answers.txt.ZZZZZZ", Case::kAbandoned, true},
      {"answers.txt.Held01", Case::kHeld, false},
      {"answers.txt.Link01", Case::kLink, false},
      {"answers.txt.Fifo01", Case::kFifo, false},
      {"answers.txt.toolong1", Case::kOtherName, false},
      {"answers.txt.a-b_cd", Case::kOtherName, false},
      {"other.txt.Ab12Cd", Case::kOtherName, false},
  };
  std::ofstream(directory + "/target") << "link target\n";
  std::vector<int> held;
  for (const Case& c : cases) {
    const std::string each = directory + "/" + c.name;
    if (c.kind == Case::kLink) {
      ASSERT_EQ(symlink("target", each.c_str()), 0);
    } else if (c.kind == Case::kFifo) {
      ASSERT_EQ(mkfifo(each.c_str(), 0600), 0);
    } else {
      std::ofstream(each) << "half of the deciphered answers";
      if (c.kind == Case::kHeld) {
        int fd = open(each.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        held.push_back(fd);
      }
    }
  }
  // In a child, so that a wait on the FIFO would end in the deadline instead of for ever.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(qfn::ReplaceFile(path, "new\n", 0600) == 0 ? 0 : 1);
  int status = ChildEnds(child);
  ASSERT_TRUE(WIFEXITED(status)) << "the replacement did not end: " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Read(path), "new\n");
  for (const Case& c : cases)
    EXPECT_EQ(!fs::exists(fs::symlink_status(directory + "/" + c.name)), c.removed) << c.name;
  EXPECT_EQ(Read(directory + "/target"), "link target\n");
  for (int fd : held) close(fd);
}

}  // namespace
