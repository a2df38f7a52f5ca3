// Settings read at start-up, in a process of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "internal.h"
#include "qtest/thread_stack.h"

TEST(RpcPacketSettings, SmallValuesAreRaised) {
  qrp::PacketSettings s = qrp::ReadPacketSettings();
  EXPECT_EQ(5u, s.alarm_interval);      // RPC_ALARM_INTERVAL=3
  EXPECT_EQ(524288u, s.stack_size);     // QRP_TASK_STACK_SIZE=256
}

// The runtime's tasks run on the stack of the setting; a task of its own size gets that (at
// least that under ThreadSanitizer: qtest::RunsOnTheStackAskedFor).
TEST(RpcPacketSettings, TasksRunOnTheStackAskedFor) {
  ASSERT_TRUE(qtest::StackCacheIsOff()) << "the C library's stack cache hides the stack size";
  static std::atomic<size_t> seen{0};
  auto report = [](void*) { seen = qtest::CurrentThreadStackSize(); };
  struct Case {
    uint32_t asked;  // ~0u: the runtime's own task
    size_t expected;
  } cases[] = {{~0u, 524288}, {1u << 20, 1u << 20}, {0, 131072}, {4096, 131072}};
  for (const Case& c : cases) {
    seen = 0;
    status__t st = 1;
    if (c.asked == ~0u) {
      QRPR0_CreateTask(report, nullptr, nullptr);
    } else {
      QRPT0_TaskCreate(report, nullptr, 0, c.asked, 0, 0, nullptr, &st);
      EXPECT_EQ(0u, st);
    }
    for (int i = 0; i < 1000 && seen == 0; ++i) usleep(2000);
    EXPECT_TRUE(qtest::RunsOnTheStackAskedFor(seen, c.expected))
        << seen << " bytes for " << c.asked << ", " << c.expected << " expected";
  }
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
