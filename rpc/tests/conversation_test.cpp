// The who_are_you callback that confirms a client's activity, counted by the
// calls the server side of this process executes (the callback is served
// inline by the waiting client thread of the same process).
#include <gtest/gtest.h>

#include <cstdlib>

#include "internal.h"
#include "loopback_server.h"

namespace {

uint32_t CallsIn() { return qrp::Stats().calls_in.load(); }

TEST(RpcConversation, FirstNonIdempotentCallOfAnActivityIsConfirmedOnce) {
  LoopbackServer server;
  Handle h(server.Bind());
  bool testconv = getenv("QRPS_TESTCONV") != nullptr;
  uint32_t before = CallsIn();
  ASSERT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(4), nullptr));
  EXPECT_EQ(before + 2, CallsIn());  // the call and one who_are_you
  before = CallsIn();
  ASSERT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(4), nullptr));
  EXPECT_EQ(before + 1, CallsIn());
  // Idempotent calls are not confirmed, unless the test setting asks for it
  // from the sixth call on.
  for (int call = 3; call <= 8; ++call) {
    before = CallsIn();
    ASSERT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(4), nullptr, QRP_SAR_IDEMPOTENT));
    uint32_t expected = (testconv && call > 5) ? 2 : 1;
    EXPECT_EQ(before + expected, CallsIn()) << "call " << call;
  }
}

}  // namespace
