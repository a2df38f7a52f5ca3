// The built-in tables' rows, driven through their table managers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "agent_test.h"
#include "qbscore/msgbuffer.h"
#include "qgn/agent_services.h"
#include "qgn/framework.h"
#include "qgn/node.h"
#include "qgn/oplog.h"
#include "qgn/status.h"

namespace agenttest {
namespace {

class Builtin : public AgentFixture {
 protected:
  TableManager* Table(uint32_t (*registration)(), const char* table) {
    EXPECT_EQ(registration(), 0u) << table;
    return RemoteManager::GetManager()->FindTableManager("*", table);
  }
  // Starts a request and waits for the first sample the server receives.
  SentSample Sample(TableManager* table, StartDetail d, uint32_t id) {
    ContextInfo context{id, 0};
    EXPECT_EQ(table->AddRequest(std::move(d), &context), 0);
    EXPECT_TRUE(server.WaitFor([&](const auto& s) {
      for (const auto& x : s) if (x.proxyRequestId == id) return true;
      return false;
    }));
    for (const auto& s : server.Samples()) if (s.proxyRequestId == id) return s;
    return {};
  }
};

TEST_F(Builtin, ColumnDescriptorsAndThresholdNames) {
  TableManager* nodes = Table(&Register_RNODESTS, "RNODESTS");
  EXPECT_EQ(Register_RNODESTS(), VEXO_ST_DUPLICATE_TABLE) << "one manager per table";
  StartDetail d = Detail(IntfEvent, 60000, "", "");
  ContextInfo context{1, 0};
  ASSERT_EQ(nodes->AddRequest(std::move(d), &context), 0);
  vexo* r = vexo::UseHandle(context.agentRequestId);
  ASSERT_NE(r, nullptr);
  ColumnInfo info{};
  EXPECT_EQ(r->NumColumns(), 13);
  EXPECT_EQ(static_cast<uint32_t>(r->GetColumnInfo(&info, -1)), VEXO_ST_NO_CLOSE);
  EXPECT_EQ(static_cast<uint32_t>(r->GetColumnInfo(&info, 13)), VEXO_ST_NO_CLOSE);
  ASSERT_EQ(r->GetColumnInfo(&info, 12), 0);
  EXPECT_STREQ(info.name, "sysname");
  EXPECT_EQ(info.offset, 184);
  EXPECT_EQ(info.length, 36);
  ASSERT_EQ(r->GetColumnInfo(&info, 0), 0);
  EXPECT_STREQ(info.name, "sampleno");
  EXPECT_EQ(info.type, IntfUlong);
  std::vector<char> row(220, 0);
  row[0] = 5;
  EXPECT_EQ(r->ColumnIsException(row.data(), "SAMPLENO", IntfEQ, "5"), 1);
  EXPECT_EQ(r->ColumnIsException(row.data(), "sampleno", IntfEQ, "5"), 0);
  EXPECT_EQ(r->ColumnIsException(row.data(), "NOSUCH", IntfEQ, "5"), 0);
  r->Drop();
}

TEST_F(Builtin, NodeStatusRowsAndTakingTheNodeOffline) {
  EXPECT_EQ(static_cast<uint32_t>(qrm_rnodests_TakeOffline()), VEXO_ST_NO_REQUEST);
  setenv("VEXO_HEARTBEAT", "5", 1);
  TableManager* nodes = Table(&Register_RNODESTS, "RNODESTS");
  SentSample s = Sample(nodes, Detail(IntfInterval, 600000, "", ""), 11);
  ASSERT_EQ(s.rows.size(), 1u);
  const char* row = s.rows[0].data();
  uint32_t sample;
  memcpy(&sample, row, 4);
  EXPECT_EQ(sample, 1u);
  EXPECT_EQ(std::string(row + 4, strlen(Novem_GetOriginnode())), Novem_GetOriginnode());
  EXPECT_EQ(std::string(row + 36, 4), std::string("V\0\0\0", 4));
  EXPECT_EQ(std::string(row + 40, 4), std::string("  \0\0", 4));
  EXPECT_EQ(std::string(row + 44, 2), std::string("Y\0", 2));
  EXPECT_EQ(std::string(row + 52, 9), std::string("06.20.00\0", 9)) << "the framework's version";
  EXPECT_EQ(std::string(row + 64, 16), std::string("*INT: 5\0\0\0\0\0\0\0\0\0", 16));
  for (int i = 128; i < 144; ++i) EXPECT_TRUE(isdigit(static_cast<unsigned char>(row[i])));
  std::vector<uint32_t> handles;
  nodes->CheckRunningRequests(IntfInterval, [](void* out, vexo* r) {
    static_cast<std::vector<uint32_t>*>(out)->push_back(r->Handle());
    EXPECT_EQ(r->Interval(), 300);
    return 0;
  }, &handles);
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(qrm_rnodests_TakeOffline(), 0);
  std::vector<SentSample> all;
  for (const auto& x : server.Samples()) if (x.proxyRequestId == 11) all.push_back(x);
  const char* last = all.back().rows.back().data();
  EXPECT_EQ(last[44], 'N');
  memcpy(&sample, last, 4);
  EXPECT_EQ(sample, static_cast<uint32_t>(all.size() - 1)) << "the last sample's number";
}

TEST_F(Builtin, NodeStatusRejectsABadHeartbeatSetting) {
  setenv("VEXO_HEARTBEAT", "abc", 1);
  TableManager* nodes = Table(&Register_RNODESTS, "RNODESTS");
  SentSample s = Sample(nodes, Detail(IntfInterval, 600000, "", ""), 12);
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(std::string(s.rows[0].data() + 64, 16), "9               ");
}

TEST_F(Builtin, TimeTablesGiveOneRowPerManagedSystem) {
  TableManager* local = Table(&Register_LOCALTIME, "LOCALTIME");
  TableManager* utc = Table(&Register_UTCTIME, "UTCTIME");
  StartDetail dest = Detail(IntfDemand, 1000, "", "");
  strcpy(dest.detail.destinationNode, "NODE5");
  SentSample one = Sample(local, std::move(dest), 21);
  ASSERT_EQ(one.rows.size(), 1u);
  EXPECT_EQ(std::string(one.rows[0].data() + 68, 32), "NODE5" + std::string(27, ' '));
  SentSample two = Sample(utc, Detail(IntfDemand, 1000, "", "SUBNODES(SIXTEENCHARACTERS,ABCD)"), 22);
  ASSERT_EQ(two.rows.size(), 2u);
  EXPECT_EQ(std::string(two.rows[1].data() + 68, 32), "ABCD" + std::string(28, ' '));
  EXPECT_EQ(Field(two.rows[0].data(), 68, 32), "SIXTEENCHARACTERS");
  SentSample none = Sample(utc, Detail(IntfDemand, 1000, "", ""), 23);
  EXPECT_TRUE(none.rows.empty());
  // A threshold on the hour keeps the row only while it holds.
  char hour[3] = {one.rows[0][4], one.rows[0][5], '\0'};
  StartDetail other = Detail(IntfDemand, 1000, "", "", Thresholds({{IntfNE, "HOURS", hour}}));
  strcpy(other.detail.destinationNode, "NODE5");
  SentSample filtered = Sample(local, std::move(other), 24);
  EXPECT_LE(filtered.rows.size(), 1u);
}

TEST_F(Builtin, MessageTableStoresAndPushesMessages) {
  setenv("VEXO_MAX_MESG_HIST", "25", 1);
  TableManager* messages = Table(&Register_QGNMESG, "QGNMESG");
  InitializeMessageTable();
  StartDetail events = Detail(IntfEvent, 1000, "EVT", "");
  ContextInfo eventContext{31, 0};
  ASSERT_EQ(messages->AddRequest(std::move(events), &eventContext), 0);
  for (int i = 0; i < 30; ++i) Novem_CreateMessage(nullptr, nullptr, ("text " + std::to_string(i)).c_str(), nullptr);
  auto pushed = [&] {
    std::vector<SentSample> out;
    for (const auto& s : server.Samples()) if (s.proxyRequestId == 31) out.push_back(s);
    return out;
  };
  const std::vector<SentSample> sent = pushed();
  ASSERT_EQ(sent.size(), 30u);
  const char* first = sent[0].rows[0].data();
  EXPECT_EQ(Field(first, 0, 32), Novem_GetOriginnode());
  EXPECT_EQ(std::string(first + 84, 32), std::string(32, ' ')) << "severity and category blank";
  EXPECT_EQ(Field(first, 132, 256), "text 0");
  SentSample history = Sample(messages, Detail(IntfInterval, 60000, "HIST", ""), 32);
  ASSERT_EQ(history.rows.size(), 25u);
  EXPECT_EQ(Field(history.rows.front().data(), 132, 256), "text 5");
  EXPECT_EQ(Field(history.rows.back().data(), 132, 256), "text 29");
}

TEST_F(Builtin, ConsoleSituationGetsTheHistoryThenEvents) {
  TableManager* messages = Table(&Register_QGNMESG, "QGNMESG");
  InitializeMessageTable();
  Novem_CreateMessage("1", "CAT", "stored one", "NODEX");
  Novem_CreateMessage("2", "CAT", "stored two", nullptr);
  // A message raised on another thread while the history is still being sent stays out of
  // the rows of that send and does not clear them.
  std::atomic<bool> raised{false};
  server.DuringSample([&](uint32_t proxy) {
    if (proxy != 35 || raised.exchange(true)) return;
    std::thread([] { Novem_CreateMessage(nullptr, nullptr, "during", nullptr); }).join();
  });
  SentSample first = Sample(messages, Detail(IntfEvent, 60000, "CONSOLE1234567890123456", ""), 35);
  ASSERT_EQ(first.rows.size(), 2u);
  EXPECT_EQ(Field(first.rows[0].data(), 0, 32), "NODEX");
  EXPECT_EQ(Field(first.rows[0].data(), 84, 16), "1");
  EXPECT_EQ(Field(first.rows[0].data(), 100, 16), "CAT");
  ASSERT_TRUE(WaitUntil([&] {
    int events = 0;
    messages->CheckRunningRequests(IntfEvent, [](void* n, vexo*) { ++*static_cast<int*>(n); return 0; }, &events);
    return events == 1;
  }));
  EXPECT_TRUE(raised);
  Novem_CreateMessage(nullptr, nullptr, "later", nullptr);
  server.DuringSample(nullptr);
  std::vector<SentSample> console;
  for (const auto& s : server.Samples())
    if (s.proxyRequestId == 35) console.push_back(s);
  ASSERT_EQ(console.size(), 2u) << "the history, then the later message on its own";
  EXPECT_EQ(console[0].rows.size(), 2u);
  ASSERT_EQ(console[1].rows.size(), 1u);
  EXPECT_EQ(Field(console[1].rows[0].data(), 132, 256), "later");
}

TEST_F(Builtin, MessageActionTakesTheFiringRowsOrigin) {
  TableManager* messages = Table(&Register_QGNMESG, "QGNMESG");
  InitializeMessageTable();
  StartDetail events = Detail(IntfEvent, 1000, "EVT", "");
  ContextInfo eventContext{41, 0};
  ASSERT_EQ(messages->AddRequest(std::move(events), &eventContext), 0);
  FakeSource& source = *new FakeSource();  // outlives requests the timer may still sample
  auto* table = new FakeManager("APP", "ROWS", &source);
  ASSERT_EQ(TableManager::RegisterWithManager(table), 0);
  StartDetail d = Detail(IntfEvent, 60000, "FIRING", "AUTO(CMD(message:hello))");
  ContextInfo context{42, 0};
  ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
  vexo* r = vexo::UseHandle(context.agentRequestId);
  r->InsertRow(Encode({"ROWNODE", "x", 0, 0}).data());
  r->Dispatch();
  ASSERT_TRUE(server.WaitFor([](const auto& s) {
    for (const auto& x : s) if (x.proxyRequestId == 41) return true;
    return false;
  }));
  const std::vector<SentSample> sent = server.Samples();
  const char* row = nullptr;
  for (const auto& s : sent) if (s.proxyRequestId == 41) row = s.rows[0].data();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(Field(row, 0, 32), "ROWNODE");
  EXPECT_EQ(Field(row, 32, 32), "FIRING");
  EXPECT_EQ(std::string(row + 64, 9), std::string("APP.ROWS\0", 9));
  r->Drop();
}

TEST_F(Builtin, RemoteFileRowsPerLine) {
  auto dir = TestDir("rmtfile");
  std::filesystem::current_path(dir);
  const std::string text = "line one\r\n" + std::string(600, 'x') + "\nlast";
  std::ofstream(dir / "abc.cat") << text;
  // A request naming a file itself reads only below the confining directory.
  std::filesystem::create_directories(dir / "logs" / "sub");
  std::ofstream(dir / "logs" / "app.log") << text;
  std::ofstream(dir / "logs" / "sub" / "x.log") << text;
  std::filesystem::create_symlink("app.log", dir / "logs" / "in.log");
  std::filesystem::create_symlink("../abc.cat", dir / "logs" / "out.log");
  // A FIFO with a line in it is no file to read. The writer is held for a second only, so
  // that a reader that opened the FIFO ends (with the line as a row) instead of hanging.
  ASSERT_EQ(mkfifo((dir / "logs" / "pipe.log").c_str(), 0600), 0);
  const int writer = open((dir / "logs" / "pipe.log").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "fifo line\n", 10), 10);
  std::thread closer([writer] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    close(writer);
  });
  setenv("VEXO_DYNDESCR", ("PATH:" + dir.string()).c_str(), 1);
  setenv("VEXO_RMTFILE_DIR", (dir / "logs").c_str(), 1);
  TableManager* files = Table(&Register_RMTFILE, "RMTFILE");
  struct Case {
    std::string request;
    std::vector<size_t> lengths;  // of the rows' FILEROW
  };
  const Case cases[] = {
      {"*CAT:ABC", {8, 511, 89, 4}},
      {"app.log", {8, 511, 89, 4}},  // a path of its own, below the confining directory
      {"sub/x.log", {8, 511, 89, 4}},
      {"sub\\x.log", {8, 511, 89, 4}},
      {"in.log", {8, 511, 89, 4}},  // a link that stays inside
      {"abc.cat", {}},              // not below it
      {"../abc.cat", {}},
      {"sub/../app.log", {}},
      {"out.log", {}},                            // a link leading out
      {"pipe.log", {}},                           // a FIFO
      {(dir / "logs" / "app.log").string(), {}},  // absolute
      {"C:\\logs\\app.log", {}},
      {"*ATTR:ABC", {}},     // no such file
      {"*CAT:../../x", {}},  // not a product code
      {"*VDF:", {}},
  };
  uint32_t id = 50;
  for (const Case& c : cases) {
    SentSample s = Sample(files, Detail(IntfDemand, 1000, "", "",
                                        Thresholds({{IntfEQ, "RMTFILE", c.request.c_str()}})), ++id);
    std::vector<size_t> lengths;
    for (const auto& row : s.rows) lengths.push_back(strnlen(row.data(), 512));
    EXPECT_EQ(lengths, c.lengths) << c.request;
    if (!s.rows.empty()) {
      EXPECT_EQ(std::string(s.rows[0].data(), 9), std::string("line one\0", 9));
      EXPECT_EQ(Field(s.rows[0].data(), 512, 32), Novem_GetOriginnode());
    }
  }
  SentSample missing = Sample(files, Detail(IntfDemand, 1000, "", ""), ++id);
  EXPECT_TRUE(missing.rows.empty()) << "no RMTFILE threshold";
  closer.join();
}

TEST_F(Builtin, SituationStatusWithoutConfiguration) {
  TableManager* sitd = Table(&Register_QGNSITD, "QGNSITD");
  EXPECT_STREQ(sitd->ApplicationName(), "Y7SRV");
  SentSample s = Sample(sitd, Detail(IntfDemand, 1000, "", ""), 61);
  ASSERT_EQ(s.rows.size(), 1u);
  const char* row = s.rows[0].data();
  EXPECT_EQ(Field(row, 32, 32), "***Disabled***");
  int32_t type;
  memcpy(&type, row + 88, 4);
  EXPECT_EQ(type, -1);
  EXPECT_EQ(std::string(row + 96, 3), std::string("-1\0", 3));
  EXPECT_EQ(Field(row, 0, 32), Novem_GetOriginnode());
}

// A start-up configuration of a few stored situations, over the installed services.
class StoredConfiguration : public AgentServiceLayer {
 public:
  StoredConfiguration() : AgentServiceLayer(Novem_AgentServices()) {}
  struct Stored {
    std::string situation, node, application, table, instructions;
    std::vector<unsigned char> predicates;  // entries of 78 bytes
    uint32_t flags = 1;
    uint32_t interval = 0;
  };
  bool WalkConfiguration(int (*visit)(void*, const ConfigRecord*), void* argument) override {
    for (const Stored& s : stored) {
      ConfigRecord r{};
      r.flags = s.flags;
      r.situationName = s.situation.c_str();
      r.nodeName = s.node.c_str();
      r.applicationName = s.application.c_str();
      r.tableName = s.table.c_str();
      r.interval = s.interval;
      r.instructions = s.instructions.c_str();
      r.textPredicates = s.predicates.empty() ? nullptr : s.predicates.data();
      r.predicateCount = static_cast<uint16_t>(s.predicates.size() / 78);
      if (visit(argument, &r) != 0) break;
    }
    return true;
  }
  static std::vector<unsigned char> Entries(std::initializer_list<Threshold> list) {
    std::vector<unsigned char> bytes(list.size() * 78, 0);
    size_t i = 0;
    for (const Threshold& t : list) {
      unsigned char* e = bytes.data() + i++ * 78;
      memcpy(e, &t.oper, 2);
      strncpy(reinterpret_cast<char*>(e + 2), t.column, 12);
      strncpy(reinterpret_cast<char*>(e + 14), t.value, 64);
    }
    return bytes;
  }
  std::vector<Stored> stored;
};

TEST_F(Builtin, SituationStatusOfStoredSituations) {
  static StoredConfiguration config;
  config.stored = {
      {"HISTSIT", "", "APP", "HISTT", "HIST(RETAIN(4))", {}, 1, 900},
      {"QRMSIT", "DEFAULTGROUP", "QRM", "RNODESTS", "AUTO(CMD(x)) CFG(INACTIVE)",
       StoredConfiguration::Entries({{IntfGE, "CPU", "50"}, {IntfLE, "CPU", "90"}}), 0, 60},
      {"JOINED", "SUB1", "APP", "HISTT", "word1 REQNO(1:2:AND) word2",
       StoredConfiguration::Entries({{IntfEQ, "CPU", "90"}}), 1, 30},
      {"JOINED", "SUB1", "APP", "DISK", "REQNO(2:2:AND)",
       StoredConfiguration::Entries({{IntfGT, "FREE", "10"}}), 1, 30},
  };
  AgentServices* installed = Novem_AgentServices();
  Novem_SetAgentServices(&config);
  FakeSource& source = *new FakeSource();  // outlives requests the timer may still sample
  ASSERT_EQ(TableManager::RegisterWithManager(new FakeManager("APP", "HISTT", &source)), 0);
  ASSERT_EQ(Register_RNODESTS(), 0u);
  TableManager* sitd = Table(&Register_QGNSITD, "QGNSITD");
  SentSample s = Sample(sitd, Detail(IntfDemand, 1000, "", ""), 62);
  Novem_SetAgentServices(installed);
  ASSERT_EQ(s.rows.size(), 3u) << "the second half of a joined situation has no row";
  struct Expect {
    const char* situation;
    const char* node;
    const char* table;
    int32_t status, type, interval;
    const char* filter;
    const char* misc;
  };
  const Expect expected[] = {
      {"HISTSIT", nullptr, "APP.HISTT", 1, 1, 900, "", "HIST(RETAIN(4))"},
      {"QRMSIT", nullptr, "Y7SRV.RNODESTS", 0, 2, 60, "   2;CPU;3;2;50;7;CPU;4;2;90;7",
       "AUTO(CMD(x)) CFG(INACTIVE)"},
      {"JOINED", "SUB1", "APP.HISTT", 1, 0, 30, "   2;CPU;1;2;90;8;DISK.FREE;6;2;10;8", "word1  word2"},
  };
  for (size_t i = 0; i < 3; ++i) {
    const char* row = s.rows[i].data();
    const Expect& e = expected[i];
    EXPECT_EQ(Field(row, 32, 32), e.situation);
    EXPECT_EQ(Field(row, 0, 32), e.node != nullptr ? e.node : Novem_GetOriginnode()) << e.situation;
    EXPECT_EQ(Field(row, 64, 20), e.table) << e.situation;
    int32_t v;
    memcpy(&v, row + 84, 4);
    EXPECT_EQ(v, e.status) << e.situation;
    memcpy(&v, row + 88, 4);
    EXPECT_EQ(v, e.type) << e.situation;
    memcpy(&v, row + 92, 4);
    EXPECT_EQ(v, e.interval) << e.situation;
    EXPECT_EQ(Field(row, 96, 512), e.filter) << e.situation;
    EXPECT_EQ(Field(row, 608, 512), e.misc) << e.situation;
  }
}

TEST_F(Builtin, OperationsLogTableRows) {
  auto dir = TestDir("oplogtable");
  setenv("VEXO_LOG_PATH", dir.c_str(), 1);
  setenv("NOVEM_OPLOG_MSG2_ENABLE", "Y", 1);
  Vexo_insert_log("QGNA00001", "first", "test");
  Vexo_insert_log("QGNA00002", "second", "test");
  const char16_t text[] = u"ring message";
  QBS_MsgBufferSend(3, "QBSMSG001", text, sizeof(text) - 2, nullptr, 0);
  TableManager* oplog = Table(&Register_OPLOG, "OPLOG");
  auto ids = [](const SentSample& s) {
    std::vector<std::string> out;
    for (const auto& row : s.rows) out.push_back(Field(row.data(), 21, 9) + "/" + Field(row.data(), 94, 255));
    return out;
  };
  // Plain request: every file record, then the ring's messages.
  SentSample all = Sample(oplog, Detail(IntfDemand, 1000, "", ""), 71);
  std::vector<std::string> got = ids(all);
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0], "QGNLOG000/New log file created.");
  EXPECT_EQ(got[1], "QGNA00001/first");
  EXPECT_EQ(got[2], "QGNA00002/second");
  EXPECT_EQ(got.back(), "QBSMSG001/ring message");
  const char* fileRow = all.rows[1].data();
  EXPECT_EQ(fileRow[20], 'V');
  int32_t severity;
  memcpy(&severity, fileRow + 16, 4);
  EXPECT_EQ(severity, 0);
  EXPECT_EQ(std::string(fileRow + 349, 255), std::string(255, ' '));
  // A history request: each pass only the file records written since the last one; a
  // pass with message rows only keeps the mark.
  StartDetail d = Detail(IntfEvent, 60000, "", "HIST()");
  ContextInfo context{72, 0};
  ASSERT_EQ(oplog->AddRequest(std::move(d), &context), 0);
  vexo* history = vexo::UseHandle(context.agentRequestId);
  auto pass = [&] {
    history->TakeSample();
    std::vector<std::string> out;
    for (uint32_t i = 0; i < history->NumDataItems(); ++i) {
      std::string id = Field(history->Data(static_cast<int>(i)), 21, 9);
      if (id.rfind("QBS", 0) != 0) out.push_back(id);
    }
    return out;
  };
  EXPECT_EQ(pass().size(), 3u);
  EXPECT_TRUE(pass().empty());
  EXPECT_TRUE(pass().empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a later time stamp
  Vexo_insert_log("QGNA00003", "third", "test");
  EXPECT_EQ(pass(), std::vector<std::string>{"QGNA00003"});
  history->Drop();
}

TEST_F(Builtin, FailedHeartbeatSendStartsAReconnect) {
  auto dir = TestDir("heartbeat");
  setenv("VEXO_LOG_PATH", dir.c_str(), 1);
  setenv("VEXO_USE_HBTIMER", "no", 1);
  TableManager* nodes = Table(&Register_RNODESTS, "RNODESTS");
  EXPECT_EQ(Novem_HBTimerInUse(), 0) << "the common timer serves the heartbeat table";
  FakeSource& source = *new FakeSource();  // outlives requests the timer may still sample
  auto* other = new FakeManager("APP", "OTHER", &source);
  ASSERT_EQ(TableManager::RegisterWithManager(other), 0);
  server.sampleStatus = 0x1C010003;  // a communication failure
  Sample(other, Detail(IntfDemand, 1000, "", ""), 81);
  EXPECT_EQ(server.Reconnects(), 0);
  Sample(nodes, Detail(IntfDemand, 1000, "", ""), 82);
  EXPECT_TRUE(WaitUntil([&] { return server.Reconnects() == 1; }));
  std::ifstream log(primary_logfile);
  bool logged = false;
  for (std::string line; std::getline(log, line);)
    logged = logged || (line.substr(16, 9) == "QGNDSP000" &&
                        line.find("Initiating reconnect.") != std::string::npos);
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace agenttest
