// Data requests with GNX_COLLECTION_TIMEOUT=1: an answer that comes too late is dropped
// and does not reach a later request; no answer at all fails the collection.
#include "custom_peer_fixture.h"

namespace gnxhost::testing {
namespace {

TEST_F(CustomProviderPeer, LateAndMissingAnswersTimeOut) {
  auto client =
      Connect(ClientConfig("{\"G\": {\"rows\": [[\"late\", 1, 1]], \"delay\": 2}, "
                           "\"H\": {\"silent\": true}}",
                           true));
  auto started = std::chrono::steady_clock::now();
  Collect(g_);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
  EXPECT_EQ(1, g_->getPerfObjectStatus());
  EXPECT_EQ(kGenericError, g_->getPerfErrorCode());
  EXPECT_EQ(0u, server_->socket()->waitingRequests()) << "the requester removed its entry";

  // The late answer arrives meanwhile and is dropped; the next request gets its own.
  ASSERT_TRUE(WaitTrace("that no request waits for", 5));
  client->Send(
      "config {\"answers\": {\"G\": {\"rows\": [[\"quick\", 2, 2]]}, "
      "\"H\": {\"silent\": true}}}");
  Collect(g_);
  EXPECT_EQ(kObjectActive, g_->getPerfErrorCode());
  EXPECT_EQ((std::vector<Row>{{"quick"}}), Rows(*g_, {"Name"}));

  Collect(h_);
  EXPECT_EQ(1, h_->getPerfObjectStatus());
  EXPECT_EQ(kGenericError, h_->getPerfErrorCode());
  EXPECT_TRUE(trace_.Has("Data collection timed out for request"));
}

}  // namespace
}  // namespace gnxhost::testing
