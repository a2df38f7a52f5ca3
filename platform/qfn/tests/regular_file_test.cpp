// Opening outside paths for reading: only a regular file, never a wait on what else sits
// at the path.
#include "qfn/regular_file.h"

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

}  // namespace
