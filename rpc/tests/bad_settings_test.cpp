// Numeric settings whose text is not a number (this process runs with such settings):
// each is refused with an error trace naming it, and its default holds.
#include <gtest/gtest.h>

#include "internal.h"
#include "qtest/trace_capture.h"

TEST(RpcBadSettings, TextThatIsNoNumberIsRefusedWithATrace) {
  qtest::TraceCapture trace("ERROR");
  qrp::PacketSettings s = qrp::ReadPacketSettings();
  EXPECT_EQ(5u, s.alarm_interval);           // RPC_ALARM_INTERVAL=ten
  EXPECT_EQ(128u * 2048u, s.stack_size);     // QRP_TASK_STACK_SIZE=
  EXPECT_EQ(8u << 20, qrp::MaxBody());       // QRP_MAXBODY=64k
  EXPECT_TRUE(trace.Has("RPC_ALARM_INTERVAL=ten refused"));
  EXPECT_TRUE(trace.Has("QRP_MAXBODY=64k refused"));
}
