// The situation data queue (ring, drop, zero rows, transport limit), the value formatting
// of the audit records, and the setting NOVEM_AUTONOMOUS_MODE.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qgn/autonomous.h"
#include "situation_data_queue.h"

namespace {

// count rows of 4 bytes holding first, first+1, ...
std::vector<char> Rows(uint32_t count, int32_t first) {
  std::vector<char> rows(count * 4u + 1);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t v = first + static_cast<int32_t>(i);
    memcpy(rows.data() + i * 4, &v, 4);
  }
  return rows;
}

std::vector<int32_t> Values(const char* buffer, uint32_t bytes) {
  std::vector<int32_t> values(bytes / 4);
  memcpy(values.data(), buffer, bytes);
  return values;
}

TEST(SituationDataQueue, RingDropZeroRowsAndLimit) {
  struct Set {
    uint32_t rows;
    int32_t first;
  };
  struct Case {
    const char* what;
    uint32_t capacity;
    int drop;
    std::vector<Set> sets;
    std::vector<int> statuses;
    uint32_t limit;
    std::vector<int32_t> grouped;  // empty: nothing grouped
  };
  const Case cases[] = {
      {"ring keeps the newest, oldest first",
       3,
       0,
       {{1, 1}, {1, 2}, {1, 3}, {1, 4}},
       {0, 0, 0, 0},
       0xfffe00,
       {2, 3, 4}},
      {"ring before it wraps", 3, 0, {{2, 10}, {1, 20}}, {0, 0}, 0xfffe00, {10, 11, 20}},
      {"drop refuses the fourth",
       3,
       1,
       {{1, 1}, {1, 2}, {1, 3}, {1, 4}},
       {0, 0, 0, 7},
       0xfffe00,
       {1, 2, 3}},
      {"zero rows are not kept", 3, 0, {{0, 1}}, {7}, 0xfffe00, {}},
      {"limit below the first set", 3, 0, {{4, 1}, {1, 9}}, {0, 0}, 16, {}},
      {"limit stops before the set that reaches it",
       3,
       0,
       {{2, 1}, {2, 3}, {2, 5}},
       {0, 0, 0},
       20,
       {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    AutonomousSituationDataQueue queue("APP.TAB.SIT", c.capacity, c.drop);
    for (size_t i = 0; i < c.sets.size(); ++i) {
      std::vector<char> rows = Rows(c.sets[i].rows, c.sets[i].first);
      EXPECT_EQ(queue.addDataToQueue(4, c.sets[i].rows, rows.data()), c.statuses[i])
          << c.what << ", set " << i;
    }
    uint32_t rows = 0, bytes = 0;
    auto buffer = queue.groupDataRowsToBuffer(&rows, &bytes, c.limit, 8);
    if (c.grouped.empty()) {
      EXPECT_EQ(buffer, nullptr) << c.what;
      EXPECT_EQ(rows, 0u) << c.what;
      continue;
    }
    ASSERT_NE(buffer, nullptr) << c.what;
    EXPECT_EQ(rows, c.grouped.size()) << c.what;
    EXPECT_EQ(Values(buffer.get(), bytes), c.grouped) << c.what;
    // The room behind the sets takes the current sample.
    memset(buffer.get() + bytes, 0x5a, 8);
  }
}

TEST(SituationDataQueue, DeliveredSetsAreForgottenAndUndeliveredKept) {
  AutonomousSituationDataQueue queue("APP.TAB.SIT", 3, 1);
  for (int32_t v = 1; v <= 3; ++v) queue.addDataToQueue(4, 1, Rows(1, v).data());
  EXPECT_EQ(queue.addDataToQueue(4, 1, Rows(1, 4).data()), 7) << "full with drop";
  uint32_t rows = 0, bytes = 0;
  ASSERT_NE(queue.groupDataRowsToBuffer(&rows, &bytes, 0xfffe00, 0), nullptr);
  // Not delivered: the marks go, the sets stay.
  EXPECT_EQ(queue.resetGroupDataRows(), 3);
  EXPECT_EQ(queue.deleteDataOnQueued(1), 0);
  EXPECT_EQ(queue.Count(), 3u);
  // Delivered: forgotten, and an empty queue takes sets from its first slot again.
  ASSERT_NE(queue.groupDataRowsToBuffer(&rows, &bytes, 0xfffe00, 0), nullptr);
  EXPECT_EQ(queue.deleteDataOnQueued(1), 3);
  EXPECT_FALSE(queue.anyDataQueued());
  EXPECT_EQ(queue.addDataToQueue(4, 1, Rows(1, 7).data()), 0);
  auto buffer = queue.groupDataRowsToBuffer(&rows, &bytes, 0xfffe00, 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(Values(buffer.get(), bytes), std::vector<int32_t>{7});
  // Sets not handed out are forgotten with mark 0.
  queue.addDataToQueue(4, 1, Rows(1, 8).data());
  EXPECT_EQ(queue.deleteDataOnQueued(0), 1);
  EXPECT_EQ(queue.Count(), 1u);
}

TEST(SituationDataQueue, SetsWhoseSizeOverflowsAreRefused) {
  AutonomousSituationDataQueue queue("APP.TAB.SIT", 2, 0);
  char row[8] = {};
  EXPECT_EQ(queue.addDataToQueue(0x10000, 0x10000, row), 7);  // 4 GiB: not a 32-bit size
  EXPECT_EQ(queue.addDataToQueue(0x80000001u, 2, row), 7);
  EXPECT_FALSE(queue.anyDataQueued());
}

TEST(ValueFormat, SqlTypesAndValuesAsText) {
  const std::pair<int, IntfDtype> types[] = {
      {384, IntfString}, {388, IntfString}, {392, IntfString}, {460, IntfString}, {468, IntfString},
      {484, IntfString}, {452, IntfChar},   {456, IntfLong},   {480, IntfFloat},  {496, IntfInt},
      {500, IntfShort},  {1022, IntfUtf8},  {448, IntfString}};
  for (const auto& [sql, type] : types) EXPECT_EQ(Novem_SQLtypeToIntfDataType(sql), type) << sql;

  int32_t minus = -42, big = 123456;
  int16_t shortValue = -7;
  unsigned char byte = 200;
  struct Case {
    IntfDtype type;
    std::string value;
    std::string text;
  };
  const Case cases[] = {
      {IntfChar, "abc  ", "abc"},
      {IntfChar, "     ", " "},  // blanks only: one is kept
      {IntfString, "x y ", "x y"},
      {IntfStruct, "s", "s"},
      {IntfLong, std::string(reinterpret_cast<char*>(&minus), 4), "-42"},
      {IntfInt, std::string(reinterpret_cast<char*>(&big), 4), "123456"},
      {IntfInt, std::string(reinterpret_cast<char*>(&byte), 1), "200"},
      {IntfShort, std::string(reinterpret_cast<char*>(&shortValue), 2), "-7"},
      {IntfShort, std::string("\x01", 1), ""},  // too short to hold a short
      {IntfLong, std::string("\x01\x02", 2), ""},
      {IntfFloat, std::string(4, '\0'), ""},  // not formatted
      {IntfDouble, std::string(8, '\0'), ""},
  };
  for (const Case& c : cases) {
    char buffer[64];
    memset(buffer, '#', sizeof buffer);
    int n = Novem_outputNumericValue(c.type, buffer, 3, static_cast<int>(c.value.size()),
                                     c.value.data());
    EXPECT_EQ(std::string(buffer + 3, static_cast<size_t>(n)), c.text) << c.type;
    EXPECT_EQ(buffer[3 + n], '#') << "no terminator is written, type " << c.type;
    EXPECT_EQ(std::string(buffer, 3), "###");
  }
}

TEST(AutonomousModeSetting, Values) {
  struct Case {
    const char* value;
    bool enabled;
    int32_t queue;
    bool drop;
  };
  const Case cases[] = {
      {nullptr, false, 512, false}, {"0,0,N", false, 512, false},
      {"2,0,N", false, 512, false}, {"", false, 512, false},
      {"1", true, 512, false},      {"1,,y", true, 512, true},
      {"1,20,Y", true, 20, true},   {"1,-5,N", true, 512, false},
      {"1,0,N", true, 512, false},  {"1,3,N", true, 3, false},
      {"1,x,Yes", true, 512, true}, {"1,99999999999", true, 512, false},
  };
  for (const Case& c : cases) {
    AutonomousModeSettings s = ParseAutonomousMode(c.value);
    const char* shown = c.value != nullptr ? c.value : "(unset)";
    EXPECT_EQ(s.enabled, c.enabled) << shown;
    if (!c.enabled) continue;
    EXPECT_EQ(s.queueSize, c.queue) << shown;
    EXPECT_EQ(s.drop, c.drop) << shown;
  }
}

}  // namespace
