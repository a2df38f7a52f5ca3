// RpcFragments: cutting, insertion with completion and duplicates, the bound on
// fragments past the last one, joining, and the FACK window.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "internal.h"
#include "packet_header.h"

namespace {

using qrp::FragList;

// A fragment of body length size filled with its number; last when asked.
QTR1_buffer_t* Fragment(uint16_t number, uint16_t size, bool last) {
  std::vector<uint8_t> p(80 + size, static_cast<uint8_t>(number));
  memset(p.data(), 0, 80);
  p[0] = 4;
  p[qrp::hdr::kFlags] = qrp::hdr::kFrag | (last ? qrp::hdr::kLastFrag : 0);
  qrp::hdr::SetU16(p.data(), qrp::hdr::kFragment, number);
  qrp::hdr::SetU16(p.data(), qrp::hdr::kBodyLength, size);
  return QRPR0_AllocLinkedPacket(p.data(), size);
}

struct Insert {
  uint16_t number;
  bool last;
  uint8_t complete, duplicate;
  int16_t contiguous;
};

struct InsertCase {
  const char* name;
  std::vector<Insert> steps;
};

TEST(RpcFragments, InsertionReportsCompletionAndDuplicates) {
  const InsertCase cases[] = {
      {"in order", {{0, false, 0, 0, 0}, {1, false, 0, 0, 1}, {2, true, 1, 0, 2}}},
      {"last first", {{2, true, 0, 0, -1}, {0, false, 0, 0, 0}, {1, false, 1, 0, 2}}},
      {"duplicate", {{0, false, 0, 0, 0}, {1, false, 0, 0, 1}, {1, false, 0, 0xFF, 1}}},
      {"gap", {{0, false, 0, 0, 0}, {1, false, 0, 0, 1}, {3, true, 0, 0, 1}, {2, false, 1, 0, 3}}},
      {"single last", {{0, true, 0, 0, 0}}},
      {"past the last is dropped", {{2, true, 0, 0, -1}, {5, false, 0, 0xFF, -1},
                                    {0, false, 0, 0, 0}, {1, false, 1, 0, 2}}},
  };
  for (const InsertCase& c : cases) {
    FragList list{};
    for (const Insert& s : c.steps) {
      QTR1_buffer_t* b = Fragment(s.number, 10, s.last);
      ASSERT_NE(nullptr, b);
      uint8_t complete = 9, duplicate = 9;
      QRPR0_InsertFrag(&list, b, &complete, &duplicate);
      QTR1_FreeBuffer(b);
      EXPECT_EQ(s.complete, complete) << c.name << " frag " << s.number;
      EXPECT_EQ(s.duplicate, duplicate) << c.name << " frag " << s.number;
      EXPECT_EQ(s.contiguous, list.contiguous) << c.name << " frag " << s.number;
    }
    uint32_t held = 0;
    for (QTR1_buffer_t* b = list.head; b; b = b->link) ++held;
    EXPECT_EQ(held * 10, list.body_length) << c.name;
    QRPR0_FreeFragList(&list);
  }
}

TEST(RpcFragments, JoiningPutsBodiesInAscendingOrder) {
  FragList list{};
  const uint16_t sizes[] = {5, 7, 3};
  for (uint16_t n : {2, 0, 1}) {
    QTR1_buffer_t* b = Fragment(n, sizes[n], n == 2);
    uint8_t complete = 0, duplicate = 0;
    QRPR0_InsertFrag(&list, b, &complete, &duplicate);
    QTR1_FreeBuffer(b);
  }
  ASSERT_EQ(15u, list.body_length);
  std::vector<uint8_t> joined(80 + 15);
  QRPR0_ReassembleFragList(&list, joined.data());
  EXPECT_EQ(nullptr, list.head);
  std::vector<uint8_t> body(joined.begin() + 80, joined.end());
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2}), body);
  EXPECT_EQ(0u, qrp::hdr::BodyLength(joined.data()));
}

TEST(RpcFragments, CuttingABody) {
  struct Cut {
    uint32_t total, size;
    std::vector<uint32_t> lengths;
  } cuts[] = {{2500, 1000, {1000, 1000, 500}}, {2000, 1000, {1000, 1000}}};
  for (const Cut& c : cuts) {
    std::vector<uint8_t> source(80 + c.total);
    for (uint32_t i = 0; i < c.total; ++i) source[80 + i] = static_cast<uint8_t>(i % 251);
    std::vector<uint8_t> destination(80 + c.size);
    for (uint32_t i = 0; i < c.lengths.size(); ++i) {
      bool last = QRPR0_FillFrag(source.data(), c.total, i, c.size, destination.data());
      EXPECT_EQ(i + 1 == c.lengths.size(), last) << c.total << " frag " << i;
      EXPECT_EQ(c.lengths[i], qrp::hdr::BodyLength(destination.data()));
      EXPECT_EQ(i, qrp::hdr::Fragment(destination.data()));
      EXPECT_TRUE(destination[qrp::hdr::kFlags] & qrp::hdr::kFrag);
      EXPECT_EQ(last, (destination[qrp::hdr::kFlags] & qrp::hdr::kLastFrag) != 0);
      EXPECT_EQ(0, memcmp(destination.data() + 80, source.data() + 80 + i * c.size, c.lengths[i]));
    }
  }
}

TEST(RpcFackWindow, BadAcknowledgementsHalveTheBlast) {
  qrp::FackControl c{8, 0, 0};
  EXPECT_EQ(0, QRPR0_ProcessFACK(&c, 15, 8));  // covers the burst
  EXPECT_EQ(0u, c.bad);
  EXPECT_EQ(0xFF, QRPR0_ProcessFACK(&c, 5, 8));  // older than one processed
  EXPECT_EQ(0xFF, QRPR0_ProcessFACK(&c, 0xFFFF, 3));
  EXPECT_EQ(0, QRPR0_ProcessFACK(&c, 10, 8));  // short of the burst: bad
  EXPECT_EQ(1u, c.bad);
  EXPECT_EQ(8u, c.blast);
  EXPECT_EQ(0, QRPR0_ProcessFACK(&c, 10, 8));
  EXPECT_EQ(4u, c.blast);
  EXPECT_EQ(0u, c.bad);
  EXPECT_EQ(0u, c.history);
  qrp::FackControl one{1, 0, 0};
  for (int i = 0; i < 4; ++i) QRPR0_ProcessFACK(&one, 0xFFFF, 0);
  EXPECT_EQ(1u, one.blast);
}

TEST(RpcFackWindow, OldBadOutcomesSlideOutOfTheHistory) {
  qrp::FackControl c{8, 0, 0};
  QRPR0_ProcessFACK(&c, 0xFFFF, 0);  // one bad
  for (int i = 0; i < 15; ++i) QRPR0_ProcessFACK(&c, 100, 0);
  EXPECT_EQ(1u, c.bad);
  QRPR0_ProcessFACK(&c, 100, 0);  // the bad one leaves bit 15
  EXPECT_EQ(0u, c.bad);
  QRPR0_ProcessFACK(&c, 0xFFFF, 0);
  EXPECT_EQ(8u, c.blast);
}

}  // namespace
