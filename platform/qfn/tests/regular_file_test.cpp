// Opening outside paths for reading or appending: only a regular file, never a wait on what
// else sits at the path.
#include "qfn/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(QfnRegularFile, OnlyARegularFileOpensAndNothingWaits) {
  fs::path dir = fs::temp_directory_path() / ("qfn_regular_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "plain") << "line\n";
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "plain", dir / "link");
  fs::create_symlink(dir / "fifo", dir / "link_to_fifo");
  const struct {
    fs::path path;
    qfn::LinkRule links;
    int error;  // 0: opened
  } cases[] = {
      {dir / "plain", qfn::LinkRule::kRefuse, 0},
      {dir / "link", qfn::LinkRule::kFollow, 0},
      {dir / "link", qfn::LinkRule::kRefuse, ELOOP},
      {dir / "fifo", qfn::LinkRule::kFollow, EINVAL},
      {dir / "link_to_fifo", qfn::LinkRule::kFollow, EINVAL},
      {"/dev/zero", qfn::LinkRule::kFollow, EINVAL},
      {dir, qfn::LinkRule::kFollow, EINVAL},
      {dir / "missing", qfn::LinkRule::kFollow, ENOENT},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    errno = 0;
    qfn::RegularStream file(qfn::OpenRegularStream(c.path.string(), c.links));
    int error = errno;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.path;
    if (c.error == 0) {
      ASSERT_NE(file, nullptr) << c.path;
      char line[16] = {};
      ASSERT_NE(fgets(line, sizeof line, file.get()), nullptr);
      EXPECT_STREQ(line, "line\n");
    } else {
      EXPECT_EQ(file, nullptr) << c.path;
      EXPECT_EQ(error, c.error) << c.path;
    }
  }
  fs::remove_all(dir);
}

TEST(QfnRegularFile, WholeFileReadUpToItsCap) {
  fs::path dir = fs::temp_directory_path() / ("qfn_regular_whole_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "plain") << "0123456789";
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    fs::path path;
    size_t most;
    int error;
    const char* text;
  } cases[] = {
      {dir / "plain", 10, 0, "0123456789"},
      {dir / "plain", 4, EFBIG, "0123"},
      {dir / "fifo", 10, EINVAL, ""},
      {dir / "missing", 10, ENOENT, ""},
  };
  for (const auto& c : cases) {
    std::string text;
    errno = 0;
    EXPECT_EQ(qfn::ReadRegularFile(c.path.string(), c.most, &text), c.error) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
    EXPECT_EQ(text, c.text) << c.path;
  }
  fs::remove_all(dir);
}

TEST(QfnRegularFile, OnlyARegularFileOpensToAppend) {
  fs::path dir = fs::temp_directory_path() / ("qfn_regular_append_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "plain") << "first\n";
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "read_fifo").c_str(), 0600), 0);
  const int reader = open((dir / "read_fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fs::create_symlink(dir / "plain", dir / "link");
  const struct {
    fs::path path;
    qfn::Absent absent;
    int error;           // 0: opened
    const char* before;  // the file's text before the append
  } cases[] = {
      {dir / "plain", qfn::Absent::kFail, 0, "first\n"},
      {dir / "link", qfn::Absent::kCreate, 0, "first\nadded\n"},  // the line above's file
      {dir / "made", qfn::Absent::kCreate, 0, ""},
      {dir / "missing", qfn::Absent::kFail, ENOENT, nullptr},
      {dir / "fifo", qfn::Absent::kCreate, ENXIO, nullptr},
      {dir / "read_fifo", qfn::Absent::kCreate, EINVAL, nullptr},
      {"/dev/null", qfn::Absent::kFail, EINVAL, nullptr},
      {dir, qfn::Absent::kCreate, EISDIR, nullptr},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    errno = 0;
    const int fd = qfn::OpenRegularFileToAppend(c.path.string(), c.absent);
    const int error = errno;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.path;
    if (c.error != 0) {
      EXPECT_EQ(fd, -1) << c.path;
      EXPECT_EQ(error, c.error) << c.path;
      continue;
    }
    ASSERT_GE(fd, 0) << c.path;
    EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(write(fd, "added\n", 6), 6);
    struct stat info {};
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & (O_NONBLOCK | O_APPEND), O_APPEND) << c.path;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.path;
    close(fd);
    std::ifstream in(c.path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              std::string(c.before) + "added\n")
        << c.path;
    if (c.path.filename() == "made") {
      EXPECT_EQ(info.st_mode & 077, 0u) << "made owner-only";
    }
  }
  close(reader);
  fs::remove_all(dir);
}

}  // namespace
