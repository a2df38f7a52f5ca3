// The registry: protocol-sequence text, family and transport registration
// rules, resolution, lazy opening and internalizing of addresses.
#include <string>

#include "core_fixture.h"
#include "registry.h"

namespace {

using namespace coretest;

// Families ip (2) and ip6 (4) with the memory vectors and "socket"
// transports udp and tcp, as the socket layer would register them.
class TrcoreRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(memnet::RegisterFamily(2, "ip"), QTR1_STC_OK);
    ASSERT_EQ(memnet::RegisterFamily(4, "ip6"), QTR1_STC_OK);
    // The low four bits of a code hold the family and the next three the protocol, so family 4
    // gives 0x0014 for tcp and 0x0004 for udp.
    for (uint16_t family : {4, 2}) {
      ASSERT_EQ(memnet::RegisterTransport(family | 0x10, "tcp", "socket",
                                          memnet::Kind::kConnection),
                QTR1_STC_OK);
      ASSERT_EQ(memnet::RegisterTransport(family | 0x00, "udp", "socket",
                                          memnet::Kind::kDatagram),
                QTR1_STC_OK);
    }
  }
};

TEST_F(TrcoreRegistry, ProtocolSequenceTextReadsToCodes) {
  struct Case {
    const char* text;
    uint16_t code;
  };
  // 0x0092 is 0x0012 plus 0x0080, method 1 named explicitly; text without a method leaves those
  // bits 0. A family alone means its protocol 0, so "ip" reads as 0x0002. Names match without
  // regard to case but must be whole: "ip.tc" does not find tcp.
  const Case cases[] = {
      {"ip.tcp", 0x0012}, {"socket/ip.tcp", 0x0092}, {"ip", 0x0002},     {"ip6.udp", 0x0004},
      {"IP.TCP", 0x0012}, {"", 0},                    {".tcp", 0},         {"socket/", 0},
      {"ip.nope", 0},     {"other/ip.tcp", 0},        {"ipx.tcp", 0},      {"ip.tc", 0},
  };
  for (const Case& c : cases) {
    // The start value differs from every expected code, so the rows that expect 0 show that a
    // failed call writes 0.
    uint16_t code = 0xFFFF;
    QTR1_stc_t status =
        QTR1_StringToProtseq(c.text, static_cast<uint32_t>(strlen(c.text)), &code);
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(status, c.code ? QTR1_STC_OK : QTR1_STC_INVALIDFAMILY) << c.text;
  }
}

TEST_F(TrcoreRegistry, ProtocolSequenceWriterFitsExactlyWithoutTheTerminator) {
  char text[16];
  // Six bytes hold "ip.tcp" exactly, and the seventh must still be '#': a text that fills its
  // buffer gets no terminator.
  memset(text, '#', sizeof text);
  uint32_t size = 6;
  ASSERT_EQ(QTR1_ProtseqToString(0x0012, text, &size), QTR1_STC_OK);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::string(text, 7), "ip.tcp#");
  // With room to spare a terminator follows the text. Method 1 in the code is not written out.
  size = sizeof text;
  ASSERT_EQ(QTR1_ProtseqToString(0x0092, text, &size), QTR1_STC_OK);
  EXPECT_STREQ(text, "ip.tcp");
  size = 5;
  EXPECT_EQ(QTR1_ProtseqToString(0x0012, text, &size), QTR1_STC_BUFTOOSMALL);
  size = sizeof text;
  EXPECT_EQ(QTR1_ProtseqToString(0x0013, text, &size), QTR1_STC_PROTSEQFAMILYINVALID);
  EXPECT_EQ(QTR1_ProtseqToString(0x0072, text, &size), QTR1_STC_PROTSEQPROTOCOLINVALID);
}

TEST_F(TrcoreRegistry, ResolutionNamesTheMissingPart) {
  struct Case {
    uint16_t code;
    QTR1_stc_t status;
  };
  // Each failing row goes wrong in one bit field: 0x0013 in the family, 0x0072 in the protocol,
  // 0x0112 and 0x0192 ask for methods 2 and 3 where ip.tcp has one, and 0x7E12 >> 9 is interface
  // 63.
  const Case cases[] = {
      {0x0012, QTR1_STC_OK},
      {0x0092, QTR1_STC_OK},
      {0x0013, QTR1_STC_PROTSEQFAMILYINVALID},
      {0x0072, QTR1_STC_PROTSEQPROTOCOLINVALID},
      {0x0112, QTR1_STC_PROTSEQMETHODINVALID},
      {0x0192, QTR1_STC_PROTSEQMETHODINVALID},
      {0x7E12, QTR1_STC_PROTSEQINTERFACEINVALID},
  };
  for (const Case& c : cases) {
    qtr::TCB* tcb = nullptr;
    EXPECT_EQ(qtr::Resolve(c.code, nullptr, &tcb, nullptr), c.status) << std::hex << c.code;
    EXPECT_EQ(tcb != nullptr, c.status == QTR1_STC_OK) << std::hex << c.code;
  }
}

TEST_F(TrcoreRegistry, FamilyRegistrationMergesOrRefuses) {
  const QTR1_avt_t* vector = memnet::FamilyVector();
  QTR1_avt_t inverted = *vector;
  inverted.min_common_length = 9;
  inverted.max_common_length = 8;
  struct Case {
    uint16_t index;
    const char* name;
    const QTR1_avt_t* vector;
    QTR1_stc_t status;
  };
  // A name belongs to one index and an index to one name, compared without regard to case: "ip" at
  // 5 and "other" at 2 both clash with the set-up. Index 16 does not fit the four family bits.
  const Case cases[] = {
      {2, "ip", vector, QTR1_STC_OK},  // merged into the existing family
      {2, "IP", vector, QTR1_STC_OK},
      {5, "ip", vector, QTR1_STC_ARGUMENTINCONSISTENCY},
      {2, "other", vector, QTR1_STC_DUPLICATEINFORMATION},
      {16, "big", vector, QTR1_STC_PROTSEQFAMILYINVALID},
      {0, "zero", vector, QTR1_STC_MISSINGINFORMATION},
      {6, "", vector, QTR1_STC_MISSINGINFORMATION},
      {6, "none", nullptr, QTR1_STC_MISSINGINFORMATION},
      {6, "inverted", &inverted, QTR1_STC_ARGUMENTRANGE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QTR1_RegisterFamily(c.index, c.name, nullptr, c.vector), c.status) << c.name;
}

TEST_F(TrcoreRegistry, TransportRegistrationRules) {
  using memnet::Kind;
  // The set-up already made "socket" method 1, so these two take 2 and 3. The method field has two
  // bits and 0 stands for no method named, which leaves no number for "fourth".
  EXPECT_EQ(memnet::RegisterTransport(0x0012, "tcp", "second", Kind::kConnection), QTR1_STC_OK);
  EXPECT_EQ(memnet::RegisterTransport(0x0012, "tcp", "third", Kind::kConnection), QTR1_STC_OK);
  EXPECT_EQ(memnet::RegisterTransport(0x0012, "tcp", "fourth", Kind::kConnection),
            QTR1_STC_TOOMANYMETHODS);
  EXPECT_EQ(memnet::RegisterTransport(0x0012, "sctp", "socket", Kind::kConnection),
            QTR1_STC_PROTSEQINCONSISTENT);
  // A datagram vector has another deref value than the tcp transports.
  EXPECT_EQ(memnet::RegisterTransport(0x0014, "tcp", "mixed", Kind::kDatagram),
            QTR1_STC_DEREFVALUEINCONSISTENT);
  EXPECT_EQ(memnet::RegisterTransport(0x0013, "tcp", "socket", Kind::kConnection),
            QTR1_STC_PROTSEQFAMILYINVALID);
  EXPECT_EQ(memnet::RegisterTransport(0x0010, "tcp", "socket", Kind::kConnection),
            QTR1_STC_ARGUMENTINCONSISTENCY);
  uint16_t code = 0;
  // This has to follow the registrations above, because from here on new transports and families
  // are refused. Method 3 shifted left by 7 is 0x0180, which added to 0x0012 gives 0x0192.
  ASSERT_EQ(QTR1_StringToProtseq("third/ip.tcp", 12, &code), QTR1_STC_OK);  // binds the set-up
  EXPECT_EQ(code, 0x0192);
  EXPECT_EQ(memnet::RegisterTransport(0x0022, "pipe", "socket", Kind::kDatagram),
            QTR1_STC_SETUPALREADYBOUND);
  EXPECT_EQ(memnet::RegisterFamily(9, "late"), QTR1_STC_SETUPALREADYBOUND);
}

TEST_F(TrcoreRegistry, InternalizeChecksLengthsAgainstTheFamily) {
  // A tcp record is a two-byte code and the 8-byte address, 10 bytes in all, while ip.udp goes
  // without the code. Hence the expected header lengths of 2 and 0.
  std::string tcp = Record(0x0012, 1, 80);
  tcp[2] = 2;  // family tag of ip
  std::string udp = tcp.substr(2);  // ip.udp: the bare family form
  struct Case {
    std::string record;
    QTR1_stc_t status;
    uint32_t header;
  };
  // Nine bytes leave 7 for an 8-byte address, twelve leave 10, and a single byte cannot even hold
  // the code.
  const Case cases[] = {
      {udp, QTR1_STC_OK, 0},
      {tcp, QTR1_STC_OK, 2},
      {tcp.substr(0, 9), QTR1_STC_BUFTOOSMALL, 0},
      {tcp + "xx", QTR1_STC_BUFTOOLARGE, 0},
      {tcp.substr(0, 1), QTR1_STC_INVALIDLENGTH, 0},
  };
  for (const Case& c : cases) {
    qtr::InternalAddress internal;
    EXPECT_EQ(qtr::Internalize(&internal, nullptr, Bytes(c.record), Length(c.record), 0), c.status)
        << c.record.size();
    if (c.status == QTR1_STC_OK) {
      EXPECT_EQ(internal.header_length, c.header);
    }
  }
  qtr::InternalAddress internal;
  std::string longer = tcp + "xx";
  EXPECT_EQ(qtr::Internalize(&internal, nullptr, Bytes(longer), Length(longer),
                             qtr::kInternalizeTruncate),
            QTR1_STC_OK);
}

TEST_F(TrcoreRegistry, OpeningGivesInterfacesOnceAndAFailedOpenDisables) {
  // Set before the first enumeration, since that opens the transports and they hand out their
  // interfaces then.
  memnet::SetInterfaceCount(2);
  uint32_t count = 8;
  uint16_t codes[8];
  QTR1_stc_t status = QTR1_EnumInterfaces(&count, codes);
  ASSERT_EQ(status, QTR1_STC_OK);
  ASSERT_EQ(count, 8u);  // four transports, two interfaces each
  // The interface number sits above bit 8 and runs on from 1 across the transports instead of
  // starting again for each: the third code has 3 there.
  for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(codes[i] >> 9, i + 1);
  QTR1_queryprotseq_t query;
  ASSERT_EQ(QTR1_QueryProtseq(codes[0], &query, sizeof query), QTR1_STC_OK);
  EXPECT_EQ(query.length, sizeof query);
  EXPECT_EQ(query.interfaces, 2u);
  EXPECT_EQ(query.transports, 1u);
  EXPECT_EQ(Text(query.address, query.address_length).substr(0, 8),
            codes[0] & 0x10 ? "ip.tcp:#" : "ip.udp:#");
  count = 3;
  EXPECT_EQ(QTR1_EnumInterfaces(&count, codes), QTR1_STC_BUFTOOSMALL);
  EXPECT_EQ(count, 3u);
}

TEST(TrcoreRegistryOpen, ATransportWithoutInterfacesStaysDisabled) {
  ASSERT_EQ(memnet::RegisterFamily(7, "mem"), QTR1_STC_OK);
  ASSERT_EQ(memnet::RegisterTransport(0x07, "dgram", "memory", memnet::Kind::kDatagram),
            QTR1_STC_OK);
  // The first query opens the transport and fails for want of interfaces; the second finds it
  // already disabled and reports that instead.
  memnet::SetInterfaceCount(0);
  QTR1_queryprotseq_t query;
  EXPECT_EQ(QTR1_QueryProtseq(0x07, &query, sizeof query), QTR1_STC_NOINTERFACESREGISTERED);
  EXPECT_EQ(QTR1_QueryProtseq(0x07, &query, sizeof query), QTR1_STC_TRANSPORTDISABLED);
}

}  // namespace
