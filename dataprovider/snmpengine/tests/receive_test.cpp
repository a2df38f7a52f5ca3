// Received-message processing of community-based datagrams: counters, answers through the
// command responder, SNMPv1 error mapping, tooBig answers and dropped messages. The
// datagrams are built octet by octet; answers are caught at the host's send callback and
// read back with the engine's decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_message.h"
#include "gnxhost/snmp_mib2.h"
#include "gnxhost/snmp_receive.h"
#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_responder.h"
#include "gnxhost/snmp_targets.h"
#include "gnxhost/snmp_usm.h"
#include "gnxhost/snmp_vacm.h"
#include "message_fixture.h"
#include "snmp_test_util.h"

using namespace gnxhost;

namespace {

using Bytes = std::vector<uint8_t>;

// BER building blocks.
Bytes Tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  size_t n = content.size();
  // Lengths below 128 fit in one octet. Longer ones start with 0x81, 0x82 or 0x83, whose low digit
  // says how many length octets follow, so 200 becomes 81 C8 and 300 becomes 82 01 2C. Three
  // length octets are the most written here, so content must stay below 2^24 octets.
  if (n < 128) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 256) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
  } else if (n < 65536) {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x83, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
// Writes the full four octets, high octet first, so Int(1) is 02 04 00 00 00 01 and not the
// shortest form. The datagrams built here therefore also need a decoder that accepts leading zero
// octets.
Bytes Int(int32_t v) {
  Bytes c;
  for (int shift = 24; shift >= 0; shift -= 8) c.push_back(static_cast<uint8_t>(v >> shift));
  return Tlv(0x02, c);
}
// Joins encoded elements in the given order without adding a tag or length; the caller wraps the
// result with Tlv.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The first two arcs share one octet, so 1.3 becomes 43 (0x2B), and a list with fewer than two
// arcs must not be passed.
Bytes Oid(std::vector<uint32_t> arcs) {
  Bytes c{static_cast<uint8_t>(arcs[0] * 40 + arcs[1])};
  for (size_t i = 2; i < arcs.size(); ++i) {
    uint32_t a = arcs[i];
    // Base 128, lowest seven bits first: this octet ends the arc and has its top bit clear, while
    // the higher groups are put in front of it with the top bit set. Arc 32473 becomes 81 FD 59.
    Bytes enc{static_cast<uint8_t>(a & 0x7F)};
    while (a >>= 7) enc.insert(enc.begin(), static_cast<uint8_t>(0x80 | (a & 0x7F)));
    c.insert(c.end(), enc.begin(), enc.end());
  }
  return Tlv(0x06, c);
}
// One variable binding as a request carries it: a sequence of the OID and a NULL (05 00) in place
// of the value.
Bytes NullBinding(std::vector<uint32_t> arcs) { return Tlv(0x30, Cat({Oid(arcs), {0x05, 0x00}})); }

// Builds a whole community-based datagram from the inside out, since each length depends on the
// finished content. The version is the wire number: 0 for SNMPv1, 1 for SNMPv2c. The integers a
// and b are error status and error index in most PDUs, but non-repeaters and max-repetitions in a
// GetBulk. The bindings must already be encoded.
Bytes Message(int32_t version, const std::string& community, uint8_t type, int32_t request_id,
              const std::vector<Bytes>& bindings, int32_t a = 0, int32_t b = 0) {
  Bytes list;
  for (const Bytes& x : bindings) list.insert(list.end(), x.begin(), x.end());
  Bytes pdu = Tlv(type, Cat({Int(request_id), Int(a), Int(b), Tlv(0x30, list)}));
  return Tlv(0x30, Cat({Int(version), Tlv(0x04, Bytes(community.begin(), community.end())), pdu}));
}

const std::vector<uint32_t> kSysDescr{1, 3, 6, 1, 2, 1, 1, 1, 0};
const std::vector<uint32_t> kSysUpTime{1, 3, 6, 1, 2, 1, 1, 3, 0};
// Lies below 1.3.6.1.4.1.32473.98, the subtree that the Receive suite registers with BigHandler.
const std::vector<uint32_t> kBig{1, 3, 6, 1, 4, 1, 32473, 98, 1, 0};

// A Counter64 object for the SNMPv1 cases.
int32_t BigHandler(snmpHandlerRequest* r) {
  // 2^40 does not fit in 32 bits, so the value cannot be passed off as one of the SNMPv1 counter
  // or gauge types.
  uint64_t v = 1ull << 40;
  for (uint32_t i = 0; i < r->binding_count; ++i) {
    // The old value is released before its pointer is overwritten, otherwise the container would
    // be lost.
    snmp_free_container(r->bindings[i].value);
    r->bindings[i].value = snmp_create_value_container(&v, 8, SNMP_TYPE_COUNTER64, 0);
  }
  return SNMP_RC_OK;
}

// Messages the engine handed to the host for sending, in order. Both fixtures use this one list
// and empty it in SetUp; a test that feeds several datagrams must also empty it between them.
std::vector<Bytes> g_sent;
// Keeps growing over the whole run, so a test compares it with a value read beforehand.
int g_informs = 0;
int32_t RecordSend(const snmpTDomainAddress*, const uint8_t* message, uint32_t length) {
  // Copies the octets, so that a test can decode them after the callback has returned.
  g_sent.emplace_back(message, message + length);
  return 0;
}
int32_t RecordInform(snmpPdu*) {
  ++g_informs;
  return 0;
}
// One line for each notification or answer handed to the host, in the wording the expected strings
// use. SetUp does not empty it; the test that reads it does.
std::vector<std::string> g_handled;
// A null pointer gives an empty string, so the recorders also work for a PDU that has no
// community.
std::string Text(const uint8_t* octets, uint32_t length) {
  return octets ? std::string(reinterpret_cast<const char*>(octets), length) : "";
}
// SNMPv1 traps arrive in their own PDU type, which has a generic trap number; the line reads, for
// example, "trap traps 4".
int32_t RecordTrap(snmpTrapPdu* t) {
  g_handled.push_back("trap " + Text(t->community, t->community_length) + " " +
                      std::to_string(t->generic_trap));
  return 0;
}
int32_t RecordTrapV2(snmpPdu* p) {
  g_handled.push_back("trapv2 " + Text(p->community, p->community_length) + " " +
                      std::to_string(p->binding_count));
  return 0;
}
int32_t RecordReport(snmpPdu* p) {
  g_handled.push_back("report " + std::to_string(p->request_id));
  return 0;
}
int32_t RecordResponse(snmpPdu* p) {
  g_handled.push_back("response " + std::to_string(p->request_id));
  return 0;
}

// An answer read back with the engine's decoder.
struct Answer {
  snmpMessage m{};
  // Allocated with room for the full kSnmpMaxBindings and released by the destructor, so a decoded
  // answer is valid only as long as this object lives.
  snmpPdu* pdu = snmp_alloc_pdu(SNMP_VERSION_2C, kSnmpMaxBindings);
  uint8_t community[256] = {};
  int32_t rc;
  // Takes the octets by value, giving the decoder a writable buffer that ends with the
  // constructor. The result code is kept in rc and not checked here, so a test should look at rc
  // before it trusts the fields.
  explicit Answer(Bytes octets) {
    snmp_init_message(&m);
    // The caller supplies the storage for the community and the PDU; both capacities must be set
    // before decoding, as they tell the decoder how much room there is.
    m.community = community;
    m.community_capacity = sizeof community;
    m.pdu = pdu;
    m.pdu_capacity = kSnmpMaxBindings;
    snmpBuffer buffer{octets.data(), static_cast<uint32_t>(octets.size()), 0};
    rc = snmp_decode_message(&m, &buffer);
  }
  ~Answer() { snmp_free_pdu(pdu); }
  // A copy would free the same PDU twice, and its m.community would still point into the first
  // object's array.
  Answer(const Answer&) = delete;
};

// Community-based requests against a prepared agent: the suite registers objects, access rows and
// the recording callbacks once, and each test feeds datagrams and inspects what the callbacks
// caught.
class Receive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(snmp_init_vortrap(), 0);
    ASSERT_EQ(snmp_init_system_group(), 0);
    ASSERT_EQ(snmp_init_snmp_group(), 0);
    snmpContainer* oid = snmp_create_oid_container("1.3.6.1.4.1.32473.98");
    ASSERT_EQ(snmp_register_object(8, oid, BigHandler, 0, 0), 0);
    // The test still owns the OID container after registering it and frees it itself.
    snmp_free_container(oid);
    snmp_vacm_add_default_views(1);
    // The same two rows are added for security models 1 (SNMPv1) and 2 (SNMPv2c): the first puts
    // "public" into group "all", the second lets that group read the "internet" view. The numbers
    // before the strings are their lengths and have to be changed together with the text.
    for (uint32_t model : {1u, 2u}) {
      snmpVacmGroupConfig g{static_cast<int32_t>(model),
                            6,
                            reinterpret_cast<const uint8_t*>("public"),
                            3,
                            reinterpret_cast<const uint8_t*>("all"),
                            2,
                            SNMP_ROW_ACTIVE};
      ASSERT_EQ(snmp_group_add(&g), 0);
      // Of the three views at the end only the first, the read view, is named; the other two have
      // length 0, so this group is given nothing to write or to be notified about.
      snmpVacmAccessConfig a{3,
                             reinterpret_cast<const uint8_t*>("all"),
                             0,
                             nullptr,
                             static_cast<int32_t>(model),
                             1,
                             1,
                             8,
                             reinterpret_cast<const uint8_t*>("internet"),
                             0,
                             nullptr,
                             0,
                             nullptr,
                             2,
                             SNMP_ROW_ACTIVE};
      ASSERT_EQ(snmp_access_add(&a), 0);
    }
    // A community known to a group that no access row serves.
    snmpVacmGroupConfig lone{2,
                             8,
                             reinterpret_cast<const uint8_t*>("noaccess"),
                             4,
                             reinterpret_cast<const uint8_t*>("none"),
                             2,
                             SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_group_add(&lone), 0);
    snmpHostCallbacks host{};
    host.send_snmp_message = RecordSend;
    host.handle_snmp_inform = RecordInform;
    host.handle_snmp_trap = RecordTrap;
    host.handle_snmp_trapv2 = RecordTrapV2;
    host.handle_snmp_report = RecordReport;
    host.handle_snmp_response = RecordResponse;
    snmp_register_host(&host);
  }
  static void TearDownTestSuite() {
    // Takes the recorders out first, then removes the access rows, so that the SNMPv3 suite starts
    // from its own views, groups and access. The registered MIB objects are not removed here.
    snmp_register_host(nullptr);
    snmp_view_clear();
    snmp_group_clear();
    snmp_access_clear();
  }
  // Only the sent messages are reset; g_handled and g_informs carry over from test to test.
  void SetUp() override { g_sent.clear(); }

  // Passes one datagram through the receive path as if it came from a local manager. The answer is
  // already in g_sent when this returns, and the result is the engine's own code for the message.
  // RecordSend ignores the destination, so the sender's address and port do not affect what is
  // caught.
  static int32_t Feed(const Bytes& datagram) {
    snmpTDomainAddress from{};
    from.domain = SNMP_TDOMAIN_UDP_IPV4;
    from.address = snmp_string_to_address("127.0.0.1");
    from.port = 16200;
    return snmp_process_received_message(&from, datagram.data(),
                                         static_cast<uint32_t>(datagram.size()));
  }
};

TEST_F(Receive, GetIsAnsweredWithTheSameRequestId) {
  // The counters are shared by the whole process, so tests check growth and not absolute values.
  uint32_t before = snmp_group_value(SNMP_IN_PKTS);
  EXPECT_EQ(Feed(Message(1, "public", SNMP_PDU_GET, 4711,
                         {NullBinding(kSysDescr), NullBinding(kSysUpTime)})),
            0);
  EXPECT_EQ(snmp_group_value(SNMP_IN_PKTS), before + 1);
  ASSERT_EQ(g_sent.size(), 1u);
  Answer a(g_sent[0]);
  ASSERT_EQ(a.rc, 0);
  EXPECT_EQ(a.m.pdu_type, SNMP_PDU_RESPONSE);
  EXPECT_EQ(a.pdu->request_id, 4711u);
  EXPECT_EQ(a.pdu->error_status, 0);
  ASSERT_EQ(a.pdu->binding_count, 2u);
  // The length is taken from size_in_use, so the comparison does not need a terminating zero in
  // the octets.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(snmp_octets(a.pdu->bindings[0].value)),
                        a.pdu->bindings[0].value->size_in_use),
            kSnmpSysDescr);
  EXPECT_EQ(a.pdu->bindings[1].value->smi_type, SNMP_TYPE_TIMETICKS);
}

// Datagrams that are counted or dropped, and the answers' error fields.
TEST_F(Receive, CountedDroppedAndRefused) {
  // The status, index and bindings fields are compared only when answers is not 0, so the zeros in
  // the dropped cases mean nothing.
  struct Case {
    const char* what;
    Bytes datagram;
    int32_t rc;
    uint32_t counter;  // snmp group object expected to grow, or 0
    int answers;
    int32_t status;
    int32_t index;
    uint32_t bindings;
  };
  // GetBulk and Inform do not exist in SNMPv1, so version 0 with either type has to be dropped
  // without an answer. The 0 and 5 are non-repeaters and max-repetitions.
  Bytes v1_bulk = Message(0, "public", SNMP_PDU_GETBULK, 1, {NullBinding(kSysDescr)}, 0, 5);
  Bytes v1_inform = Message(0, "public", SNMP_PDU_INFORM, 2, {NullBinding(kSysDescr)});
  // A community without a group row ("secret") is counted and gets no answer, while one whose
  // group has no access row ("noaccess") is answered with authorizationError, 16. SNMPv1 has no
  // code for a missing object or a Counter64, so both become noSuchName, 2, with the index of the
  // binding at fault.
  const Case cases[] = {
      {"not BER",
       {0x04, 0x02, 0x41, 0x42},
       SNMP_RC_DECODE_ERROR,
       SNMP_IN_ASN_PARSE_ERRS,
       0,
       0,
       0,
       0},
      {"version 2", Message(2, "public", SNMP_PDU_GET, 3, {NullBinding(kSysDescr)}), SNMP_RC_NOK,
       SNMP_IN_BAD_VERSIONS, 0, 0, 0, 0},
      {"v1 GetBulk", v1_bulk, SNMP_RC_NOK, 0, 0, 0, 0, 0},
      {"v1 Inform", v1_inform, SNMP_RC_NOK, 0, 0, 0, 0, 0},
      {"v2c unknown community", Message(1, "secret", SNMP_PDU_GET, 4, {NullBinding(kSysDescr)}),
       SNMP_RC_NOT_AUTHENTICATED, SNMP_IN_BAD_COMMUNITY_NAMES, 0, 0, 0, 0},
      {"v1 unknown community", Message(0, "secret", SNMP_PDU_GETNEXT, 4, {NullBinding(kSysDescr)}),
       SNMP_RC_NOT_AUTHENTICATED, SNMP_IN_BAD_COMMUNITY_NAMES, 0, 0, 0, 0},
      {"v2c community of a group without access",
       Message(1, "noaccess", SNMP_PDU_GET, 4, {NullBinding(kSysDescr)}), SNMP_RC_NOT_IN_VIEW, 0, 1,
       16, 1, 1},
      {"v1 Counter64 at binding 2",
       Message(0, "public", SNMP_PDU_GET, 5, {NullBinding(kSysDescr), NullBinding(kBig)}), 0, 0, 1,
       2, 2, 2},
      {"v1 noSuchObject",
       Message(0, "public", SNMP_PDU_GET, 6, {NullBinding({1, 3, 6, 1, 2, 1, 11, 2, 0})}), 0, 0, 1,
       2, 1, 1},
  };
  for (const Case& c : cases) {
    // SetUp runs once per test and not once per case, so the list is emptied here; otherwise
    // g_sent[0] could be an earlier case's answer.
    g_sent.clear();
    uint32_t before = c.counter ? snmp_group_value(c.counter) : 0;
    EXPECT_EQ(Feed(c.datagram), c.rc) << c.what;
    if (c.counter) {
      EXPECT_EQ(snmp_group_value(c.counter), before + 1) << c.what;
    }
    // Stops the test on a mismatch, because the lines below read g_sent[0].
    ASSERT_EQ(static_cast<int>(g_sent.size()), c.answers) << c.what;
    if (!c.answers) continue;
    Answer a(g_sent[0]);
    ASSERT_EQ(a.rc, 0) << c.what;
    EXPECT_EQ(a.pdu->error_status, c.status) << c.what;
    EXPECT_EQ(a.pdu->error_index, c.index) << c.what;
    ASSERT_EQ(a.pdu->binding_count, c.bindings) << c.what;
    // An error answer carries the bindings as they came in.
    if (c.status) {
      // In the Counter64 case the first binding, sysDescr, could have been served, yet it must
      // come back as NULL too: a partly filled answer would fail here.
      EXPECT_EQ(a.pdu->bindings[0].value->smi_type, SNMP_TYPE_NULL) << c.what;
    }
  }
}

TEST_F(Receive, TooManyBindingsAreAnsweredTooBig) {
  // One binding more than a PDU has room for, so the list cannot be decoded in full.
  std::vector<Bytes> bindings(kSnmpMaxBindings + 1, NullBinding(kSysDescr));
  EXPECT_EQ(Feed(Message(1, "public", SNMP_PDU_GET, 77, bindings)), 0);
  ASSERT_EQ(g_sent.size(), 1u);
  Answer a(g_sent[0]);
  ASSERT_EQ(a.rc, 0);
  // The request id stands before the binding list, so it has to survive although the list is too
  // long; without it the requester could not match the answer.
  EXPECT_EQ(a.pdu->request_id, 77u);
  // Status 1 is tooBig. It concerns the whole message and no single binding, hence index 0 and an
  // empty list.
  EXPECT_EQ(a.pdu->error_status, 1);
  EXPECT_EQ(a.pdu->error_index, 0);
  EXPECT_EQ(a.pdu->binding_count, 0u);
}

// The community "any" has no group row, so this also shows that an Inform is accepted without the
// community check that a Get goes through.
TEST_F(Receive, InformIsHandedOverAndAnswered) {
  int informs = g_informs;
  EXPECT_EQ(Feed(Message(1, "any", SNMP_PDU_INFORM, 9,
                         {NullBinding(kSysUpTime), NullBinding(kSysDescr)})),
            0);
  EXPECT_EQ(g_informs, informs + 1);
  ASSERT_EQ(g_sent.size(), 1u);
  Answer a(g_sent[0]);
  EXPECT_EQ(a.m.pdu_type, SNMP_PDU_RESPONSE);
  EXPECT_EQ(a.pdu->binding_count, 2u);
  // The answer repeats the bindings as received; sysDescr stays NULL and is not looked up.
  EXPECT_EQ(a.pdu->bindings[1].value->smi_type, SNMP_TYPE_NULL);
}

// Notifications and answers go to the host whatever their community; nothing is sent back.
TEST_F(Receive, NotificationsAndAnswersReachTheHost) {
  // An SNMPv1 trap has no request id or error fields, so Message cannot build it. Its PDU holds
  // the enterprise OID, the agent address (tag 0x40), the generic trap 4, the specific trap 0, the
  // time stamp (tag 0x43) and the bindings.
  Bytes v1_trap = Tlv(
      0x30, Cat({Int(0), Tlv(0x04, Bytes{'t', 'r', 'a', 'p', 's'}),
                 Tlv(SNMP_PDU_TRAP_V1,
                     Cat({Oid({1, 3, 6, 1, 4, 1, 32473}), Tlv(0x40, Bytes{127, 0, 0, 1}), Int(4),
                          Int(0), Tlv(0x43, Bytes{0x10}), Tlv(0x30, NullBinding(kSysDescr))}))}));
  struct Case {
    Bytes datagram;
    std::string handled;
  };
  // The expected lines follow the recorders' formats: "trapv2 anyone 2" is the community and the
  // number of bindings, while "report 22" and "response 23" end in the request id.
  const Case cases[] = {
      {v1_trap, "trap traps 4"},
      {Message(1, "anyone", SNMP_PDU_TRAP_V2, 21,
               {NullBinding(kSysUpTime), NullBinding(kSysDescr)}),
       "trapv2 anyone 2"},
      {Message(1, "public", SNMP_PDU_REPORT, 22, {NullBinding(kSysDescr)}), "report 22"},
      {Message(1, "public", SNMP_PDU_RESPONSE, 23, {NullBinding(kSysDescr)}), "response 23"},
  };
  for (const Case& c : cases) {
    g_handled.clear();
    g_sent.clear();
    EXPECT_EQ(Feed(c.datagram), 0) << c.handled;
    // Comparing the whole list also proves that exactly one callback ran, and only once.
    EXPECT_EQ(g_handled, std::vector<std::string>{c.handled});
    EXPECT_TRUE(g_sent.empty()) << c.handled;
  }
}

TEST_F(Receive, GetBulkAnswerFitsTheLimit) {
  // With a 4096-octet limit the whole system and snmp groups come back.
  EXPECT_EQ(
      Feed(Message(1, "public", SNMP_PDU_GETBULK, 10, {NullBinding({1, 3, 6, 1, 2, 1, 1})}, 0, 12)),
      0);
  ASSERT_EQ(g_sent.size(), 1u);
  Answer a(g_sent[0]);
  // One repeating binding with max-repetitions 12 can give at most 12 bindings, so all of them
  // fitted. The last one lies in 1.3.6.1.2.1.11, which shows that the walk goes on from the system
  // group into the next one.
  ASSERT_EQ(a.pdu->binding_count, 12u);
  char* last = snmp_oid_to_string(a.pdu->bindings[11].oid);
  EXPECT_STREQ(last, "1.3.6.1.2.1.11.5.0");
  snmp_free_text(last);
}

// SNMPv3 requests to this engine as the authoritative one.
class ReceiveV3 : public ::testing::Test {
 protected:
  // Enterprise 32473 is 0x7ED9; with the top bit of the first octet set that gives 80 00 7E D9.
  // Octet 4 then marks a text identifier, here "test".
  static inline const Bytes kLocal{0x80, 0x00, 0x7e, 0xd9, 0x04, 't', 'e', 's', 't'};

  static void SetUpTestSuite() {
    // Drops any identity left by other tests, so that the engine answers to kLocal. The user below
    // and the requests name the same engine ID; with another one they would not address this
    // engine.
    snmp_engine_forget();
    ASSERT_EQ(snmp_test::ConfigureAgentEngine(kLocal.data(), kLocal.size()), 0);
    ASSERT_EQ(snmp_init_vortrap(), 0);
    ASSERT_EQ(snmp_init_system_group(), 0);
    ASSERT_EQ(snmp_init_snmp_group(), 0);
    // Adds the default context, whose name has length 0. It is the only context this suite
    // registers.
    snmp_context_add(0, nullptr);
    snmp_vacm_add_default_views(1);
    // The user has neither an authentication nor a privacy protocol, so its requests are sent with
    // SNMP_SEC_NOAUTH.
    snmpUsmUserConfig user{};
    user.engine_id = kLocal.data();
    user.engine_id_length = static_cast<uint32_t>(kLocal.size());
    user.user_name = reinterpret_cast<const uint8_t*>("plain");
    user.user_name_length = 5;
    user.storage_type = 2;
    user.row_status = 1;
    ASSERT_EQ(snmp_usm_add_user(&user), 0);
    // Model 3 is the user-based security model: user "plain" belongs to group "plain", and the
    // access row below lets that group read the "internet" view.
    snmpVacmGroupConfig g{3,
                          5,
                          reinterpret_cast<const uint8_t*>("plain"),
                          5,
                          reinterpret_cast<const uint8_t*>("plain"),
                          2,
                          SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_group_add(&g), 0);
    snmpVacmAccessConfig a{5,
                           reinterpret_cast<const uint8_t*>("plain"),
                           0,
                           nullptr,
                           3,
                           1,
                           1,
                           8,
                           reinterpret_cast<const uint8_t*>("internet"),
                           0,
                           nullptr,
                           0,
                           nullptr,
                           2,
                           SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_access_add(&a), 0);
    snmpHostCallbacks host{};
    host.send_snmp_message = RecordSend;
    snmp_register_host(&host);
  }
  static void TearDownTestSuite() {
    snmp_register_host(nullptr);
    // Also removes users that single tests have added, such as "authuser".
    snmp_usm_delete_all_users();
    snmp_view_clear();
    snmp_group_clear();
    snmp_access_clear();
    snmp_context_clear();
    snmp_engine_forget();
  }
  void SetUp() override { g_sent.clear(); }

  // Encodes a request for the system subtree with message id 1234 and request id 31. The max_size
  // argument becomes the largest message the requester says it can take, which the bulk test uses
  // to bound the answer.
  static Bytes Request(const std::string& user, uint8_t type, int32_t max_size,
                       int32_t repetitions) {
    snmp_test::MessageRecord r;
    r.Request(SNMP_VERSION_3, type, 31);
    r.V3(1234, SNMP_SEC_NOAUTH, user, kLocal, 1, snmp_engine_time());
    r.m.msg_max_size = max_size;
    r.SetContextEngineId(kLocal);
    // The count is set by hand before and after Add, so that the request carries exactly one
    // binding.
    r.m.pdu->binding_count = 0;
    r.Add("1.3.6.1.2.1.1");
    r.m.pdu->binding_count = 1;
    r.m.pdu->non_repeaters = 0;
    r.m.pdu->max_repetitions = repetitions;
    int32_t rc;
    Bytes octets = snmp_test::Encode(&r.m, &rc);
    // The function returns a value, so the fatal ASSERT macros cannot be used here; a failed
    // encoding is noted and the test goes on.
    EXPECT_EQ(rc, 0);
    return octets;
  }
  static int32_t Feed(const Bytes& datagram) {
    snmpTDomainAddress from{};
    from.domain = SNMP_TDOMAIN_UDP_IPV4;
    from.address = snmp_string_to_address("127.0.0.1");
    from.port = 16201;
    return snmp_process_received_message(&from, datagram.data(),
                                         static_cast<uint32_t>(datagram.size()));
  }
};

TEST_F(ReceiveV3, BulkAnswerKeepsToTheRequestersMessageSize) {
  struct Case {
    int32_t max_size;
    // The most octets the bindings may take: the smaller of max_size and 4096, less 232. That
    // gives 484 - 232 = 252, 1000 - 232 = 768 and, for 65507, 4096 - 232 = 3864.
    uint32_t limit;
  };
  for (const Case& c : {Case{484, 252}, Case{1000, 768}, Case{65507, 3864}}) {
    g_sent.clear();
    // 200 repetitions ask for far more than the smallest size can hold, so the engine must cut the
    // list and still answer with status 0 and not with tooBig.
    EXPECT_EQ(Feed(Request("plain", SNMP_PDU_GETBULK, c.max_size, 200)), 0) << c.max_size;
    ASSERT_EQ(g_sent.size(), 1u) << c.max_size;
    EXPECT_LE(g_sent[0].size(), static_cast<size_t>(c.max_size));
    Answer a(g_sent[0]);
    ASSERT_EQ(a.rc, 0) << c.max_size;
    EXPECT_EQ(a.pdu->error_status, 0);
    uint32_t octets = 0;
    for (uint32_t i = 0; i < a.pdu->binding_count; ++i)
      octets += snmp_binding_size(&a.pdu->bindings[i]);
    EXPECT_LE(octets, c.limit) << c.max_size;
    // The upper limit alone would also be met by an empty answer, so a few bindings are required
    // even at 484 octets.
    EXPECT_GT(a.pdu->binding_count, 3u) << c.max_size;
  }
}

TEST_F(ReceiveV3, FaultsAreReported) {
  // Statistic 3 corresponds to 1.3.6.1.6.3.15.1.1.3.0, the counter of unknown user names, which
  // the report has to carry.
  uint32_t unknown = snmp_usm_stat(3);
  EXPECT_EQ(Feed(Request("nobody", SNMP_PDU_GET, 1500, 0)), SNMP_RC_USM_UNKNOWN_USERNAME);
  EXPECT_EQ(snmp_usm_stat(3), unknown + 1);
  ASSERT_EQ(g_sent.size(), 1u);
  Answer a(g_sent[0]);
  ASSERT_EQ(a.rc, 0);
  EXPECT_EQ(a.m.pdu_type, SNMP_PDU_REPORT);
  // The report repeats the message id of the request, which is how the sender matches the two.
  EXPECT_EQ(a.m.msg_id, 1234u);
  ASSERT_EQ(a.pdu->binding_count, 1u);
  char* oid = snmp_oid_to_string(a.pdu->bindings[0].oid);
  EXPECT_STREQ(oid, "1.3.6.1.6.3.15.1.1.3.0");
  snmp_free_text(oid);
  // The report shows the counter after this fault was added, not before.
  EXPECT_EQ(snmp_words(a.pdu->bindings[0].value)[0], unknown + 1);
}

}  // namespace

namespace {

// Codes 0 to 5 exist in SNMPv1 and stay as they are. The later ones fold into noSuchName (2),
// badValue (3) or genErr (5); 19 lies above the last defined code, 18, and also becomes genErr.
TEST(SnmpV1Errors, StatusesMapToSnmpV1) {
  const std::pair<int32_t, int32_t> cases[] = {
      {0, 0},  {1, 1},  {2, 2},  {3, 3},  {4, 4},  {5, 5},  {6, 2},  {7, 3},  {8, 3},  {9, 3},
      {10, 3}, {11, 2}, {12, 3}, {13, 5}, {14, 5}, {15, 5}, {16, 2}, {17, 2}, {18, 2}, {19, 5},
  };
  for (auto [status, v1] : cases) {
    snmpPdu* pdu = snmp_alloc_pdu(SNMP_VERSION_1, 0);
    pdu->error_status = status;
    pdu->error_index = 1;
    snmp_map_v1_errors(pdu);
    EXPECT_EQ(pdu->error_status, v1) << status;
    snmp_free_pdu(pdu);
  }
}

// The report's single binding as "oid value".
std::string ReportBinding(const Bytes& octets) {
  Answer a(octets);
  // Returns a readable text instead of failing, so the caller's comparison fails and shows the
  // reason.
  if (a.rc != 0 || a.m.pdu_type != SNMP_PDU_REPORT || a.pdu->binding_count != 1) return "no report";
  char* oid = snmp_oid_to_string(a.pdu->bindings[0].oid);
  std::string out =
      std::string(oid) + " " + std::to_string(snmp_words(a.pdu->bindings[0].value)[0]);
  snmp_free_text(oid);
  return out;
}

// User "plain" is known and may read, so only the context name "elsewhere", which the suite never
// registers, can stop this request.
TEST_F(ReceiveV3, UnknownContextIsCountedAndReported) {
  snmp_test::MessageRecord r;
  r.Request(SNMP_VERSION_3, SNMP_PDU_GET, 32);
  r.V3(1235, SNMP_SEC_NOAUTH, "plain", kLocal, 1, snmp_engine_time());
  r.SetContextEngineId(kLocal);
  r.Set("elsewhere", r.m.context_name_buffer, &r.m.context_name, &r.m.context_name_length);
  r.Add("1.3.6.1.2.1.1.1.0");
  int32_t rc;
  Bytes datagram = snmp_test::Encode(&r.m, &rc);
  ASSERT_EQ(rc, 0);
  uint32_t before = snmp_target_counter(SNMP_UNKNOWN_CONTEXTS);
  EXPECT_EQ(Feed(datagram), SNMP_RC_APPL_UNKNOWN_CONTEXT);
  EXPECT_EQ(snmp_target_counter(SNMP_UNKNOWN_CONTEXTS), before + 1);
  ASSERT_EQ(g_sent.size(), 1u);
  // The OID is the instance of snmpUnknownContexts, and its value must already include this
  // message.
  EXPECT_EQ(ReportBinding(g_sent[0]), "1.3.6.1.6.3.12.1.5.0 " + std::to_string(before + 1));
}

// A message whose digest does not match is reported to its sender and, while
// snmpEnableAuthenTraps is enabled, announced to the notification targets.
TEST_F(ReceiveV3, WrongDigestSendsAuthenticationFailure) {
  // This user gets no group row. That does not matter here, because the message is turned away at
  // the digest, before access is considered.
  const uint8_t* u = reinterpret_cast<const uint8_t*>("authuser");
  snmpUsmUserConfig user{};
  user.engine_id = kLocal.data();
  user.engine_id_length = static_cast<uint32_t>(kLocal.size());
  user.user_name = u;
  user.user_name_length = 8;
  user.auth_protocol = "1.3.6.1.6.3.10.1.1.3";
  user.auth_password = reinterpret_cast<const uint8_t*>("authpassword");
  user.auth_password_length = 12;
  user.storage_type = 2;
  user.row_status = 1;
  ASSERT_EQ(snmp_usm_add_user(&user), 0);
  // The rows from here to the access entry form the path of one notification, all named "mgr": the
  // notify row picks the target address by its tag, the address names the parameters, these give
  // version and security name, and the community row turns that name into the community sent.
  snmpTDomainAddress manager{};
  manager.domain = SNMP_TDOMAIN_UDP;
  manager.address = snmp_string_to_address("127.0.0.1");
  manager.port = 1162;
  const uint8_t* mgr = reinterpret_cast<const uint8_t*>("mgr");
  snmpTargetParamsConfig params{3, mgr, SNMP_VERSION_2C, SNMP_SECURITY_MODEL_V2C, 3, mgr,
                                1, 2,   SNMP_ROW_ACTIVE};
  ASSERT_EQ(snmp_tparams_add(&params), 0);
  snmpTargetAddrConfig target{3, mgr, &manager, 1500, 3, 3, mgr, 3, mgr, 2, SNMP_ROW_ACTIVE, 484};
  ASSERT_EQ(snmp_taddr_add(&target), 0);
  snmpNotifyConfig notify{3, mgr, 3, mgr, SNMP_NOTIFY_TRAP, 2, SNMP_ROW_ACTIVE};
  ASSERT_EQ(snmp_notify_add(&notify), 0);
  snmpCommunityConfig community{3,
                                mgr,
                                3,
                                mgr,
                                3,
                                mgr,
                                static_cast<uint32_t>(kLocal.size()),
                                kLocal.data(),
                                0,
                                nullptr,
                                0,
                                nullptr,
                                2,
                                SNMP_ROW_ACTIVE};
  ASSERT_EQ(snmp_community_add(&community), 0);
  snmpVacmGroupConfig g{SNMP_SECURITY_MODEL_V2C, 3, mgr, 3, mgr, 2, SNMP_ROW_ACTIVE};
  ASSERT_EQ(snmp_group_add(&g), 0);
  const uint8_t* internet = reinterpret_cast<const uint8_t*>("internet");
  // Here the last of the three views is filled, the notify view, because this group only has to
  // receive notifications and never reads.
  snmpVacmAccessConfig a{3,       mgr, 0,        nullptr, SNMP_SECURITY_MODEL_V2C,
                         1,       1,   0,        nullptr, 0,
                         nullptr, 8,   internet, 2,       SNMP_ROW_ACTIVE};
  ASSERT_EQ(snmp_access_add(&a), 0);

  snmp_test::MessageRecord r;
  r.Request(SNMP_VERSION_3, SNMP_PDU_GET, 33);
  r.V3(1236, SNMP_SEC_AUTH, "authuser", kLocal, 1, snmp_engine_time());
  r.SetContextEngineId(kLocal);
  r.Add("1.3.6.1.2.1.1.1.0");
  int32_t rc;
  Bytes datagram = snmp_test::Encode(&r.m, &rc);
  ASSERT_EQ(rc, 0);
  // One octet of the request id changed after the digest was made.
  const Bytes id{0x02, 0x01, 33};
  auto at = std::search(datagram.begin(), datagram.end(), id.begin(), id.end());
  ASSERT_NE(at, datagram.end());
  // Replacing 33 by 34 keeps all lengths right, so the message still decodes and only the digest
  // can be wrong.
  at[2] = 34;

  int32_t on = 1, off = 2;
  snmpBinding traps{0, snmp_create_oid_container("1.3.6.1.2.1.11.30.0"),
                    snmp_create_value_container(&off, 4, SNMP_TYPE_INTEGER, 0)};
  // Off must come before on: the checks after the loop read g_sent[1], which exists only after the
  // pass with notifications enabled.
  for (int32_t value : {off, on}) {
    g_sent.clear();
    snmp_set_value_container(traps.value, &value, 4, SNMP_TYPE_INTEGER, 0);
    ASSERT_EQ(snmp_local_set(&traps), 0);
    EXPECT_EQ(Feed(datagram), SNMP_RC_USM_WRONG_DIGEST);
    // The report is sent in both passes; the second message is the notification, present only when
    // the switch is on.
    ASSERT_EQ(g_sent.size(), value == on ? 2u : 1u) << value;
    // Only the start is compared, since the counter at the end grows with each pass.
    EXPECT_EQ(ReportBinding(g_sent[0]).rfind("1.3.6.1.6.3.15.1.1.5.0 ", 0), 0u);
  }
  // The switch belongs to the process-wide MIB, so it is left off for the tests that follow.
  snmp_set_value_container(traps.value, &off, 4, SNMP_TYPE_INTEGER, 0);
  snmp_local_set(&traps);
  snmp_free_container(traps.oid);
  snmp_free_container(traps.value);
  Answer notification(g_sent[1]);
  ASSERT_EQ(notification.rc, 0);
  EXPECT_EQ(notification.m.pdu_type, SNMP_PDU_TRAP_V2);
  EXPECT_EQ(Text(notification.m.community, notification.m.community_length), "mgr");
  ASSERT_GE(notification.pdu->binding_count, 2u);
  // In an SNMPv2 trap the first binding is sysUpTime and the second snmpTrapOID, whose value here
  // names authenticationFailure.
  char* trap_oid = snmp_value_to_string(notification.pdu->bindings[1].value, 1);
  EXPECT_STREQ(trap_oid, "1.3.6.1.6.3.1.1.5.5");
  snmp_free_text(trap_oid);
  // The suite's teardown does not clear these four tables, so the test does it; the group and
  // access rows are left to the teardown.
  snmp_taddr_clear();
  snmp_tparams_clear();
  snmp_notify_clear();
  snmp_community_delete_all();
}

}  // namespace
