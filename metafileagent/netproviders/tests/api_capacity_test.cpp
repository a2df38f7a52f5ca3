// The API provider with as many partners as an anchor takes: every partner is a UDP
// sender of its own on 127.0.x.y, the metafile's API source and the sources made for
// partners are served, and the partner beyond them is refused.
#include <algorithm>

#include "api_server_fixture.h"

namespace {

using namespace qapi;

constexpr int kMadeForPartners = 512;

// The local address of the n-th partner: 127.0.10.1 onwards.
std::string PartnerAddress(int n) {
  return "127.0." + std::to_string(10 + n / 250) + "." + std::to_string(1 + n % 250);
}

// A partner's begin input, asked again after a silent second (the kernel may drop a
// datagram of a full socket buffer), as the client library does.
std::string BeginInputAnswer(Partner& partner) {
  std::string answer;
  for (int attempt = 0; attempt < 5 && answer.empty(); ++attempt)
    answer = partner.Ask(Request("BGNINP", "ORDERS ROWS "), 1000);
  return answer;
}

TEST_F(ApiServerTest, PartnersBeyondTheSourceCapGet53AndTheOthersAreServed) {
  constexpr int kServed = 1 + kMadeForPartners;  // the metafile's own source and the made ones
  std::vector<std::unique_ptr<Partner>> partners;
  for (int n = 0; n <= kServed; ++n)
    partners.push_back(std::make_unique<Partner>(SOCK_DGRAM, PartnerAddress(n)));
  for (int n = 0; n < kServed; ++n)
    ASSERT_EQ(BeginInputAnswer(*partners[n]), "0 " + start_ + "#;") << "partner " << n;
  EXPECT_EQ(BeginInputAnswer(*partners[kServed]), "53 " + start_) << "no source is made";
  for (int n = 0; n < kServed; ++n) {
    std::string row = "r" + std::to_string(n);
    ASSERT_EQ(partners[n]->Ask(Request("SNDDTA", row + ";1;\n")), "0 " + start_) << "partner " << n;
  }
  EXPECT_EQ(partners[kServed]->Ask(Request("SNDDTA", "refused;1;\n")), "13 " + start_)
      << "the refused partner has no session";
  ASSERT_TRUE(HasRow("r" + std::to_string(kServed - 1)));
  std::vector<std::string> names = RowNames();
  EXPECT_EQ(names.size(), static_cast<size_t>(kServed)) << "one row from each served partner";
  EXPECT_EQ(std::count(names.begin(), names.end(), "refused"), 0);
}

}  // namespace
