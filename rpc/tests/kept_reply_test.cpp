// A peer that never acknowledges its replies may pin only so much of the server's memory:
// past its bound it gets a fault instead of one more kept reply, and what it acknowledges
// makes room again. The bound here is 4096 bytes (QRP_KEPTREPLYPEER in the test's entry).
#include "activity_fixture.h"

namespace {

using namespace activity_fixture;

class RpcKeptReplies : public RpcActivityMachine {
 protected:
  // A call on an activity of its own whose 1500-byte reply is fragmented, so kept until
  // acknowledged: the type of the first answer and the activity hint.
  std::pair<uint8_t, uint16_t> Call(uint32_t activity, uint32_t sequence = 1) {
    activity_.time_low = activity;
    SendInTwo(sequence, echo::Pattern(1500));
    std::pair<uint8_t, uint16_t> answer{0xFF, 0};
    // The first answer that is not an acknowledgement of a request fragment.
    for (Bytes b = Receive(); !b.empty(); b = Receive(200))
      if (b.size() >= 80 && answer.first == 0xFF && hdr::Type(b.data()) != hdr::kFack)
        answer = {hdr::Type(b.data()), hdr::U16(b.data(), hdr::kActHint)};
    return answer;
  }
};

TEST_F(RpcKeptReplies, PeerPastItsBoundGetsAFaultUntilItAcknowledges) {
  auto first = Call(101);
  auto second = Call(102);
  ASSERT_EQ(hdr::kResponse, first.first);
  ASSERT_EQ(hdr::kResponse, second.first);
  ASSERT_EQ(static_cast<uint32_t>(kStateReplied), StateOf(Record(first.second)));
  ASSERT_EQ(static_cast<uint32_t>(kStateReplied), StateOf(Record(second.second)));
  // Two kept replies of 1500 bytes: a third would pass 4096.
  auto third = Call(103);
  EXPECT_EQ(hdr::kFault, third.first);
  EXPECT_EQ(static_cast<uint32_t>(kStateIdle), StateOf(Record(third.second)));
  EXPECT_EQ(nullptr, Locked(Record(third.second), [](const Activity& r) { return r.call->kept; }));
  // Acknowledging the first gives its room back.
  activity_.time_low = 101;
  Send(Packet(hdr::kAck, 1, 0, 0, {}, 0xFFFF, first.second));
  usleep(200000);
  ASSERT_EQ(static_cast<uint32_t>(kStateIdle), StateOf(Record(first.second)));
  auto fourth = Call(104);
  EXPECT_EQ(hdr::kResponse, fourth.first);
  EXPECT_EQ(static_cast<uint32_t>(kStateReplied), StateOf(Record(fourth.second)));
  // After a minute unacknowledged the replies are released, and with them the peer's
  // share, by the idle server itself: no call comes to start an ageing pass.
  g_clock += 61;
  for (int i = 0; i < 80 && StateOf(Record(fourth.second)) != kStateIdle; ++i) usleep(100000);
  EXPECT_EQ(static_cast<uint32_t>(kStateIdle), StateOf(Record(second.second)));
  EXPECT_EQ(static_cast<uint32_t>(kStateIdle), StateOf(Record(fourth.second)));
  auto fifth = Call(105);
  auto sixth = Call(106);
  EXPECT_EQ(hdr::kResponse, fifth.first);
  EXPECT_EQ(hdr::kResponse, sixth.first);
}

TEST_F(RpcKeptReplies, LaterCallsOfAnActivityCountForTheSameHost) {
  // The second call of an activity comes over the circuit of its first: its reply is counted
  // under the host's key worked out for the first, with the other activities' of the host.
  ASSERT_EQ(hdr::kResponse, Call(201, 1).first);
  auto again = Call(201, 2);
  ASSERT_EQ(hdr::kResponse, again.first);
  ASSERT_EQ(static_cast<uint32_t>(kStateReplied), StateOf(Record(again.second)));
  ASSERT_EQ(hdr::kResponse, Call(202).first);
  // 201's second reply and 202's fill the host's 4096 bytes.
  EXPECT_EQ(hdr::kFault, Call(203).first);
}

}  // namespace
