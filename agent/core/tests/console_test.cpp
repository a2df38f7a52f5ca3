// The console command "qgn" and the server routine's messages.
#include "agent_test.h"

#include "qfn/crf1.h"
#include "qfn/ras1.h"
#include "qgn/server_messages.h"
#include "qtest/trace_capture.h"

namespace agenttest {
namespace {

std::vector<std::string> Console(const char* line, int* status = nullptr) {
  CRF1_Session* session = nullptr;
  CRF1_New(&session);
  int rc = CRF1_Execute(session, line);
  if (status != nullptr) *status = rc;
  std::vector<std::string> out;
  char buffer[CRF1_LINE_MAX];
  while (CRF1_Fetch(session, buffer, sizeof(buffer)) == 0) out.push_back(buffer);
  CRF1_Delete(session);
  return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines) if (l.find(text) != std::string::npos) return true;
  return false;
}

class ConsoleCommand : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    Novem_RegisterConsoleCommand();
  }
};

TEST_F(ConsoleCommand, StatusListTableAndRequests) {
  ASSERT_EQ(Register_RNODESTS(), 0u);
  auto status = Console("qgn status");
  EXPECT_TRUE(Has(status, "Framework Status"));
  EXPECT_TRUE(Has(status, "<not connected>"));

  auto list = Console("qgn list");
  EXPECT_TRUE(Has(list, "QRM.RNODESTS"));
  EXPECT_TRUE(Has(list, "Columns: 13"));
  EXPECT_TRUE(Has(list, "1 tables registered"));

  for (const char* name : {"qgn table RNODESTS", "qgn table QRM.RNODESTS"}) {
    auto table = Console(name);
    ASSERT_GE(table.size(), 14u) << name;
    EXPECT_TRUE(Has(table, "Table Display: QRM.RNODESTS")) << name;
    int columns = 0;
    for (const auto& l : table) columns += l.find("Column:") != std::string::npos;
    EXPECT_EQ(columns, 13) << name;
    EXPECT_TRUE(Has(table, "sampleno")) << name;
  }
  EXPECT_TRUE(Has(Console("qgn table NOSUCH"), "table not found: NOSUCH"));
  EXPECT_TRUE(Has(Console("qgn table QRM.RNODESTSXXXXX"), "table not found"));
  int rc = 0;
  Console("qgn table", &rc);
  EXPECT_NE(rc, 0) << "a missing table name is the parser's error";

  // A table registered later is discovered at the next command.
  FakeSource& source = *new FakeSource();  // outlives requests the timer may still sample
  auto* fake = new FakeManager("APP", "LATER", &source);
  ASSERT_EQ(TableManager::RegisterWithManager(fake), 0);
  StartDetail d = Detail(IntfEvent, 60000, "EVENTSIT", "AUTO(CMD(x))");
  ContextInfo context{1, 0};
  ASSERT_EQ(fake->AddRequest(std::move(d), &context), 0);
  EXPECT_TRUE(Has(Console("qgn list"), "APP.LATER"));
  auto requests = Console("qgn requests APP.LATER");
  EXPECT_TRUE(Has(requests, "EVENTSIT"));
  EXPECT_TRUE(Has(requests, "Event"));
  EXPECT_TRUE(Has(requests, "Yes"));
  EXPECT_FALSE(Has(requests, "QGNCRF_DISCOVERY")) << "the discovery request is gone";
}

TEST(ServerMessages, EachWritesOneErrorLine) {
  qtest::TraceCapture trace(nullptr);
  ASSERT_EQ(RAS1_Configure("ERROR"), 0);
  JQRA_msg_bad_arg("-family", "xyz", 0x1C010002);
  JQRA_msg_server_exit_status(5);
  std::vector<std::string> lines = trace.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("unsupported value, xyz, for argument, -family;  error, 1c010002"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("JQRA Server:  exit status, 5"), std::string::npos) << lines[1];
  ASSERT_EQ(RAS1_Configure("NONE"), 0);
  JQRA_msg_no_transports(1);
  EXPECT_EQ(trace.Lines().size(), 2u) << "nothing with the error class off";
}

}  // namespace
}  // namespace agenttest
