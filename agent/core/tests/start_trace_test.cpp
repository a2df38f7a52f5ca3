// What the remote manager traces for each start and stop the server sends.
#include "agent_test.h"
#include "qtest/trace_capture.h"

namespace agenttest {
namespace {

class StartTrace : public AgentFixture {};

TEST_F(StartTrace, ReceivedInstructionAndOutcome) {
  struct Case {
    const char* situation;
    const char* table;
    const char* instructions;  // "" for none
    bool connected;
    uint32_t status;
  } cases[] = {
      {"TAKEN", "TRACETAB", "HIST(x)", true, 0},
      {"NOINSTR", "TRACETAB", "", true, 0},
      {"REFUSED", "TRACETAB", "", false, VEXO_ST_NOT_CONNECTED},
      {"NOTABLE", "NOSUCHTAB", "", true, VEXO_ST_NO_TABLE},
  };
  qtest::TraceCapture& trace = qtest::TraceCapture::Lasting();
  FakeSource& source = *new FakeSource();  // outlives requests the timer may still sample
  ASSERT_EQ(TableManager::RegisterWithManager(new FakeManager("APP", "TRACETAB", &source)), 0);
  uint32_t proxy = 70;
  for (const Case& c : cases) {
    server.Connected(c.connected ? 1 : 0);
    TargetTable target{};
    memcpy(target.applName, "APP", 3);
    memcpy(target.tableName, c.table, strlen(c.table));
    StartDetail d = Detail(IntfInterval, 60000, c.situation, c.instructions);
    if (c.instructions[0] == '\0') d.instructions.reset();
    ContextInfo context{++proxy, 0};
    const std::string where = std::string(" on APP.") + c.table;
    ASSERT_EQ(c.status, static_cast<uint32_t>(server.Start(&target, std::move(d), &context)));
    EXPECT_TRUE(trace.Has("Start received " + std::string(c.situation) + " <" +
                          std::to_string(proxy) + ",0>" + where))
        << c.situation;
    char complete[160];
    snprintf(complete, sizeof complete, "Start complete %s <%u,%u>%s, status = %x", c.situation,
             proxy, context.agentRequestId, where.c_str(), c.status);
    EXPECT_TRUE(trace.Has(complete)) << complete;
    EXPECT_EQ(c.instructions[0] != '\0',
              trace.Has("Value of instruction <" + std::string(c.instructions) + ">"))
        << c.situation;
    if (c.status == 0) {
      EXPECT_EQ(0, RemoteManager::Stop(&context));
      snprintf(complete, sizeof complete, "Stop received for %s <%u,%u>%s, status = 0",
               c.situation, proxy, context.agentRequestId, where.c_str());
      EXPECT_TRUE(trace.Has(complete)) << complete;
    }
  }
}

}  // namespace
}  // namespace agenttest
