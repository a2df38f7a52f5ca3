// Console messages inside an agent process reach the framework's message table.
#include <utility>

#include "agent_test.h"
#include "qgn/builtin_tables.h"
#include "qgn/node.h"
#include "xdpudp/console_message.h"

namespace agenttest {
namespace {

class ConsoleInAgent : public AgentFixture {};

TEST_F(ConsoleInAgent, MessageArrivesOnTheMessageTable) {
  ASSERT_EQ(Register_QGNMESG(), 0u);
  TableManager* messages = RemoteManager::GetManager()->FindTableManager("*", "QGNMESG");
  ASSERT_NE(messages, nullptr);
  InitializeMessageTable();
  StartDetail events = Detail(IntfEvent, 1000, "EVT", "");
  ContextInfo context{41, 0};
  ASSERT_EQ(messages->AddRequest(std::move(events), &context), 0);

  EXPECT_EQ(QAV0_JQconsoleMessage("DISK", "WARNING", "Disk C is full"), 0);
  EXPECT_EQ(QAV0_JQconsoleMessage("DISK", "WARNING", nullptr), -1);
  std::vector<SentSample> sent;
  for (const auto& sample : server.Samples())
    if (sample.proxyRequestId == 41) sent.push_back(sample);
  ASSERT_EQ(sent.size(), 1u);
  const char* row = sent[0].rows[0].data();
  EXPECT_EQ(Field(row, 0, 32), Novem_GetOriginnode());
  EXPECT_EQ(Field(row, 84, 16), "WARNING");
  EXPECT_EQ(Field(row, 100, 16), "DISK");
  EXPECT_EQ(Field(row, 132, 256), "Disk C is full");
}

}  // namespace
}  // namespace agenttest
