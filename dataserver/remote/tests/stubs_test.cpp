// The stubs of the data server's interface against a scripted server on loopback: the
// request bodies byte for byte, the replies read into the caller's records, and every
// refusal (a count above the caller's room, a reply cut short, a text or buffer too long
// to count) ending the call after the stub has given back what it held.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "operations.h"
#include "qfn/pfm1.h"
#include "qlbcore/qlbds.h"
#include "qlbreq/jqds.h"
#include "qrp/status.h"
#include "qtest/hex_fixture.h"
#include "scripted_server.h"
#include "stub_call.h"
#include "wire_records.h"

namespace {

using qtest::ParseFixture;

class Stubs : public testing::Test {
 protected:
  ScriptedServer server_;
  BoundHandle handle_{server_.Bind()};
};

TEST(Interface, IdentityAndOperationTable) {
  const rpc__if_spec_t* spec = JQDS_InterfaceSpec();
  EXPECT_EQ(121u, spec->version);
  EXPECT_EQ(22u, spec->opcnt);
  for (uint16_t port : spec->port) EXPECT_EQ(0u, port);
  char text[QRP_UUID_TEXT];
  uuid__encode(&spec->id, text);
  EXPECT_STREQ("684152a852f9.02.c6.d2.2d.fd.00.00.00", text);

  const std::vector<JQDS_Stub> inOrder = {reinterpret_cast<JQDS_Stub>(JQDS_CreatePath),
                                          reinterpret_cast<JQDS_Stub>(JQDS_Op1),
                                          reinterpret_cast<JQDS_Stub>(JQDS_DestroyPath),
                                          reinterpret_cast<JQDS_Stub>(JQDS_CreateRequest),
                                          reinterpret_cast<JQDS_Stub>(JQDS_ExecuteTransaction),
                                          reinterpret_cast<JQDS_Stub>(JQDS_SetAttributes),
                                          reinterpret_cast<JQDS_Stub>(JQDS_GetAttributes),
                                          reinterpret_cast<JQDS_Stub>(JQDS_DestroyRequest),
                                          reinterpret_cast<JQDS_Stub>(JQDS_TakeSample),
                                          reinterpret_cast<JQDS_Stub>(JQDS_AccessRowsets),
                                          reinterpret_cast<JQDS_Stub>(JQDS_ReleaseRowsets),
                                          reinterpret_cast<JQDS_Stub>(JQDS_BeginRetrieval),
                                          reinterpret_cast<JQDS_Stub>(JQDS_GetColumnCount),
                                          reinterpret_cast<JQDS_Stub>(JQDS_GetColumnList),
                                          reinterpret_cast<JQDS_Stub>(JQDS_SendBuffer),
                                          reinterpret_cast<JQDS_Stub>(JQDS_ResetCursor),
                                          reinterpret_cast<JQDS_Stub>(JQDS_SkipRows),
                                          reinterpret_cast<JQDS_Stub>(JQDS_Op17),
                                          reinterpret_cast<JQDS_Stub>(JQDS_ExecuteCommand),
                                          reinterpret_cast<JQDS_Stub>(JQDS_TimerExpired),
                                          reinterpret_cast<JQDS_Stub>(JQDS_Op20),
                                          reinterpret_cast<JQDS_Stub>(JQDS_NotifyRequestor)};
  for (uint32_t k = 0; k < JQDS_OPERATION_COUNT; ++k) {
    EXPECT_EQ(inOrder[k], JQDS_OperationTable[k]) << "entry " << k;
    const bool idempotent = k == 12 || k == 13 || k == 15 || k == 17 || k == 19;
    EXPECT_EQ(idempotent ? QRP_SAR_IDEMPOTENT : 0u, qlbreq::wire::OperationOf(k).options) << k;
  }
}

// A request through a real stub: what the server received, and what the stub returned.
struct RequestCase {
  const char* name;
  uint32_t operation;
  const char* reply;
  std::function<uint32_t(handle_t, uint32_t* status)> call;
  const char* request;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class StubRequests : public Stubs, public testing::WithParamInterface<RequestCase> {};

TEST_P(StubRequests, SendTheBodyAndReadTheReply) {
  const RequestCase& c = GetParam();
  server_.Answer(ParseFixture(c.reply));
  uint32_t status = 0, result = 0;
  ASSERT_EQ(0u, PFM1_Run([&] { result = c.call(handle_, &status); }));
  const ScriptedRequest last = server_.Last();
  EXPECT_EQ(c.operation, last.operation);
  EXPECT_EQ(ParseFixture(c.request), last.body);
  // Every fixture reply ends in status 0x11 and return value 0x22.
  EXPECT_EQ(0x11u, status);
  EXPECT_EQ(0x22u, result);
}

const auto kTail = "11 00 00 00  22 00 00 00";

INSTANTIATE_TEST_SUITE_P(
    Operations, StubRequests,
    testing::Values(RequestCase{"DestroyPath", 2, "11 00 00 00 22 00 00 00",
                                [](handle_t h, uint32_t* st) { return JQDS_DestroyPath(h, 7, st); },
                                "07 00 00 00"},
                    RequestCase{"ExecuteCommand", 18, "09 00 00 00 11 00 00 00 22 00 00 00",
                                [](handle_t h, uint32_t* st) {
                                  auto command = Text("abc");
                                  uint32_t reason = 0;
                                  uint32_t rv =
                                      JQDS_ExecuteCommand(h, command.get(), 5, &reason, st);
                                  EXPECT_EQ(9u, reason);
                                  return rv;
                                },
                                "04 00  00 00  03 00 00 00  04 00  \"abc\" 00  00 00  05 00 00 00"},
                    RequestCase{
                        "SkipRows", 16, "11 00 00 00 22 00 00 00",
                        [](handle_t h, uint32_t* st) { return JQDS_SkipRows(h, 3, 10, st); },
                        "03 00 00 00  0A 00 00 00"},
                    RequestCase{"TimerExpired", 19, "05 00 00 00 11 00 00 00 22 00 00 00",
                                [](handle_t h, uint32_t* st) {
                                  uint32_t out = 0;
                                  uint32_t rv = JQDS_TimerExpired(h, &out, st);
                                  EXPECT_EQ(5u, out);
                                  return rv;
                                },
                                ""},
                    RequestCase{"DestroyRequest", 7, "11 00 00 00 22 00 00 00",
                                [](handle_t h, uint32_t* st) {
                                  const uint32_t ids[2] = {0x31, 0x32};
                                  return JQDS_DestroyRequest(h, 4, 1, ids, st);
                                },
                                "04 00 00 00  01 00 00 00  02 00 02 00  31 00 00 00  32 00 00 00"},
                    RequestCase{"NotifyRequestor", 21, "22 00 00 00",
                                [](handle_t h, uint32_t* st) {
                                  JQDS_NotifyRecord r{};
                                  r.type = 2;
                                  r.routine[0] = 0xAA;
                                  r.textLength = 1;
                                  r.text[0] = 'Q';
                                  *st = 0x11;  // operation 21 brings no status
                                  return JQDS_NotifyRequestor(h, &r, 514);
                                },
                                "02 00  00 00  02 00 00 00  AA 00*15  00*16  00*16  00*16  "
                                "01 00 00 00  02 00  \"Q\" 00  02 02 00 00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Stubs, CreatePathSendsTheServerBlockEmptyAndTakesANameOf32) {
  auto owner = Text("ab");
  Flexible<ClientIdentity> client(3);
  for (uint32_t i = 0; i < 7; ++i) client->word[i] = i + 1;
  client->ownerLength = 2;
  std::memcpy(client->owner, "ab", 3);
  const std::string name32(32, 'N');
  const std::string reply = std::string(
                                "20 00 00 00  79 00 00 00  06 00 00 00  01 00 00 00"
                                "00*12  1F 00 00 00  1F 00 00 00  20 00 \"") +
                            name32 + "\"  00 00  44 00 00 00  " + kTail;
  server_.Answer(ParseFixture(reply));
  JQDS_ServerInfo server{};
  server.capacityIndex = 31;
  server.length = -1;
  uint32_t pathId = 0, status = 0, result = 0;
  ASSERT_EQ(0u, PFM1_Run([&] {
              result =
                  JQDS_CreatePath(handle_, 0x51, 0x52, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  client.get(), nullptr, nullptr, &server, &pathId, &status);
            }));
  const char* request =
      "51 00 00 00  52 00 00 00"
      // five absent texts: maximum 0, length -1, count 0
      "00 00 00 00  FF FF FF FF  00 00  00 00  FF FF FF FF  00 00  00 00  FF FF FF FF"
      "00 00  00 00  FF FF FF FF  00 00  00 00  FF FF FF FF  00 00"
      // the client identity: maximum 3, seven words, the length 2, count 3, "ab"
      "03 00  01 00 00 00  02 00 00 00  03 00 00 00  04 00 00 00  05 00 00 00  06 00 00 00"
      "07 00 00 00  02 00 00 00  03 00 \"ab\" 00"
      // two absent texts
      "00  00 00  FF FF FF FF  00 00  00 00  FF FF FF FF  00 00"
      // the server block: maximum 32, six words, capacity 31, length -1, count 0
      "20 00  00*24  1F 00 00 00  FF FF FF FF  00 00";
  EXPECT_EQ(ParseFixture(request), server_.Last().body);
  EXPECT_EQ(121u, server.version);
  EXPECT_EQ(6u, server.type);
  EXPECT_EQ(name32, std::string(server.name, 32));
  EXPECT_EQ(0x44u, pathId);
  EXPECT_EQ(0x11u, status);
  EXPECT_EQ(0x22u, result);

  // One name character more than the 32 the caller has room for is refused.
  const std::string reply33 =
      std::string("20 00 00 00  00*24  1F 00 00 00  20 00 00 00  21 00 \"") + std::string(33, 'N') +
      "\"  00  44 00 00 00  " + kTail;
  server_.Answer(ParseFixture(reply33));
  server.capacityIndex = 31;
  server.length = -1;
  EXPECT_EQ(QRP1_STC_INVALID_BOUND, PFM1_Run([&] {
              JQDS_CreatePath(handle_, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                              client.get(), nullptr, nullptr, &server, &pathId, &status);
            }));
}

// An attribute reply of n pairs into a list of capacity index 9.
std::string AttributeReply(int pairs) {
  std::string body = "0A 00  00 00  09 00 00 00  09 00 00 00  00 00 00 00";
  char count[16];
  snprintf(count, sizeof count, "  %02X 00  00 00", pairs);
  body += count;
  for (int i = 0; i < pairs; ++i) body += "  01 00 00 00  02 00 00 00";
  // an empty buffer, the status and the return value
  return body + "  00 00  00 00  00 00 00 00  FF FF FF FF  FF FF FF FF  00 00  00 00  " + kTail;
}

TEST_F(Stubs, GetAttributesTakesTenPairsIntoCapacityNineAndRefusesEleven) {
  for (int pairs : {10, 11}) {
    server_.Answer(ParseFixture(AttributeReply(pairs)));
    Flexible<JQDS_AttributeList> list(9 * sizeof(JQDS_Attribute));
    list->lastIndex = 0;
    list->capacityIndex = 9;
    list->pairs[0] = {100, 0};
    JQDS_DataBuffer buffer{0, -1, -1, nullptr};
    uint32_t status = 0;
    const uint32_t fault =
        PFM1_Run([&] { JQDS_GetAttributes(handle_, 5, 2, list.get(), &buffer, &status); });
    if (pairs == 10) {
      ASSERT_EQ(0u, fault);
      EXPECT_EQ(9, list->lastIndex);
      EXPECT_EQ(1u, list->pairs[9].type);
      EXPECT_EQ(0x11u, status);
    } else {
      EXPECT_EQ(QRP1_STC_INVALID_BOUND, fault);
    }
  }
  // The request: object id, kind, the list of one pair in room for ten, an empty buffer.
  EXPECT_EQ(ParseFixture("05 00 00 00  02 00 00 00  0A 00  00 00  00 00 00 00  09 00 00 00"
                         "00 00 00 00  01 00  00 00  64 00 00 00  00 00 00 00"
                         "00 00  00 00  00 00 00 00  FF FF FF FF  FF FF FF FF  00 00"),
            server_.Last().body);
}

TEST_F(Stubs, ColumnListAboveTheCallersRoomIsRefused) {
  // The caller has room for two descriptions (last index 1); the server sends three.
  server_.Answer(ParseFixture("02 00 00 00  03 00  03 00  00*300"));
  JQDS_ColumnDescription columns[2];
  uint32_t last = 1, status = 0;
  EXPECT_EQ(QRP1_STC_INVALID_BOUND,
            PFM1_Run([&] { JQDS_GetColumnList(handle_, 9, &last, columns, &status); }));
  EXPECT_EQ(ParseFixture("09 00 00 00  01 00 00 00"), server_.Last().body);
}

TEST_F(Stubs, AShortReplyFailsWithAStatusTheRequesterCountsAsUnknown) {
  server_.Answer(ParseFixture("0C 00 00 00  11 00 00 00"));  // no return value
  uint32_t count = 0, status = 0;
  const uint32_t fault = PFM1_Run([&] { JQDS_GetColumnCount(handle_, 1, &count, &status); });
  EXPECT_EQ(qlbreq::wire::kShortReply, fault);
  EXPECT_EQ(167, qlbnccns(fault));
}

// A text of more characters, or a buffer of more bytes, than a 16-bit count can say is
// refused before anything is sent.
TEST_F(Stubs, TextsAndBuffersTooLongToCountAreNotSent) {
  server_.Answer(ParseFixture(std::string("00 00 00 00  ") + kTail));
  uint32_t reason = 0, status = 0;
  auto longest = Text(std::string(65534, 'x'));
  ASSERT_EQ(0u,
            PFM1_Run([&] { JQDS_ExecuteCommand(handle_, longest.get(), 0, &reason, &status); }));
  // counts and length, the text and its NUL, padding, the syntax flag
  EXPECT_EQ((10 + 65535 + 3) / 4 * 4 + 4, server_.Last().body.size());

  ASSERT_EQ(0u, PFM1_Run([&] { JQDS_DestroyPath(handle_, 1, &status); }));
  auto tooLong = Text(std::string(65535, 'x'));
  EXPECT_EQ(QRP1_STC_INVALID_BOUND,
            PFM1_Run([&] { JQDS_ExecuteCommand(handle_, tooLong.get(), 0, &reason, &status); }));
  EXPECT_EQ(2u, server_.Last().operation);

  std::vector<uint8_t> bytes(65536, 0x5A);
  JQDS_DataBuffer big{0, 65535, 65535, bytes.data()};
  EXPECT_EQ(QRP1_STC_INVALID_BOUND, PFM1_Run([&] { JQDS_SendBuffer(handle_, 1, &big, &status); }));
  EXPECT_EQ(2u, server_.Last().operation);
}

TEST_F(Stubs, ABufferLongerThanTheCallersAreaLeavesTheAreaAsItWas) {
  // 40 bytes back into an area of 16.
  server_.Answer(
      ParseFixture("40 00  00 00  00 00 00 00  27 00 00 00  3F 00 00 00  28 00 "
                   "77*40  00 00  " +
                   std::string(kTail)));
  std::vector<uint8_t> area(16, 0xEE);
  JQDS_DataBuffer buffer{3, 1, 15, area.data()};
  area[0] = 1;
  area[1] = 2;
  uint32_t status = 0;
  EXPECT_EQ(QRP1_STC_INVALID_BOUND,
            PFM1_Run([&] { JQDS_SendBuffer(handle_, 8, &buffer, &status); }));
  EXPECT_EQ(1, buffer.length);
  EXPECT_EQ(3u, buffer.word);
  EXPECT_EQ(1, area[0]);
  EXPECT_EQ(0xEE, area[15]);
  EXPECT_EQ(ParseFixture("08 00 00 00  10 00  00 00  03 00 00 00  01 00 00 00  0F 00 00 00"
                         "02 00  01 02"),
            server_.Last().body);

  // A reply in a packet of the runtime (more than the offered 1024 bytes) is read and given back.
  std::vector<uint8_t> big(2000);
  JQDS_DataBuffer wide{0, -1, 1999, big.data()};
  server_.Answer(
      ParseFixture("D0 07  00 00  00 00 00 00  CF 07 00 00  CF 07 00 00  D0 07  61*2000"
                   "  00 00  " +
                   std::string(kTail)));
  ASSERT_EQ(0u, PFM1_Run([&] { JQDS_SendBuffer(handle_, 8, &wide, &status); }));
  EXPECT_EQ(1999, wide.length);
  EXPECT_EQ(0x61, big[1999]);

  // The same reply into an area of 1000 bytes fails; the runtime's packet is given back
  // all the same (the leak check of the sanitizer build sees it otherwise).
  JQDS_DataBuffer narrow{0, -1, 999, big.data()};
  EXPECT_EQ(QRP1_STC_INVALID_BOUND,
            PFM1_Run([&] { JQDS_SendBuffer(handle_, 8, &narrow, &status); }));
  EXPECT_EQ(-1, narrow.length);
}

TEST_F(Stubs, RequestsPastTheOwnBufferGoInARuntimePacket) {
  // 80 header bytes and a bound of 944 fill the call's own buffer; one more takes a packet.
  {
    qlbreq::wire::StubCall call(handle_, 944);
    EXPECT_FALSE(call.UsesPacket());
  }
  {
    qlbreq::wire::StubCall call(handle_, 945);
    EXPECT_TRUE(call.UsesPacket());
  }
  // A command's bound is its characters, the NUL and 17: 926 characters fit, 927 do not.
  server_.Answer(ParseFixture(std::string("00 00 00 00  ") + kTail));
  for (size_t n : {926u, 927u, 1000u}) {
    auto command = Text(std::string(n, 'c'));
    uint32_t reason = 0, status = 0;
    ASSERT_EQ(0u,
              PFM1_Run([&] { JQDS_ExecuteCommand(handle_, command.get(), 1, &reason, &status); }))
        << n;
    const std::vector<uint8_t> body = server_.Last().body;
    ASSERT_EQ((10 + n + 1 + 3) / 4 * 4 + 4, body.size()) << n;
    EXPECT_EQ('c', body[10 + n - 1]);
    EXPECT_EQ(1, body[body.size() - 4]);
  }
}

}  // namespace
