// The situation file is private and replaced whole: a failed write is reported and keeps
// the old file, and neither client keys nor automation commands reach it in the clear.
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

// The instructions a restarted record's request runs with; empty when it did not start.
std::string Restarted(PersistSituation* manager, const char* name, uint32_t proxy) {
  StoredRequest entry = Entry(name, proxy);
  entry.sampleType = 1;  // a situation with AUTO( is a reflex one
  manager->processRequestItem(&entry);
  if (entry.agentRequestId == 0) return std::string();
  vexo* request = vexo::UseHandle(entry.agentRequestId);
  if (request == nullptr) return std::string();
  std::string text = request->_get_instructions() != nullptr ? request->_get_instructions() : "";
  request->Drop();
  return text;
}

TEST_F(PersistTest, ActionCommandsAreKeptEncipheredAndStartAgainAsSent) {
  constexpr char kSecret[] = "Act1on-Secret-77";
  const std::string keys = qtest::FreshDirectory("persist_action_keys");
  setenv("KEYFILE_DIR", keys.c_str(), 1);
  std::vector<unsigned char> key(32, 0x45);
  ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0);
  PersistSituation* manager = Manager();
  const std::string counted = std::string("echo ( ") + kSecret + " (x";
  const std::string utf8 = std::string("N\"say \"\"") + kSecret + "\"\"\"";
  struct Case {
    const char* name;
    std::string instructions;
  } cases[] = {
      {"Balanced", std::string("AUTO(CMD(run -p ") + kSecret + " (now)) USER(ops))"},
      {"Counted",
       "AUTO(CLEN(" + std::to_string(counted.size()) + ") CMD(" + counted + ") PRTY(2))"},
      {"Utf8", "AUTO(CLEN(" + std::to_string(utf8.size()) + ") CMD(" + utf8 + "))"},
      {"Post", std::string("AUTO(CMD(x) POST(clean --password=") + kSecret + "))"},
      {"Both",
       std::string("SNLUPD(0) AUTO(POST(y ") + kSecret + ") CMD(z " + kSecret + ") ASOPT(NN))"},
  };
  uint32_t proxy = 10;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Started started = Situation(c.name, c.instructions.c_str(), ++proxy);
    ASSERT_EQ(Store(manager, started), 0);
    const std::string file = ReadText(File());
    EXPECT_EQ(file.find(kSecret), std::string::npos);
    EXPECT_NE(file.find("({AES256:keyfile:a}"), std::string::npos);
    ASSERT_EQ(manager->markSituationInactive(&started.context), 0);
    EXPECT_EQ(Restarted(manager, c.name, proxy + 500), c.instructions);
  }

  // A key that changed cannot give the command back: the record is not started.
  Started changed = Situation("Changed", (std::string("AUTO(CMD(a ") + kSecret + "))").c_str(), 40);
  ASSERT_EQ(Store(manager, changed), 0);
  ASSERT_EQ(manager->markSituationInactive(&changed.context), 0);
  std::vector<unsigned char> other(32, 0x46);
  ASSERT_EQ(CRY_SetKey("AES256", other.data(), 32), 0);
  EXPECT_EQ(Restarted(manager, "Changed", 540), "");

  // Without a key a command that shows a secret is not kept; one that shows none is kept as
  // it is, and a file with commands in the clear still starts them.
  unsetenv("KEYFILE_DIR");
  const int before = manager->NumSituations();
  Started shown =
      Situation("Shown", (std::string("AUTO(CMD(run PASSWORD=") + kSecret + "))").c_str(), 41);
  ASSERT_EQ(Store(manager, shown), 0);
  EXPECT_EQ(manager->NumSituations(), before);
  EXPECT_EQ(ReadText(File()).find(kSecret), std::string::npos);
  Started clear = Situation("Clear", "AUTO(CMD(run (a) b) POST(c))", 42);
  ASSERT_EQ(Store(manager, clear), 0);
  EXPECT_NE(ReadText(File()).find("CMD(run (a) b) POST(c)"), std::string::npos);
  setenv("KEYFILE_DIR", keys.c_str(), 1);
  PersistSituation* reread = Manager();
  EXPECT_EQ(Restarted(reread, "Clear", 542), "AUTO(CMD(run (a) b) POST(c))");
  unsetenv("KEYFILE_DIR");
}

}  // namespace
}  // namespace persisttest
