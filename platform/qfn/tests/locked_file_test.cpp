// Read-edit-replace under the file's lock: the edit sees the whole file, a refusal leaves
// it untouched, the backup keeps the old content, and writers in turn lose nothing.
#include "qfn/locked_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/test_directory.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LockedFile, EditsRefusalsBackupAndLimits) {
  const std::string directory = qtest::FreshDirectory("locked-file");
  const std::string path = directory + "/list.txt";
  std::ofstream(path) << "one\n";
  qfn::LockedFileOptions options;
  options.backup = directory + "/list.txt~";
  EXPECT_EQ(qfn::UpdateLockedFile(path, options,
                                  [](const std::string& current, std::string* next) {
                                    *next = current + "two\n";
                                    return 0;
                                  }),
            0);
  EXPECT_EQ(Read(path), "one\ntwo\n");
  EXPECT_EQ(Read(options.backup), "one\n");
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  EXPECT_EQ(qfn::UpdateLockedFile(path, options,
                                  [](const std::string&, std::string* next) {
                                    *next = "lost";
                                    return 3;
                                  }),
            3);
  EXPECT_EQ(Read(path), "one\ntwo\n");

  options.maxBytes = 4;
  EXPECT_EQ(
      qfn::UpdateLockedFile(path, options, [](const std::string&, std::string*) { return 0; }),
      EFBIG);
  EXPECT_EQ(Read(path), "one\ntwo\n");
  EXPECT_EQ(qfn::UpdateLockedFile(directory + "/none", {},
                                  [](const std::string&, std::string*) { return 0; }),
            ENOENT);
}

TEST(LockedFile, WritersInTurnLoseNothing) {
  const std::string path = qtest::FreshDirectory("locked-file-writers") + "/count.txt";
  std::ofstream(path) << "";
  qfn::LockedFileOptions options;
  options.backup = path + "~";
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&] {
      for (int n = 0; n < 10; ++n)
        EXPECT_EQ(qfn::UpdateLockedFile(path, options,
                                        [](const std::string& current, std::string* next) {
                                          *next = current + "x";
                                          return 0;
                                        }),
                  0);
    });
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(Read(path), std::string(80, 'x'));
}

}  // namespace
