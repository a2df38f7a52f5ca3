// The receiving conversions of thresholds and instructions, with the RPC runtime's own
// character tables, against hand-written bytes of little-endian ASCII, big-endian ASCII
// and big-endian EBCDIC senders.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent_test.h"
#include "qgn/oplog.h"
#include "qgn/predicate.h"
#include "qgn/rpx_converters.h"
#include "qtest/hex_fixture.h"

namespace {

constexpr uint32_t kLittleAscii = 0x00000001;
constexpr uint32_t kBigAscii = 0x00000000;
constexpr uint32_t kBigEbcdic = 0x00000010;

std::unique_ptr<Novem_Predicate> Convert(uint32_t drep, uint16_t type, uint16_t planLen,
                                         const std::vector<uint8_t>& bytes) {
  Novem_RPX_ThresholdsXmit xmit{type, planLen, 0, static_cast<uint16_t>(bytes.size()),
                                static_cast<uint16_t>(bytes.size()), bytes.data()};
  Novem_RPX_Thresholds local = nullptr;
  Novem_RPX_Thresholds_from_xmit_rep(drep, &xmit, &local);
  return std::unique_ptr<Novem_Predicate>(local);
}

struct EntryCase {
  const char* name;
  uint32_t drep;
  const char* bytes;  // one 78-byte entry
  int oper;
  const char* column;
  const char* value;
};

// Operator word, 12 bytes of column name, 64 bytes of value.
const EntryCase kEntries[] = {
    {"little-endian ASCII", kLittleAscii, R"x(0300 "CPUUSE" 00*6 "85" 00*62)x", 3, "CPUUSE", "85"},
    {"big-endian ASCII", kBigAscii, R"x(0003 "CPUUSE" 00*6 "85" 00*62)x", 3, "CPUUSE", "85"},
    {"big-endian EBCDIC", kBigEbcdic, R"x(0006 e"CPUUSE" 00*6 e"85" 00*62)x", 6, "CPUUSE", "85"},
    {"big-endian EBCDIC text value", kBigEbcdic, R"x(0001 e"USER_NAME" 00*3 e"ROOT_1" 00*58)x", 1,
     "USER_NAME", "ROOT_1"},
    // A raw value keeps its bytes (here ASCII digits) whatever the sender's characters.
    {"big-endian EBCDIC raw value", kBigEbcdic, R"x(1005 e"CPUUSE" 00*6 "85" 00*62)x", 5, "CPUUSE",
     "85"},
    {"little-endian ASCII raw value", kLittleAscii, R"x(0410 "CPUUSE" 00*6 "85" 00*62)x", 4,
     "CPUUSE", "85"},
    {"big-endian ASCII raw value", kBigAscii, R"x(1002 "CPUUSE" 00*6 "85" 00*62)x", 2, "CPUUSE",
     "85"},
};

TEST(ThresholdConversion, PredicateArrayEntriesArriveInLocalForm) {
  for (const EntryCase& c : kEntries) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = qtest::ParseFixture(c.bytes);
    ASSERT_EQ(78u, bytes.size());
    auto predicate = Convert(c.drep, 1, 1, bytes);
    auto* array = dynamic_cast<Novem_PredicateArray*>(predicate.get());
    ASSERT_NE(nullptr, array);
    ASSERT_EQ(1, array->Count());
    EXPECT_EQ(c.oper, array->Entry(0).oper);
    EXPECT_STREQ(c.column, array->Entry(0).column);
    EXPECT_STREQ(c.value, array->Entry(0).value);
  }
}

TEST(ThresholdConversion, SeveralEntriesAreEachConverted) {
  std::vector<uint8_t> bytes = qtest::ParseFixture(R"x(
      0003 e"CPUUSE" 00*6 e"10" 00*62
      1004 e"PID" 00*9 "77" 00*62)x");
  auto predicate = Convert(kBigEbcdic, 1, 2, bytes);
  auto* array = dynamic_cast<Novem_PredicateArray*>(predicate.get());
  ASSERT_NE(nullptr, array);
  ASSERT_EQ(2, array->Count());
  EXPECT_EQ(3, array->Entry(0).oper);
  EXPECT_STREQ("10", array->Entry(0).value);
  EXPECT_EQ(4, array->Entry(1).oper);
  EXPECT_STREQ("PID", array->Entry(1).column);
  EXPECT_STREQ("77", array->Entry(1).value);
}

TEST(ThresholdConversion, UnknownKindsAndEmptyArraysGiveNoPredicate) {
  setenv("VEXO_LOG_PATH", agenttest::TestDir("converters_log").c_str(), 1);
  setenv("NOVEM_OPLOG_MSG2_ENABLE", "N", 1);
  ASSERT_EQ(0, Vexo_create_probe_log());
  std::vector<uint8_t> entry = qtest::ParseFixture(R"x(0300 "CPUUSE" 00*6 "85" 00*62)x");
  EXPECT_EQ(nullptr, Convert(kLittleAscii, 1, 0, entry));  // no entries
  EXPECT_EQ(nullptr, Convert(kLittleAscii, 0, 1, entry));
  EXPECT_EQ(nullptr, Convert(kBigEbcdic, 4, 1, entry));
  std::ifstream in(primary_logfile);
  std::vector<std::string> unknown;
  for (std::string line; std::getline(in, line);)
    if (line.compare(16, 9, "QGNRPC000") == 0) unknown.push_back(line);
  ASSERT_EQ(2u, unknown.size());
  EXPECT_EQ("Unknown threshold type received, filtering will be skipped.",
            agenttest::Field(unknown[0].data(), 26, 255));
  EXPECT_EQ("QGNARPCX", agenttest::Field(unknown[0].data(), 281, 32));
}

std::string ConvertInstructions(uint32_t drep, const std::vector<uint8_t>& bytes,
                                uint16_t lastByte) {
  Novem_RPX_InstructionsXmit xmit{lastByte, static_cast<uint16_t>(bytes.size()), bytes.data()};
  char* text = nullptr;
  Novem_RPX_Instructions_from_xmit_rep(drep, &xmit, &text);
  std::string result = text != nullptr ? text : "<null>";
  Novem_RPX_Instructions_free(&text);
  return result;
}

struct InstructionCase {
  const char* name;
  uint32_t drep;
  const char* bytes;
  const char* expected;
};

// N is 4E and the double quote 22 in a literal (UTF-8); an EBCDIC blank is 40.
const InstructionCase kInstructions[] = {
    {"ASCII as it came", kLittleAscii, R"x("AUTO(CMD(ls))")x", "AUTO(CMD(ls))"},
    {"big-endian ASCII as it came", kBigAscii, R"x("HIST(RETAIN(1))")x", "HIST(RETAIN(1))"},
    {"EBCDIC converted", kBigEbcdic, R"x(e"AUTO(CMD(LS))")x", "AUTO(CMD(LS))"},
    {"EBCDIC word, literal, word", kBigEbcdic, R"x(e"ABC" 40 4E 22 "x" 22 22 "y" 22 40 e"DEF")x",
     "ABC N\"x\"\"y\" DEF"},
    {"UTF-8 inside a literal kept", kBigEbcdic, R"x(e"CMD(" 4E 22 C3 A9 22 e")")x",
     "CMD(N\"\xC3\xA9\")"},
    {"literal at the very end", kBigEbcdic, R"x(e"A" 4E 22 "z" 22)x", "AN\"z\""},
    {"unclosed literal ends the text", kBigEbcdic, R"x(e"AB" 4E 22 "open")x", "AB"},
    {"mark as the last byte is converted", kBigEbcdic, R"x(e"AB" 4E)x", "AB+"},
};

TEST(InstructionConversion, OnlyTextOutsideLiteralsIsConverted) {
  for (const InstructionCase& c : kInstructions) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = qtest::ParseFixture(c.bytes);
    EXPECT_EQ(c.expected, ConvertInstructions(c.drep, bytes, static_cast<uint16_t>(bytes.size())));
  }
}

TEST(InstructionConversion, EmptyAndShortCounts) {
  EXPECT_EQ("", ConvertInstructions(kBigEbcdic, {}, 0));
  // The text ends at the last byte the sender names, even with more bytes behind it.
  std::vector<uint8_t> bytes = qtest::ParseFixture(R"x(e"ABCDEF")x");
  EXPECT_EQ("ABC", ConvertInstructions(kBigEbcdic, bytes, 3));
  EXPECT_EQ("ABCDEF", ConvertInstructions(kBigEbcdic, bytes, 40));
}

}  // namespace
