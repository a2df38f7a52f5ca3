// The start-up configuration file's codec against a hand-laid fixture, and records that
// the loader must refuse.
#include "qgn/startup_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qfn/bytes.h"
#include "qtest/hex_fixture.h"

namespace {

std::vector<uint8_t> Fixture() {
  return qtest::LoadFixture(std::string(STARTUP_FIXTURES) + "/startup.hex");
}

TEST(StartupFile, HandLaidFileReadsBackAndEncodesToTheSameBytes) {
  const std::vector<uint8_t> file = Fixture();
  ASSERT_EQ(file.size(), startup::kHeaderSize + 468 + 320);
  startup::Header header = startup::DecodeHeader(file.data());
  EXPECT_EQ(header.format, 200u);
  EXPECT_EQ(header.writeTime, 0x5F000100);
  EXPECT_EQ(header.recordCount, 2u);

  std::vector<startup::Record> records;
  ASSERT_EQ(startup::DecodeRecords(file.data() + startup::kHeaderSize,
                                   file.size() - startup::kHeaderSize, &records),
            0);
  ASSERT_EQ(records.size(), 2u);
  const startup::Record& first = records[0];
  EXPECT_TRUE(first.Active());
  EXPECT_STREQ(first.name, "Disk_Low");
  EXPECT_STREQ(first.subnodeKey, "SUBA");
  EXPECT_EQ(first.Table(), "CFGT");
  EXPECT_EQ(first.sampleType, 2u);
  EXPECT_EQ(first.interval, 60000u);
  EXPECT_EQ(first.context.agentRequestId, 7u);
  EXPECT_STREQ(first.Instructions(), "CFG()");
  EXPECT_EQ(first.filterPlanLen, 0);
  ASSERT_EQ(first.literalPoolLen, 2);
  EXPECT_EQ(qfn::LoadLE16(first.Thresholds() + 78), 6) << "second entry's operator";
  EXPECT_STREQ(reinterpret_cast<const char*>(first.Thresholds() + 78 + 2), "NAME");
  const startup::Record& second = records[1];
  EXPECT_FALSE(second.Active());
  EXPECT_STREQ(second.name, "@HIST@_CFGT");
  EXPECT_STREQ(second.Instructions(), "CFG() HIST(x)");
  EXPECT_EQ(second.Length(), 320u);

  std::vector<uint8_t> encoded = startup::EncodeHeader(header.writeTime, 2);
  for (const startup::Record& r : records) startup::EncodeRecord(r, &encoded);
  EXPECT_EQ(encoded, file);
}

TEST(StartupFile, BadRecordEndsLoadingAndKeepsTheOnesBefore) {
  const std::vector<uint8_t> file = Fixture();
  const size_t first = startup::kHeaderSize;  // record 1: 468 bytes
  const size_t second = first + 468;          // record 2: 320 bytes
  struct Case {
    const char* name;
    size_t offset;  // into the file
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"length below the fixed part", second, {0x2C, 0x01, 0x00, 0x00}},
      {"length beyond the file", second, {0x44, 0x01, 0x00, 0x00}},
      {"length above any record", second, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"instruction length that disagrees", second + 300, {0x10, 0x00}},
      {"instruction length 0", second + 300, {0x00, 0x00}},
      {"thresholds that disagree", second + 304, {0x01, 0x00}},
      {"text without its NUL", second + 306 + 13, {'x'}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = file;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<long>(c.offset));
    std::vector<startup::Record> records;
    EXPECT_EQ(startup::DecodeRecords(bad.data() + first, bad.size() - first, &records), 3)
        << c.name;
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_STREQ(records[0].name, "Disk_Low") << c.name;
  }
}

TEST(StartupFile, EveryCutOfTheFileIsReadUpToTheLastWholeRecord) {
  const std::vector<uint8_t> file = Fixture();
  const size_t body = file.size() - startup::kHeaderSize;
  for (size_t cut = 0; cut <= body; ++cut) {
    std::vector<uint8_t> part(file.begin() + startup::kHeaderSize,
                              file.begin() + static_cast<long>(startup::kHeaderSize + cut));
    std::vector<startup::Record> records;
    const int status = startup::DecodeRecords(part.data(), part.size(), &records);
    const size_t whole = cut >= 468 + 320 ? 2 : cut >= 468 ? 1 : 0;
    EXPECT_EQ(records.size(), whole) << cut;
    EXPECT_EQ(status, cut == 0 || cut == 468 || cut == body ? 0 : 3) << cut;
  }
}

TEST(StartupFile, InstructionLengthPadsToFourByteRecords) {
  struct Case {
    size_t text;
    uint16_t length;
  };
  const Case cases[] = {{0, 2}, {1, 2}, {2, 6}, {7, 10}, {13, 14}, {65534, 0}};
  for (const Case& c : cases) EXPECT_EQ(startup::InstructionLength(c.text), c.length) << c.text;
}

}  // namespace
