// The export interface's bodies against hand-written fixtures: requests of little-endian
// ASCII, big-endian ASCII and big-endian EBCDIC senders read through the runtime's real
// converters, the replies and the status post byte for byte, and the bad bounds.
#include "qysware/export_wire.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qfn/pfm1.h"
#include "qrp/qrp.h"
#include "qrp/status.h"
#include "qrp/stub_body.h"
#include "qtest/hex_fixture.h"
#include "qysware/row_conversion.h"

namespace {

constexpr uint32_t kLittleAscii = QRP_LOCAL_DREP;
constexpr uint32_t kBigAscii = QRP_LOCAL_DREP & ~qrp::kDrepIntegerMask;
constexpr uint32_t kBigEbcdic = kBigAscii | 0x10;

std::vector<uint8_t> Fixture(const std::string& name) {
  return qtest::LoadFixture(std::string(QUENDAL_SOURCE) + "/tests/fixtures/history_client/" + name);
}

QYSCreateRequest Create(QYSCreateLevel level, const std::vector<uint8_t>& body, uint32_t drep) {
  QYSCreateRequest r;
  EXPECT_EQ(0u, PFM1_Run([&] { r = QYSReadCreateRequest(level, body.data(), body.size(), drep); }));
  return r;
}

TEST(ExportWire, CreateV610ReadsAlikeFromEverySender) {
  struct Case {
    const char* fixture;
    uint32_t drep;
  } cases[] = {{"create_v610_le.hex", kLittleAscii}, {"create_v610_ebcdic.hex", kBigEbcdic}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    QYSCreateRequest r = Create(QYSCreateLevel::V610, Fixture(c.fixture), c.drep);
    EXPECT_EQ(0x11223344u, r.header.clientHandle);
    EXPECT_EQ(2, r.header.type);
    EXPECT_EQ(1, r.header.numColumns);
    EXPECT_EQ(4, r.header.rowSize);
    EXPECT_EQ("N1", r.originnode);
    EXPECT_EQ("ip", r.ipNotifySock);
    EXPECT_EQ("", r.reservedText);
    EXPECT_EQ("A", r.applName);
    EXPECT_EQ("O", r.objectName);
    EXPECT_EQ("T", r.tableName);
    const std::string routes[8] = {"D", "", "", "T", "O", "0", "", ""};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(routes[i], r.route[i]) << i;
    ASSERT_EQ(1u, r.properties.size());
    EXPECT_EQ(496, r.properties[0].dsDType);
    EXPECT_EQ(4, r.properties[0].datalen);
    EXPECT_EQ("FREE", r.properties[0].property);
    EXPECT_EQ("FREEPCT", r.properties[0].column);
    EXPECT_EQ("", r.trailerText);
  }
}

// The bodies the datagram peer sends as a client: three columns of the types that convert
// (CHAR, INTEGER, counted string) and two rows.
TEST(ExportWire, ThreeColumnBodiesReadAlikeFromEverySender) {
  struct Case {
    const char* suffix;
    uint32_t drep;
  } cases[] = {{"le", kLittleAscii}, {"be", kBigAscii}, {"ebcdic", kBigEbcdic}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    QYSCreateRequest r =
        Create(QYSCreateLevel::V610, Fixture(std::string("create_v610_rows_") + c.suffix + ".hex"),
               c.drep);
    EXPECT_EQ(0x11223344u, r.header.clientHandle);
    EXPECT_EQ(3, r.header.numColumns);
    EXPECT_EQ(28, r.header.rowSize);
    EXPECT_EQ("Primary:PEER:NT", r.originnode);
    EXPECT_EQ("ip:127.0.0.1[00000]", r.ipNotifySock);
    EXPECT_EQ("Peer_Rows", r.objectName);
    EXPECT_EQ("PEERTAB", r.tableName);
    EXPECT_EQ("WAREHOUSE", r.route[0]);
    EXPECT_EQ("0", r.route[5]);
    ASSERT_EQ(3u, r.properties.size());
    const struct {
      uint16_t type, length;
      const char *property, *column;
    } columns[] = {
        {452, 8, "Host_Name", "HOSTNAME"}, {496, 4, "Value", "VALUE"}, {460, 16, "Note", "NOTE"}};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(columns[i].type, r.properties[i].dsDType) << i;
      EXPECT_EQ(columns[i].length, r.properties[i].datalen) << i;
      EXPECT_EQ(columns[i].property, r.properties[i].property) << i;
      EXPECT_EQ(columns[i].column, r.properties[i].column) << i;
    }
    std::vector<uint8_t> body = Fixture(std::string("send_data_rows_") + c.suffix + ".hex");
    QYSSendBuffXmit b;
    ASSERT_EQ(0u, PFM1_Run([&] { b = QYSReadSendData(body.data(), body.size(), c.drep); }));
    EXPECT_EQ(kQYSLastBuffer, b.bufferFlags);
    EXPECT_EQ(2u, b.rowCount);
    EXPECT_EQ(55u, b.lastIndex);
    EXPECT_EQ(55u, b.maxIndex);
    ASSERT_EQ(56u, b.rows.size()) << "the row bytes as sent";
    // Converted by their columns they are the little-endian sender's rows, the counted
    // string's characters translated behind its reversed length word.
    std::vector<uint8_t> native(56);
    EXPECT_EQ(0, QYSConvertRows(c.drep, {{452, 8}, {496, 4}, {460, 16}}, 28, 2, b.rows.data(),
                                b.rows.size(), native.data(), native.size()));
    std::vector<uint8_t> little = Fixture("send_data_rows_le.hex");
    EXPECT_EQ(std::vector<uint8_t>(little.begin() + 54, little.end()), native);
  }
}

TEST(ExportWire, OlderCreateLevels) {
  QYSCreateRequest v100 = Create(QYSCreateLevel::V100, Fixture("create_v100_le.hex"), kLittleAscii);
  ASSERT_EQ(1u, v100.properties.size());
  EXPECT_EQ("FREE", v100.properties[0].property);
  EXPECT_EQ(496, v100.properties[0].dsDType);
  EXPECT_EQ("", v100.originnode);
  QYSCreateRequest empty =
      Create(QYSCreateLevel::V101, Fixture("create_v101_empty_le.hex"), kLittleAscii);
  EXPECT_TRUE(empty.properties.empty()) << "an empty list is for the create handling to refuse";
  EXPECT_EQ(0, empty.header.rowSize);
}

TEST(ExportWire, SendDataFromBothByteOrders) {
  for (auto [fixture, drep] :
       {std::pair{"send_data_le.hex", kLittleAscii}, std::pair{"send_data_be.hex", kBigAscii}}) {
    SCOPED_TRACE(fixture);
    std::vector<uint8_t> body = Fixture(fixture);
    QYSSendBuffXmit b;
    ASSERT_EQ(0u, PFM1_Run([&] { b = QYSReadSendData(body.data(), body.size(), drep); }));
    EXPECT_EQ(kQYSLastBuffer, b.bufferFlags);
    EXPECT_EQ(5u, b.requestHandle);
    EXPECT_EQ(2u, b.rowCount);
    EXPECT_EQ(3u, b.lastIndex);
    EXPECT_EQ(std::vector<uint8_t>({'A', 'B', 'C', 'D'}), b.rows) << "never translated";
  }
  std::vector<uint8_t> destroy = Fixture("destroy_le.hex");
  uint32_t handle = 0;
  ASSERT_EQ(0u, PFM1_Run([&] {
              handle = QYSReadDestroyRequest(destroy.data(), destroy.size(), kLittleAscii);
            }));
  EXPECT_EQ(5u, handle);
}

// Each bad body ends with a fault and reads nothing that was not sent.
TEST(ExportWire, BadBoundsAreFaults) {
  std::vector<uint8_t> create = Fixture("create_v610_le.hex");
  std::vector<uint8_t> send = Fixture("send_data_le.hex");
  auto changed = [](std::vector<uint8_t> body, size_t at, std::vector<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), body.begin() + static_cast<long>(at));
    return body;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
    bool sendData;
    uint32_t fault;
  } cases[] = {
      {"list count above its maximum", changed(create, 200, {0x02, 0x00}), false,
       QRP1_STC_INVALID_BOUND},
      {"last index disagrees with the count", changed(create, 196, {0x05, 0, 0, 0}), false,
       QRP1_STC_INVALID_BOUND},
      {"property name longer than its array", changed(create, 220, {0x41, 0x00}), false,
       QRP1_STC_INVALID_BOUND},
      {"string length disagrees with its counts", changed(create, 28, {0x09, 0, 0, 0}), false,
       QRP1_STC_INVALID_BOUND},
      {"create cut in its list", std::vector<uint8_t>(create.begin(), create.begin() + 230), false,
       QRP1_STC_BAD_PKT},
      {"row count above the maximum", changed(send, 52, {0x05, 0x00}), true,
       QRP1_STC_INVALID_BOUND},
      {"rows past the body's end", std::vector<uint8_t>(send.begin(), send.end() - 1), true,
       QRP1_STC_BAD_PKT},
      {"last index disagrees with the rows", changed(send, 44, {0x02, 0, 0, 0}), true,
       QRP1_STC_INVALID_BOUND},
  };
  for (const Case& c : cases) {
    uint32_t fault = PFM1_Run([&] {
      if (c.sendData)
        QYSReadSendData(c.body.data(), c.body.size(), kLittleAscii);
      else
        QYSReadCreateRequest(QYSCreateLevel::V610, c.body.data(), c.body.size(), kLittleAscii);
    });
    EXPECT_EQ(c.fault, fault) << c.what;
  }
}

TEST(ExportWire, RepliesAndThePostByteForByte) {
  uint8_t out[256] = {};
  size_t n = QYSWriteCreateReply(out, sizeof out, 7, 0, 0);
  EXPECT_EQ(Fixture("create_reply_le.hex"), std::vector<uint8_t>(out, out + n));
  std::vector<uint8_t> request = Fixture("server_info_request_le.hex");
  std::string text;
  ASSERT_EQ(0u, PFM1_Run([&] {
              text = QYSReadServerInfoRequest(request.data(), request.size(), kLittleAscii);
            }));
  n = QYSWriteServerInfoReply(out, sizeof out, text, 0, 0);
  EXPECT_EQ(Fixture("server_info_reply_le.hex"), std::vector<uint8_t>(out, out + n));
  n = QYSWritePostStatus(out, sizeof out, 0x89ABCDEF, 212);
  EXPECT_EQ(Fixture("post_status_absent_le.hex"), std::vector<uint8_t>(out, out + n));
  std::vector<uint8_t> status = Fixture("status_reply_be.hex");
  uint32_t callStatus = 1, result = 1;
  ASSERT_EQ(0u, PFM1_Run([&] {
              QYSReadPostStatusReply(status.data(), status.size(), kBigAscii, &callStatus, &result);
            }));
  std::vector<uint8_t> little = Fixture("status_reply_le.hex");
  uint32_t littleStatus = 2, littleResult = 2;
  ASSERT_EQ(0u, PFM1_Run([&] {
              QYSReadPostStatusReply(little.data(), little.size(), kLittleAscii, &littleStatus,
                                     &littleResult);
            }));
  EXPECT_EQ(littleStatus, callStatus) << "the same answer from either byte order";
  EXPECT_EQ(littleResult, result);
  uint8_t small[8];
  EXPECT_EQ(QRP1_STC_INVALID_BOUND,
            PFM1_Run([&] { QYSWriteServerInfoReply(small, sizeof small, "x", 0, 0); }));
}

}  // namespace
