// RpcCalls through the client engine to a server in the same process over
// loopback ip.udp: bodies around the one-packet limit, call kinds, faults
// and rejects.
#include <gtest/gtest.h>

#include "client.h"
#include "loopback_server.h"
#include "qfn/pfm1.h"

namespace {

struct SizeCase {
  size_t request;
  const char* name;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class RpcEchoSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(RpcEchoSizes, EchoReturnsTheBody) {
  LoopbackServer server;
  Handle h(server.Bind());
  std::vector<uint8_t> body = echo::Pattern(GetParam().request);
  for (uint32_t options : {0u, static_cast<uint32_t>(QRP_SAR_IDEMPOTENT)}) {
    std::vector<uint8_t> reply;
    ASSERT_EQ(0u, echo::TryCall(h, 0, body, &reply, options)) << GetParam().name;
    EXPECT_EQ(body, reply) << GetParam().name << " options " << options;
  }
}

INSTANTIATE_TEST_SUITE_P(Bodies, RpcEchoSizes,
                         testing::Values(SizeCase{0, "empty"}, SizeCase{944, "one packet"},
                                         SizeCase{945, "two fragments"},
                                         SizeCase{100 * 1024, "100 KB"}),
                         [](const auto& info) { return std::to_string(info.param.request); });

TEST(RpcCalls, MaybeCallReturnsWithoutReplyAndRuns) {
  LoopbackServer server;
  Handle h(server.Bind());
  uint32_t before = echo::EchoCalls();
  std::vector<uint8_t> reply{1};
  ASSERT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(10), &reply, QRP_SAR_MAYBE));
  EXPECT_TRUE(reply.empty());
  for (int i = 0; i < 200 && echo::EchoCalls() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(before + 1, echo::EchoCalls());
}

TEST(RpcCalls, FaultOfTheManagerReachesTheCaller) {
  LoopbackServer server;
  Handle h(server.Bind());
  EXPECT_EQ(QRP1_STC_CANT_ACCESS, echo::TryCall(h, 2, echo::U32(QRP1_STC_CANT_ACCESS), nullptr));
  // Under the fault mode the fault carries the communication failure.
  rpc__set_fault_mode(1);
  EXPECT_EQ(QRP1_STC_COMM_FAILURE, echo::TryCall(h, 2, echo::U32(QRP1_STC_CANT_ACCESS), nullptr));
  rpc__set_fault_mode(0);
  // The handle still works after faults.
  EXPECT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(3), nullptr));
}

TEST(RpcCalls, UnknownOperationAndInterfaceAreRejected) {
  LoopbackServer server;
  Handle h(server.Bind());
  EXPECT_EQ(QRP1_STC_OP_RNG_ERROR, echo::TryCall(h, 9, {}, nullptr));
  rpc__if_spec_t other = echo::kSpec;
  other.version = 7;
  uint8_t request[QRP_PACKET_HEADER];
  uint8_t buffer[1024];
  uint8_t* reply = nullptr;
  uint32_t length = 0, drep = 0;
  uint8_t must_free = 0;
  status__t st = 0;
  EXPECT_EQ(QRP1_STC_UNK_IF, PFM1_Run([&] {
              rpc__sar(h, 0, &other, 0, request, 0, buffer, sizeof buffer, &reply, &length,
                       &drep, &must_free, &st);
            }));
}

TEST(RpcCalls, ManyCallsOnOneHandleKeepTheirSequence) {
  LoopbackServer server;
  Handle h(server.Bind());
  const qrp::ClientHandle* c = static_cast<const qrp::ClientHandle*>(h.get());
  EXPECT_EQ(c->settings->contact, c->contact);
  for (int i = 0; i < 50; ++i) {
    std::vector<uint8_t> reply;
    ASSERT_EQ(0u, echo::TryCall(h, 0, echo::U32(i), &reply)) << i;
    EXPECT_EQ(echo::U32(i), reply);
  }
  // After the server's first answer the handle tolerates twice the silence.
  EXPECT_EQ(2 * c->settings->contact, c->contact);
  EXPECT_NE(0u, c->boot_time);
}

}  // namespace

namespace {

uint8_t g_verdict = 0;
uint8_t Check(handle_t, status__t*) { return g_verdict; }

// A check routine decides remote shutdowns instead of the loopback rule.
TEST(RpcCalls, ShutdownCheckRoutineDecides) {
  LoopbackServer server;
  Handle h(server.Bind());
  status__t st = 1;
  rpc__allow_remote_shutdown(1, Check, &st);
  g_verdict = 0;
  ASSERT_EQ(0u, PFM1_Run([&] { rrpc__shutdown(h, &st); }));
  EXPECT_EQ(QRP1_STC_SHUTDOWN_NOT_ALLOWED, st);
  EXPECT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(2), nullptr));  // still serving
  g_verdict = 1;
  ASSERT_EQ(0u, PFM1_Run([&] { rrpc__shutdown(h, &st); }));
  EXPECT_EQ(0u, st);
  server.Stop();  // returns once the listen has ended
}

}  // namespace
