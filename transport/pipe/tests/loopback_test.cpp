// The pipe transport inside one process: port assignment, virtual
// endpoints and loopback pipes through the transport's server interface.

#include <gtest/gtest.h>

#include "own_network.h"
#include "pipe_client.h"

// Two servers share one process here: a message called to the first one's loopback address must
// arrive at that server, from a source endpoint that no bind gave out.
PIPE_TEST_OWN_NETWORK();

using namespace pipe_test;

namespace {

TEST(PipeLoopback, EndpointsComeFromThePortGroupAndMessagesLoopBack) {
  REQUIRE_OWN_NETWORK();
  PipeServer a(0), b(0);
  ASSERT_EQ(a.status(), QTR1_STC_OK);
  ASSERT_EQ(b.status(), QTR1_STC_OK);
  // Port 6014 is the transport's own, so the first virtual endpoint is 6015 and the second server
  // gets 6016.
  EXPECT_EQ(a.endpoint(), 6015u) << "the transport listens on 1918 + 4096";
  EXPECT_EQ(b.endpoint(), 6016u);

  QTR1_ccb_t* circuit = nullptr;
  auto target = address_of("ip.pipe:#127.0.0.1[" + std::to_string(a.endpoint()) + "]");
  ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0), QTR1_STC_OK);
  ASSERT_EQ(QTR1_Send(circuit, "ping", 4), QTR1_STC_OK);
  std::string message;
  QTR1_ccb_t* from = nullptr;
  ASSERT_TRUE(a.receive(&message, &from));
  EXPECT_EQ(message, "ping");
  uint32_t source = 0;
  ASSERT_EQ(QTR1_ExtractEndpoint(from->address, from->address_length, &source), QTR1_STC_OK);
  EXPECT_GE(source, 2048u) << "a call's own endpoint is ephemeral";
  // Asking receive for the circuit hands over the reference it took with QTR1_Use, so this drop is
  // separate from the one for the calling circuit.
  QTR1_Drop(from);
  QTR1_Drop(circuit);
}

}  // namespace
