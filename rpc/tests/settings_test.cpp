// Settings read at start-up, in a process of their own.
#include <gtest/gtest.h>

#include "internal.h"

TEST(RpcPacketSettings, SmallValuesAreRaised) {
  qrp::PacketSettings s = qrp::ReadPacketSettings();
  EXPECT_EQ(5u, s.alarm_interval);      // RPC_ALARM_INTERVAL=3
  EXPECT_EQ(524288u, s.stack_size);     // QRP_TASK_STACK_SIZE=256
}

TEST(RpcPortsSetting, IpTakesTheMappedPort) {
  qrp::TIB t{};
  qrp::ConfigureTIB(0x02, 0, &t);
  EXPECT_EQ(2345u, t.port);  // QRP_PORTS=(2 1918 2345)
  qrp::ConfigureTIB(0x04, 0, &t);
  EXPECT_EQ(1918u, t.port);
}
