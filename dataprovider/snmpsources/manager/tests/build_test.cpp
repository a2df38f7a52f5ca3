// Request PDUs built from sessions, read back through the engine's decoder; rebuilding,
// copies of binding lists, request and message ids, and the dumps.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gnxhost/snmp_mgr_build.h"
#include "gnxhost/snmp_mgr_init.h"
#include "gnxhost/snmp_mgr_log.h"
#include "masked_message.h"

namespace gnxhost {
namespace {

// Builds request and notification PDUs from hand-made sessions and checks them in three ways:
// through the fields of the returned record, by decoding the bytes again, and through captured log
// text. Capture sorts log messages into two global lists, which the fixture clears before each
// test. TestSession supplies the session handle, TwoBindings the usual input list, and Decode the
// way back from bytes to a message. Owned frees what a test has stored in it, also when an ASSERT
// leaves the test early.
std::vector<std::string> g_dumps, g_traces;
void Capture(int type, const char* text) {
  if (type == SNMP_LOG_DUMP) g_dumps.emplace_back(text);
  if (type == SNMP_LOG_TRACE) {
    std::string line = text;  // "SNMPAPI: " text "\n"
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the frame is nine characters long.
    if (line.rfind("SNMPAPI: ", 0) == 0) line.erase(0, 9);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    g_traces.push_back(line);
  }
}

// A session record built by hand: no receiver thread is needed to encode.
struct TestSession {
  snmpSessionRecord record{};
  // The handle leads to pointer, and pointer to record, all inside this object. A copied
  // TestSession would still point into the one it was copied from, so tests use each object where
  // it was made.
  snmpSessionRecord* pointer = &record;
  snmpSession handle = &pointer;

  explicit TestSession(int32_t version, const char* community = "s3cr3tcomm") {
    record.entry.version = version;
    // Version 3 has its own target, port and user fields in the entry; the other versions share
    // v1v2 and its community.
    if (version == 3) {
      record.entry.v3.target = snmp_string_to_address("127.0.0.1");
      record.entry.v3.port = 161;
      std::strcpy(record.entry.v3.userName, "alice");
    } else {
      record.entry.v1v2.target = snmp_string_to_address("127.0.0.1");
      record.entry.v1v2.port = 161;
      std::strcpy(record.entry.v1v2.community, community);
    }
  }
};

// Releases each non-null member when the test scope ends. The members are plain pointers with one
// owner, so an Owned must not be copied, and a pointer freed by hand must not stay in it.
struct Owned {
  snmpEncodedPdu* pdu = nullptr;
  snmpVarBinds* list = nullptr;
  snmpDecodedPdu decoded = nullptr;
  ~Owned() {
    if (pdu) snmpFreePDU(pdu);
    if (list) snmpFreeVarBinds(list);
    if (decoded) snmpFreeDecodedPDU(decoded);
  }
};

snmpVarBinds* TwoBindings() {
  snmpVarBinds* list = nullptr;
  // The 2 only reserves room; this call adds one binding, with a null value, and the second
  // follows through snmpAddVarBind.
  EXPECT_EQ(snmpCreateVarBinds(&list, 2, "1.3.6.1.2.1.1.5.0", nullptr), 0);
  snmpValue octets{};
  // The leading zero byte and the FF would not survive handling as C text, so they reveal any step
  // that treats the octets as a string.
  const uint8_t binary[] = {0x00, 0xFF, 0x41, 0x0A};
  snmpValueCreateOctet(&octets, binary, sizeof binary);
  EXPECT_EQ(snmpAddVarBind(list, "1.3.6.1.2.1.1.6.0", &octets), 0);
  // The value is released while the list lives on, so the binding has to hold octets of its own.
  snmpValueRelease(&octets);
  return list;
}

// Feeds the encoded bytes to the parser as if they had been received. The byte copy ends with this
// function while the decoded result goes to the caller, who must free it with snmpFreeDecodedPDU,
// usually through Owned.
snmpDecodedPdu Decode(const snmpEncodedPdu* pdu) {
  snmpEncodedPdu received{};
  std::vector<uint8_t> bytes(pdu->bytes, pdu->bytes + pdu->length);
  received.bytes = bytes.data();
  received.length = pdu->length;
  snmpDecodedPdu decoded = nullptr;
  EXPECT_EQ(snmpParsePDU(&decoded, &received, nullptr), 0);
  return decoded;
}

class SnmpManagerBuild : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before snmpInitialize, so that messages logged during start-up already go to Capture.
    snmpSetLogFunction(Capture);
    ASSERT_EQ(snmpInitialize(0, nullptr, nullptr), 0);
  }
  void SetUp() override {
    // The lists are global and would otherwise carry messages from one test to the next; the dump
    // tests count on finding exactly one entry.
    g_dumps.clear();
    g_traces.clear();
  }
};

TEST_F(SnmpManagerBuild, RequestsEncodeTheirTypeFieldsAndBindings) {
  struct Case {
    int32_t version;
    uint32_t type;
    uint32_t encodedType;                  // a GetBulk of SNMPv1 goes out as a GetNext
    int32_t nonRepeaters, maxRepetitions;  // as encoded
  };
  const Case cases[] = {
      {1, SNMP_PDU_GET, SNMP_PDU_GET, 0, 0},         {2, SNMP_PDU_GETNEXT, SNMP_PDU_GETNEXT, 0, 0},
      {2, SNMP_PDU_SET, SNMP_PDU_SET, 0, 0},         {2, SNMP_PDU_GETBULK, SNMP_PDU_GETBULK, 1, 10},
      {1, SNMP_PDU_GETBULK, SNMP_PDU_GETNEXT, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " type " << std::hex << c.type);
    TestSession session(c.version);
    Owned o;
    o.list = TwoBindings();
    const uint32_t id = 4242;
    // Each type gets 1 and 10 for the repetition arguments, so the cases also show what becomes of
    // them in a PDU that is not a GetBulk.
    ASSERT_EQ(snmpBuildPDU(&o.pdu, session.handle, c.type, o.list, 1, 10, &id), 0);
    // The record keeps what the caller asked for, even where the encoded message differs: for the
    // SNMPv1 GetBulk it still says GetBulk, with 1 and 10.
    EXPECT_EQ(o.pdu->pduType, c.type);
    EXPECT_EQ(o.pdu->nonRepeaters, 1u);
    EXPECT_EQ(o.pdu->maxRepetitions, 10u);
    EXPECT_EQ(o.pdu->requestId, id);
    ASSERT_NE(o.pdu->varBinds, o.list);  // its own copy
    o.decoded = Decode(o.pdu);
    ASSERT_NE(o.decoded, nullptr);
    const snmpMessage& m = *snmpDecodedMessageOf(o.decoded);
    EXPECT_EQ(m.version, c.version == 1 ? SNMP_VERSION_1 : SNMP_VERSION_2C);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.community), m.community_length), "s3cr3tcomm");
    EXPECT_EQ(m.pdu_type, c.encodedType);
    EXPECT_EQ(m.pdu->request_id, id);
    if (c.encodedType == SNMP_PDU_GETBULK) {
      EXPECT_EQ(m.pdu->non_repeaters, c.nonRepeaters);
      EXPECT_EQ(m.pdu->max_repetitions, c.maxRepetitions);
    } else {
      // Error status and index of a request go out as 0.
      EXPECT_EQ(m.pdu->error_status, 0);
      EXPECT_EQ(m.pdu->error_index, 0);
    }
    ASSERT_EQ(m.pdu->binding_count, 2u);
    snmpVarBind b{};
    // Indexes start at 0, so 1 is the second binding, the one with the binary octets.
    ASSERT_EQ(snmpGetVarBind(o.decoded, 1, &b), 0);
    // The binary octets arrive byte for byte through the record's copy.
    ASSERT_EQ(b.value->size_in_use, 4u);
    // Compared by length, because a string comparison would stop at the leading zero byte.
    EXPECT_EQ(std::memcmp(snmp_octets(b.value), "\x00\xFF\x41\x0A", 4), 0);
  }
}

TEST_F(SnmpManagerBuild, CallsTraceTheirEntryAndExit) {
  TestSession session(2);
  Owned o;
  o.list = TwoBindings();
  ASSERT_EQ(snmpBuildPDU(&o.pdu, session.handle, SNMP_PDU_GET, o.list, 0, 0, nullptr), 0);
  // The first three calls are traced while TwoBindings runs, the rest while the PDU is built. The
  // list therefore has to be made after SetUp has cleared the traces.
  for (const char* call :
       {"snmpCreateVarBinds", "snmpAddVarBind", "snmpValueCreateOctet", "snmpBuildPDU",
        "snmpCopyVarBind", "SnmpCreatePDU", "snmp_build_decode_msg"}) {
    const auto entering =
        std::find(g_traces.begin(), g_traces.end(), std::string("Entering ") + call);
    const auto exiting =
        std::find(g_traces.begin(), g_traces.end(), std::string("Exiting ") + call);
    EXPECT_NE(entering, g_traces.end()) << call;
    // Both iterators point into g_traces, so comparing them compares the positions of the two
    // lines.
    EXPECT_LT(entering, exiting) << call;
  }
}

TEST_F(SnmpManagerBuild, WrongTypesAndMissingArgumentsBuildNothing) {
  TestSession v1(1), v2(2);
  Owned o;
  o.list = TwoBindings();
  struct Case {
    snmpSession session;
    uint32_t type;
    // Selects the function under test: true calls snmpBuildV2TrapOrInformPDU, false calls
    // snmpBuildPDU. Each of them refuses types that belong to the other, such as an Inform given
    // to snmpBuildPDU.
    bool trapBuilder;
    int32_t rc;
  };
  const Case cases[] = {
      {v2.handle, SNMP_PDU_TRAP_V1, false, -21}, {v2.handle, SNMP_PDU_RESPONSE, false, -21},
      {v2.handle, SNMP_PDU_INFORM, false, -21},  {v2.handle, SNMP_PDU_GET, true, -21},
      {v1.handle, SNMP_PDU_TRAP_V2, true, -21},  // SNMPv2 or higher required
      {nullptr, SNMP_PDU_GET, false, -69},       {nullptr, SNMP_PDU_INFORM, true, -69},
  };
  for (const Case& c : cases) {
    snmpEncodedPdu* pdu = nullptr;
    const int32_t rc = c.trapBuilder
                           ? snmpBuildV2TrapOrInformPDU(&pdu, c.session, c.type, o.list, nullptr)
                           : snmpBuildPDU(&pdu, c.session, c.type, o.list, 0, 0, nullptr);
    EXPECT_EQ(rc, c.rc) << std::hex << c.type;
    // The output pointer started as null and must still be null, so a caller has nothing to free
    // after a refusal.
    EXPECT_EQ(pdu, nullptr);
  }
  snmpEncodedPdu* pdu = nullptr;
  EXPECT_EQ(snmpBuildPDU(&pdu, v2.handle, SNMP_PDU_GET, nullptr, 0, 0, nullptr), -69);
  EXPECT_EQ(snmpFreePDU(nullptr), -69);
}

TEST_F(SnmpManagerBuild, InformLeavesTheCallersListIntactAndRebuildsUnderANewId) {
  TestSession session(2);
  Owned o;
  o.list = TwoBindings();
  ASSERT_EQ(snmpBuildV2TrapOrInformPDU(&o.pdu, session.handle, SNMP_PDU_INFORM, o.list, nullptr),
            0);
  // The caller's list still works: another binding and another PDU from it.
  ASSERT_EQ(snmpAddVarBind(o.list, "1.3.6.1.2.1.1.4.0", nullptr), 0);
  EXPECT_EQ(o.list->count, 3u);
  EXPECT_EQ(o.pdu->varBinds->count, 2u);

  ASSERT_EQ(snmpSetRequestId(session.handle, o.pdu, 777), 0);
  EXPECT_EQ(o.pdu->requestId, 777u);
  // Decoding shows that the bytes were encoded anew with 777; the record's field alone would not
  // prove it.
  o.decoded = Decode(o.pdu);
  ASSERT_NE(o.decoded, nullptr);
  uint32_t id = 0;
  snmpGetRequestId(o.decoded, &id);
  EXPECT_EQ(id, 777u);
  EXPECT_EQ(snmpDecodedMessageOf(o.decoded)->pdu_type, SNMP_PDU_INFORM);
  EXPECT_EQ(snmpSetRequestId(session.handle, o.pdu, -1), -41);

  snmpEncodedPdu trap{};
  trap.pduType = SNMP_PDU_TRAP_V1;
  EXPECT_EQ(snmpSetRequestId(session.handle, &trap, 5), -21);
  // The refused trap record was zeroed by hand, so bytes that are still null show that nothing was
  // encoded into it.
  EXPECT_EQ(trap.bytes, nullptr);
}

TEST_F(SnmpManagerBuild, RequestIdsDifferWithinOneSecond) {
  TestSession session(2);
  Owned o;
  o.list = TwoBindings();
  std::set<uint32_t> ids;
  for (int i = 0; i < 200; ++i) {
    snmpEncodedPdu* pdu = nullptr;
    // A null id pointer makes the builder choose the request id itself.
    ASSERT_EQ(snmpBuildPDU(&pdu, session.handle, SNMP_PDU_GET, o.list, 0, 0, nullptr), 0);
    EXPECT_NE(pdu->requestId, 0u);
    // Ids stay within the positive range of a signed 32-bit integer, and 0 is excluded by the
    // check above.
    EXPECT_LE(pdu->requestId, 0x7FFFFFFFu);
    ids.insert(pdu->requestId);
    snmpFreePDU(pdu);
  }
  // A set drops duplicates, so 200 entries mean that all 200 ids differed.
  EXPECT_EQ(ids.size(), 200u);
}

TEST_F(SnmpManagerBuild, SnmpV3HeaderFromTheSession) {
  struct Case {
    int16_t level;
    uint8_t type;
    int32_t securityLevel;
    bool reportable;
  };
  // Unknown agents: the engine sends the discovery form (no security) whatever the level.
  const Case cases[] = {
      {0, SNMP_PDU_GET, SNMP_SEC_NOAUTH, true},       {0, SNMP_PDU_TRAP_V2, SNMP_SEC_NOAUTH, false},
      {0, SNMP_PDU_RESPONSE, SNMP_SEC_NOAUTH, false}, {1, SNMP_PDU_GETNEXT, SNMP_SEC_AUTH, true},
      {2, SNMP_PDU_GETNEXT, SNMP_SEC_PRIV, true},
  };
  std::set<uint32_t> msgIds;
  for (const Case& c : cases) {
    TestSession session(3);
    session.record.entry.v3.securityLevel = c.level;
    Owned o;
    o.list = TwoBindings();
    snmpPdu* enginePdu = nullptr;
    // SnmpCreatePDU refuses an SNMPv2 trap, so that case is made as a Get and gets its real type
    // afterwards, before the message header is built.
    ASSERT_EQ(SnmpCreatePDU(&enginePdu, c.type == SNMP_PDU_TRAP_V2 ? SNMP_PDU_GET : c.type, 9, 0, 0,
                            o.list),
              0);
    enginePdu->type = c.type;
    snmpMessage m{};
    snmp_init_message(&m);
    ASSERT_EQ(snmp_build_decode_msg(&m, session.handle, enginePdu), 0);
    EXPECT_EQ(m.version, SNMP_VERSION_3);
    EXPECT_EQ(m.security_model, 3u);
    EXPECT_EQ(m.security_level, c.securityLevel);
    // Bit 0x04 of the message flags is the reportable flag. It is expected for Get and GetNext,
    // which await an answer, and not for the trap or the Response.
    EXPECT_EQ((m.msg_flags & 0x04) != 0, c.reportable);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.user_name), m.user_name_length), "alice");
    // The requests and the trap must carry an empty engine id; for a Response any length is
    // accepted.
    EXPECT_EQ(m.engine_id_length, c.type == SNMP_PDU_RESPONSE ? m.engine_id_length : 0u);
    if (c.type != SNMP_PDU_RESPONSE) msgIds.insert(m.msg_id);
    // Empties the slots first, so that snmp_free_pdu finds no containers in them; the list in o
    // releases its own when the scope ends.
    for (uint32_t i = 0; i < enginePdu->binding_capacity; ++i) enginePdu->bindings[i] = {};
    snmp_free_pdu(enginePdu);
  }
  // Four of the five cases are not a Response, and each of those must have received a message id
  // of its own.
  EXPECT_EQ(msgIds.size(), 4u);
  // Trap and other types are refused by the engine PDU maker.
  snmpPdu* enginePdu = nullptr;
  snmpVarBinds empty{};
  // The list is empty but not null, so the -21 comes from the type and not from a missing
  // argument.
  EXPECT_EQ(SnmpCreatePDU(&enginePdu, SNMP_PDU_TRAP_V2, 1, 0, 0, &empty), -21);
  EXPECT_EQ(SnmpCreatePDU(&enginePdu, 0xA9, 1, 0, 0, &empty), -21);
  EXPECT_EQ(SnmpCreatePDU(&enginePdu, SNMP_PDU_GET, 1, 0, 0, nullptr), -69);
}

TEST_F(SnmpManagerBuild, TargetAddressOfTheSession) {
  struct Case {
    const char* target;
    uint32_t family;
  };
  const Case cases[] = {{"192.0.2.7", SNMP_FAMILY_IPV4}, {"2001:db8::5", SNMP_FAMILY_IPV6}};
  for (const Case& c : cases) {
    // Each target is tried with both socket families: the result must keep the target's own family
    // and text, whatever the socket is.
    for (int32_t socketFamily : {SNMP_MGR_SOCKET_IPV4, SNMP_MGR_SOCKET_IPV6}) {
      TestSession session(2);
      session.record.entry.v1v2.target = snmp_string_to_address(c.target);
      session.record.entry.v1v2.port = 1161;
      session.record.socketFamily = socketFamily;
      snmpTDomainAddress a{};
      ASSERT_EQ(get_net_addr(session.handle, &a), 0);
      EXPECT_EQ(a.domain, SNMP_TDOMAIN_UDP);
      // The session holds the port in host order, and get_net_addr returns it in network order.
      EXPECT_EQ(a.port, htons(1161));
      EXPECT_EQ(a.address.family, c.family) << c.target;
      EXPECT_STREQ(snmp_address_to_string(&a.address), c.target);
    }
  }
  snmpTDomainAddress a{};
  EXPECT_EQ(get_net_addr(nullptr, &a), -69);
}

TEST_F(SnmpManagerBuild, NamesAreNumericAndNoObjectIsKnown) {
  snmpContainer* oid = snmp_create_oid_container("1.3.6.1.6.3.15.1.1.4.0");
  char* text = snmp_oid_to_name_string(oid);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "1.3.6.1.6.3.15.1.1.4.0");
  // The text is released with std::free, so it belongs to the caller and must not be passed to
  // delete.
  std::free(text);
  snmpObjectInfo info{};
  EXPECT_EQ(snmp_mib_get_object_info(oid, &info), -2);
  EXPECT_EQ(snmp_mib_get_object_info(oid, nullptr), -1);
  // Any container that is not an OID would do here; the integer makes the lookup give -9 and the
  // name null.
  snmpContainer* number = snmp_create_value_container("\x01\x00\x00\x00", 4, SNMP_TYPE_INTEGER, 0);
  EXPECT_EQ(snmp_mib_get_object_info(number, &info), -9);
  EXPECT_EQ(snmp_oid_to_name_string(number), nullptr);
  snmp_free_container(oid);
  snmp_free_container(number);
}

TEST_F(SnmpManagerBuild, CopiesAreWholeAndIndependent) {
  Owned o;
  o.list = TwoBindings();
  snmpVarBinds* copy = nullptr;
  ASSERT_EQ(snmpCopyVarBind(&copy, o.list), 0);
  ASSERT_EQ(copy->count, 2u);
  // Two bindings round to a capacity of five, as for any list created with a count of 2.
  EXPECT_EQ(copy->capacity, 5u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_NE(copy->slots[i].oid, o.list->slots[i].oid);
    EXPECT_EQ(snmp_oid_compare(copy->slots[i].oid, o.list->slots[i].oid, 0), 0);
    EXPECT_EQ(copy->slots[i].value->smi_type, o.list->slots[i].value->smi_type);
  }
  // The copy is freed while o.list lives on and is freed later, so a container shared between them
  // would be released twice.
  snmpFreeVarBinds(copy);
  EXPECT_EQ(snmpCopyVarBind(nullptr, o.list), -69);
  EXPECT_EQ(snmpCopyVarBind(&copy, nullptr), -69);
}

TEST_F(SnmpManagerBuild, DumpsShowFieldsAndNeverTheCommunity) {
  TestSession session(2, "s3cr3tcomm");
  Owned o;
  o.list = TwoBindings();
  const uint32_t id = 99;
  ASSERT_EQ(snmpBuildPDU(&o.pdu, session.handle, SNMP_PDU_GETNEXT, o.list, 0, 0, &id), 0);
  ASSERT_EQ(g_dumps.size(), 1u);
  const std::string& dump = g_dumps[0];
  EXPECT_NE(dump.find("================== Begin PDU Dump Info =================="),
            std::string::npos);
  // The type is printed in hexadecimal; a1 is the tag of a GetNext.
  EXPECT_NE(dump.find("PDU Type:                 a1\n"), std::string::npos);
  EXPECT_NE(dump.find("PDU Request ID:           99\n"), std::string::npos);
  EXPECT_NE(dump.find("VarBinds Used Count:      2\n"), std::string::npos);
  EXPECT_NE(dump.find("VarBind 0 OID:            1.3.6.1.2.1.1.5.0\n"), std::string::npos);
  // Neither the characters nor the hexadecimal column carry the community.
  EXPECT_EQ(dump.find("s3cr3t"), std::string::npos);
  // These are the hexadecimal codes of the community's first four characters, and 2a, looked for
  // next, is the asterisk that replaces them.
  EXPECT_EQ(dump.find("73 33 63 72"), std::string::npos);
  EXPECT_NE(dump.find("2a 2a 2a 2a 2a"), std::string::npos);

  const std::vector<uint8_t> masked = MaskCommunity(o.pdu->bytes, o.pdu->length);
  ASSERT_EQ(masked.size(), o.pdu->length);
  // Seven bytes come before the community: two for the sequence header, three for the version, two
  // for the string header. Its ten characters therefore fill positions 7 to 16, and the message
  // keeps its length.
  EXPECT_EQ(std::string(masked.begin() + 7, masked.begin() + 17), "**********");
  // The string header announces 0x40, or 64, bytes, but the input ends there. Such a message comes
  // back unchanged, without a read past its end.
  const uint8_t truncated[] = {0x30, 0x10, 0x02, 0x01, 0x01, 0x04, 0x40};
  EXPECT_EQ(MaskCommunity(truncated, sizeof truncated),
            std::vector<uint8_t>(truncated, truncated + sizeof truncated));
}

TEST_F(SnmpManagerBuild, SessionDumpShowsTheEngineIdAndMasksSecrets) {
  TestSession session(3);
  std::strcpy(session.record.entry.v3.authPassword, "topsecretpw");
  uint8_t engine[] = {0x80, 0x00, 0x1f, 0x88, 0x04};
  session.record.engineId = engine;
  session.record.engineIdLength = sizeof engine;
  session.record.engineBoots = 3;
  dumpSession(session.handle);
  // The record pointed at a local array that it does not own, so the pointer is taken out again
  // once the dump is made.
  session.record.engineId = nullptr;
  ASSERT_EQ(g_dumps.size(), 1u);
  EXPECT_NE(g_dumps[0].find("EngineID value:         80001f8804\n"), std::string::npos);
  EXPECT_NE(g_dumps[0].find("msgAuthBoots: 3\n"), std::string::npos);
  EXPECT_EQ(g_dumps[0].find("topsecretpw"), std::string::npos);
  char text[128] = "";
  dumpEngineID(nullptr, 0, text, sizeof text);
  // A missing engine id is printed as the word NULL with length 0, so the dump has both lines in
  // either case.
  EXPECT_STREQ(text, "EngineID length:        0\nEngineID value:         NULL\n");
}

}  // namespace
}  // namespace gnxhost
