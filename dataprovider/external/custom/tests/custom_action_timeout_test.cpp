// Task requests with GNX_DP_ACTION_TIMEOUT=1: no answer in time gives -2, and the late
// answer is not written into the outputs of the request that has ended.
#include <future>

#include "custom_peer_fixture.h"
#include "gnxhost_runtime/ptr_vector.h"

namespace gnxhost::testing {
namespace {

TEST_F(CustomProviderPeer, ATaskWithoutAnswerInTimeGivesMinusTwo) {
  auto client =
      Connect(ClientConfig("{}", true,
                           "{\"SLOW\": {\"rc\": 5, \"delay\": 2, \"output\": "
                           "[[\"late\", \"i\"]]}, \"ECHO\": {\"rc\": 6, \"echo\": true}}"));
  PtrVector instances, output;
  EXPECT_EQ(-2,
            server_->handleTaskRequest("SLOW", "SLOW", "n", nullptr, nullptr, &instances, &output));
  // A quick task meanwhile keeps only its own output, also after the late answer came.
  EXPECT_EQ(6, server_->handleTaskRequest("ECHO", "ECHO now", "n", nullptr, nullptr, &instances,
                                          &output));
  ASSERT_TRUE(WaitTrace("Received a task response that we are not waiting for", 5));
  ASSERT_EQ(1, output.size());
  EXPECT_STREQ("ECHO now", static_cast<char*>(output.elementAt(0)));
  std::free(output.elementAt(0));
  std::free(instances.elementAt(0));
  EXPECT_EQ(0u, server_->socket()->waitingRequests());
}

}  // namespace
}  // namespace gnxhost::testing
