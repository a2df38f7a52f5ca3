// The sources an APIS provider makes for partners are bounded: beyond the metafile's own
// API source and 512 made for partners, a new partner's begin input gets status 53.
#include "api_server_fixture.h"

namespace {

using namespace qapi;

TEST_F(ApiServerTest, SourcesMadeForPartnersAreBounded) {
  std::vector<std::unique_ptr<Partner>> partners;
  int accepted = 0;
  for (int i = 0; i < 514; ++i) {
    partners.push_back(std::make_unique<Partner>(SOCK_DGRAM, "127.0.0.20"));
    std::string reply = partners.back()->Ask(Request("BGNINP", "ORDERS ROWS "));
    if (reply == "0 " + start_ + "#;") ++accepted;
    if (i == 513) EXPECT_EQ(reply, "53 " + start_) << "beyond 512 partner sources";
  }
  EXPECT_EQ(accepted, 513) << "the metafile's source and 512 made for partners";
}

}  // namespace
