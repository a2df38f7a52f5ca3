// Traps received on a loopback socket become TRAP rows: the decoding and its bindings
// rules, the row's fields, the console threshold and redirection. Every datagram is also
// read by the SNMP engine's own decoder, an independent reading of the same bytes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "discovery_fixture.h"
#include "gnxhost/snmp_message.h"
#include "qavsnmp/traps.h"
#include "qtest/hex_fixture.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "trap_bytes.h"
#include "trap_decoder.h"
#include "trap_monitor.h"
#include "trap_row.h"
#include "xdpudp/storage.h"

namespace {

using namespace qavsnmp::testing;
using qavsnmp::ProviderTable;

// A definition is found by enterprise, generic and specific number: acmeAlarm answers to
// 1.3.6.1.4.1.32473, 6 and 1. Of the text between SDESC and EDESC the rows show the first
// sentence, so "Alarm raised. Act now." becomes "Alarm raised."; an empty text becomes
// "Description unavailable".
const char kTrapFile[] =
    "acme {1.3.6.1.4.1.32473}\n"
    "snmpTraps {1.3.6.1.6.3.1.1.5}\n"
    "acmeAlarm {1.3.6.1.4.1.32473} 6 1 A 4 4 \"Error Events\"\n"
    "SDESC\nAlarm raised. Act now.\nEDESC\n"
    "linkDown {1.3.6.1.6.3.1.1.5} 2 0 N 1 4 \"Status Events\"\n"
    "SDESC\nA link went down.\nEDESC\n"
    "acmeDisk {1.3.6.1.4.1.32473.2} 6 17 S 2 2 \"Status Events\"\n"
    "SDESC\nEDESC\n";

// The SNMP engine's reading of a datagram: what both decoders must agree on.
struct EngineReading {
  // Stays nonzero until a decode succeeds; after a failure the other members keep their defaults.
  int32_t rc = -1;
  int32_t version = -1;
  std::string community;
  std::string enterprise;  // SNMPv1
  uint32_t agent = 0;
  int32_t generic = 0, specific = 0;
  std::vector<std::string> names;
};

// Joins the identifier's words with dots, giving the form DecodedTrap uses for its names; no words
// give an empty string.
std::string Dotted(const gnxhost::snmpContainer* oid) {
  std::string text;
  const uint32_t* words = gnxhost::snmp_words(oid);
  for (uint32_t i = 0; i < oid->size_in_use; ++i) text += (i ? "." : "") + std::to_string(words[i]);
  return text;
}

// The message structure holds pointers to storage that belongs to this function, so the community
// buffer, both PDUs and the address must live until the last value has been copied into the
// reading.
EngineReading ReadWithEngine(const Bytes& datagram) {
  using namespace gnxhost;
  EngineReading reading;
  snmpMessage m{};
  snmp_init_message(&m);
  std::vector<uint8_t> community(kSnmpCommunityCapacity);
  // The free functions serve as deleters, so the early return after a failed decode releases both
  // PDUs too.
  std::unique_ptr<snmpPdu, int32_t (*)(snmpPdu*)> pdu(snmp_alloc_pdu(SNMP_VERSION_2C, 64),
                                                      snmp_free_pdu);
  std::unique_ptr<snmpTrapPdu, int32_t (*)(snmpTrapPdu*)> trap(snmp_alloc_trap_pdu(64),
                                                               snmp_free_trap_pdu);
  snmpTDomainAddress from{};
  m.address = &from;
  m.community = community.data();
  m.community_capacity = kSnmpCommunityCapacity;
  m.pdu = pdu.get();
  m.pdu_capacity = 64;
  m.trap = trap.get();
  m.trap_capacity = 64;
  // The buffer needs a pointer to writable bytes, so the engine reads a copy and the caller's
  // datagram stays as it was.
  Bytes copy = datagram;
  snmpBuffer buffer{copy.data(), static_cast<uint32_t>(copy.size()), 0};
  reading.rc = snmp_decode_message(&m, &buffer);
  if (reading.rc != 0) return reading;
  reading.version = m.version;
  // The community is taken by its length, as an octet string need not end with a NUL.
  reading.community.assign(reinterpret_cast<char*>(m.community), m.community_length);
  const snmpBinding* bindings = nullptr;
  uint32_t count = 0;
  // An SNMPv1 trap has a PDU layout of its own and is decoded into trap; other types are read from
  // pdu, where the enterprise, agent and trap numbers have no counterpart.
  if (m.pdu_type == SNMP_PDU_TRAP_V1) {
    reading.enterprise = Dotted(trap->enterprise);
    // Copied byte by byte, so the address keeps the order it has in the datagram, the same as
    // agentAddress it is compared with.
    memcpy(&reading.agent, trap->agent_address.address, 4);
    reading.generic = trap->generic_trap;
    reading.specific = trap->specific_trap;
    bindings = trap->bindings;
    count = trap->binding_count;
  } else {
    bindings = pdu->bindings;
    count = pdu->binding_count;
  }
  for (uint32_t i = 0; i < count; ++i) reading.names.push_back(Dotted(bindings[i].oid));
  return reading;
}

// Compares the binding names in number and order, but not the values. Enterprise, agent and trap
// numbers are compared for version 0, SNMPv1, alone: for SNMPv2c the trap monitor derives them
// from the bindings, and the engine gives nothing to hold them against. The ASSERT ends this
// helper, not the calling test.
void ExpectSameReading(const Bytes& datagram, const qavsnmp::DecodedTrap& trap) {
  EngineReading engine = ReadWithEngine(datagram);
  ASSERT_EQ(engine.rc, 0) << "the engine refuses a datagram the trap monitor took";
  EXPECT_EQ(engine.version, trap.version);
  EXPECT_EQ(engine.community, trap.community);
  std::vector<std::string> names;
  for (const qavsnmp::TrapBinding& binding : trap.bindings) names.push_back(binding.name);
  EXPECT_EQ(engine.names, names);
  if (trap.version == 0) {
    EXPECT_EQ(engine.enterprise, trap.enterprise);
    EXPECT_EQ(engine.agent, trap.agentAddress);
    EXPECT_EQ(engine.generic, trap.generic);
    EXPECT_EQ(engine.specific, trap.specific);
  }
}

// A trap monitor entry over a loopback socket, and a sender beside it.
class TrapReceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::FreshDirectory("traps");
    ASSERT_FALSE(dir_.empty());
    std::ofstream(dir_ + "/TRAPCNFG") << kTrapFile;
    // The path has to be set before QAVS_LoadTrapConfigurationFile below, which is given no name
    // of its own.
    QAV0_PutEnv(("QAVP_SNMP_TRAPCNFG_FILE=" + dir_ + "/TRAPCNFG").c_str());
    fixture_ = std::make_unique<DiscoveryFixture>();
    // The semicolon is deliberate input: it separates the row's fields, so the rows must show this
    // name as "trap,sender.example".
    NameTable::Get().Set("127.0.0.1", "trap;sender.example");
    NameTable::Get().Set("10.1.2.3", "agent7");
    QAVS_LoadTrapConfigurationFile(nullptr);
    // No monitor thread runs in these tests. The entry gets its buffers, threshold and socket
    // here, and the tests call the receiving steps one by one.
    entry_ = QAVS_NewTrapManagementEntry(fixture_->block);
    entry_->TrapCommBuffer =
        static_cast<uint8_t*>(QAV0_GetStorage(qavsnmp::kTrapCommBufferLength + 4));
    entry_->TrapDataBuffer = static_cast<char*>(QAV0_GetStorage(qavsnmp::kTrapDataBufferLength));
    // The console threshold: acmeDisk's severity 2 just reaches it, linkDown's 1 does not.
    entry_->ConsoleSeverity = 2;
    entry_->PortSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one; getsockname then reads it back for
    // the sender to aim at.
    ASSERT_EQ(bind(entry_->PortSocket, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    socklen_t length = sizeof(receiver_);
    getsockname(entry_->PortSocket, reinterpret_cast<sockaddr*>(&receiver_), &length);
    sender_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  }
  void TearDown() override {
    // sender_ is still -1 when SetUp ended before opening it.
    if (sender_ >= 0) close(sender_);
    // The entry was made from the fixture's block, so it is released before the fixture.
    QAVS_ReleaseTrapManagementEntry(&entry_);
    fixture_.reset();
  }
  // The row built from the datagram ("" when none), without its time stamp.
  std::string Receive(const Bytes& datagram) {
    // Sends one datagram and takes it through the wait and the receive step. The row is built in
    // the entry's buffer but not delivered; a test that wants it in the engine calls
    // QAVS_DeliverTrapRow afterwards.
    sendto(sender_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&receiver_),
           sizeof(receiver_));
    EXPECT_EQ(QAVS_WaitForSNMPtrap(entry_), 1);
    if (QAVS_ReceiveTrapToBuffer(entry_) == 0) return "";
    // The row is taken by its recorded length and not up to a NUL.
    std::string row(entry_->TrapDataBuffer, static_cast<size_t>(entry_->RowLength));
    size_t stamp = row.find(';');
    // The time stamp is sixteen characters long, like the "1261219131500000" used further down, so
    // the first semicolon is at offset 16.
    EXPECT_EQ(stamp, 16u) << row;
    return row.substr(stamp + 1);
  }

  std::unique_ptr<DiscoveryFixture> fixture_;
  std::string dir_;
  TrapManagementEntry* entry_ = nullptr;
  sockaddr_in receiver_{};
  int sender_ = -1;
};

TEST_F(TrapReceptionTest, HandWrittenSnmpV1TrapReadsAlikeByBothDecoders) {
  // These bytes are written out by hand and owe nothing to V1Trap. Once both agree, the other
  // tests can build their datagrams with the helper.
  const Bytes golden = qtest::ParseFixture(
      "30 42 02 01 00 04 06 \"public\""
      " A4 35 06 09 2B 06 01 04 01 81 FD 59 02"  // enterprise 1.3.6.1.4.1.32473.2
      " 40 04 0A 01 02 03 02 01 06 02 01 11 43 01 64"
      " 30 19 30 17 06 0A 2B 06 01 04 01 81 FD 59 02 01 04 09 \"disk full\"");
  EXPECT_EQ(golden, V1Trap("public", "1.3.6.1.4.1.32473.2", {10, 1, 2, 3}, 6, 17, 100,
                           Bind("1.3.6.1.4.1.32473.2.1", Text("disk full"))))
      << "the test's builder writes the layout as the fixture has it";
  // The sender passed here is 0, yet the agent is known: SNMPv1 carries the agent address inside
  // the PDU. For the same reason the row below says agent7 although the datagram came from
  // 127.0.0.1.
  std::optional<qavsnmp::DecodedTrap> trap = qavsnmp::DecodeTrap(golden.data(), golden.size(), 0);
  ASSERT_TRUE(trap);
  EXPECT_EQ(trap->enterprise, "1.3.6.1.4.1.32473.2");
  EXPECT_EQ(trap->timeStamp, 100u);
  ExpectSameReading(golden, *trap);
  EXPECT_EQ(Receive(golden),
            "1.3.6.1.4.1.32473.2;6;17;agent7;Server;Up;Not Defined;acmeDisk;Status Events;Warning;"
            "Description unavailable;{1.3.6.1.4.1.32473.2.1[ASN_OCTETSTRING]disk full};");
}

struct RowCase {
  const char* name;
  Bytes datagram;
  std::string row;  // from field 2 on
};

TEST_F(TrapReceptionTest, RowsByCase) {
  const std::string none =
      "Unavailable;Unavailable;Unavailable;Unavailable;Unavailable;Unavailable;Unavailable;";
  const std::string me = "trap,sender.example;";
  // A line feed becomes a blank, but a 0x01 or a NUL turns the whole string into hexadecimal: "ab"
  // and 0x01 give 616201. Strings with a NUL are built with an explicit length, or they would end
  // there. The counter 123 is shown as it is, while 4000000000, above the signed 32-bit maximum of
  // 2147483647, is expected as 0. Of two identifier values the first gives the enterprise, and the
  // second no longer changes it. An empty list reads "Not included in trap;", a list with
  // sysUpTime alone just ";".
  const RowCase cases[] = {
      {"SNMPv1 generic trap without bindings",
       V1Trap("public", "1.3.6.1.4.1.8072.3.2.10", {10, 1, 2, 3}, 0, 0, 5, {}),
       "1.3.6.1.4.1.8072.3.2.10;0;0;agent7;" + none + "Not included in trap;"},
      {"snmpTrapOID of an enterprise, 0 and 1",
       V2Trap("public", Cat({UpTime(), TrapOid("1.3.6.1.4.1.32473.0.1"),
                             Bind("1.3.6.1.4.1.32473.1.1", Text("hot"))})),
       "1.3.6.1.4.1.32473;6;1;" + me +
           "Application;Down;acme;acmeAlarm;Error Events;Critical;Alarm raised.;"
           "{1.3.6.1.4.1.32473.1.1[ASN_OCTETSTRING]hot};"},
      {"snmpTrapOID ending in 7",
       V2Trap("public", Cat({UpTime(), TrapOid("1.3.6.1.4.1.32473.5.7")})),
       "1.3.6.1.4.1.32473.5;6;7;" + me + none + ";"},
      {"standard linkDown without snmpTrapEnterprise",
       V2Trap("public", Cat({UpTime(), TrapOid("1.3.6.1.6.3.1.1.5.3")})),
       ";2;0;" + me + none + ";"},
      {"standard linkDown with snmpTrapEnterprise",
       V2Trap("public", Cat({UpTime(), TrapOid("1.3.6.1.6.3.1.1.5.3"),
                             Bind("1.3.6.1.6.3.1.1.4.3.0", Oid("1.3.6.1.6.3.1.1.5"))})),
       "1.3.6.1.6.3.1.1.5;2;0;" + me +
           "Network;Down;snmpTraps;linkDown;Status Events;Indeterminate;A link went down.;;"},
      {"octet strings with a line feed, a 0x01, a NUL and a semicolon",
       V2Trap("public", Cat({UpTime(), TrapOid("1.3.6.1.6.3.1.1.5.1"),
                             Bind("1.3.6.1.4.1.32473.9.1", Text("ab\n")),
                             Bind("1.3.6.1.4.1.32473.9.2", Text(std::string("ab\x01", 3))),
                             Bind("1.3.6.1.4.1.32473.9.3", Text(std::string("a\0b", 3))),
                             Bind("1.3.6.1.4.1.32473.9.4", Text("x;y"))})),
       ";0;0;" + me + none +
           "{1.3.6.1.4.1.32473.9.1[ASN_OCTETSTRING]ab "
           "}{1.3.6.1.4.1.32473.9.2[ASN_OCTETSTRING]616201}"
           "{1.3.6.1.4.1.32473.9.3[ASN_OCTETSTRING]610062}{1.3.6.1.4.1.32473.9.4[ASN_OCTETSTRING]x,"
           "y};"},
      {"numbers, NULL and addresses",
       V2Trap("public", Cat({UpTime(), TrapOid("1.3.6.1.6.3.1.1.5.2"),
                             Bind("1.3.6.1.4.1.32473.9.1", Raw(0x02, {0xFF, 0xFF, 0xFF, 0xFF})),
                             Bind("1.3.6.1.4.1.32473.9.2", Int(-1)),
                             Bind("1.3.6.1.4.1.32473.9.3", Int(123, 0x41)),
                             Bind("1.3.6.1.4.1.32473.9.4", Int(4000000000LL, 0x41)),
                             Bind("1.3.6.1.4.1.32473.9.5", Raw(0x40, {10, 0, 0, 9})),
                             Bind("1.3.6.1.4.1.32473.9.6", Raw(0x05, {}))})),
       ";1;0;" + me + none +
           "{1.3.6.1.4.1.32473.9.1[ASN_INTEGER]-1}{1.3.6.1.4.1.32473.9.2[ASN_INTEGER]-1}"
           "{1.3.6.1.4.1.32473.9.3[UNKNOWN]123}{1.3.6.1.4.1.32473.9.4[UNKNOWN]0}"
           "{1.3.6.1.4.1.32473.9.5[ASN_IPADDRESS]10.0.0.9}{1.3.6.1.4.1.32473.9.6[ASN_NULL]NULL};"},
      {"an identifier value takes the enterprise while none was taken",
       V2Trap("public", Cat({UpTime(), TrapOid("1.3.6.1.6.3.1.1.5.4"),
                             Bind("1.3.6.1.2.1.1.2.0", Oid("1.3.6.1.4.1.32473.3.0")),
                             Bind("1.3.6.1.2.1.1.2.1", Oid("1.3.6.1.4.1.1.2"))})),
       "1.3.6.1.4.1.32473;6;3;" + me + none +
           "{1.3.6.1.2.1.1.2.0[ASN_OBJECTIDENTIFIER]1.3.6.1.4.1.32473.3.0}"
           "{1.3.6.1.2.1.1.2.1[ASN_OBJECTIDENTIFIER]1.3.6.1.4.1.1.2};"},
      {"no bindings", V2Trap("public", {}), ";0;0;" + me + none + "Not included in trap;"},
      {"only sysUpTime", V2Trap("public", UpTime()), ";0;0;" + me + none + ";"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The sender is passed in network byte order and is the address Receive sends from, so both
    // paths decode the same trap.
    std::optional<qavsnmp::DecodedTrap> trap =
        qavsnmp::DecodeTrap(c.datagram.data(), c.datagram.size(), htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(trap);
    ExpectSameReading(c.datagram, *trap);
    EXPECT_EQ(Receive(c.datagram), c.row);
  }
}

TEST_F(TrapReceptionTest, KnownAttributesNameTheirBindings) {
  // A known attribute's name replaces the identifier and the type mark: "Disk_Name=disk1" instead
  // of "1.3.6.1.4.1.32473.9.1[ASN_OCTETSTRING]disk1".
  fixture_->engine.SetAttribute("1.3.6.1.4.1.32473.9.1", "Disk_Name");
  EXPECT_EQ(Receive(V2Trap("c", Cat({UpTime(), TrapOid("1.3.6.1.6.3.1.1.5.1"),
                                     Bind("1.3.6.1.4.1.32473.9.1", Text("disk1"))}))),
            ";0;0;trap,sender.example;Unavailable;Unavailable;Unavailable;Unavailable;Unavailable;"
            "Unavailable;Unavailable;{Disk_Name=disk1};");
}

TEST_F(TrapReceptionTest, ConsoleMessagesAtAndAboveTheThresholdOnly) {
  // Nothing is delivered in this test, so the console lines come from receiving the trap, not from
  // handing on its row.
  Receive(V2Trap("public", Cat({UpTime(), TrapOid("1.3.6.1.4.1.32473.0.1")})));  // severity 4
  Receive(V2Trap("public", Cat({UpTime(), TrapOid("1.3.6.1.6.3.1.1.5.3"),        // severity 1
                                Bind("1.3.6.1.6.3.1.1.4.3.0", Oid("1.3.6.1.6.3.1.1.5"))})));
  // With the threshold raised to 4, acmeAlarm's severity 4 is exactly at it and must still be
  // written. The added binding tells this line from the first one, whose VarBind is empty.
  entry_->ConsoleSeverity = 4;
  Receive(V2Trap("public", Cat({UpTime(), TrapOid("1.3.6.1.4.1.32473.0.1"),
                                Bind("1.3.6.1.4.1.32473.1.1", Int(5))})));
  std::vector<RecordingEngine::ConsoleLine> lines = fixture_->engine.ConsoleMessages();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text,
            "SNMP Trap: acmeAlarm, Enterprise: acme, Description: Alarm raised., VarBind: ;");
  EXPECT_EQ(lines[0].category, "Error Events");
  EXPECT_EQ(lines[0].severity, "Critical");
  EXPECT_EQ(lines[1].text,
            "SNMP Trap: acmeAlarm, Enterprise: acme, Description: Alarm raised., VarBind: "
            "{1.3.6.1.4.1.32473.1.1[ASN_INTEGER]5};");
}

TEST_F(TrapReceptionTest, MalformedDatagramsMakeNoRow) {
  const Bytes good = V2Trap("public", Cat({UpTime(), TrapOid("1.3.6.1.6.3.1.1.5.1")}));
  Bytes cut = good;
  // The lengths inside the datagram stay as they were, so they now point three bytes past its end.
  cut.resize(cut.size() - 3);
  Bytes countPastEnd = good;
  // In a message shorter than 128 bytes the second byte is the whole length of the outer sequence,
  // so raising it changes the claim and none of the content.
  countPastEnd[1] = static_cast<uint8_t>(countPastEnd[1] + 9);  // the message claims more
  struct Bad {
    const char* name;
    Bytes datagram;
    const char* trace;
  };
  const Bad cases[] = {
      {"SNMPv3", Tlv(0x30, Cat({Int(3), Text("public"), Tlv(0xA7, {})})),
       "*****received unsupported SNMP trap version 3 from 127.0.0.1"},
      {"a GET in place of a trap",
       Tlv(0x30,
           Cat({Int(1), Text("public"), Tlv(0xA0, Cat({Int(1), Int(0), Int(0), Tlv(0x30, {})}))})),
       "expect SNMPv2-Trap-PDU, received A0"},
      {"SNMPv1 agent address not an IpAddress",
       Tlv(0x30, Cat({Int(0), Text("p"),
                      Tlv(0xA4, Cat({Oid("1.3.6.1.4.1.1"), Text("x"), Int(0), Int(0), Int(0, 0x43),
                                     Tlv(0x30, {})}))})),
       "expect IpAddr, received 04"},
      {"SNMPv1 empty enterprise",
       Tlv(0x30, Cat({Int(0), Text("p"),
                      Tlv(0xA4, Cat({Tlv(0x06, {}), Raw(0x40, {1, 2, 3, 4}), Int(0), Int(0),
                                     Int(0, 0x43), Tlv(0x30, {})}))})),
       "enterprise is empty"},
      {"a datagram cut short", cut, "runs past"},
      {"a length past the datagram", countPastEnd, "expect Sequence"},
      {"a binding without its value", V2Trap("public", Tlv(0x30, Oid("1.3.6.1.2.1.1.3.0"))),
       "VarBind value runs past the datagram"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so the trace of an earlier refusal cannot satisfy a later one.
    // An empty row alone would not tell which check turned the datagram away.
    qtest::TraceCapture trace;
    EXPECT_EQ(Receive(c.datagram), "");
    EXPECT_TRUE(trace.Has(c.trace)) << trace.Text();
  }
  qtest::TraceCapture trace;
  // The 1700 characters of this one value are enough to pass the limit of 1600 bytes.
  Bytes large = V2Trap(
      "public", Cat({UpTime(), Bind("1.3.6.1.4.1.32473.9.1", Text(std::string(1700, 'x')))}));
  EXPECT_EQ(Receive(large), "") << "over 1600 bytes";
  EXPECT_TRUE(trace.Has("datagram of"));
  EXPECT_NE(Receive(good), "") << "reception goes on";
  // The good datagram did make a row, but Receive leaves it in the entry's buffer.
  EXPECT_TRUE(fixture_->engine.Rows().empty()) << "rows reach the engine only when delivered";
}

TEST_F(TrapReceptionTest, CommunityIsTracedMasked) {
  qtest::TraceCapture trace;
  Receive(V2Trap("s3cr3t-community", UpTime()));
  // The community must not appear in the trace in clear. The second check shows that it was traced
  // in some form; without it, an empty trace would pass.
  EXPECT_FALSE(trace.Text().find("s3cr3t-community") != std::string::npos) << trace.Text();
  EXPECT_TRUE(trace.Has("community <"));
}

TEST_F(TrapReceptionTest, VarBindsThatWouldPassTheRowAreCut) {
  Bytes bindings = Cat({UpTime(), TrapOid("1.3.6.1.6.3.1.1.5.1")});
  // Forty values of 100 characters are 4000 characters before the names and type marks are added.
  for (int i = 0; i < 40; ++i)
    bindings = Cat(
        {bindings, Bind("1.3.6.1.4.1.32473.9." + std::to_string(i), Text(std::string(100, 'v')))});
  Bytes datagram = V2Trap("public", bindings);
  // Reception turns away datagrams of this size, so the decoder and the row formatter are called
  // directly.
  ASSERT_GT(datagram.size(), 1600u);
  std::optional<qavsnmp::DecodedTrap> trap =
      qavsnmp::DecodeTrap(datagram.data(), datagram.size(), htonl(INADDR_LOOPBACK));
  ASSERT_TRUE(trap);
  std::string varBinds = qavsnmp::ConvertVarBindListToString(nullptr, *trap);
  // The list is already limited to the row's size, but the fields before it need room as well, so
  // the row still has to cut it.
  EXPECT_LE(varBinds.size(), static_cast<size_t>(qavsnmp::kTrapRowSize));
  qtest::TraceCapture trace;
  char row[qavsnmp::kTrapRowSize];
  int length =
      qavsnmp::FormatTrapRow(*trap, "1261219131500000", "host", std::nullopt, varBinds, row);
  // A cut row fills the buffer up to its last place. The closing semicolon is lost with the rest
  // of the field, so a reader cannot count on it there.
  EXPECT_EQ(length, qavsnmp::kTrapRowSize - 1);
  EXPECT_NE(row[length - 1], ';') << "a cut var-bind field has no end mark";
  EXPECT_TRUE(trace.Has("*****VarBind truncated from length"));
}

TEST_F(TrapReceptionTest, RedirectionCopiesRowsToEveryTrapSource) {
  // Both sources get the same text as the table, time stamp included.
  fixture_->engine.SetRedirectionSources({"APPL1.TRAPS", "APPL2.ALERTS"});
  Receive(V2Trap("public", UpTime()));
  QAVS_DeliverTrapRow(entry_);
  std::vector<std::string> rows = fixture_->engine.RowTexts(ProviderTable::kTrap);
  ASSERT_EQ(rows.size(), 1u);
  std::vector<std::pair<std::string, std::string>> copies = fixture_->engine.RedirectedRows();
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0], (std::pair<std::string, std::string>{"APPL1.TRAPS", rows[0]}));
  EXPECT_EQ(copies[1], (std::pair<std::string, std::string>{"APPL2.ALERTS", rows[0]}));

  // A redirection buffer that cannot be had turns redirection off for good.
  QAV0_FreeStorage(&entry_->RedirectTrapDataBuffer);
  Receive(V2Trap("public", UpTime()));
  // Set after Receive and lifted right after the delivery, so that no other request for storage of
  // this size is refused.
  QAV0_FailStorageOfSize(qavsnmp::kTrapDataBufferLength, 0);
  qtest::TraceCapture trace;
  QAVS_DeliverTrapRow(entry_);
  QAV0_FailStorageOfSize(0, 0);
  EXPECT_TRUE(trace.Has("*** Unable to allocate RedirectTrapDataBuffer for length 4000"));
  EXPECT_FALSE(fixture_->engine.RedirectionRequested());
  EXPECT_EQ(fixture_->engine.RowTexts(ProviderTable::kTrap).size(), 2u)
      << "the row itself still goes";
  // Still the two copies from the first delivery, although the table now has two rows.
  EXPECT_EQ(fixture_->engine.RedirectedRows().size(), 2u);
}

TEST_F(TrapReceptionTest, SenderNamesAreLookedUpOncePerAddress) {
  int lookups = 0;
  // An empty string stands for a failed lookup; the cache then answers with the address in dotted
  // form.
  qavsnmp::NameCache names([&lookups](uint32_t) {
    ++lookups;
    return std::string();
  });
  uint32_t silent = Ip("10.200.0.1");
  for (int i = 0; i < 100; ++i) EXPECT_EQ(names.Name(silent), "10.200.0.1");
  EXPECT_EQ(lookups, 1) << "a failure is remembered too";
  auto now = std::chrono::steady_clock::now();
  // This cache takes its time from now, captured by reference, so the test moves the clock by
  // adding to the variable instead of waiting.
  qavsnmp::NameCache timed(
      [&lookups](uint32_t) {
        ++lookups;
        return std::string("n");
      },
      [&now] { return now; });
  // Both caches share the counter, so it starts again for the second one.
  lookups = 0;
  timed.Name(silent);
  // The name is 299 seconds old here and is still served from the cache; two more seconds make
  // 301, past the limit of 300, and the second lookup follows.
  now += std::chrono::seconds(299);
  timed.Name(silent);
  EXPECT_EQ(lookups, 1);
  now += std::chrono::seconds(2);
  timed.Name(silent);
  EXPECT_EQ(lookups, 2) << "after five minutes the name is asked again";
}

}  // namespace
