// The notify server's pieces inside one process: the interfaces' identities, the server
// stubs reading requests of the three representations (hand-written bytes) into what the
// managers get, the faults that reach no manager, the managers' refusals, and the rows of
// a version-130 notification held to the bytes that came.
#include "qlbreq/notify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "live_request.h"
#include "notify_service.h"
#include "qfn/anc1.h"
#include "qfn/pfm1.h"
#include "qrp/qrp.h"
#include "qrp/status.h"
#include "qtest/hex_fixture.h"
#include "qtest/trace_capture.h"

namespace {

using qtest::ParseFixture;

constexpr uint32_t kLittleEndian = 0x01;
constexpr uint32_t kBigEndian = 0x00;
constexpr uint32_t kBigEndianEbcdic = 0x10;

TEST(NotifyInterfaces, IdentitiesAreThoseOfTheirTextForms) {
  struct Case {
    uint32_t version;
    const char* text;
  };
  const Case cases[] = {{90, "5688c0c8e3fb.02.00.00.00.00.00.00.00"},
                        {121, "6a13e9a7c541.02.c6.d2.2d.fd.00.00.00"},
                        {130, "7852f34f0000.02.c6.d2.41.85.f3.77.00"}};
  for (const Case& c : cases) {
    const rpc__if_spec_t* spec = SQL1_NotifyInterface(c.version);
    ASSERT_NE(nullptr, spec) << c.version;
    uuid__t decoded{};
    status__t status = 0;
    uuid__decode(c.text, &decoded, &status);
    ASSERT_EQ(0u, status) << c.text;
    EXPECT_TRUE(uuid__equal(&decoded, &spec->id)) << c.version;
    EXPECT_EQ(c.version, spec->version);
    EXPECT_EQ(1, spec->opcnt);
    for (uint16_t port : spec->port) EXPECT_EQ(0, port);
  }
  EXPECT_EQ(nullptr, SQL1_NotifyInterface(100));
}

// What the stubs handed the managers.
struct Seen {
  int calls = 0;
  JQDS_NotifyRecord record{};
  JQDS_EventRecord event{};
  uint32_t status = 0;
  uint32_t information[5] = {};
  uint32_t retrievalCount = 0;
  std::vector<uint8_t> buffer;
  uint32_t bufferWord = 0;
  uint32_t drep = 0;
};
Seen g_seen;

uint32_t Record90(handle_t, const JQDS_NotifyRecord* record, uint32_t status) {
  ++g_seen.calls;
  g_seen.record = *record;
  g_seen.status = status;
  return 0x01020304;
}
uint32_t Record121(handle_t, const JQDS_EventRecord* event, uint32_t status) {
  ++g_seen.calls;
  g_seen.event = *event;
  g_seen.status = status;
  return 0x01020304;
}
uint32_t Record130(handle_t, const JQDS_EventRecord* event, uint32_t status,
                   const uint32_t* information, uint32_t count, const JQDS_Buffer* buffer,
                   uint32_t drep) {
  ++g_seen.calls;
  g_seen.event = *event;
  g_seen.status = status;
  std::memcpy(g_seen.information, information, sizeof g_seen.information);
  g_seen.retrievalCount = count;
  g_seen.bufferWord = buffer->word;
  g_seen.buffer.assign(buffer->data, buffer->data + buffer->length + 1);
  g_seen.drep = drep;
  return 0x01020304;
}
const qlbreq::notify::Managers90 kRecord90{Record90};
const qlbreq::notify::Managers121 kRecord121{Record121};
const qlbreq::notify::Managers130 kRecord130{Record130};

// One request through a stub: the raised status (0 when none) and the reply's word.
struct Served {
  uint32_t fault = 0;
  uint32_t reply = 0;
  uint32_t replyLength = 0;
  bool ownPacket = false;
};
Served Serve(uint32_t version, const std::vector<uint8_t>& body, uint32_t drep,
             uint32_t room = 1024) {
  g_seen = Seen();
  QRP_handle_head_t handle{QRP_PACKET_HEADER, 0, 0};
  std::vector<uint8_t> request(QRP_PACKET_HEADER + body.size());
  std::memcpy(request.data() + QRP_PACKET_HEADER, body.data(), body.size());
  std::vector<uint8_t> offered(room);
  uint8_t* reply = nullptr;
  uint8_t mustFree = 0;
  status__t status = 0;
  Served served;
  served.fault = PFM1_Run([&] {
    using namespace qlbreq::notify;
    if (version == 90)
      ServeV90(&handle, request.data(), static_cast<uint32_t>(body.size()), offered.data(), room,
               drep, &kRecord90, &reply, &served.replyLength, &mustFree, &status);
    else if (version == 121)
      ServeV121(&handle, request.data(), static_cast<uint32_t>(body.size()), offered.data(), room,
                drep, &kRecord121, &reply, &served.replyLength, &mustFree, &status);
    else
      ServeV130(&handle, request.data(), static_cast<uint32_t>(body.size()), offered.data(), room,
                drep, &kRecord130, &reply, &served.replyLength, &mustFree, &status);
  });
  if (served.fault == 0 && reply != nullptr) {
    std::memcpy(&served.reply, reply + QRP_PACKET_HEADER, 4);
    served.ownPacket = mustFree == 0xFF;
    if (mustFree) rpc__free_pkt(reply);
  }
  return served;
}

// A version-121 event record and status 5, little-endian ASCII.
const char* kEvent121Le =
    "21 00 00 00  02 00 00 00  07 00 52 50 58 52  00 00  02 00 00 00"
    "a1 b2 c3 d4 00 00 00 00 00 00 00 00 00 00 00 00"
    "0a 0b 0c 0d 00 00 00 00 00 00 00 00 00 00 00 00"
    "46 31 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "46 32 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "06 00 00 00  07 00 53 41 4d 50 4c 45 00  00 00 00  05 00 00 00";
// The same from a big-endian EBCDIC server: integers reversed, characters in code page 037.
const char* kEvent121BeEbcdic =
    "00 21 00 00  00 00 00 02  00 07 d9 d7 e7 d9  00 00  00 00 00 02"
    "a1 b2 c3 d4 00 00 00 00 00 00 00 00 00 00 00 00"
    "0a 0b 0c 0d 00 00 00 00 00 00 00 00 00 00 00 00"
    "c6 f1 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "c6 f2 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 06  00 07 e2 c1 d4 d7 d3 c5 00  00 00 00  00 00 00 05";

TEST(NotifyStubs, EventRecordsOfEveryRepresentationReachTheManager) {
  struct Case {
    const char* name;
    const char* body;
    uint32_t drep;
  };
  const Case cases[] = {{"little-endian", kEvent121Le, kLittleEndian},
                        {"big-endian EBCDIC", kEvent121BeEbcdic, kBigEndianEbcdic}};
  for (const Case& c : cases) {
    const Served served = Serve(121, ParseFixture(c.body), c.drep);
    ASSERT_EQ(0u, served.fault) << c.name;
    ASSERT_EQ(1, g_seen.calls) << c.name;
    EXPECT_EQ(2u, g_seen.event.alias) << c.name;
    EXPECT_EQ(7, g_seen.event.generation) << c.name;
    EXPECT_EQ(0, std::memcmp(g_seen.event.eyeCatcher, "RPXR", 4)) << c.name;
    EXPECT_EQ(2u, g_seen.event.word) << c.name;
    EXPECT_EQ(0, std::memcmp(g_seen.event.routine, "\xa1\xb2\xc3\xd4", 4)) << c.name;
    EXPECT_STREQ("F1", g_seen.event.field1) << c.name;
    EXPECT_EQ(6, g_seen.event.textLength) << c.name;
    EXPECT_STREQ("SAMPLE", g_seen.event.text) << c.name;
    EXPECT_EQ(5u, g_seen.status) << c.name;
    EXPECT_EQ(0x01020304u, served.reply) << c.name;
    EXPECT_EQ(4u, served.replyLength) << c.name;
  }
}

TEST(NotifyStubs, ReplyWithoutRoomGoesInAPacketOfItsOwn) {
  const Served served = Serve(121, ParseFixture(kEvent121Le), kLittleEndian, 82);
  ASSERT_EQ(0u, served.fault);
  EXPECT_TRUE(served.ownPacket);
  EXPECT_EQ(0x01020304u, served.reply);
}

TEST(NotifyStubs, Version90RecordAndVersion130BufferFromABigEndianSender) {
  const Served v90 = Serve(90,
                           ParseFixture("00 21 00 00  00 00 00 02"
                                        "11 22 33 44 55 66 77 88 00 00 00 00 00 00 00 00"
                                        "0a 0b 0c 0d 00 00 00 00 00 00 00 00 00 00 00 00"
                                        "00000000000000000000000000000000"
                                        "00000000000000000000000000000000"
                                        "ff ff ff ff  00 00  00 00  00 00 00 09"),
                           kBigEndian);
  ASSERT_EQ(0u, v90.fault);
  EXPECT_EQ(2u, g_seen.record.type);
  EXPECT_EQ(0, std::memcmp(g_seen.record.routine, "\x11\x22\x33\x44\x55\x66\x77\x88", 8));
  EXPECT_EQ(-1, g_seen.record.textLength);
  EXPECT_EQ(9u, g_seen.status);

  std::string body = kEvent121BeEbcdic;
  body +=
      "00 00 00 01  00 00 00 02  00 00 00 03  00 00 00 04  00 00 00 05  00 00 00 06"
      "00 05  00 00  00 00 00 02  00 00 00 04  00 00 00 04  00 05  c1 c2 c3 c4 c5";
  const Served v130 = Serve(130, ParseFixture(body), kBigEndianEbcdic);
  ASSERT_EQ(0u, v130.fault);
  EXPECT_EQ(5u, g_seen.information[4]);
  EXPECT_EQ(6u, g_seen.retrievalCount);
  EXPECT_EQ(2u, g_seen.bufferWord);
  // Bytes travel unchanged: the rows are translated by the manager, once it knows them good.
  EXPECT_EQ(ParseFixture("c1 c2 c3 c4 c5"), g_seen.buffer);
  EXPECT_EQ(kBigEndianEbcdic, g_seen.drep);
}

TEST(NotifyStubs, BoundViolationsAreFaultsAndReachNoManager) {
  const std::string event = kEvent121Le;
  const std::string tail130 =
      "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00";
  struct Case {
    const char* name;
    uint32_t version;
    std::string body;
    uint32_t fault;
  };
  const Case cases[] = {
      {"text count above the record's 33", 121,
       event.substr(0, event.find("06 00 00 00  07 00")) + "06 00 00 00  28 00" +
           std::string(40 * 3, ' ').replace(0, 0, "") +
           "53 41 4d 50 4c 45 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
           "00 00 00 00 00 00 00 00 00 00 00  05 00 00 00",
       QRP1_STC_INVALID_BOUND},
      {"text count above the sender's maximum", 121, "05" + event.substr(2),
       QRP1_STC_INVALID_BOUND},
      {"text length past its characters", 121,
       event.substr(0, event.find("06 00 00 00  07 00")) +
           "20 00 00 00  07 00 53 41 4d 50 4c 45 00  00 00 00  05 00 00 00",
       QRP1_STC_INVALID_BOUND},
      {"body cut short", 121, event.substr(0, 60), QRP1_STC_BAD_PKT},
      {"buffer count above its maximum", 130,
       event + tail130 + "02 00  00 00  02 00 00 00 02 00 00 00 02 00 00 00 03 00 aa bb cc",
       QRP1_STC_INVALID_BOUND},
      {"buffer length past its bytes", 130,
       event + tail130 + "03 00  00 00  02 00 00 00 08 00 00 00 08 00 00 00 03 00 aa bb cc",
       QRP1_STC_INVALID_BOUND},
      {"buffer cut short", 130,
       event + tail130 + "09 00  00 00  02 00 00 00 08 00 00 00 08 00 00 00 09 00 aa bb cc",
       QRP1_STC_BAD_PKT},
  };
  for (const Case& c : cases) {
    const Served served = Serve(c.version, ParseFixture(c.body), kLittleEndian);
    EXPECT_EQ(c.fault, served.fault) << c.name;
    EXPECT_EQ(0, g_seen.calls) << c.name;
  }
}

}  // namespace

namespace {

// A handle of no call: its caller is no host at all.
QRP_handle_head_t g_noCall{QRP_PACKET_HEADER, 0, 0};

TEST(NotifyManagers, NotificationsOfNoLiveRequestOrNoHostAreAnsweredZero) {
  qtest::TraceCapture capture;
  TestLiveRequest live("ip:#127.0.0.1[1918]");
  const uint32_t words[5] = {};
  JQDS_DataBuffer rows{0, -1, -1, nullptr};
  struct Case {
    const char* name;
    std::function<uint32_t()> call;
    const char* trace;
  };
  JQDS_EventRecord gone = live.Event();
  gone.alias += 1000;
  JQDS_EventRecord later = live.Event(1);
  JQDS_EventRecord right = live.Event();
  JQDS_NotifyRecord unknown{};
  unknown.type = 2;
  std::memcpy(unknown.routine, "\x09\x09\x09\x09", 4);
  JQDS_NotifyRecord known{};
  known.type = live.request.sentEvent.word;
  std::memcpy(known.routine, live.request.sentEvent.routine, 16);
  std::memcpy(known.parameter, live.request.sentEvent.parameter, 16);
  const Case cases[] = {
      {"v121 for a request already gone",
       [&] { return SQL1_V121_NotifyRequestor(&g_noCall, &gone, 5); },
       "Event Object ConvertAlias failed"},
      {"v121 one generation later", [&] { return SQL1_V121_NotifyRequestor(&g_noCall, &later, 5); },
       "Event Object validation failed"},
      {"v90 naming a routine never registered",
       [&] { return SQL1_NotifyRequestor(&g_noCall, &unknown, 5); },
       "Event Object validation failed"},
      {"v90 of the live request from no host",
       [&] { return SQL1_NotifyRequestor(&g_noCall, &known, 5); }, "not from the host"},
      {"v121 of the live request from no host",
       [&] { return SQL1_V121_NotifyRequestor(&g_noCall, &right, 5); }, "not from the host"},
      {"v130 of the live request from no host",
       [&] { return SQL1_V130_NotifyRequestor(&g_noCall, &right, 5, words, 1, &rows); },
       "not from the host"},
  };
  for (const Case& c : cases) {
    capture.Clear();
    EXPECT_EQ(0u, c.call()) << c.name;
    EXPECT_TRUE(capture.Has(c.trace)) << c.name << "\n" << capture.Tail(10);
    EXPECT_FALSE(capture.Has("SQL1_LocalNotifyRequestor")) << c.name;
    EXPECT_EQ(nullptr, live.cursor.retrieval) << c.name;
  }
}

// The translated data of a version-130 notification: C column entries of 16 bytes after
// the count word, then the row-block count, the block lengths and the blocks.
std::vector<uint8_t> Data(uint32_t columns, const std::vector<uint32_t>& tail) {
  std::vector<uint8_t> data(4 + 16 * columns, 0xCC);
  std::memcpy(data.data(), &columns, 4);
  for (uint32_t word : tail) {
    const size_t at = data.size();
    data.resize(at + 4);
    std::memcpy(data.data() + at, &word, 4);
  }
  return data;
}

TEST(NotifyRows, CountsAndLengthsAreHeldToTheBytesReceived) {
  const uint32_t words[5] = {1, 2, 3, 4, 5};
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    uint32_t status;
    uint32_t blocks;
    size_t copied;  // bytes from 16 C + 4 on
  };
  std::vector<uint8_t> threeColumns = Data(3, {1, 4, 0xAABBCCDD});
  const Case cases[] = {
      {"three columns: the blocks from byte 52", threeColumns, 0, 1, 12},
      {"no row blocks: nothing copied", Data(3, {0}), 0, 0, 0},
      {"no data", {}, 0, 0, 0},
      {"column count past the data", Data(1, {1, 4, 0}), qlbreq::notify::kRowsPastTheirData, 0, 0},
      {"row-block count past the lengths", Data(1, {5, 4}), qlbreq::notify::kRowsPastTheirData, 0,
       0},
      {"block length past the data", Data(1, {1, 64, 0}), qlbreq::notify::kRowsPastTheirData, 0, 0},
      {"negative block length", Data(1, {2, 0xFFFFFFF0u, 20, 0}),
       qlbreq::notify::kRowsPastTheirData, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = c.data;
    // The column count says 40 where the data holds one.
    if (std::string(c.name).find("column count past") != std::string::npos) {
      const uint32_t columns = 40;
      std::memcpy(data.data(), &columns, 4);
    }
    JQDS_DataBuffer buffer{0, static_cast<int32_t>(data.size()) - 1, 0,
                           data.empty() ? nullptr : data.data()};
    NotifyRetrieval* record = qlbreq::requests::NewRetrieval();
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(c.status, qlbreq::notify::BuildRetrieval(words, 9, &buffer, record)) << c.name;
    EXPECT_EQ(5u, record->information[4]) << c.name;
    EXPECT_EQ(9u, record->retrievalCount) << c.name;
    EXPECT_EQ(c.blocks, record->bufferCount) << c.name;
    EXPECT_EQ(c.copied, record->dataLength) << c.name;
    if (c.copied > 0) {
      ASSERT_NE(nullptr, record->dataCopy);
      EXPECT_EQ(0, std::memcmp(record->dataCopy, data.data() + 52, c.copied)) << c.name;
    } else {
      EXPECT_EQ(nullptr, record->dataCopy) << c.name;
    }
    qlbreq::requests::FreeRetrieval(record);
  }
}

}  // namespace
