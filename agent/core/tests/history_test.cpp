// Short-term history: records and metafile against byte fixtures, the file name, the
// history client's sync and trim, the size guard's messages and the file lock.
#include "agent_test.h"

#include <fstream>
#include <iterator>

#include "qgn/agent_services.h"
#include "qgn/dispatch.h"
#include "qgn/history_writer.h"

namespace agenttest {
namespace {

std::vector<char> Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path Fixture(const char* name) {
  return std::filesystem::path(getenv("QUENDAL_SOURCE_DIR")) / "tests/fixtures/agentcore" / name;
}

// The history client and lock, as the writer calls them, over the installed services.
class HistoryServices : public AgentServiceLayer {
 public:
  HistoryServices() : AgentServiceLayer(Novem_AgentServices()) {}
  int SyncHistoryData(uint32_t options, const char*, const char*, const char*, const char*) override {
    ++syncs;
    EXPECT_EQ(options, 0x20000000u);
    return syncResults.empty() ? 0 : Next(syncResults);
  }
  int TrimHistoryData(uint32_t, const char*, const char*, const char*, const char* retention) override {
    trims.push_back(retention);
    return trimResults.empty() ? 0 : Next(trimResults);
  }
  int ValidateHistoryFile(uint32_t flags, const char*, int length, const char*) override {
    EXPECT_EQ(flags, 0x3000000u);
    recordLength = length;
    return validateResults.empty() ? 0 : Next(validateResults);
  }
  int LockHistoryFile(int op, const char* name, uint32_t* reserved) override {
    locks.push_back(name);
    return AgentServiceLayer::LockHistoryFile(op, name, reserved);
  }
  static int Next(std::vector<int>& results) {
    int r = results.front();
    results.erase(results.begin());
    return r;
  }
  int syncs = 0;
  std::vector<std::string> trims;
  std::vector<std::string> locks;
  std::vector<int> syncResults, trimResults, validateResults;
  int recordLength = 0;
};

HistoryServices& TheServices() {
  static HistoryServices services;
  return services;
}

class History : public AgentFixture {
 protected:
  void SetUp() override {
    dir = TestDir("history");
    setenv("VEXO_HIST_DIR", dir.c_str(), 1);
    AgentFixture::SetUp();
    installed = Novem_AgentServices();
    Novem_SetAgentServices(&services);
    table = new FakeManager("APP", "HISTTAB", &source);
    ASSERT_EQ(TableManager::RegisterWithManager(table), 0);
  }
  void TearDown() override { Novem_SetAgentServices(installed); }
  AgentServices* installed = nullptr;
  vexo* Make(const char* instructions) {
    StartDetail d = Detail(IntfEvent, 60000, "HSIT", instructions);
    ContextInfo context{1, 0};
    EXPECT_EQ(table->AddRequest(std::move(d), &context), 0);
    return vexo::UseHandle(context.agentRequestId);
  }
  void Rows(vexo* r, const std::vector<FakeRow>& rows) {
    for (const FakeRow& row : rows) r->InsertRow(Encode(row).data());
  }
  std::filesystem::path dir;
  HistoryServices& services = TheServices();
  FakeSource& source = *new FakeSource();  // outlives requests the timer may still sample
  FakeManager* table = nullptr;
};

TEST_F(History, RecordsAndMetafileMatchTheFixtures) {
  vexo* r = Make("HIST(RETAIN(24))");
  Rows(r, {{"NODEA", "alpha", -5, 1}, {"NODEB", "beta", 100, 2}, {"NODEC", "gamma", 0, 3}});
  EXPECT_EQ(r->Dispatch(), 0);
  EXPECT_EQ(r->NumDataItems(), 0u);
  auto expected = Bytes(Fixture("histtab_3rows.bin"));
  auto written = Bytes(dir / "HISTTAB");
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_EQ(services.recordLength, 84);
  std::string stamp(written.data() + 4, 13);
  for (size_t at = 0; at < written.size(); at += 84) {
    EXPECT_EQ(std::string(written.data() + at + 4, 13), stamp) << "one stamp per write call";
    EXPECT_EQ(stamp[0], '1');  // centuries since 1900
    memcpy(written.data() + at + 4, expected.data() + at + 4, 13);
  }
  EXPECT_EQ(written, expected);
  EXPECT_EQ(Bytes(dir / "HISTTAB.hdr"), Bytes(Fixture("histtab.hdr")));
  EXPECT_EQ(services.locks, std::vector<std::string>{"HISTTAB"});
  r->Drop();
}

TEST_F(History, FileNameFromTheFileOption) {
  struct Case {
    const char* instructions;
    const char* file;
  };
  const Case cases[] = {
      {"HIST(FILE(MYHIST))", "MYHIST"},
      {"HIST(FILE(../../etc/x))", "HISTTAB"},     // not a plain name
      {"HIST(FILE(ABCDEFGHIJKLMNOPQRSTU))", "HISTTAB"},  // longer than 19
      {"HIST(FILE(open", "HISTTAB"},               // no closing parenthesis
  };
  for (const Case& c : cases) {
    vexo* r = Make(c.instructions);
    auto* h = dynamic_cast<HistoricalDispatch*>(r->Dispatcher());
    ASSERT_NE(h, nullptr);
    Rows(r, {{"N", "x", 1, 1}});
    r->Dispatch();
    EXPECT_TRUE(std::filesystem::exists(dir / c.file)) << c.instructions;
    EXPECT_TRUE(std::filesystem::exists(dir / (std::string(c.file) + ".hdr"))) << c.instructions;
    EXPECT_EQ(services.locks.back(), c.file) << "the lock is named by the data file";
    std::string meta = std::string(Bytes(dir / (std::string(c.file) + ".hdr")).data(), 60);
    EXPECT_NE(meta.find("HISTTAB.ORIGINNODE"), std::string::npos);
    r->Drop();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.parent_path().parent_path() / "etc"));
}

TEST_F(History, SyncBeforeWritingAndTrimEveryFewDispatches) {
  services.syncResults = {5, 0};
  services.trimResults = {1, 0};
  vexo* r = Make("HIST(TRIMFREQ(3) RETAIN(24))");
  auto dispatch = [&] {
    Rows(r, {{"N", "x", 1, 1}});
    return static_cast<uint32_t>(r->Dispatch());
  };
  EXPECT_EQ(dispatch(), VEXO_ST_HISTORY_SYNC);  // failed sync: nothing written
  EXPECT_FALSE(std::filesystem::exists(dir / "HISTTAB"));
  EXPECT_EQ(r->NumDataItems(), 0u);
  EXPECT_EQ(dispatch(), 0u);
  EXPECT_EQ(dispatch(), 0u);
  EXPECT_TRUE(services.trims.empty());
  EXPECT_EQ(dispatch(), 0u);  // third write: trim fails
  EXPECT_EQ(dispatch(), 0u);  // tried again and done
  EXPECT_EQ(dispatch(), 0u);
  EXPECT_EQ(services.trims, (std::vector<std::string>{"RETAIN(24)", "RETAIN(24)"}));
  EXPECT_EQ(services.syncs, 2);
  EXPECT_EQ(std::filesystem::file_size(dir / "HISTTAB"), 5u * 84u);
  r->Drop();
}

TEST_F(History, SizeGuardStopsAndRestartsWritingWithOneMessageEach) {
  ASSERT_EQ(Register_QGNMESG(), 0u);
  TableManager* messages = RemoteManager::GetManager()->FindTableManager("QRM", "QGNMESG");
  StartDetail d = Detail(IntfEvent, 1000, "MSGS", "");
  ContextInfo context{77, 0};
  ASSERT_EQ(messages->AddRequest(std::move(d), &context), 0);
  services.validateResults = {227, 227, 0, 0};
  vexo* r = Make("HIST()");
  for (int i = 0; i < 4; ++i) {
    Rows(r, {{"N", "x", 1, 1}});
    r->Dispatch();
  }
  std::vector<std::string> categories;
  for (const auto& s : server.Samples())
    if (s.proxyRequestId == 77)
      for (const auto& row : s.rows) categories.push_back(Field(row.data(), 100, 16));
  EXPECT_EQ(categories, (std::vector<std::string>{"QYS004", "QYS005"}));
  EXPECT_EQ(std::filesystem::file_size(dir / "HISTTAB"), 2u * 84u);
  r->Drop();
}

TEST_F(History, MetafileFailureWritesNoRecord) {
  std::filesystem::create_directories(dir / "HISTTAB.hdr");  // cannot be opened as a file
  vexo* r = Make("HIST()");
  Rows(r, {{"N", "x", 1, 1}});
  EXPECT_EQ(static_cast<uint32_t>(r->Dispatch()), VEXO_ST_METAFILE);
  EXPECT_FALSE(std::filesystem::exists(dir / "HISTTAB"));
  r->Drop();
}

TEST(HistoryTypes, MetafileTypeNames) {
  const std::pair<int, const char*> cases[] = {{0, "struct"}, {3, "long"}, {9, "char"}, {10, "char"},
                                               {12, "utf8"},  {13, "user defined"}, {14, "unknown"},
                                               {-1, "unknown"}};
  for (const auto& [type, name] : cases) EXPECT_STREQ(Novem_HistTypeName(type), name) << type;
}

}  // namespace
}  // namespace agenttest
