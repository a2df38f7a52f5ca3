// The stubs bound to the RPC runtime this library is built with: its conversion block
// turns an EBCDIC sender's request into the same values as an ASCII one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "qgn/registration.h"
#include "qgn/rpx.h"

namespace {

std::string g_table;
std::string g_nodeList;
std::string g_instructions;

void Launch(handle_t, uint32_t, ContextInfo*, TargetTable* table, char* nodeList, SituationSpec*,
            int16_t, char* instructions, Novem_RPX_Thresholds*, uint32_t* status) {
  g_table = table->tableName;
  g_nodeList = nodeList;
  g_instructions = instructions;
  *status = 0;
}
const Novem_AgentManagerEpv kManagers = {Launch, nullptr, nullptr, nullptr};

TEST(RuntimeBinding, RuntimeTablesTranslateAnEbcdicSender) {
  const Novem_RPX_Conversion& block = Novem_RPX_ConversionBlock();
  EXPECT_EQ(block.localDrep & 0xFFFF, QRP_LOCAL_DREP);
  ASSERT_NE(block.ebcdicToAscii, nullptr);
  std::vector<uint8_t> data = fixture::Load("launch_probe_be_ebcdic.hex");
  fixture::Handle handle{80};
  std::vector<uint8_t> packet = fixture::Packet(data, 80);
  std::vector<uint8_t> offered(1024);
  uint8_t* reply = nullptr;
  uint32_t length = 0;
  uint8_t mustFree = 0;
  status__t status = 1;
  Novem_AgentServerStub(0, &handle, packet.data(), static_cast<uint32_t>(data.size()),
                        offered.data(), 944, 0x10, &kManagers, &reply, &length, &mustFree,
                        &status);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(g_table, "XPROCESS");
  EXPECT_EQ(g_nodeList, "Primary:H1:NT");
  EXPECT_EQ(g_instructions, "OPT(1)");
}

TEST(RuntimeBinding, AgentInterfaceRegistersWithoutABrokerEntry) {
  uint32_t status = 1;
  uint32_t id = Novem_RegisterAgentInterface(&kManagers, &status);
  EXPECT_EQ(status, 0u);
  EXPECT_NE(id, 0u);
  // A second registration of the same interface is refused.
  EXPECT_EQ(Novem_RegisterAgentInterface(&kManagers, &status), 0u);
  EXPECT_EQ(status, JQRA_REG_DUPLICATE_IF);
}

}  // namespace
