// With GNX_CPS_MAX_LINE_BYTES=4096 a client whose line grows past the limit is closed as
// after a failed read; its groups become not connected.
#include "custom_peer_fixture.h"

namespace gnxhost::testing {
namespace {

TEST_F(CustomProviderPeer, ALineOverTheLimitClosesTheConnection) {
  auto client = Connect(ClientConfig());
  client->Send("raw <pureEvent>" + std::string(4000, 'x'));
  EXPECT_TRUE(server_->socket()->isAttrGroupConnected("G")) << "still under the limit";
  client->Send("raw " + std::string(200, 'y'));
  EXPECT_NE("", client->WaitFor("GONE", 10));
  EXPECT_TRUE(WaitConnected("G", false));
  EXPECT_TRUE(WaitErrorCode(g_, kGenericError));
  EXPECT_TRUE(trace_.Has("is longer than 4096 bytes"));
}

}  // namespace
}  // namespace gnxhost::testing
