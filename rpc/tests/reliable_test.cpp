// On a link configured reliable the whole fragmented reply goes out in one
// blast, even with a blast size of one.
#include "activity_fixture.h"

namespace {

using namespace activity_fixture;
using RpcReliableLink = RpcActivityMachine;

TEST_F(RpcReliableLink, WholeReplyInOneBlast) {
  const TIB* t = SettingsOf(2);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(kTibReliable, t->flags & kTibReliable);
  ASSERT_EQ(1u, t->blast);
  SendInTwo(1, echo::Pattern(3000));  // the reply needs four fragments
  int fragments = 0;
  for (Bytes b = Receive(); !b.empty(); b = Receive(300))
    if (hdr::Type(b.data()) == hdr::kResponse) ++fragments;
  EXPECT_EQ(4, fragments);
}

}  // namespace
