// The command responder over the engine's own scalar groups and a test subtree, within
// the views that the access-control rows grant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gnxhost/snmp_message.h"
#include "gnxhost/snmp_mib2.h"
#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_responder.h"
#include "gnxhost/snmp_vacm.h"

using namespace gnxhost;

namespace {

// A view of the literal's own storage. Pair it with L for the length, as the configs take the two
// separately.
const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
// Counts the octets before the terminator, so "" gives 0, an empty name or view.
uint32_t L(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }

// A test subtree: .1.0 is a Counter64, .2.0 an INTEGER.
constexpr const char* kTestTree = "1.3.6.1.4.1.32473.99";
// Answers GET and GETNEXT for both objects. For GETNEXT it first moves the binding to the next
// instance and then falls through to the code that sets the value, so both operations share it.
int32_t TestTreeHandler(snmpHandlerRequest* r) {
  for (uint32_t i = 0; i < r->binding_count; ++i) {
    snmpBinding* b = &r->bindings[i];
    // The subtree has eight sub-identifiers, so index 8 holds the object number. A binding that
    // names just the root or less yields 0, which no object uses.
    uint32_t object = b->oid->size_in_use > 8 ? snmp_words(b->oid)[8] : 0;
    if (r->operation == SNMP_OP_GETNEXT) {
      // More than nine sub-identifiers mean an instance was given, so the next object follows:
      // 99.1.0 gives 2. With the object alone its own instance comes next, so 99.1 gives 1, and
      // the bare root also gives 1.
      object = b->oid->size_in_use > 9 ? object + 1 : (object == 0 ? 1 : object);
      // Past the second object, the end mark and SNMP_RC_NOT_FOUND report that the subtree has
      // nothing further. The return leaves any later bindings of the call untouched.
      if (object > 2) {
        snmp_end_of_mib_view(b);
        return SNMP_RC_NOT_FOUND;
      }
      std::string text = std::string(kTestTree) + "." + std::to_string(object) + ".0";
      // The returned container is stored back, since it is the one the binding has to hold from
      // here on.
      b->oid = snmp_oid_set_string(b->oid, text.c_str());
    } else if (object < 1 || object > 2) {
      // Leaves the binding with the mark just set; without the continue, a value would replace it.
      snmp_no_such_object(r, b, 5);
      continue;
    }
    // 2 to the power of 40 does not fit in 32 bits, so the object really needs Counter64. The
    // sizes passed below, 8 and 4, are those of these two variables.
    uint64_t big = 1ull << 40;
    int32_t small = 7;
    snmpContainer* v = object == 1 ? snmp_create_value_container(&big, 8, SNMP_TYPE_COUNTER64, 0)
                                   : snmp_create_value_container(&small, 4, SNMP_TYPE_INTEGER, 0);
    // The binding owns its value, so the old one is released before the new pointer takes its
    // place.
    snmp_free_container(b->value);
    b->value = v;
  }
  return SNMP_RC_OK;
}

// Sets up one engine state for the whole suite. Access is decided in steps: model and community
// give a group, group and model give a view, and the view limits what the registered handlers may
// show.
class Responder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(snmp_init_system_group(), 0);
    ASSERT_EQ(snmp_init_snmp_group(), 0);
    ASSERT_EQ(snmp_init_set_serial_no(), 0);
    ASSERT_EQ(snmp_init_mpd_stats(), 0);
    snmpContainer* oid = snmp_create_oid_container(kTestTree);
    // The container is freed right after registration, so the test keeps no claim on it.
    ASSERT_EQ(snmp_register_object(9, oid, TestTreeHandler, 0, 0), 0);
    snmp_free_container(oid);

    // Supplies the views "internet" and "restricted" that the access rows below refer to; only
    // "sysonly" is added by hand.
    snmp_vacm_add_default_views(2);
    snmp_vacm_add_view_text("sysonly", "1.3.6.1.2.1.1", nullptr, SNMP_VIEW_INCLUDED, 2);
    // Only "public" is mapped under both models. "restricted" and "sys" exist for SNMPv2c alone,
    // and "nobody" is left unmapped for the refusal test.
    Group(SNMP_SECURITY_MODEL_V2C, "public", "all");
    Group(SNMP_SECURITY_MODEL_V1, "public", "all");
    Group(SNMP_SECURITY_MODEL_V2C, "restricted", "few");
    Group(SNMP_SECURITY_MODEL_V2C, "sys", "sys");
    Access("all", SNMP_SECURITY_MODEL_V2C, "internet");
    Access("all", SNMP_SECURITY_MODEL_V1, "internet");
    Access("few", SNMP_SECURITY_MODEL_V2C, "restricted");
    Access("sys", SNMP_SECURITY_MODEL_V2C, "sysonly");
  }
  static void TearDownTestSuite() {
    snmp_view_clear();
    snmp_group_clear();
    snmp_access_clear();
  }
  static void Group(uint32_t model, const char* name, const char* group) {
    snmpVacmGroupConfig c{static_cast<int32_t>(model), L(name), U(name), L(group), U(group), 2,
                          SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_group_add(&c), 0);
  }
  static void Access(const char* group, uint32_t model, const char* view) {
    // Only the first of the three views is named; the other two are empty. Model and level have to
    // match what Request puts into the PDU, where the level is 1.
    snmpVacmAccessConfig c{L(group), U(group), 0, U(""), static_cast<int32_t>(model), 1, 1,
                           L(view), U(view), 0, U(""), 0, U(""), 2, SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_access_add(&c), 0);
  }
};

// Owns one PDU from construction to destruction. Keep it a local and do not copy it, as both
// copies would free the same PDU.
struct Request {
  snmpPdu* pdu;
  int32_t rc = 0;
  Request(int32_t version, uint8_t type, const char* community, std::vector<const char*> oids,
          uint32_t capacity = 0) {
    // A capacity of 0 means exactly as many bindings as there are identifiers. GETBULK cases pass
    // 64 to leave room for the bindings that the responder appends.
    uint32_t n = capacity ? capacity : static_cast<uint32_t>(oids.size());
    pdu = snmp_alloc_pdu(version, n);
    // Set apart from the capacity, so that spare slots do not count as requested bindings.
    pdu->binding_count = static_cast<uint32_t>(oids.size());
    pdu->type = type;
    pdu->security_model = version == SNMP_VERSION_1 ? SNMP_SECURITY_MODEL_V1 : SNMP_SECURITY_MODEL_V2C;
    pdu->security_level = 1;
    pdu->security_name_length = static_cast<int32_t>(L(community));
    // Allocated with malloc and handed to the PDU; nothing else in this struct frees it.
    pdu->security_name = static_cast<uint8_t*>(std::malloc(L(community) + 1));
    std::memcpy(pdu->security_name, community, L(community) + 1);
    for (size_t i = 0; i < oids.size(); ++i) pdu->bindings[i].oid = snmp_create_oid_container(oids[i]);
  }
  ~Request() { snmp_free_pdu(pdu); }
  // Passes the capacity, not the count, so a GETBULK answer may grow beyond the bindings it was
  // asked with.
  void Run() { rc = snmp_process_request(pdu, pdu->binding_capacity); }

  // "oid = value" per binding, as the value renders.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < pdu->binding_count; ++i) {
      char* o = snmp_oid_to_string(pdu->bindings[i].oid);
      char* v = pdu->bindings[i].value ? snmp_value_to_string(pdu->bindings[i].value, 1) : nullptr;
      out.push_back(std::string(o) + " = " + (v ? v : "<none>"));
      snmp_free_text(o);
      snmp_free_text(v);
    }
    return out;
  }
  std::string Type(uint32_t i) const {
    // Separates the three SNMPv2 exceptions from real values, since a binding carries an exception
    // as the type of its value.
    const snmpContainer* v = pdu->bindings[i].value;
    if (!v) return "none";
    switch (v->smi_type) {
      case SNMP_TYPE_NO_SUCH_OBJECT: return "noSuchObject";
      case SNMP_TYPE_NO_SUCH_INSTANCE: return "noSuchInstance";
      case SNMP_TYPE_END_OF_MIB_VIEW: return "endOfMibView";
      default: return "value";
    }
  }
  std::string Oid(uint32_t i) const {
    // Copied into a string before the library's text is freed.
    char* o = snmp_oid_to_string(pdu->bindings[i].oid);
    std::string s = o;
    snmp_free_text(o);
    return s;
  }
};

TEST_F(Responder, GetWithinTheView) {
  struct Case {
    const char* community;
    const char* oid;
    std::string type;
    int32_t rc;
  };
  // Under SNMPv2c a failed read shows in its binding while the error status stays 0, so the return
  // code is checked separately. The "restricted" case names an object that the test handler would
  // answer; its view hides it, which gives the same noSuchObject but a different code from the
  // unregistered identifier.
  const Case cases[] = {
      {"public", "1.3.6.1.2.1.1.1.0", "value", 0},
      {"public", "1.3.6.1.2.1.1.2.0", "value", 0},
      {"public", "1.3.6.1.2.1.11.30.0", "value", 0},
      {"public", "1.3.6.1.6.3.1.1.6.1.0", "value", 0},
      {"public", "1.3.6.1.2.1.11.2.0", "noSuchObject", 0},     // no object 2 in the group
      {"public", "1.3.6.1.2.1.1.1.1", "noSuchInstance", 0},    // instance must be 0
      {"public", "1.3.6.1.2.1.2.1.0", "noSuchObject", -1},     // nothing registered there
      {"restricted", "1.3.6.1.4.1.32473.99.2.0", "noSuchObject", SNMP_RC_NOT_IN_VIEW},
      {"restricted", "1.3.6.1.2.1.11.1.0", "value", 0},
  };
  for (const Case& c : cases) {
    Request r(SNMP_VERSION_2C, SNMP_PDU_GET, c.community, {c.oid});
    r.Run();
    EXPECT_EQ(r.rc, c.rc) << c.community << " " << c.oid;
    EXPECT_EQ(r.pdu->error_status, 0) << c.oid;
    EXPECT_EQ(r.Type(0), c.type) << c.community << " " << c.oid;
  }
  // Three objects in one request show that the answers keep their order and carry the texts of the
  // system group.
  Request texts(SNMP_VERSION_2C, SNMP_PDU_GET, "public", {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0",
                                                           "1.3.6.1.2.1.1.4.0"});
  texts.Run();
  EXPECT_EQ(texts.Lines(), (std::vector<std::string>{
                               std::string("1.3.6.1.2.1.1.1.0 = ") + kSnmpSysDescr,
                               std::string("1.3.6.1.2.1.1.2.0 = ") + kSnmpSysObjectId,
                               std::string("1.3.6.1.2.1.1.4.0 = ") + kSnmpUnspecified}));
}

// Without access the request is refused whole: noSuchName under SNMPv1, authorizationError
// under SNMPv2c, which has no noSuchName.
TEST_F(Responder, UnknownCommunityIsRefusedWhole) {
  // Runs the same requests under both versions. With two bindings the error index is 1, the first
  // of them; with no bindings there is nothing to point at and it is 0.
  for (auto [version, status] : {std::pair{SNMP_VERSION_1, 2}, std::pair{SNMP_VERSION_2C, 16}}) {
    Request one(version, SNMP_PDU_GET, "nobody", {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.3.0"});
    one.Run();
    EXPECT_EQ(one.rc, SNMP_RC_NOT_IN_VIEW);
    EXPECT_EQ(one.pdu->error_status, status);
    EXPECT_EQ(one.pdu->error_index, 1);
    Request none(version, SNMP_PDU_GET, "nobody", {});
    none.Run();
    EXPECT_EQ(none.pdu->error_status, status);
    EXPECT_EQ(none.pdu->error_index, 0);
  }
}

TEST_F(Responder, GetNextWalksRegistryAndView) {
  struct Case {
    int32_t version;
    const char* community;
    const char* from;
    const char* to;
    std::string type;
  };
  // From 11.1.0 the walk goes to 11.3.0, as the group has no object 2. From 11.32.0 it enters the
  // test subtree at .1.0 under SNMPv2c, but at .2.0 under SNMPv1, which has no Counter64.
  // "restricted" skips the whole subtree because its view leaves it out, and "sys" ends after
  // 1.8.0. At the end the binding keeps the identifier it came with.
  const Case cases[] = {
      {SNMP_VERSION_2C, "public", "1.3.6.1.2.1.11.1.0", "1.3.6.1.2.1.11.3.0", "value"},
      {SNMP_VERSION_2C, "public", "1.3.6.1.2.1.11.6.0", "1.3.6.1.2.1.11.30.0", "value"},
      {SNMP_VERSION_2C, "public", "1.3.6", "1.3.6.1.2.1.1.1.0", "value"},
      {SNMP_VERSION_2C, "public", "1.3.6.1.2.1.1.8.0", "1.3.6.1.2.1.11.1.0", "value"},
      {SNMP_VERSION_2C, "public", "1.3.6.1.2.1.11.32.0", "1.3.6.1.4.1.32473.99.1.0", "value"},
      {SNMP_VERSION_1, "public", "1.3.6.1.2.1.11.32.0", "1.3.6.1.4.1.32473.99.2.0", "value"},
      {SNMP_VERSION_2C, "public", "1.3.6.1.6.3.11.2.1.3.0", "1.3.6.1.6.3.11.2.1.3.0", "endOfMibView"},
      {SNMP_VERSION_2C, "public", "2.1", "2.1", "endOfMibView"},
      {SNMP_VERSION_2C, "sys", "1.3.6.1.2.1.1.8.0", "1.3.6.1.2.1.1.8.0", "endOfMibView"},
      {SNMP_VERSION_2C, "sys", "1", "1.3.6.1.2.1.1.1.0", "value"},
      {SNMP_VERSION_2C, "restricted", "1.3.6.1.2.1.11.32.0", "1.3.6.1.6.3.11.2.1.1.0", "value"},
  };
  for (const Case& c : cases) {
    Request r(c.version, SNMP_PDU_GETNEXT, c.community, {c.from});
    r.Run();
    EXPECT_EQ(r.pdu->error_status, 0) << c.from;
    EXPECT_EQ(r.Oid(0), c.to) << c.community << " from " << c.from;
    EXPECT_EQ(r.Type(0), c.type) << c.community << " from " << c.from;
    // Reaching the end is reported through the return code as well, while the error status stays
    // 0.
    EXPECT_EQ(r.rc, c.type == "value" ? 0 : -1) << c.from;
  }
}

TEST_F(Responder, GetBulkRepeatsAndStopsAtTheLimit) {
  // Neither non_repeaters nor max_repetitions is set here, and the answer comes back without any
  // binding.
  Request none(SNMP_VERSION_2C, SNMP_PDU_GETBULK, "public", {"1.3.6.1.2.1.1"});
  none.Run();
  EXPECT_EQ(none.rc, 0);
  EXPECT_EQ(none.pdu->binding_count, 0u);

  // The limit is shared by the whole process, so this test sets it first and puts the same number
  // back when it is done.
  snmp_set_bulk_response_limit(3864);
  Request bulk(SNMP_VERSION_2C, SNMP_PDU_GETBULK, "public", {"1.3.6.1.2.1.11.31.0", "1.3.6.1.2.1.1.5.0"}, 64);
  // The first identifier is answered once, 31 to 32, and the second is stepped three times, 5 to
  // 6, 7 and 8. That makes 1 + 3 = 4 bindings.
  bulk.pdu->non_repeaters = 1;
  bulk.pdu->max_repetitions = 3;
  bulk.Run();
  EXPECT_EQ(bulk.rc, 0);
  std::vector<std::string> oids;
  for (uint32_t i = 0; i < bulk.pdu->binding_count; ++i) oids.push_back(bulk.Oid(i));
  EXPECT_EQ(oids, (std::vector<std::string>{"1.3.6.1.2.1.11.32.0", "1.3.6.1.2.1.1.6.0",
                                            "1.3.6.1.2.1.1.7.0", "1.3.6.1.2.1.1.8.0"}));

  // Past the end the repetitions stop after one of endOfMibView.
  Request end(SNMP_VERSION_2C, SNMP_PDU_GETBULK, "public", {"1.3.6.1.6.3.11.2.1.2.0"}, 64);
  // Ten repetitions are allowed, but only one object follows .2.0. The answer is that value and a
  // single end mark, two bindings in all.
  end.pdu->max_repetitions = 10;
  end.Run();
  ASSERT_EQ(end.pdu->binding_count, 2u);
  EXPECT_EQ(end.Type(0), "value");
  EXPECT_EQ(end.Type(1), "endOfMibView");

  // Counters of the snmp group are estimated at 9 + 7 octets each. A limit that the
  // third crosses in the first pass keeps one binding fewer than fitted; in a repetition
  // it keeps the bindings appended before the one that crossed it.
  snmp_set_bulk_response_limit(3 * 16 - 1);
  Request first(SNMP_VERSION_2C, SNMP_PDU_GETBULK, "public",
                {"1.3.6.1.2.1.11.3.0", "1.3.6.1.2.1.11.4.0", "1.3.6.1.2.1.11.5.0"}, 64);
  first.pdu->non_repeaters = 3;
  first.Run();
  EXPECT_EQ(first.rc, 0);
  EXPECT_EQ(first.pdu->binding_count, 1u);
  Request repeated(SNMP_VERSION_2C, SNMP_PDU_GETBULK, "public", {"1.3.6.1.2.1.11.3.0"}, 64);
  repeated.pdu->max_repetitions = 10;
  repeated.Run();
  // Restored before the fatal assertion below, which could otherwise leave the small limit in
  // force for later tests.
  snmp_set_bulk_response_limit(3864);
  EXPECT_EQ(repeated.rc, 0);
  ASSERT_EQ(repeated.pdu->binding_count, 2u);
  EXPECT_EQ(repeated.Oid(1), "1.3.6.1.2.1.11.5.0");
}

TEST(SnmpBindingSize, Estimates) {
  struct Case {
    uint8_t type;
    uint32_t number;
    const char* text;
    uint32_t size;
  };
  const Case cases[] = {
      {SNMP_TYPE_INTEGER, 127, nullptr, 4 + 7},      {SNMP_TYPE_INTEGER, 128, nullptr, 4 + 8},
      {SNMP_TYPE_COUNTER32, 0x8000, nullptr, 4 + 9}, {SNMP_TYPE_COUNTER32, 0x800000, nullptr, 4 + 10},
      {SNMP_TYPE_INTEGER, 0xFFFFFFFF, nullptr, 4 + 11}, {SNMP_TYPE_OCTET_STRING, 0, "abcde", 4 + 5 + 6},
      {SNMP_TYPE_END_OF_MIB_VIEW, 0, nullptr, 4 + 7},
  };
  for (const Case& c : cases) {
    // Built on the stack without a PDU, so both containers are freed by hand at the end of the
    // loop body.
    snmpBinding b{0, snmp_create_oid_container("1.3.6.1"), nullptr};
    b.value = c.text ? snmp_create_value_container(c.text, L(c.text), c.type, 0)
                     : snmp_create_value_container(&c.number, 4, c.type, 0);
    // The end mark carries no contents, so the four octets it was created with are dropped before
    // measuring.
    if (c.type == SNMP_TYPE_END_OF_MIB_VIEW) b.value->size_in_use = 0;
    EXPECT_EQ(snmp_binding_size(&b), c.size) << int(c.type) << " " << c.number;
    snmp_free_container(b.oid);
    snmp_free_container(b.value);
  }
}

}  // namespace
