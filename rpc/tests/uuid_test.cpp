// UUIDs: uniqueness within a clock tick and against a clock set back, the
// text form both ways, hashing and names.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "internal.h"

namespace {

BSS1_Time g_now{};
void FixedClock(BSS1_Time* now) { *now = g_now; }

class RpcUuidClock : public testing::Test {
 protected:
  void SetUp() override { QRPU0_SetClock(FixedClock); }
  void TearDown() override { QRPU0_SetClock(nullptr); }
};

TEST_F(RpcUuidClock, SameTickGivesIncreasingTimeLow) {
  g_now = {1700000000, 123456789};
  uuid__t a, b;
  uuid__gen(&a);
  uuid__gen(&b);
  EXPECT_FALSE(uuid__equal(&a, &b));
  EXPECT_EQ(a.time_high, b.time_high);
  EXPECT_EQ(static_cast<uint16_t>(a.time_low + 1), b.time_low);
  EXPECT_EQ(0, memcmp(&a.reserved, &b.reserved, 10));  // template fields are shared
}

TEST_F(RpcUuidClock, TimeLowWrapsIntoTimeHigh) {
  // Nanoseconds that put 0xFFFF into time low: 0xFFFF * 4000.
  g_now = {1700000100, 0xFFFFu * 4000u};
  uuid__t a, b;
  uuid__gen(&a);
  ASSERT_EQ(0xFFFFu, a.time_low);
  uuid__gen(&b);
  EXPECT_EQ(0u, b.time_low);
  EXPECT_EQ(a.time_high + 1, b.time_high);
}

TEST_F(RpcUuidClock, ClockSetBackStillIncreases) {
  g_now = {1700000200, 0};
  uuid__t a, b;
  uuid__gen(&a);
  g_now = {1600000000, 0};
  uuid__gen(&b);
  EXPECT_EQ(a.time_high, b.time_high);
  EXPECT_EQ(static_cast<uint16_t>(a.time_low + 1), b.time_low);
}

// The time fields: 4-microsecond ticks since 1980 divided by 65535 (not 65536) in
// time high, reduced to 32 bits; the ticks within the second in time low. Values
// worked out by hand from the clock readings, in increasing order.
TEST_F(RpcUuidClock, TimeFieldsFollowTheTickFormula) {
  const struct {
    BSS1_Time now;
    uint32_t high;
    uint16_t low;
  } cases[] = {
      {{1800000000, 0}, 0x5188AE91, 0x0000},
      {{1800000000, 123456789}, 0x5188AE91, 0x7890},  // 30864 ticks of 4000 ns
      {{1900000000, 999999999}, 0x68458970, 0xD08F},
      {{2000000000, 3999}, 0x7F026448, 0x0000},        // below one tick
  };
  for (const auto& c : cases) {
    g_now = c.now;
    uuid__t u;
    uuid__gen(&u);
    EXPECT_EQ(c.high, u.time_high) << c.now.seconds << "." << c.now.nanoseconds;
    EXPECT_EQ(c.low, u.time_low) << c.now.seconds << "." << c.now.nanoseconds;
  }
}

TEST(RpcUuidText, EncodeDecodeRoundTripDropsReserved) {
  uuid__t u;
  uuid__gen(&u);
  u.reserved = 0xBEEF;
  char text[QRP_UUID_TEXT];
  EXPECT_EQ(36, uuid__encode(&u, text));
  uuid__t back;
  memset(&back, 0x55, sizeof back);
  status__t st = 1;
  uuid__decode(text, &back, &st);
  EXPECT_EQ(0u, st);
  u.reserved = 0;
  EXPECT_TRUE(uuid__equal(&u, &back));
}

TEST(RpcUuidText, KnownTextAndBadTexts) {
  uuid__t u;
  status__t st = 1;
  uuid__decode("333A22760000.0d.00.00.80.9C.00.00.00", &u, &st);
  ASSERT_EQ(0u, st);
  EXPECT_TRUE(uuid__equal(&u, &conv__if_spec.id));
  char text[QRP_UUID_TEXT];
  uuid__encode(&rrpc__if_spec.id, text);
  EXPECT_STREQ("36ce399d4000.0d.00.00.c3.66.00.00.00", text);
  const char* bad[] = {
      "333a22760000.0d.00.00.80.9c.00.00",     // nine groups
      "333a2276000.0d.00.00.80.9c.00.00.00.0",  // short first field
      "-33a22760000.0d.00.00.80.9c.00.00.00",  // sign
      "333a22760000.0d.00.00.80.9c.00.00.0g",  // not hex
      "333a22760000-0d.00.00.80.9c.00.00.00",  // separator
      "",
  };
  for (const char* t : bad) {
    uuid__t untouched;
    memset(&untouched, 0x77, sizeof untouched);
    uuid__t copy = untouched;
    status__t s = 0;
    uuid__decode(t, &untouched, &s);
    EXPECT_EQ(0xFFFFFFFFu, s) << t;
    EXPECT_EQ(0, memcmp(&copy, &untouched, sizeof copy)) << t;
  }
}

TEST(RpcUuidHash, ZeroAndCompare) {
  for (uint32_t m : {1u, 7u, 127u, 65536u}) EXPECT_EQ(0u, uuid__hash(&uuid__nil, m));
  uuid__t a = conv__if_spec.id, b = conv__if_spec.id;
  for (uint32_t m : {3u, 127u}) EXPECT_LT(uuid__hash(&a, m), m);
  EXPECT_EQ(0, uuid__cmp(&a, &b));
  b.host[6] = 5;
  EXPECT_EQ(-5, uuid__cmp(&a, &b));
  EXPECT_EQ(0, uuid__equal(&a, &b));
}

TEST(RpcUuidNames, ToNameCutsAtTheCapacity) {
  char text[40];
  memset(text, 'x', sizeof text);
  EXPECT_EQ(36u, QRPU0_ToName(&conv__if_spec.id, text, 36));
  EXPECT_EQ(35u, strlen(text));
  uuid__t u;
  status__t st = 1;
  EXPECT_EQ(0xFF, QRPU0_FromName("333a22760000.0d.00.00.80.9c.00.00.00", &u, &st));
  EXPECT_EQ(0u, st);
}

TEST(RpcActivities, OnePerThread) {
  uuid__t* mine = QRPR0_GetActivity();
  EXPECT_EQ(mine, QRPR0_GetActivity());
  uuid__t other{};
  std::thread([&] { other = *QRPR0_GetActivity(); }).join();
  EXPECT_FALSE(uuid__equal(mine, &other));
  uint8_t packet[80] = {};
  char expected[80];
  snprintf(expected, sizeof expected, "%s, 7.2", QRPR0_UUID2String(&uuid__nil));
  packet[64] = 7;
  packet[76] = 2;
  EXPECT_STREQ(expected, QRPR0_ActSeqString(packet));
}

}  // namespace
