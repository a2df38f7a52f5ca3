// Replies from servers of other representations (big-endian integers, EBCDIC characters,
// another floating-point format) through the readers the stubs use, from hand-written
// bytes; and the refusals of records that cannot be counted.
#include "records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operations.h"
#include "qfn/pfm1.h"
#include "qlbreq/transmit.h"
#include "qrp/status.h"
#include "qtest/hex_fixture.h"
#include "stub_call.h"
#include "wire_records.h"

namespace {

using namespace qlbreq::wire;
using qtest::ParseFixture;

constexpr uint32_t kBigEndian = 0x00;
constexpr uint32_t kBigEndianEbcdic = 0x10;
constexpr uint32_t kLittleEndianEbcdic = 0x11;
constexpr uint32_t kOtherFloat = 0x101;

qrp::StubReader Reader(const std::vector<uint8_t>& body, uint32_t drep) {
  return qrp::StubReader(body.data(), body.size(), ReplyConversion(drep), kShortReply);
}

TEST(ForeignReplies, NumberReplyInEitherByteOrderAndAnyFloatFormat) {
  struct Case {
    uint32_t drep;
    const char* body;
  } cases[] = {{kBigEndian, "00 00 00 0C  00 00 00 11  00 00 00 22"},
               {QRP_LOCAL_DREP, "0C 00 00 00  11 00 00 00  22 00 00 00"},
               {kOtherFloat, "0C 00 00 00  11 00 00 00  22 00 00 00"}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> body = ParseFixture(c.body);
    qrp::StubReader in = Reader(body, c.drep);
    uint32_t count = 0, status = 0, result = 0;
    ASSERT_EQ(0u, PFM1_Run([&] { result = ReadNumberReply(in, &count, &status); })) << c.drep;
    EXPECT_EQ(12u, count) << c.drep;
    EXPECT_EQ(0x11u, status);
    EXPECT_EQ(0x22u, result);
  }
}

TEST(ForeignReplies, BigEndianBufferHasItsFieldsReversedAndItsBytesKept) {
  const std::vector<uint8_t> body =
      ParseFixture("00 08  00 00  00 00 00 05  00 00 00 03  00 00 00 07  00 04  C1 C2 00 FF");
  qrp::StubReader in = Reader(body, kBigEndianEbcdic);
  std::vector<uint8_t> area(8, 0xEE);
  JQDS_DataBuffer buffer{0, -1, 7, area.data()};
  ASSERT_EQ(0u, PFM1_Run([&] {
              ReadTransmittedBuffer(in, kBigEndianEbcdic, InOutBuffer_from_xmit, &buffer);
            }));
  EXPECT_EQ(5u, buffer.word);
  EXPECT_EQ(3, buffer.length);
  EXPECT_EQ((std::vector<uint8_t>{0xC1, 0xC2, 0x00, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE}), area);
}

TEST(ForeignReplies, EbcdicServerNameIsTranslated) {
  const std::vector<uint8_t> body = ParseFixture(
      "00 20  00 00  00 00 00 79  00 00 00 06  00*16  00 00 00 1F  00 00 00 04"
      "00 05  e\"DSRV\" 00");
  qrp::StubReader in = Reader(body, kBigEndianEbcdic);
  JQDS_ServerInfo server{};
  server.capacityIndex = 31;
  server.length = -1;
  ASSERT_EQ(0u, PFM1_Run([&] { ReadServerInfo(in, &server); }));
  EXPECT_EQ(121u, server.version);
  EXPECT_EQ(4, server.length);
  EXPECT_EQ(std::string("DSRV", 5), std::string(server.name, 5));
}

TEST(ForeignReplies, ColumnDescriptionTranslatesCharactersNotBytes) {
  std::string fixture =
      "e\"COLD\"  00 01  00 02  C1*64  00 00 00 03  00 00 00 04  00 05 00 06 00 07";
  const std::vector<uint8_t> body = ParseFixture(fixture);
  ASSERT_EQ(86u, body.size());
  qrp::StubReader in = Reader(body, kBigEndianEbcdic);
  JQDS_ColumnDescription column{};
  ASSERT_EQ(0u, PFM1_Run([&] { ReadColumnDescription(in, &column); }));
  EXPECT_EQ("COLD", std::string(column.id, 4));
  EXPECT_EQ(1u, column.field1);
  EXPECT_EQ(2u, column.field2);
  EXPECT_EQ(0xC1, column.bytes[0]);
  EXPECT_EQ(0xC1, column.bytes[63]);
  EXPECT_EQ(3u, column.field3);
  EXPECT_EQ(4u, column.field4);
  EXPECT_EQ(7u, column.field7);
}

// Operation 3's reply from a big-endian EBCDIC server: every count and element reversed,
// the column names translated, each array held to what the caller sent.
TEST(ForeignReplies, CreateRequestArraysFromABigEndianEbcdicServer) {
  const char* reply =
      "00 00 00 2A"                                          // request id
      "00 00 00 01  00 02  00 02  00 00 00 0A  00 00 00 0B"  // rowset ids
      "00 00 00 00  00 01  00 01"                            // first columns: one entry
      "01 C0  00 02  00 00 00 03  00 04  e\"NAME\" 40*26 "
      "00 00 00 FF  FF FF  00 00"               // second columns: none (index -1)
      "00 00 00 00  00 01  00 01  00 00 00 63"  // numbers: one
      "00 00 00 05  00 00 00 11  00 00 00 22";
  const std::vector<uint8_t> body = ParseFixture(reply);
  uint32_t requestId = 0, rowsetIndex = 1, columnIndex1 = 0, columnIndex2 = 0, numberIndex = 0;
  uint32_t rowsets[2] = {}, numbers[1] = {}, output = 0, status = 0, result = 0;
  JQDS_ColumnEntry columns1[1] = {}, columns2[1] = {};
  const uint32_t sent[4] = {1, 0, 0, 0};
  const CreateRequestReply out{&requestId,    &rowsetIndex, rowsets,      &columnIndex1, columns1,
                               &columnIndex2, columns2,     &numberIndex, numbers,       &output};
  qrp::StubReader in = Reader(body, kBigEndianEbcdic);
  ASSERT_EQ(0u, PFM1_Run([&] { result = ReadCreateRequest(in, sent, out, &status); }))
      << in.Position() << " of " << body.size();
  EXPECT_EQ(42u, requestId);
  EXPECT_EQ(1u, rowsetIndex);
  EXPECT_EQ(10u, rowsets[0]);
  EXPECT_EQ(11u, rowsets[1]);
  EXPECT_EQ(0x01C0u, columns1[0].field1);
  EXPECT_EQ(3u, columns1[0].field3);
  EXPECT_EQ("NAME" + std::string(26, ' '), std::string(columns1[0].name, 30));
  EXPECT_EQ(0xFFu, columnIndex2);
  EXPECT_EQ(0x63u, numbers[0]);
  EXPECT_EQ(5u, output);
  EXPECT_EQ(0x22u, result);

  // Two rowset ids where the caller had room for one.
  uint32_t one[1] = {};
  const uint32_t sentOne[4] = {0, 0, 0, 0};
  rowsetIndex = 0;
  const CreateRequestReply tight{&requestId,    &rowsetIndex, one,          &columnIndex1, columns1,
                                 &columnIndex2, columns2,     &numberIndex, numbers,       &output};
  qrp::StubReader again = Reader(body, kBigEndianEbcdic);
  EXPECT_EQ(QRP1_STC_INVALID_BOUND,
            PFM1_Run([&] { ReadCreateRequest(again, sentOne, tight, &status); }));
}

TEST(ForeignReplies, EveryReaderStopsAtTheEndOfTheBody) {
  const std::vector<uint8_t> whole = ParseFixture(
      "00 08  00 00  00 00 00 05  00 00 00 03  00 00 00 07  00 04  01 02 03 04"
      "00 00  00 00 00 11  00 00 00 22");
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const std::vector<uint8_t> body(whole.begin(), whole.begin() + cut);
    qrp::StubReader in = Reader(body, kBigEndian);
    std::vector<uint8_t> area(8);
    JQDS_DataBuffer buffer{0, -1, 7, area.data()};
    uint32_t status = 0;
    EXPECT_EQ(kShortReply, PFM1_Run([&] {
                ReadTransmittedBuffer(in, kBigEndian, RowBuffer_from_xmit, &buffer);
                ReadStatusTail(in, &status);
              }))
        << cut;
  }
}

// A record whose count passes its maximum, or whose count cannot be said in 16 bits, is
// refused before any of it is written.
TEST(Records, CountsAboveTheirMaximumOrSixteenBitsAreRefused) {
  uint8_t area[64] = {};
  Flexible<JQDS_AttributeList> list(sizeof(JQDS_Attribute));
  list->lastIndex = 1;
  list->capacityIndex = 0;
  qrp::StubWriter out(area, sizeof area);
  EXPECT_EQ(QRP1_STC_INVALID_BOUND, PFM1_Run([&] { WriteAttributeList(out, *list.get()); }));
  EXPECT_EQ(0u, out.Length());

  Flexible<JQDS_VaryingText> text(0);
  text->capacityIndex = 65535;  // 65536 elements cannot be counted
  text->lastIndex = -1;
  EXPECT_EQ(QRP1_STC_INVALID_BOUND, PFM1_Run([&] { WriteVaryingText(out, *text.get()); }));
  EXPECT_EQ(0u, out.Length());

  // An absent text: maximum 0, length -1, count 0; an empty one sends its NUL.
  qrp::StubWriter texts(area, sizeof area);
  auto empty = Text("");
  ASSERT_EQ(0u, PFM1_Run([&] {
              WriteText(texts, nullptr);
              WriteText(texts, empty.get());
            }));
  EXPECT_EQ(ParseFixture("00 00  00 00  FF FF FF FF  00 00  01 00  00 00 00 00  01 00  00"),
            std::vector<uint8_t>(area, area + texts.Length()));
}

}  // namespace
