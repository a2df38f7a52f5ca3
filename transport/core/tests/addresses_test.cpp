// Transport address records and their text, over the memory family: the
// numeric forms, host names through a transport's override vector, the
// endpoint suffix, and the operations on the parts of a record.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"

namespace {

using namespace coretest;

class TrcoreAddresses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(memnet::RegisterFamily(kMem, "mem"), QTR1_STC_OK);
    ASSERT_EQ(memnet::RegisterFamily(2, "ip"), QTR1_STC_OK);
    ASSERT_EQ(memnet::RegisterTransport(0x0002, "udp", "socket", memnet::Kind::kDatagram),
              QTR1_STC_OK);
    // mem.dgram resolves host names; mem.conn is registered last, so it
    // heads the transport list.
    ASSERT_EQ(memnet::RegisterTransport(kDgram, "dgram", "memory", memnet::Kind::kDatagram, true),
              QTR1_STC_OK);
    ASSERT_EQ(memnet::RegisterTransport(kConn, "conn", "memory", memnet::Kind::kConnection),
              QTR1_STC_OK);
  }

  // Converts text; the record on success.
  QTR1_stc_t Parse(const std::string& text, std::string* record, uint16_t protseq = 0,
                   uint32_t endpoint = 0, uint32_t size = 64) {
    uint8_t buffer[64];
    uint32_t length = size;
    QTR1_stc_t status = QTR1_StringToAddress(protseq, text.data(),
                                             static_cast<uint32_t>(text.size()), endpoint, buffer,
                                             &length);
    if (status == QTR1_STC_OK) record->assign(reinterpret_cast<char*>(buffer), length);
    return status;
  }
};

TEST_F(TrcoreAddresses, TextReadsIntoRecords) {
  struct Case {
    const char* text;
    uint32_t endpoint;        // the caller's endpoint argument
    QTR1_stc_t status;
    std::string record;       // expected on success
  };
  const Case cases[] = {
      {"mem.dgram:#5[1918]", 0, QTR1_STC_OK, Record(kDgram, 5, 1918)},
      {"mem.dgram:(5)[80]", 0, QTR1_STC_OK, Record(kDgram, 5, 80)},
      {"mem.dgram:[5][80]", 0, QTR1_STC_OK, Record(kDgram, 5, 80)},
      {"mem.dgram:#5", 99, QTR1_STC_OK, Record(kDgram, 5, 99)},
      {"mem.dgram:#5[0]", 0, QTR1_STC_OK, Record(kDgram, 5, 0)},
      {"mem.dgram:#5[x]", 0, QTR1_STC_OK, Record(kDgram, 5, 0)},
      {"mem.dgram:#*", 0, QTR1_STC_OK, Record(kDgram, 0, 0)},
      {"mem.dgram:beta[7]", 0, QTR1_STC_OK, Record(kDgram, 2, 7)},
      {"#5[3]", 0, QTR1_STC_OK, Record(kConn, 5, 3)},  // the first transport of the list
      {"mem.dgram:#5[12345678901]", 0, QTR1_STC_INVALIDNAMEFORMAT, ""},
      {"mem.dgram:#5[80", 0, QTR1_STC_INVALIDNAMEFORMAT, ""},
      {"mem.dgram:(55", 0, QTR1_STC_INVALIDNAMEFORMAT, ""},
      {"mem.dgram:(5", 0, QTR1_STC_BUFTOOSMALL, ""},
      {"mem.dgram:#", 0, QTR1_STC_BUFTOOSMALL, ""},
      {"mem.dgram:(", 0, QTR1_STC_BUFTOOSMALL, ""},
      {"mem.dgram:#5x", 0, QTR1_STC_BADRAWNAME, ""},
      {"mem.dgram:nobody", 0, QTR1_STC_BADRAWNAME, ""},  // every vector of the chain failed
      {":5", 0, QTR1_STC_INVALIDNAMEFORMAT, ""},
      {"nosuch.x:5", 0, QTR1_STC_INVALIDFAMILY, ""},
  };
  for (const Case& c : cases) {
    std::string record;
    EXPECT_EQ(Parse(c.text, &record, 0, c.endpoint), c.status) << c.text;
    if (c.status == QTR1_STC_OK) {
      EXPECT_EQ(record, c.record) << c.text;
    }
  }
}

TEST_F(TrcoreAddresses, EmptyHostGivesTheEmptyAddressWithoutTheEndpoint) {
  std::string record;
  ASSERT_EQ(Parse("mem.dgram:", &record, 0, 80), QTR1_STC_OK);
  EXPECT_EQ(record, std::string("\x07\x00", 2) + std::string(8, '\0'));
  // ip.udp records are the bare family form: the code doubles as its field.
  ASSERT_EQ(Parse("ip.udp:", &record), QTR1_STC_OK);
  EXPECT_EQ(record, std::string("\x02\x00", 2) + std::string(6, '\0'));
  ASSERT_EQ(Parse("ip.udp:#10[1918]", &record), QTR1_STC_OK);
  EXPECT_EQ(record, memnet::Address(2, 10, 1918));
}

TEST_F(TrcoreAddresses, AGivenProtocolSequenceMakesTheWholeTextAHostName) {
  std::string record;
  EXPECT_EQ(Parse("mem.dgram:#5[1918]", &record, kDgram), QTR1_STC_BADRAWNAME);
  ASSERT_EQ(Parse("gamma[4]", &record, kDgram), QTR1_STC_OK);
  EXPECT_EQ(record, Record(kDgram, 3, 4));
  EXPECT_EQ(Parse("#5", &record, kDgram, 0, 9), QTR1_STC_BUFTOOSMALL);
}

TEST_F(TrcoreAddresses, RecordsWriteBackAsText) {
  struct Case {
    std::string record;
    bool by_name;
    const char* text;
    uint32_t endpoint;
  };
  const Case cases[] = {
      {Record(kDgram, 5, 1918), false, "mem.dgram:(5)", 1918},
      {Record(kDgram, 0, 0), false, "mem.dgram:(*)", 0},
      {memnet::Address(2, 10, 7), false, "ip.udp:#10", 7},
      {Record(kDgram, 1, 9), true, "mem.dgram:alpha", 9},
      {Record(kDgram, 9, 9), true, "mem.dgram:(9)", 9},  // no name: numeric
  };
  for (const Case& c : cases) {
    char text[64];
    uint32_t length = sizeof text;
    uint32_t endpoint = 0;
    QTR1_stc_t status = c.by_name ? QTR1_AddressToName(Bytes(c.record), Length(c.record), text,
                                                       &length, &endpoint)
                                  : QTR1_AddressToString(Bytes(c.record), Length(c.record), text,
                                                         &length, &endpoint);
    ASSERT_EQ(status, QTR1_STC_OK) << c.text;
    EXPECT_EQ(std::string(text, length), c.text);
    EXPECT_EQ(text[length], '\0');
    EXPECT_EQ(endpoint, c.endpoint) << c.text;
    // Numeric text reads back into the same record.
    std::string back;
    if (!c.by_name) {
      ASSERT_EQ(Parse(std::string(c.text) + "[" + std::to_string(c.endpoint) + "]", &back),
                QTR1_STC_OK);
      EXPECT_EQ(back, c.record) << c.text;
    }
  }
  std::string record = Record(kDgram, 5, 1);
  char text[64];
  uint32_t length = 13;  // "mem.dgram" + 5 characters is 14
  EXPECT_EQ(QTR1_AddressToString(Bytes(record), Length(record), text, &length, nullptr),
            QTR1_STC_BUFTOOSMALL);
}

TEST_F(TrcoreAddresses, CompareSelectsPartsWithinOneTransport) {
  std::string a = Record(kDgram, 5, 80);
  std::string other_port = Record(kDgram, 5, 81);
  std::string other_transport = Record(kConn, 5, 80);
  const uint32_t both = QTR1_COMPARE_ENDPOINT | QTR1_COMPARE_HOST;
  EXPECT_EQ(QTR1_AddressCompare(Bytes(a), Length(a), Bytes(a), Length(a), both), QTR1_STC_OK);
  EXPECT_EQ(QTR1_AddressCompare(Bytes(a), Length(a), Bytes(other_port), Length(other_port), both),
            QTR1_STC_NOTEQUAL);
  EXPECT_EQ(QTR1_AddressCompare(Bytes(a), Length(a), Bytes(other_port), Length(other_port),
                                QTR1_COMPARE_HOST),
            QTR1_STC_OK);
  EXPECT_EQ(QTR1_AddressCompare(Bytes(a), Length(a), Bytes(other_transport),
                                Length(other_transport), both),
            QTR1_STC_NOTEQUAL);
}

TEST_F(TrcoreAddresses, PartsOfARecordAreReplacedInPlace) {
  std::string record = Record(kDgram, 5, 80);
  uint32_t length = Length(record);
  ASSERT_EQ(QTR1_SetEndpoint(reinterpret_cast<uint8_t*>(record.data()), &length, 443), QTR1_STC_OK);
  EXPECT_EQ(record, Record(kDgram, 5, 443));

  uint8_t host[16];
  uint32_t host_length = sizeof host;
  ASSERT_EQ(QTR1_ExtractInterface(Bytes(record), length, host, &host_length), QTR1_STC_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(host), host_length), Record(kDgram, 5, 0));

  std::string source = Record(kConn, 9, 1);
  ASSERT_EQ(QTR1_SetInterface(reinterpret_cast<uint8_t*>(record.data()), &length, Bytes(source),
                              Length(source)),
            QTR1_STC_OK);
  EXPECT_EQ(record, Record(kDgram, 9, 443));

  std::string ip = memnet::Address(2, 10, 7);
  EXPECT_EQ(QTR1_SetInterface(reinterpret_cast<uint8_t*>(record.data()), &length, Bytes(ip),
                              Length(ip)),
            QTR1_STC_ARGUMENTINCONSISTENCY);
  uint32_t endpoint = 0;
  ASSERT_EQ(QTR1_ExtractEndpoint(Bytes(record), length, &endpoint), QTR1_STC_OK);
  EXPECT_EQ(endpoint, 443u);
  EXPECT_EQ(QTR1_ExtractEndpoint(Bytes(record), 1, &endpoint), QTR1_STC_INVALIDLENGTH);
}

TEST_F(TrcoreAddresses, QueryAddressGivesTheAddressTwiceWithoutTranslation) {
  std::string record = Record(kDgram, 5, 80);
  QTR1_queryaddress_t query;
  ASSERT_EQ(QTR1_QueryAddress(Bytes(record), Length(record), &query, sizeof query), QTR1_STC_OK);
  EXPECT_EQ(query.length, 268u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(query.first), query.first_length), record);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(query.second), query.second_length), record);
  EXPECT_EQ(QTR1_QueryAddress(Bytes(record), Length(record), nullptr, 268),
            QTR1_STC_ARGUMENTINCONSISTENCY);
  EXPECT_EQ(QTR1_QueryAddress(Bytes(record), Length(record), &query, 3), QTR1_STC_BUFTOOSMALL);
}

// Opening mem.dgram puts its name vector at the head of the family's chain.
// Threads reading and writing numeric records meanwhile must see either the
// old head or the whole new one (the thread sanitizer run checks the order).
TEST_F(TrcoreAddresses, RecordsConvertWhileATransportOpensLazily) {
  constexpr int kReaders = 4;
  constexpr int kRounds = 300;
  std::atomic<bool> go{false};
  std::atomic<int> faults{0};
  const std::string expected = Record(kDgram, 5, 80);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        std::string record;
        if (Parse("mem.dgram:#5[80]", &record) != QTR1_STC_OK || record != expected) ++faults;
        if (Text(Bytes(expected), Length(expected)) != "mem.dgram:(5)[80]") ++faults;
        QTR1_queryaddress_t query;
        if (QTR1_QueryAddress(Bytes(expected), Length(expected), &query, sizeof query) !=
                QTR1_STC_OK ||
            std::string(reinterpret_cast<char*>(query.first), query.first_length) != expected)
          ++faults;
      }
    });
  }
  std::string named;
  QTR1_stc_t opened = QTR1_STC_OK;
  std::thread opener([&] {
    while (!go.load()) std::this_thread::yield();
    opened = Parse("mem.dgram:beta[7]", &named);
  });
  go = true;
  opener.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(faults.load(), 0);
  ASSERT_EQ(opened, QTR1_STC_OK);
  EXPECT_EQ(named, Record(kDgram, 2, 7));
  // The name vector now heads the chain for the family's other transport too.
  std::string record;
  ASSERT_EQ(Parse("mem.conn:gamma[4]", &record), QTR1_STC_OK);
  EXPECT_EQ(record, Record(kConn, 3, 4));
}

}  // namespace
