// The READHIST table: rows written by the framework's history writer come back through
// a request, with the instruction parse, the prefilter on ORIGINNODE, thresholds and the
// statuses that stop a request.
#include "qgn/readhist.h"

#include <filesystem>
#include <fstream>

#include "agent_test.h"
#include "qgn/agent_services.h"
#include "qgn/histread_instructions.h"
#include "readhist_request.h"

namespace agenttest {
namespace {

// No history client to reconcile with; the lock and validation calls are recorded and
// handed on.
class RecordingServices : public AgentServiceLayer {
 public:
  RecordingServices() : AgentServiceLayer(Novem_AgentServices()) {}
  int SyncHistoryData(uint32_t, const char*, const char*, const char*, const char*) override {
    return 0;
  }
  int ValidateHistoryFile(uint32_t flags, const char* path, int length,
                          const char* table) override {
    std::lock_guard<std::mutex> guard(mutex);
    validations.push_back({flags, length});
    return AgentServiceLayer::ValidateHistoryFile(flags, path, length, table);
  }
  int LockHistoryFile(int op, const char* name, uint32_t* reserved) override {
    {
      std::lock_guard<std::mutex> guard(mutex);
      locks.push_back(name);
    }
    return failLocks ? 1 : AgentServiceLayer::LockHistoryFile(op, name, reserved);
  }
  std::mutex mutex;
  std::vector<std::pair<uint32_t, int>> validations;
  std::vector<std::string> locks;
  bool failLocks = false;
};

RecordingServices& TheServices() {
  static RecordingServices* services = new RecordingServices();
  return *services;
}

constexpr int kRecordLength = 84;  // 20 bytes of stamp, the 56-byte row, samples, interval

class ReadHist : public AgentFixture {
 protected:
  void SetUp() override {
    dir = TestDir("readhist");
    setenv("VEXO_HIST_DIR", dir.c_str(), 1);
    AgentFixture::SetUp();
    installed = Novem_AgentServices();
    Novem_SetAgentServices(&services);
    // Tables move with the installed server connection: registered once per process.
    static FakeManager* history = [] {
      auto* manager = new FakeManager("APP", "RHTAB", new FakeSource());
      EXPECT_EQ(TableManager::RegisterWithManager(manager), 0);
      EXPECT_EQ(LoadREADHISTAgent(), 0u);
      return manager;
    }();
    table = history;
    // A second registration of the table is refused.
    EXPECT_EQ(LoadREADHISTAgent(), VEXO_ST_DUPLICATE_TABLE);
  }
  void TearDown() override { Novem_SetAgentServices(installed); }

  // Writes rows to RHTAB's short-term history as a history request does.
  void WriteHistory(const std::vector<FakeRow>& rows) {
    StartDetail d = Detail(IntfEvent, 60000, "HSIT", "HIST(RETAIN(24))");
    ContextInfo context{1, 0};
    ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
    vexo* writer = vexo::UseHandle(context.agentRequestId);
    for (const FakeRow& row : rows) writer->InsertRow(Encode(row).data());
    ASSERT_EQ(writer->Dispatch(), 0);
    writer->Drop();
  }

  // A READHIST request that no timer samples: the test calls TakeSample itself.
  qrm_readhist* Reader(const char* instructions, const char* destination = "",
                       Novem_Predicate* thresholds = nullptr) {
    StartDetail d = Detail(IntfUndefined, 60000, "RSIT", instructions, thresholds);
    strncpy(d.detail.destinationNode, destination, sizeof d.detail.destinationNode - 1);
    ContextInfo context{++proxyId, 0};
    TableManager* manager = RemoteManager::GetManager()->FindTableManager("QRM", "READHIST");
    EXPECT_NE(manager, nullptr);
    if (manager == nullptr) return nullptr;
    EXPECT_EQ(manager->AddRequest(std::move(d), &context), 0) << instructions;
    return dynamic_cast<qrm_readhist*>(vexo::UseHandle(context.agentRequestId));
  }

  // The status the request was stopped with; 0 when it was not stopped.
  uint32_t StopStatus(uint32_t proxy) {
    for (const auto& [id, status] : server.Stops())
      if (id == proxy) return status;
    return 0;
  }

  static std::vector<std::string> Origins(vexo* r) {
    std::vector<std::string> origins;
    for (uint32_t i = 0; i < r->NumDataItems(); ++i) origins.push_back(Field(r->Data(i), 0, 32));
    return origins;
  }

  std::filesystem::path dir;
  AgentServices* installed = nullptr;
  RecordingServices& services = TheServices();
  FakeManager* table = nullptr;
  uint32_t proxyId = 100;
};

const std::vector<FakeRow> kThreeRows = {
    {"NODEA", "alpha", -5, 1}, {"NODEB", "beta", 100, 2}, {"NODEC", "gamma", 7, 3}};

TEST_F(ReadHist, RowsTheAgentWroteComeBackAsASample) {
  WriteHistory(kThreeRows);
  WriteHistory({{"NODEB", "delta", 42, 4}});
  // Through the table's own sampling: an interval request reaches the server's double.
  StartDetail d = Detail(IntfInterval, 60000, "RSIT",
                         "HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:0,NAME:32,VALUE:48,WRITETIME:52))");
  ContextInfo context{77, 0};
  TableManager* manager = RemoteManager::GetManager()->FindTableManager("QRM", "READHIST");
  ASSERT_NE(manager, nullptr);
  ASSERT_EQ(manager->AddRequest(std::move(d), &context), 0);
  ASSERT_TRUE(server.WaitFor([](const std::vector<SentSample>& samples) {
    for (const SentSample& s : samples)
      if (s.proxyRequestId == 77) return true;
    return false;
  }));
  SentSample sample;
  for (const SentSample& s : server.Samples())
    if (s.proxyRequestId == 77) sample = s;
  EXPECT_EQ(sample.rowSize, 68u);
  ASSERT_EQ(sample.rows.size(), 4u);
  const char* names[] = {"alpha", "beta", "gamma", "delta"};
  const int32_t values[] = {-5, 100, 7, 42};
  for (size_t i = 0; i < 4; ++i) {
    const char* row = sample.rows[i].data();
    EXPECT_EQ(Field(row, 32, 16), names[i]);
    int32_t value;
    memcpy(&value, row + 48, 4);
    EXPECT_EQ(value, values[i]);
    // The write time as stored, its seconds and index within the write cleared.
    EXPECT_EQ(row[52], '1');
    EXPECT_EQ(std::string(row + 52 + 11, 5), "00000");
  }
  EXPECT_EQ(StopStatus(77), 0u);
  {
    std::lock_guard<std::mutex> guard(services.mutex);
    EXPECT_NE(std::find(services.locks.begin(), services.locks.end(), "RHTAB"),
              services.locks.end());
    EXPECT_NE(std::find(services.validations.begin(), services.validations.end(),
                        std::make_pair(0x2000000u, kRecordLength)),
              services.validations.end());
  }
  vexo* request = vexo::UseHandle(context.agentRequestId);
  ASSERT_NE(request, nullptr);
  request->Stop();
  request->Drop();
}

TEST_F(ReadHist, InstructionsThatStopTheRequest) {
  WriteHistory(kThreeRows);
  struct Case {
    const char* instructions;
    uint32_t status;  // 0: reads on
  };
  const Case cases[] = {
      {"HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:0,NAME:32))", 0},
      {"HIST(RETAIN(1))", 1},                           // no HISTREAD(
      {"TABLE(RHTAB) COLS(ORIGINNODE:0)", 1},           // TABLE( before no HISTREAD(
      {"HISTREAD(COLS(ORIGINNODE:0))", 1},              // no TABLE(
      {"HISTREAD(TABLE(RHTAB", 1},                      // TABLE( never closed
      {"HISTREAD(TABLE(../x) COLS(ORIGINNODE:0))", 1},  // a path, not a table
      {"HISTREAD(TABLE(/etc/pas) COLS(ORIGINNODE:0))", 1},
      {"HISTREAD(TABLE(ABCDEFGHIJKLM) COLS(ORIGINNODE:0))", 1},  // 13 characters
      {"HISTREAD(TABLE() COLS(ORIGINNODE:0))", 1},
      {"HISTREAD(TABLE(RHTAB))", 1},                         // no COLS(
      {"HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE))", 1},        // no ":"
      {"HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:))", 1},       // no offset
      {"HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:0", 1},        // list never closed
      {"HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:12345))", 1},  // 5 digits
      {"HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:-1))", 1},
      {"HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:1x))", 1},
      {"HISTREAD(TABLE(RHTAB) COLS(ABCDEFGHIJKLM:0))", 1},           // 13-character column
      {"HISTREAD(TABLE(RHTAB) COLS(ABCDEFGHIJKL:0,NAME:9999))", 0},  // 12 and 4 accepted
      {"HISTREAD(TABLE(NOHIST) COLS(ORIGINNODE:0))", 3001},          // no metafile to read
      {"HISTREAD(TABLE(RHTAB) COLS(NAME:0)) NLDIST()", 2},           // no ORIGINNODE to filter
  };
  for (const Case& c : cases) {
    qrm_readhist* r = Reader(c.instructions);
    ASSERT_NE(r, nullptr) << c.instructions;
    EXPECT_EQ(r->ReadStatus(), c.status) << c.instructions;
    r->TakeSample();
    EXPECT_EQ(StopStatus(r->ProxyRequest()), c.status) << c.instructions;
    EXPECT_EQ(r->NumDataItems(), c.status == 0 ? 3u : 0u) << c.instructions;
    r->Drop();
  }
}

TEST_F(ReadHist, ParsedColumnsKeepTheirOrderAndOffsets) {
  HistreadInstructions parsed;
  ASSERT_EQ(ParseHistreadInstructions(
                "SUBNODES(A) HISTREAD(TABLE(T_1) COLS(ORIGINNODE:0,B:0032,C:7)) NLDIST()", &parsed),
            0);
  EXPECT_EQ(parsed.table, "T_1");
  ASSERT_EQ(parsed.columns.size(), 3u);
  EXPECT_EQ(parsed.columns[1].name, "B");
  EXPECT_EQ(parsed.columns[1].rowOffset, 32);
  EXPECT_EQ(parsed.columns[2].rowOffset, 7);
  EXPECT_TRUE(parsed.nodeListPrefilter);
  EXPECT_EQ(ParseHistreadInstructions(nullptr, &parsed), 1);
}

TEST_F(ReadHist, OverlappingColumnsGetARowThatHoldsThemAll) {
  WriteHistory({{"NODEA", "ABCDEFGHIJKLMNOP", 0x01020304, 1}});
  struct Case {
    const char* instructions;
    uint32_t rowSize;
  };
  // NAME is 16 bytes, VALUE 4: a row sized by the column placed last would be too short.
  const Case cases[] = {{"HISTREAD(TABLE(RHTAB) COLS(NAME:0,VALUE:8))", 16},
                        {"HISTREAD(TABLE(RHTAB) COLS(VALUE:8,NAME:0))", 16},
                        {"HISTREAD(TABLE(RHTAB) COLS(NAME:8,VALUE:0))", 24}};
  for (const Case& c : cases) {
    qrm_readhist* r = Reader(c.instructions);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->DataSize(), c.rowSize) << c.instructions;
    r->TakeSample();
    ASSERT_EQ(r->NumDataItems(), 1u) << c.instructions;
    EXPECT_EQ(StopStatus(r->ProxyRequest()), 0u);
    r->Drop();
  }
  // Columns are copied in the order asked: the later one wins where they overlap.
  qrm_readhist* r = Reader("HISTREAD(TABLE(RHTAB) COLS(NAME:0,VALUE:8))");
  r->TakeSample();
  ASSERT_EQ(r->NumDataItems(), 1u);
  const char* row = r->Data(0);
  EXPECT_EQ(std::string(row, 8), "ABCDEFGH");
  EXPECT_EQ(std::string(row + 8, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(std::string(row + 12, 4), "MNOP");
  r->Drop();
}

TEST_F(ReadHist, NodeListPrefilterKeepsTheRequestsNodes) {
  WriteHistory(kThreeRows);
  WriteHistory({{"NODEB", "delta", 42, 4}});
  struct Case {
    const char* instructions;
    const char* destination;
    std::vector<std::string> origins;
  };
  const Case cases[] = {
      {"HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:0,NAME:32)) NLDIST()", "NODEB", {"NODEB", "NODEB"}},
      {"NLDIST() HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:0))", "NODEC", {"NODEC"}},
      {"HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:0)) NLDIST()", "NOSUCH", {}},
      {"SUBNODES(NODEA,NODEC) HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:0)) NLDIST()",
       "",
       {"NODEA", "NODEC"}},
      // Without NLDIST() every row passes.
      {"HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:0))", "NODEB", {"NODEA", "NODEB", "NODEC", "NODEB"}},
  };
  for (const Case& c : cases) {
    qrm_readhist* r = Reader(c.instructions, c.destination);
    ASSERT_NE(r, nullptr);
    r->TakeSample();
    EXPECT_EQ(Origins(r), c.origins) << c.instructions << " to " << c.destination;
    EXPECT_EQ(StopStatus(r->ProxyRequest()), 0u);
    r->Drop();
  }
}

TEST_F(ReadHist, ThresholdsTestTheResultColumns) {
  WriteHistory(kThreeRows);
  qrm_readhist* r = Reader("HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:0,VALUE:32))", "",
                           Thresholds({{IntfGT, "VALUE", "5"}}));
  r->TakeSample();
  EXPECT_EQ(Origins(r), (std::vector<std::string>{"NODEB", "NODEC"}));
  r->Drop();
  r = Reader("HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:0,VALUE:32))", "",
             Thresholds({{IntfEQ, "ORIGINNODE", "NODEA"}}));
  r->TakeSample();
  EXPECT_EQ(Origins(r), (std::vector<std::string>{"NODEA"}));
  r->Drop();
}

TEST_F(ReadHist, EmptyBrokenAndHandWrittenFiles) {
  WriteHistory(kThreeRows);
  // An empty data file: a sample without rows, and the request reads on.
  std::filesystem::resize_file(dir / "RHTAB", 0);
  qrm_readhist* r = Reader("HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:0))");
  EXPECT_EQ(r->TakeSample(), 0);
  EXPECT_EQ(r->NumDataItems(), 0u);
  EXPECT_EQ(StopStatus(r->ProxyRequest()), 0u);
  r->Drop();

  // A data file that is gone: a read error stops the request.
  std::filesystem::remove(dir / "RHTAB");
  r = Reader("HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:0))");
  r->TakeSample();
  EXPECT_EQ(StopStatus(r->ProxyRequest()), 3001u);
  r->Drop();

  // A metafile whose column would make a row beyond what a column description can place.
  {
    std::ofstream meta(dir / "BIGTAB.hdr");
    meta << "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tBIGTAB.HUGE(char,20,40000)\n";
  }
  r = Reader("HISTREAD(TABLE(BIGTAB) COLS(HUGE:0))");
  EXPECT_EQ(r->ReadStatus(), 1u);
  r->Drop();

  // A column name of the full 12 characters is found in the metafile.
  {
    std::ofstream meta(dir / "LONGTAB.hdr");
    meta << "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tLONGTAB.ABCDEFGHIJKL(char,20,4)\n";
    std::ofstream data(dir / "LONGTAB", std::ios::binary);
    data << std::string(20, '\0') << "abcd" << std::string(20, '\0') << "wxyz";
  }
  r = Reader("HISTREAD(TABLE(LONGTAB) COLS(ABCDEFGHIJKL:2))");
  EXPECT_EQ(r->DataSize(), 6u);
  r->TakeSample();
  ASSERT_EQ(r->NumDataItems(), 2u);
  EXPECT_EQ(std::string(r->Data(0), 6), std::string("\0\0abcd", 6));
  EXPECT_EQ(std::string(r->Data(1) + 2, 4), "wxyz");
  r->Drop();

  // A file of many read blocks and a partial last record: every whole record is a row,
  // in the file's order, and a second sample reads them all again.
  {
    std::ofstream meta(dir / "MANYTAB.hdr");
    meta << "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tMANYTAB.SEQ(char,20,8)\n";
    std::ofstream data(dir / "MANYTAB", std::ios::binary);
    for (int i = 0; i < 30000; ++i) {
      char seq[9];
      snprintf(seq, sizeof seq, "%08d", i);
      data << std::string(20, '\0') << seq;
    }
    data << std::string(27, 'x');
  }
  r = Reader("HISTREAD(TABLE(MANYTAB) COLS(SEQ:0))");
  for (int sample = 0; sample < 2; ++sample) {
    r->Clear();
    EXPECT_EQ(r->TakeSample(), 0);
    ASSERT_EQ(r->NumDataItems(), 30000u);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < r->NumDataItems(); ++i) {
      char seq[9];
      snprintf(seq, sizeof seq, "%08u", i);
      if (std::string(r->Data(i), 8) != seq) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
  }
  EXPECT_EQ(StopStatus(r->ProxyRequest()), 0u);
  r->Drop();

  // A lock that cannot be had stops the request with 1.
  services.failLocks = true;
  r = Reader("HISTREAD(TABLE(RHTAB) COLS(ORIGINNODE:0))");
  r->TakeSample();
  services.failLocks = false;
  EXPECT_EQ(StopStatus(r->ProxyRequest()), 1u);
  r->Drop();
}

}  // namespace
}  // namespace agenttest
