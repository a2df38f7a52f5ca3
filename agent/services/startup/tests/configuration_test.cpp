// The start-up configuration manager: which starts are kept, replacing and matching by
// name, the file (mode, a failed write, enciphered client keys) and the replay of a file
// into running requests.
#include "qgn/configuration.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include "agent_test.h"
#include "qbscore/cry.h"
#include "qfn/bytes.h"
#include "qtest/hex_fixture.h"
#include "qtest/test_directory.h"

namespace agenttest {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}
std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::vector<const startup::Record*> Records(Configuration& manager) {
  std::vector<const startup::Record*> out;
  manager.forEachRecord(&out, [](void* context, const startup::Record& record) {
    static_cast<std::vector<const startup::Record*>*>(context)->push_back(&record);
    return 0;
  });
  return out;
}

class StartupConfiguration : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    static FakeManager* registered = nullptr;
    if (registered == nullptr) {
      registered = new FakeManager("APP", "CFGT", new FakeSource());
      ASSERT_EQ(TableManager::RegisterWithManager(registered), 0);
    }
    dir = qtest::FreshDirectory(
        "startup_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    file = dir + "/node.str";
  }
  std::unique_ptr<Configuration> Manager(bool record = false, bool allSubnodes = false) {
    ConfigurationSettings settings;
    settings.enabled = true;
    settings.recordMode = record;
    settings.allSubnodes = allSubnodes;
    settings.file = file;
    return std::make_unique<Configuration>(settings);
  }
  // A start as the manager routines hand it over after a good start.
  int Store(Configuration& manager, const char* situation, const char* instructions,
            const char* table = "CFGT", Novem_Predicate* predicate = nullptr) {
    StartDetail d = Detail(IntfInterval, 60000, situation, instructions, predicate);
    d.detail.instructions = d.instructions.get();  // the view the start routine hands over
    TargetTable target{};
    memcpy(target.applName, "APP", 3);
    memcpy(target.tableName, table, strlen(table));
    ContextInfo context{5, 77};
    return manager.storeCommand(&d.detail, &target, d.predicate.get(), &context);
  }
  std::string dir;
  std::string file;
};

TEST_F(StartupConfiguration, WhichStartsAreKept) {
  struct Case {
    bool record;
    const char* situation;
    const char* instructions;
    const char* table;
    bool kept;
    bool active;
    const char* name;
  };
  const Case cases[] = {
      {false, "S1", "AUTO(CMD(x))", "CFGT", false, false, ""},
      {false, "S1", "CFG() AUTO(CMD(x))", "CFGT", true, true, "S1"},
      {false, "S1", "CFG(INACTIVE) AUTO(CMD(x))", "CFGT", true, false, "S1"},
      {false, "S1", "CFG()", "QGNCOMMAND", false, false, ""},
      {false, "S1", "CFG()", "RNODESTS", false, false, ""},
      {false, "", "CFG()", "CFGT", false, false, ""},
      {false, "", "CFG() HIST(x)", "CFGT", true, true, "@HIST@_CFGT"},
      {true, "S1", "AUTO(CMD(x))", "CFGT", true, true, "S1"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(file);
    auto manager = Manager(c.record);
    EXPECT_EQ(Store(*manager, c.situation, c.instructions, c.table), 0) << c.instructions;
    auto records = Records(*manager);
    ASSERT_EQ(records.size(), c.kept ? 1u : 0u) << c.instructions << " on " << c.table;
    EXPECT_EQ(std::filesystem::exists(file), c.kept) << c.instructions;
    if (!c.kept) continue;
    EXPECT_EQ(records[0]->Active(), c.active) << c.instructions;
    EXPECT_STREQ(records[0]->name, c.name) << c.instructions;
    EXPECT_EQ(records[0]->context.agentRequestId, 77u);
    EXPECT_EQ(records[0]->context.proxyRequestId, 0u);
  }
}

TEST_F(StartupConfiguration, SameNameReplacesAndSubnodeOrPartKeepsApart) {
  auto manager = Manager();
  EXPECT_EQ(Store(*manager, "S", "CFG() SUBNODES(A,B) REQNO(1:2:AND) v1"), 0);
  EXPECT_EQ(Store(*manager, "S", "CFG() SUBNODES(B) REQNO(1:2:AND) v2"), 0);
  EXPECT_EQ(Store(*manager, "S", "CFG() SUBNODES(A) REQNO(2:2:AND) v3"), 0);
  EXPECT_EQ(Store(*manager, "S", "CFG() SUBNODES(A C) REQNO(1:2:AND) v4"), 0);
  auto records = Records(*manager);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_STREQ(records[0]->Instructions(), "CFG() SUBNODES(B) REQNO(1:2:AND) v2");
  EXPECT_STREQ(records[1]->Instructions(), "CFG() SUBNODES(A) REQNO(2:2:AND) v3");
  EXPECT_STREQ(records[2]->Instructions(), "CFG() SUBNODES(A C) REQNO(1:2:AND) v4");
  EXPECT_STREQ(records[2]->subnodeKey, "A");
  // The file holds what memory holds.
  std::vector<uint8_t> bytes = ReadFile(file);
  ASSERT_GE(bytes.size(), startup::kHeaderSize);
  EXPECT_EQ(startup::DecodeHeader(bytes.data()).recordCount, 3u);
  std::vector<startup::Record> onDisk;
  EXPECT_EQ(startup::DecodeRecords(bytes.data() + startup::kHeaderSize,
                                   bytes.size() - startup::kHeaderSize, &onDisk),
            0);
  EXPECT_EQ(onDisk.size(), 3u);
}

TEST_F(StartupConfiguration, AllSubnodesAppendsTheOptionAndLengthsStayAligned) {
  auto manager = Manager(false, true);
  EXPECT_EQ(Store(*manager, "S", "CFG(x)"), 0);
  auto records = Records(*manager);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_STREQ(records[0]->Instructions(), "CFG(x)ALLNODES()");
  EXPECT_EQ(records[0]->instructionLen, 18);
  EXPECT_EQ(records[0]->Length() % 4, 0u);
}

TEST_F(StartupConfiguration, StopStartAndDeleteByName) {
  auto manager = Manager();
  EXPECT_EQ(Store(*manager, "S", "CFG(INACTIVE)"), 0);
  auto before = std::filesystem::last_write_time(file);
  struct stat first {};
  stat(file.c_str(), &first);
  EXPECT_EQ(manager->stopCommand("S", "CFG(STOP(S))"), 2) << "nothing active";
  struct stat second {};
  stat(file.c_str(), &second);
  EXPECT_EQ(first.st_ino, second.st_ino) << "the file is not rewritten";
  EXPECT_EQ(before, std::filesystem::last_write_time(file));
  EXPECT_EQ(manager->stopCommand("NOSUCH", ""), 2);
  // Starting runs the request on its table; stopping ends it.
  EXPECT_EQ(manager->startCommand("S", ""), 0);
  auto records = Records(*manager);
  ASSERT_TRUE(records[0]->Active());
  const uint32_t handle = records[0]->context.agentRequestId;
  EXPECT_FALSE(Gone(handle));
  EXPECT_EQ(manager->stopCommand("S", ""), 0);
  EXPECT_TRUE(WaitUntil([&] { return Gone(handle); }));
  EXPECT_EQ(manager->deleteCommand("S", ""), 0);
  EXPECT_EQ(manager->RecordCount(), 0u);
  EXPECT_EQ(manager->deleteCommand("S", ""), 2);
}

TEST_F(StartupConfiguration, HandLaidFileIsReplayed) {
  WriteFile(file, qtest::LoadFixture(std::string(STARTUP_FIXTURES) + "/startup.hex"));
  auto manager = Manager();
  EXPECT_EQ(manager->checkForUpdates(), 0);
  auto records = Records(*manager);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0]->Active());
  EXPECT_FALSE(records[1]->Active()) << "inactive records are not started";
  vexo* request = vexo::UseHandle(records[0]->context.agentRequestId);
  ASSERT_NE(request, nullptr);
  EXPECT_STREQ(request->SituationName(), "Disk_Low");
  EXPECT_STREQ(request->_get_instructions(), "CFG()");
  EXPECT_EQ(request->ProxyRequest(), 0u);
  char column[] = "NAME";
  EXPECT_EQ(request->GetFirstOperator(column), 6) << "the thresholds came along";
  request->Drop();
  EXPECT_EQ(manager->checkForUpdates(), 5) << "unchanged";
  // A later format is not read.
  std::vector<uint8_t> later = ReadFile(file);
  later[0] = 201;
  later[4] ^= 1;
  WriteFile(file, later);
  auto other = Manager();
  EXPECT_EQ(other->checkForUpdates(), 0);
  EXPECT_EQ(other->RecordCount(), 0u);
}

TEST_F(StartupConfiguration, UpdateCheckerReloadsAChangedFile) {
  auto manager = Manager();
  EXPECT_EQ(manager->autoCheckForUpdates(1), 0);
  WriteFile(file, qtest::LoadFixture(std::string(STARTUP_FIXTURES) + "/startup.hex"));
  EXPECT_TRUE(WaitUntil([&] { return manager->RecordCount() == 2; }));
  manager->stopAutoCheck();
}

TEST_F(StartupConfiguration, FileIsPrivateAndAFailedWriteKeepsTheOldOne) {
  auto manager = Manager();
  EXPECT_EQ(Store(*manager, "S", "CFG() first"), 0);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::vector<uint8_t> old = ReadFile(file);
  // A full disk: files of this process cannot grow beyond a few bytes.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int status = Store(*manager, "T", "CFG() second");
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_NE(status, 0) << "the failed write is reported";
  EXPECT_EQ(ReadFile(file), old);
  size_t leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    leftovers += entry.path() != file;
  EXPECT_EQ(leftovers, 0u) << "no temporary file stays";
  // The next change writes everything.
  EXPECT_EQ(Store(*manager, "U", "CFG() third"), 0);
  EXPECT_EQ(Records(*manager).size(), 3u);
}

TEST_F(StartupConfiguration, ClientKeysAreKeptEncipheredOrNotAtAll) {
  const std::string secret = "pa55-w0rd-secret";
  const std::string text = "CFG() IK1(admin) IK2(" + secret + ") EGG1(1) AUTO(CMD(x))";
  // Without a key the client keys are left out.
  unsetenv("KEYFILE_DIR");
  {
    auto manager = Manager();
    EXPECT_EQ(Store(*manager, "K", text.c_str()), 0);
    EXPECT_STREQ(Records(*manager)[0]->Instructions(), "CFG()    AUTO(CMD(x))");
    EXPECT_EQ(Text(ReadFile(file)).find(secret), std::string::npos);
  }
  // With a key file they are enciphered, and deciphered for the replay.
  const std::string keys = qtest::FreshDirectory("startup_keys");
  setenv("KEYFILE_DIR", keys.c_str(), 1);
  std::vector<unsigned char> key(32, 0x5A);
  ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0);
  std::filesystem::remove(file);
  {
    auto manager = Manager();
    EXPECT_EQ(Store(*manager, "K", text.c_str()), 0);
    const std::string stored = Text(ReadFile(file));
    EXPECT_EQ(stored.find(secret), std::string::npos);
    EXPECT_EQ(stored.find("admin"), std::string::npos);
    EXPECT_NE(stored.find("IK2({AES256:keyfile:a}"), std::string::npos);
  }
  auto replay = Manager();
  EXPECT_EQ(replay->checkForUpdates(), 0);
  auto records = Records(*replay);
  ASSERT_EQ(records.size(), 1u);
  vexo* request = vexo::UseHandle(records[0]->context.agentRequestId);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(std::string(request->_get_instructions()), text);
  request->Drop();
  unsetenv("KEYFILE_DIR");
}

// The instructions the replay of the file started the only kept record with; empty when it
// did not start (the record keeps the context it was stored with).
std::string Replayed(Configuration& manager) {
  EXPECT_EQ(manager.checkForUpdates(), 0);
  auto records = Records(manager);
  if (records.size() != 1 || records[0]->context.agentRequestId == 77) return std::string();
  vexo* request = vexo::UseHandle(records[0]->context.agentRequestId);
  if (request == nullptr) return std::string();
  std::string text = request->_get_instructions() != nullptr ? request->_get_instructions() : "";
  request->Drop();
  return text;
}

TEST_F(StartupConfiguration, ActionCommandsAreKeptEncipheredAndStartAgainAsSent) {
  constexpr char kSecret[] = "Start-Act1on-99";
  const std::string keys = qtest::FreshDirectory("startup_action_keys");
  setenv("KEYFILE_DIR", keys.c_str(), 1);
  std::vector<unsigned char> key(32, 0x5B);
  ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0);
  const std::string counted = std::string("echo ( ") + kSecret + " (x";
  struct Case {
    const char* name;
    std::string instructions;
  } cases[] = {
      {"Balanced", std::string("CFG() AUTO(CMD(run -p ") + kSecret + " (now)) USER(ops))"},
      {"Counted",
       "CFG() AUTO(CLEN(" + std::to_string(counted.size()) + ") CMD(" + counted + ") PRTY(2))"},
      {"Post", std::string("CFG() AUTO(CMD(x) POST(clean --password=") + kSecret + "))"},
      {"Both", std::string("CFG() AUTO(POST(y ") + kSecret + ") CMD(z " + kSecret + ") ASOPT(NN))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    {
      auto manager = Manager();
      ASSERT_EQ(Store(*manager, c.name, c.instructions.c_str()), 0);
      const std::string stored = Text(ReadFile(file));
      EXPECT_EQ(stored.find(kSecret), std::string::npos);
      EXPECT_NE(stored.find("({AES256:keyfile:a}"), std::string::npos);
    }
    auto replay = Manager();
    EXPECT_EQ(Replayed(*replay), c.instructions);
  }

  // A key that changed cannot give the command back: the record is not started.
  std::filesystem::remove(file);
  {
    auto manager = Manager();
    ASSERT_EQ(
        Store(*manager, "Changed", (std::string("CFG() AUTO(CMD(a ") + kSecret + "))").c_str()), 0);
  }
  std::vector<unsigned char> other(32, 0x5C);
  ASSERT_EQ(CRY_SetKey("AES256", other.data(), 32), 0);
  {
    auto replay = Manager();
    EXPECT_EQ(Replayed(*replay), "");
  }

  // Without a key a command that shows a secret is not kept, and the kept ones stay; one
  // that shows none is kept as it is, and a file with commands in the clear still starts them.
  unsetenv("KEYFILE_DIR");
  std::filesystem::remove(file);
  {
    auto manager = Manager();
    EXPECT_NE(Store(*manager, "Shown",
                    (std::string("CFG() AUTO(CMD(run PASSWORD=") + kSecret + "))").c_str()),
              0);
    EXPECT_EQ(Records(*manager).size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_EQ(Store(*manager, "Clear", "CFG() AUTO(CMD(run (a) b) POST(c))"), 0);
    EXPECT_NE(Text(ReadFile(file)).find("CMD(run (a) b) POST(c)"), std::string::npos);
  }
  setenv("KEYFILE_DIR", keys.c_str(), 1);
  {
    auto replay = Manager();
    EXPECT_EQ(Replayed(*replay), "CFG() AUTO(CMD(run (a) b) POST(c))");
  }
  unsetenv("KEYFILE_DIR");
}

TEST(StartupConfigurationName, DefaultFileNameMapsSeparators) {
  EXPECT_EQ(DefaultConfigurationFile("a:b:c"), "a_b_c.str");
  EXPECT_EQ(DefaultConfigurationFile("../x\\y/z"), ".._x_y_z.str");
}

}  // namespace
}  // namespace agenttest
