// A situation with short-term history and a warehouse upload: the samples are written to
// the history file and, at the trigger, the warehouse-proxy double receives those rows.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "agent_test.h"
#include "manual_clock.h"
#include "qgn/agent_commands.h"
#include "qgn/historical_exporter.h"
#include "qgn/registration.h"
#include "qgn/rpc_remote_manager.h"
#include "qrp/qrp.h"
#include "qtest/child_process.h"
#include "qtest/report_line.h"
#include "qtest/trace_capture.h"
#include "status_manager.h"

namespace agenttest {
namespace {

std::string Hex(const std::vector<char>& bytes) {
  std::string text;
  char digits[3];
  for (char b : bytes) {
    snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned char>(b));
    text += digits;
  }
  return text;
}

// The fake table without its unsigned column: the history metafile names that type
// "ulong", which the history client's metafile reader does not take.
class UploadRequest : public FakeRequest {
 public:
  using FakeRequest::FakeRequest;
  int NumColumns() override { return 3; }
};
constexpr size_t kUploadedBytes = 52;  // ORIGINNODE, NAME, VALUE

class UploadManager : public TableManager {
 public:
  UploadManager(FakeSource* source) : TableManager("APP", "UPLTAB"), source_(source) {}
  vexo* CreateRequest(StartDetail start, ContextInfo* context) override {
    return new UploadRequest(std::move(start), context, this, source_);
  }

 private:
  FakeSource* source_;
};

class ExporterPeer : public AgentFixture {
 protected:
  void SetUp() override {
    dir_ = TestDir("histexport_peer");
    setenv("VEXO_HIST_DIR", dir_.c_str(), 1);
    // The table's attributes, from which the exports take its object name.
    std::filesystem::create_directories(dir_ / "attr");
    std::ofstream(dir_ / "attr" / "upl.atr")
        << "appl APP\ntabl UPLTAB\n"
           "entr\nname Upload_Table.Origin_Node\ncolu ORIGINNODE\n"
           "entr\nname Upload_Table.Name\ncolu NAME\n"
           "entr\nname Upload_Table.Value\ncolu VALUE\n";
    setenv("ATTRLIB", (dir_ / "attr").c_str(), 1);
    AgentFixture::SetUp();
    table_ = new UploadManager(&source_);
    ASSERT_EQ(TableManager::RegisterWithManager(table_), 0);
    // The agent's own address, where the proxy posts the export's outcome.
    uint32_t st = RegisterAgentInterface();
    ASSERT_EQ(st, 0u);
    JQRA_reg_add_family(2, &st);
    ASSERT_EQ(st, 0u);
    JQRA_reg_load(&st);
    ASSERT_EQ(st, 0u);
    ASSERT_NE(JQRA_reg_get_socket(2), nullptr);
    listener_ = std::thread([] {
      status__t s = 0;
      rpc__listen(8, &s);
    });
    proxy_ = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{QYS_PROXY_DOUBLE},
                                                   std::vector<std::string>{});
    std::string ready = proxy_->WaitFor("READY");
    ASSERT_NE(ready, "") << proxy_->seen();
    size_t at = ready.find("port=");
    ASSERT_NE(at, std::string::npos) << ready;
    route_ = "ip:127.0.0.1[" + std::to_string(std::stol(ready.substr(at + 5))) + "]";
    // The proxy's address comes as the monitoring server's agent command gives it.
    ASSERT_EQ(ExecuteCommand(("QYS_LOC(" + route_ + ")").c_str()), 0);
    ASSERT_EQ(HistoricalExporter::WarehouseLocation(), route_);
  }
  void TearDown() override {
    status__t st = 0;
    if (listener_.joinable()) {
      rpc__shutdown(&st);
      listener_.join();
    }
  }
  vexo* Make(const char* instructions, _IntfSampleType type = IntfInterval) {
    StartDetail d = Detail(type, 60000, "USIT", instructions);
    ContextInfo context{1, 0};
    EXPECT_EQ(table_->AddRequest(std::move(d), &context), 0);
    return vexo::UseHandle(context.agentRequestId);
  }
  void Sample(vexo* r, const std::vector<FakeRow>& rows) {
    for (const FakeRow& row : rows) r->InsertRow(Encode(row).data());
    EXPECT_EQ(r->Dispatch(), 0);
  }

  std::filesystem::path dir_;
  FakeSource& source_ = *new FakeSource();  // outlives requests the timer may still sample
  UploadManager* table_ = nullptr;
  std::thread listener_;
  std::unique_ptr<qtest::ChildProcess> proxy_;
  std::string route_;
};

TEST_F(ExporterPeer, TriggerTwoUploadsTheRowsOfBothSamples) {
  qtest::TraceCapture::Lasting();
  // The history client's parameter parser reads the words after the trigger's number as
  // keyword(value) pairs and refuses a trigger alone, so one option word follows it.
  vexo* r = Make("HIST(RETAIN(24)) WAREHOUSE(TRIGGER(2) P1(N))");
  auto* exporter = dynamic_cast<HistoricalExporter*>(r->Dispatcher());
  ASSERT_NE(exporter, nullptr);
  const std::vector<FakeRow> first = {{"NODEA", "alpha", -5, 1}, {"NODEB", "beta", 100, 2}};
  const std::vector<FakeRow> second = {
      {"NODEC", "gamma", 7, 3}, {"NODED", "delta", 8, 4}, {"NODEE", "epsilon", 9, 5}};
  EXPECT_FALSE(exporter->IsSynchronized());
  Sample(r, first);
  EXPECT_TRUE(exporter->IsSynchronized()) << "synchronised before the first write";
  EXPECT_EQ(std::filesystem::file_size(dir_ / "UPLTAB"), 2u * (28u + kUploadedBytes));
  Sample(r, second);

  std::string exported = proxy_->WaitFor("EXPORT handle=");
  if (exported.empty())
    for (const std::string& line : qtest::TraceCapture::Lasting().Lines())
      if (line.find("QYS") != std::string::npos &&
          (line.find("rror") != std::string::npos || line.find("ailed") != std::string::npos ||
           line.find("not") != std::string::npos || line.find("xport") != std::string::npos))
        ADD_FAILURE() << line;
  ASSERT_NE(exported, "") << proxy_->seen();
  const std::string seen = proxy_->seen();
  EXPECT_NE(seen.find("EXPORT handle=1 rows=5"), std::string::npos) << seen;
  std::vector<std::string> rowLines;
  for (size_t at = seen.find("ROW "); at != std::string::npos; at = seen.find("ROW ", at + 1))
    rowLines.push_back(seen.substr(at + 4, seen.find('\n', at) - at - 4));
  std::vector<FakeRow> all = first;
  all.insert(all.end(), second.begin(), second.end());
  ASSERT_EQ(rowLines.size(), all.size()) << seen;
  for (size_t i = 0; i < all.size(); ++i) {
    std::vector<char> row = Encode(all[i]);
    row.resize(kUploadedBytes);
    EXPECT_NE(rowLines[i].find(Hex(row)), std::string::npos) << "row " << i << ": " << rowLines[i];
  }
  r->Drop();
}

// Trigger 0 writes history but never queues an upload; the roll-off exports the file at
// once.
TEST_F(ExporterPeer, TriggerZeroWritesWithoutUploadUntilRolledOff) {
  vexo* r = Make("HIST(RETAIN(24)) WAREHOUSE(TRIGGER(0) P1(N))");
  auto* exporter = dynamic_cast<HistoricalExporter*>(r->Dispatcher());
  ASSERT_NE(exporter, nullptr);
  EXPECT_EQ(exporter->RolloffTrigger(), 0u);
  for (int i = 0; i < 3; ++i) Sample(r, {{"NODEA", "alpha", i, 1}});
  EXPECT_EQ(std::filesystem::file_size(dir_ / "UPLTAB"), 3u * (28u + kUploadedBytes));
  EXPECT_EQ(proxy_->seen().find("CREATE"), std::string::npos) << proxy_->seen();
  EXPECT_EQ(exporter->rolloffData(r), 0);
  EXPECT_NE(proxy_->WaitFor("EXPORT handle=1 rows=3"), "") << proxy_->seen();
  r->Drop();
}

// A pure-event table exports in batches: rows gather until the batch timer fires, then
// the rows written so far go up in one export.
TEST_F(ExporterPeer, PureEventRowsGoUpWhenTheBatchTimerFires) {
  // The clock lives for the process: the history client's threads may still be inside it
  // after the test has put the wall clock back.
  static auto* const manual = new qyslink_test::ManualClock();
  qyslink_test::ManualClock& clock = *manual;
  qyslink::SetClock(&clock);
  vexo* r = Make("HIST(RETAIN(24)) WAREHOUSE(TRIGGER(1) P1(N))", IntfEvent);
  ASSERT_NE(dynamic_cast<HistoricalExporter*>(r->Dispatcher()), nullptr);
  Sample(r, {{"NODEA", "alpha", 1, 1}, {"NODEB", "beta", 2, 2}});
  Sample(r, {{"NODEC", "gamma", 3, 3}});
  // The queued exports have reached the history client once its batch timer runs.
  ASSERT_TRUE(WaitUntil([&] { return clock.Timers() > 0; })) << "no batch timer";
  clock.Advance(qyslink::kBatchWait - 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(proxy_->seen().find("EXPORT handle="), std::string::npos)
      << "exported before the batch timer fired: " << proxy_->seen();
  clock.Advance(1);
  std::string exported = proxy_->WaitFor("EXPORT handle=");
  ASSERT_NE(exported, "") << proxy_->seen();
  EXPECT_NE(exported.find("rows=3"), std::string::npos) << exported;
  qyslink::SetClock(nullptr);
  r->Drop();
}

}  // namespace
}  // namespace agenttest
