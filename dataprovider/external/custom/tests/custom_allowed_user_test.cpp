// With GNX_CPS_ALLOWED_UIDS=65534 the processes of that user may connect as well.
#include <unistd.h>

#include "custom_peer_fixture.h"

namespace gnxhost::testing {
namespace {

TEST_F(CustomProviderPeer, AUserNamedInTheSettingMayConnect) {
  ASSERT_EQ(0u, geteuid()) << "setpriv needs root to run the double as another user";
  ASSERT_EQ(0, system("command -v setpriv >/dev/null")) << "setpriv (util-linux) is missing";
  auto client = Connect(ClientConfig("{\"G\": {\"rows\": [[\"nobody\", 1, 2]]}}"), {"G", "H"},
                        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  Collect(g_);
  EXPECT_EQ((std::vector<Row>{{"nobody"}}), Rows(*g_, {"Name"}));
}

}  // namespace
}  // namespace gnxhost::testing
