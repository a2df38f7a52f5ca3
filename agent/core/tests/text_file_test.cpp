// The text file writer keeps every file below the working directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "qgn/text_file.h"

namespace {

class TextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = getenv("QUENDAL_TEST_ROOT");
    dir = std::filesystem::path(root != nullptr ? root : "/tmp") / ("textfile_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "work" / "logs");
    std::filesystem::current_path(dir / "work");
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir;
};

TEST_F(TextFiles, WritesBelowTheWorkingDirectory) {
  TextFile file;
  ASSERT_EQ(file.Create("logs", "a.txt"), 0);
  EXPECT_STREQ(file.Path(), "logs/a.txt");
  EXPECT_EQ(file.Create("logs", "b.txt"), 1) << "already open";
  EXPECT_EQ(file.Write("one"), 0);
  EXPECT_EQ(file.writeSegments("two\nthree"), 0);
  EXPECT_EQ(file.close(), 0);
  EXPECT_EQ(file.close(), 2);
  EXPECT_EQ(file.Write("x"), 1);
  EXPECT_EQ(Read("logs/a.txt"), "one\ntwo\nthree\n");
  ASSERT_EQ(file.Append(nullptr, "c.txt"), 0);
  EXPECT_STREQ(file.Path(), "./c.txt");
  file.Write("appended");
  file.close();
  EXPECT_EQ(Read("c.txt"), "appended\n");
}

TEST_F(TextFiles, RefusesPathsThatLeaveTheDirectory) {
  std::filesystem::create_directory_symlink(dir, dir / "work" / "out");
  const std::string longDirectory(60, 'd');
  const std::string longName(41, 'n');
  struct Case {
    const char* directory;
    const char* name;
  };
  const Case cases[] = {
      {"C:", "x.txt"},     {"/tmp", "x.txt"},  {"\\share", "x.txt"},
      {"logs", "../x.txt"}, {"out", "x.txt"},   // a link that leads out
      {longDirectory.c_str(), longName.c_str()},  // 101 characters
  };
  for (const Case& c : cases) {
    TextFile file;
    EXPECT_EQ(file.Create(c.directory, c.name), 1) << c.directory << "/" << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "x.txt"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/x.txt") && std::filesystem::last_write_time("/tmp/x.txt") >
                                                            std::filesystem::file_time_type::clock::now() - std::chrono::seconds(5));
}

}  // namespace
