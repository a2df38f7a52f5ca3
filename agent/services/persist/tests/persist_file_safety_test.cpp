// The situation file is private and replaced whole: a failed write is reported and keeps
// the old file, and client keys never reach it in the clear.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include "persist_test.h"
#include "qbscore/cry.h"
#include "qtest/test_directory.h"

namespace persisttest {
namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PersistTest, FileIsPrivateAndAFailedWriteKeepsTheOldOne) {
  PersistSituation* manager = Manager();
  Started first = Situation("First", "AUTO(CMD(x))", 1);
  ASSERT_EQ(Store(manager, first), 0);
  struct stat info {};
  ASSERT_EQ(stat(File().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string old = ReadText(File());
  // A full disk: files of this process cannot grow beyond a few bytes.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Started second = Situation("Second", "AUTO(CMD(y))", 2);
  const int status = Store(manager, second);
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_NE(status, 0) << "the failed write is reported";
  EXPECT_EQ(ReadText(File()), old);
}

TEST_F(PersistTest, ClientKeysAreKeptEnciphered) {
  const std::string keys = qtest::FreshDirectory("persist_keys");
  setenv("KEYFILE_DIR", keys.c_str(), 1);
  std::vector<unsigned char> key(32, 0x44);
  ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0);
  PersistSituation* manager = Manager();
  Started keyed = Situation("Keyed", "IK1(ops) IK2(s3cr3t-pw) EGG1(1) AUTO(CMD(x))", 3);
  ASSERT_EQ(Store(manager, keyed), 0);
  const std::string file = ReadText(File());
  EXPECT_EQ(file.find("s3cr3t-pw"), std::string::npos);
  EXPECT_NE(file.find("IK2({AES256:keyfile:a}"), std::string::npos);
  // The record is restarted with its keys deciphered.
  auto records = manager->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(std::string(records[0].Instructions()).find("s3cr3t"), std::string::npos);
  unsetenv("KEYFILE_DIR");
  // Without a key the keys are left out.
  Started bare = Situation("Bare", "IK2(other-pw) AUTO(CMD(x))", 4);
  ASSERT_EQ(Store(manager, bare), 0);
  EXPECT_EQ(ReadText(File()).find("other-pw"), std::string::npos);
}

}  // namespace
}  // namespace persisttest
