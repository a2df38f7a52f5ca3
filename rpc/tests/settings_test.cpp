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

// QRP_DATAGRAM_REQUEST=4, QRP_DATAGRAM_PING=2, QRP_DATAGRAM_FRAG=3 and QRP_DATAGRAM_WORK=5
// give the datagram families the timers of older releases; the connection families keep
// theirs.
TEST(RpcDatagramTimers, SettingsGiveTheDatagramFamiliesTheirTimers) {
  struct Case {
    uint16_t code;
    uint32_t request, ping, frag, work;
  } cases[] = {{0x02, 4, 2, 3, 5}, {0x12, 4, 2, 3, 5}, {0x22, 30, 30, 30, 60}};
  for (const Case& c : cases) {
    qrp::TIB t{};
    qrp::ConfigureTIB(c.code, 0, &t);
    EXPECT_EQ(c.request, t.request) << c.code;
    EXPECT_EQ(c.ping, t.ping) << c.code;
    EXPECT_EQ(c.frag, t.frag) << c.code;
    EXPECT_EQ(c.work, t.work) << c.code;
  }
}
