// The clear-prior-data request the link sends for a source in state 16.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "qfn/bytes.h"
#include "scripted_collector.h"
#include "xdpudp/attribute_filters.h"
#include "xdpudp/collector_messages.h"

namespace {

using xdpudp::testing::ScriptedCollector;

// (id, value) of each field after the length prefix.
std::vector<std::pair<int, std::string>> Fields(const std::vector<uint8_t>& message) {
  std::vector<std::pair<int, std::string>> fields;
  // Starts past the four-byte length prefix. A field is a four-byte big-endian length, a two-byte
  // id and the value; the length counts its own six header bytes, so a field of length 8 holds a
  // 2-byte value.
  size_t at = 4;
  while (at + 6 <= message.size()) {
    uint32_t length = qfn::LoadBE32(&message[at]);
    // A length below 6 would make the value's end precede its start, and 0 would never advance;
    // either ends the walk with the fields found so far.
    if (length < 6 || at + length > message.size()) break;
    fields.push_back({qfn::LoadBE16(&message[at + 4]),
                      std::string(message.begin() + static_cast<long>(at) + 6,
                                  message.begin() + static_cast<long>(at + length))});
    at += length;
  }
  return fields;
}

TEST(ClearPriorData, StateSixteenSendsTheRequestAndKeepsTheState) {
  ScriptedCollector c;
  ApplicationEntry* application = c.Application("ORDERS");
  TableEntry* table = c.Table(application, "T1");
  SourceEntry* source = c.Source(table, "node1");
  // The first request is answered with send-again and the second with OK, hence the two messages
  // counted below.
  c.Answer(QAVP_DP_CLEAR_PRIOR_DATA, {QAVP_DCH_SEND_AGAIN, QAVP_DCH_OK});
  c.Run(source, QAVP_ClearPriorDataState);
  ASSERT_EQ(c.Count(QAVP_DP_CLEAR_PRIOR_DATA), 2) << "sent again once when asked";
  auto fields = Fields(c.sent[0].bytes);
  // Fatal on a mismatch, because the checks below index all four fields.
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0].first, QAVP_FIELD_REQUEST_TYPE);
  EXPECT_EQ(qfn::LoadBE16(reinterpret_cast<const uint8_t*>(fields[0].second.data())), 4256);
  EXPECT_EQ(fields[1].first, QAVP_FIELD_APPL_NAME);
  // Going through c_str() compares only up to the first zero byte, so zero bytes after the name
  // don't matter.
  EXPECT_EQ(fields[1].second.c_str(), std::string("ORDERS"));
  EXPECT_EQ(fields[2].first, QAVP_FIELD_TABLE_NAME);
  EXPECT_EQ(fields[2].second.c_str(), std::string("T1"));
  EXPECT_EQ(fields[3].first, QAVP_FIELD_SOURCE_NAME);
  EXPECT_EQ(fields[3].second.c_str(), std::string(source->pSourceNodeName));
  EXPECT_EQ(source->SourceState, QAVP_ClearPriorDataState);
}

TEST(ClearPriorData, SourceWithoutTableSendsNothing) {
  ScriptedCollector c;
  // Zero-initialized, so it belongs to no table.
  SourceEntry loose{};
  QAVP_ClearPriorData(c.comm(), &loose);
  EXPECT_TRUE(c.sent.empty());
}

}  // namespace
