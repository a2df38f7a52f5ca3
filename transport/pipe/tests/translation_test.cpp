// Address translation between two processes: a peer in outbound ephemeral
// mode, or any peer of an acceptor in inbound mode, is known under a
// virtual address that stands for it on its pipe alone; otherwise the
// acceptor keeps the peer's real address with its port as endpoint.

#include <gtest/gtest.h>

#include "own_network.h"
#include "pipe_client.h"
#include "qtest/child_process.h"

PIPE_TEST_OWN_NETWORK();

using namespace pipe_test;
using qtest::ChildProcess;

namespace {

struct TranslationCase {
  const char* name;
  const char* acceptor_setting;  // this process
  const char* caller_setting;    // the calling process
  const char* peer;              // the caller's address as seen here
};

class PipeTranslation : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(PipeTranslation, AcceptorSeesTheCallerAs) {
  REQUIRE_OWN_NETWORK();
  const TranslationCase& c = GetParam();
  if (c.acceptor_setting) setenv("QTR_TRANSPORT", c.acceptor_setting, 1);
  PipeServer server(1918);
  ASSERT_EQ(server.status(), QTR1_STC_OK);
  if (c.caller_setting) setenv("QTR_TRANSPORT", c.caller_setting, 1);
  else unsetenv("QTR_TRANSPORT");
  ChildProcess caller({PIPE_CALL, "ip.pipe:#127.0.0.1[1918]"});
  std::string message;
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_TRUE(server.receive(&message, &circuit));
  EXPECT_EQ(message, "ping");
  char text[128];
  uint32_t length = sizeof text;
  uint32_t endpoint = 0;
  ASSERT_EQ(QTR1_AddressToString(circuit->address, circuit->address_length, text, &length, &endpoint),
            QTR1_STC_OK);
  EXPECT_EQ(std::string(text, length), c.peer);
  EXPECT_GE(endpoint, 6015u) << "the caller's endpoint in its own port group";
  ASSERT_EQ(QTR1_Send(circuit, "back", 4), QTR1_STC_OK) << "the pipe is found again by the address";
  EXPECT_EQ(caller.ReadLine(), "reply back");
  EXPECT_EQ(caller.Finish(), 0);
  QTR1_Drop(circuit);
}

const TranslationCase kTranslationCases[] = {
    {"NoTranslation", nullptr, nullptr, "ip.pipe:#127.0.0.1"},
    {"CallerOutbound", nullptr, "ip.pipe ephemeral:y", "ip.pipe:#0.0.0.1"},
    {"AcceptorInbound", "ip.pipe ephemeral:inbound", nullptr, "ip.pipe:#0.0.0.1"},
    {"CallerInboundOnly", nullptr, "ip.pipe ephemeral:inbound", "ip.pipe:#127.0.0.1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PipeTranslation, ::testing::ValuesIn(kTranslationCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
