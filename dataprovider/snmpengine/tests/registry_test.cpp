// The object registry, the handler toolkit and the snmpEngine group served through it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_registry.h"
#include "snmp_test_util.h"

using namespace gnxhost;

namespace {

// The two handlers do the same; the tests tell them apart by address to see which registration a
// node holds.
int32_t HandlerA(snmpHandlerRequest*) { return 0; }
int32_t HandlerB(snmpHandlerRequest*) { return 0; }

// Owns the OID and the value container of one binding. The value stays null until a handler or
// toolkit call sets it, and the destructor frees whatever is there at the end, so a test must not
// free them itself.
struct Binding {
  snmpBinding b{};
  explicit Binding(const char* oid) { b.oid = snmp_create_oid_container(oid); }
  ~Binding() {
    snmp_free_container(b.oid);
    snmp_free_container(b.value);
  }
  std::string Oid() const {
    char* t = snmp_oid_to_string(b.oid);
    // The text is copied before it is freed, since the string returned must outlive it.
    std::string s = t;
    snmp_free_text(t);
    return s;
  }
  std::string Value() const {
    char* t = snmp_value_to_string(b.value, 1);
    std::string s = t ? t : "<null>";
    snmp_free_text(t);
    return s;
  }
};

// Registers with flags 0x05 and, unless told otherwise, module 7; the lookup test expects both
// values back.
int32_t Register(const char* text, snmpHandler handler, uint32_t module = 7) {
  snmpContainer* oid = snmp_create_oid_container(text);
  if (!oid) oid = snmp_alloc_container(SNMP_REP_OID, 2);
  // The first arc of an OID can only be 0, 1 or 2, so 3.1 is set from raw arcs. That way the
  // refusal comes from the registration and does not depend on the text conversion.
  if (std::string(text) == "3.1") {
    uint32_t arcs[] = {3, 1};
    // The result is assigned back, so the container freed below is the one the call returned.
    oid = snmp_oid_set_array(oid, arcs, 2);
  }
  int32_t rc = snmp_register_object(module, oid, handler, 0, 0x05);
  snmp_free_container(oid);
  return rc;
}

TEST(SnmpRegistry, RegistrationAndLookup) {
  EXPECT_EQ(Register("1.3.6.1.4.1.32473.9", HandlerA), 0);
  // An object below a registered one is refused, even for the same module, while registering the
  // very same OID again replaces the handler.
  EXPECT_EQ(Register("1.3.6.1.4.1.32473.9.1", HandlerB), SNMP_RC_DUPLICATE);
  EXPECT_EQ(Register("1.3.6.1.4.1.32473.9", HandlerB), 0);  // replaces
  EXPECT_EQ(Register("3.1", HandlerA), SNMP_RC_INVALID_OID);
  EXPECT_EQ(Register("2", HandlerA), 0);
  Binding below("1.3.6.1.4.1.32473.9.4.5");
  snmpRegistryNode* node = nullptr;
  // The lookup climbs to the nearest registered ancestor: 32473.9.4.5 is served by 32473.9. It
  // returns the module number, also stores it in the binding, and gives 0 when nothing covers the
  // OID.
  EXPECT_EQ(snmp_lookup_object(&below.b, &node), 7u);
  EXPECT_EQ(below.b.position, 7u);
  EXPECT_EQ(snmp_node_handler(node), &HandlerB);
  EXPECT_EQ(snmp_node_flags(node), 0x05);
  Binding nowhere("0.5");
  EXPECT_EQ(snmp_lookup_object(&nowhere.b, &node), 0u);
  snmpContainer* oid = snmp_create_oid_container("1.3.6.1.4.1.32473.9");
  // Only the module that registered an object can remove it; module 8 is refused here and module 7
  // succeeds.
  EXPECT_EQ(snmp_unregister_object(8, oid), SNMP_RC_NOK);
  EXPECT_EQ(snmp_unregister_object(7, oid), 0);
  EXPECT_EQ(snmp_register_object(7, oid, HandlerA, 0, 0), 0);
  snmp_free_container(oid);
}

TEST(SnmpRegistry, NextNodeWalkRewritesTheOid) {
  ASSERT_EQ(Register("1.3.6.1.4.1.32473.20.2", HandlerA), 0);
  ASSERT_EQ(Register("1.3.6.1.4.1.32473.20.5", HandlerB), 0);
  // From the parent .20 the walk reaches .20.2, and from the gap at .20.3 it reaches .20.5. An OID
  // already inside a registered subtree, .20.2.7, stays unchanged, because the handler of .20.2
  // has to find the next instance itself.
  struct Case {
    const char* from;
    const char* to;
    snmpHandler handler;
  } cases[] = {{"1.3.6.1.4.1.32473.20", "1.3.6.1.4.1.32473.20.2", HandlerA},
               {"1.3.6.1.4.1.32473.20.3", "1.3.6.1.4.1.32473.20.5", HandlerB},
               {"1.3.6.1.4.1.32473.20.2.7", "1.3.6.1.4.1.32473.20.2.7", HandlerA}};
  for (const Case& c : cases) {
    // The walk rewrites the OID, so each case needs a fresh binding.
    Binding b(c.from);
    snmpRegistryNode* reached = nullptr;
    EXPECT_EQ(snmp_walk_next(&b.b, snmp_accepting_visitor, nullptr, &reached), 0) << c.from;
    EXPECT_EQ(b.Oid(), c.to);
    EXPECT_EQ(snmp_node_handler(reached), c.handler) << c.from;
  }
}

TEST(SnmpRegistry, Toolkit) {
  snmpHandlerRequest get{0, SNMP_OP_GET, 0, 0, 0, nullptr};
  snmpHandlerRequest set{0, SNMP_OP_SET, 0, 0, 0, nullptr};
  Binding b("1.3.6");
  // For a Get, a missing object is not an error: the binding receives an exception value and the
  // call returns 0. For a Set, the given status, here 6, is stored in the request and -1 is
  // returned.
  EXPECT_EQ(snmp_no_such_instance(&get, &b.b, 6), 0);
  EXPECT_EQ(b.b.value->smi_type, SNMP_TYPE_NO_SUCH_INSTANCE);
  EXPECT_EQ(snmp_no_such_object(&set, &b.b, 6), -1);
  EXPECT_EQ(set.error_status, 6);
  // Storage types run from 1 to 5, so 6 is wrongValue (10). Going from nonVolatile (3) to
  // permanent (4) is a valid value but a forbidden change, inconsistentValue (12).
  EXPECT_EQ(snmp_check_storage_type_change(2, 6, &set), -1);
  EXPECT_EQ(set.error_status, 10);
  EXPECT_EQ(snmp_check_storage_type_change(3, 4, &set), -1);
  EXPECT_EQ(set.error_status, 12);
  EXPECT_EQ(snmp_check_storage_type_change(2, 3, &set), 0);
  // The arguments are the present status, the wanted status and the storage type. Destroying (6)
  // an active row in permanent storage (4) gives notWritable (17). A status of 0 means there is no
  // row yet: it cannot be set active (1), but createAndGo (4) is allowed.
  EXPECT_EQ(snmp_check_row_status_change(1, 6, 4, &set), -1);
  EXPECT_EQ(set.error_status, 17);
  EXPECT_EQ(snmp_check_row_status_change(0, 1, 3, &set), -1);
  EXPECT_EQ(set.error_status, 12);
  EXPECT_EQ(snmp_check_row_status_change(0, 4, 3, &set), 0);
  // The phase decides the code: a status out of range such as 30 becomes genErr (5) in the set
  // phase, any failure shown for commit becomes commitFailed (14) and for undo undoFailed (15),
  // while cleanup leaves 3 as it is.
  EXPECT_EQ(snmp_phase_error_status(SNMP_OP_SET, 30), 5);
  EXPECT_EQ(snmp_phase_error_status(SNMP_OP_COMMIT_2, 3), 14);
  EXPECT_EQ(snmp_phase_error_status(SNMP_OP_UNDO, 3), 15);
  EXPECT_EQ(snmp_phase_error_status(SNMP_OP_CLEANUP, 3), 3);
  EXPECT_TRUE(snmp_set_state_is_stale(2, &set));
  EXPECT_FALSE(snmp_set_state_is_stale(1, &set));
  EXPECT_TRUE(snmp_set_state_is_stale(1, &get));
}

// Sets up an engine with known values before each test, so that the objects of the snmpEngine
// group can be compared with fixed numbers: boots 1 and message size 8192.
class SnmpEngineGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    snmp_engine_forget();
    snmpEngineConfig config{};
    config.flags = 3;
    config.learning = 1;
    config.engine_id_length = 12;
    std::memcpy(config.engine_id, snmp_test::Unhex("80007ed9050a000001000001").data(), 12);
    config.max_message_size = 8192;
    config.boots = 1;
    ASSERT_EQ(snmp_engine_configure(&config), 0);
    ASSERT_EQ(snmp_init_framework_mib(), 0);
  }
  // Does the dispatcher's work for a single binding: finds the node, fills in a new request and
  // calls the handler directly. The request is handed back so that a test can read the error
  // fields.
  static int32_t Call(uint32_t operation, Binding* b, snmpHandlerRequest* request) {
    snmpRegistryNode* node = nullptr;
    snmp_lookup_object(&b->b, &node);
    // An OID above the registered objects finds no handler, so the walk moves the binding to the
    // next object. This rewrites the OID and is what lets GetNext start at 1.3.6.1.6.3.10.2.1.
    if (!snmp_node_handler(node)) {
      snmp_walk_next(&b->b, snmp_accepting_visitor, nullptr, &node);
    }
    *request = snmpHandlerRequest{snmp_node_module(node), operation, 0, 0, 1, &b->b};
    return snmp_node_handler(node)(request);
  }
};

TEST_F(SnmpEngineGroup, GetGetNextAndSet) {
  snmpHandlerRequest r;
  // A missing value returns 0 but still sets error_index to 1. The OID without its final .0 names
  // a known object without an instance, while .5.0 lies past the last object, .4.
  struct Case {
    const char* oid;
    const char* value;
    int32_t error_index;
  } gets[] = {{"1.3.6.1.6.3.10.2.1.2.0", "1", 0},
              {"1.3.6.1.6.3.10.2.1.4.0", "8192", 0},
              {"1.3.6.1.6.3.10.2.1.2", "noSuchInstance", 1},
              {"1.3.6.1.6.3.10.2.1.5.0", "noSuchObject", 1}};
  for (const Case& c : gets) {
    Binding b(c.oid);
    EXPECT_EQ(Call(SNMP_OP_GET, &b, &r), 0) << c.oid;
    EXPECT_EQ(b.Value(), c.value) << c.oid;
    EXPECT_EQ(r.error_index, c.error_index) << c.oid;
  }
  Binding next("1.3.6.1.6.3.10.2.1");
  EXPECT_EQ(Call(SNMP_OP_GETNEXT, &next, &r), 0);
  EXPECT_EQ(next.Oid(), "1.3.6.1.6.3.10.2.1.1.0");
  EXPECT_EQ(next.b.value->tc_type, SNMP_TC_SNMP_ENGINE_ID);
  EXPECT_EQ(next.b.value->size_in_use, 12u);
  Binding past("1.3.6.1.6.3.10.2.1.4.0");
  // .4.0 is the last instance of the group, so the handler says there is nothing after it.
  EXPECT_EQ(Call(SNMP_OP_GETNEXT, &past, &r), SNMP_RC_NOT_FOUND);
  Binding set("1.3.6.1.6.3.10.2.1.2.0");
  EXPECT_EQ(Call(SNMP_OP_SET, &set, &r), -1);
  EXPECT_EQ(r.error_status, 17);
  EXPECT_EQ(r.error_index, 1);
}

TEST(SnmpEngineIdentity, ConfigurationHexAndEngineId) {
  snmpEngineConfig config{};
  config.flags = 1;
  // Each refusal below has one cause, removed before the next call: 33 octets is more than the 32
  // an engine ID may have, then an ID of zeros, then 483, one below the smallest allowed message
  // size of 484.
  config.engine_id_length = 33;
  config.max_message_size = 8192;
  EXPECT_EQ(snmp_engine_configure(&config), -1);
  config.engine_id_length = 12;  // all zero
  EXPECT_EQ(snmp_engine_configure(&config), -1);
  config.engine_id[0] = 1;
  config.max_message_size = 483;
  EXPECT_EQ(snmp_engine_configure(&config), -1);
  config.max_message_size = 484;
  EXPECT_EQ(snmp_engine_configure(&config), 0);
  EXPECT_EQ(snmp_engine_configure(nullptr), -1);

  uint8_t out[4] = {};
  // Colons and blanks between octets are skipped. The last argument is the number of octets
  // wanted: text left over gives 1, too little text gives -1, and so does an octet with only one
  // digit, as in "0 1".
  EXPECT_EQ(snmp_convert_string_to_hex(out, "01:02 03", 3), 0);
  EXPECT_EQ(snmp_test::Hex(out, 3), "010203");
  EXPECT_EQ(snmp_convert_string_to_hex(out, "01:02 03", 2), 1);
  EXPECT_EQ(snmp_convert_string_to_hex(out, "01:02 03", 4), -1);
  EXPECT_EQ(snmp_convert_string_to_hex(out, "0 1", 1), -1);
  EXPECT_EQ(snmp_convert_string_to_hex(out, "", 1), SNMP_RC_NULL_PTR);
  EXPECT_EQ(snmp_convert_string_to_hex(out, nullptr, 1), SNMP_RC_NULL_PTR);

  uint8_t id[32];
  uint8_t length = 0;
  ASSERT_EQ(get_my_engineID(id, &length), 0);
  // This ID does not come from the configuration above, whose first octet was set to 1; it is
  // checked only by its length and its fixed start.
  ASSERT_TRUE(length == 12 || length == 24);
  EXPECT_EQ(snmp_test::Hex(id, 5), "80007ed905");  // enterprise 32473 with the top bit, format 5
}

TEST(SnmpEngineIdentity, RemoteEngineFoundByMappedAddress) {
  snmp_engine_forget();
  snmpTDomainAddress v6{};
  v6.domain = SNMP_TDOMAIN_UDP_IPV6;
  v6.address.family = SNMP_FAMILY_IPV6;
  const uint8_t v4[4] = {10, 0, 0, 9};
  snmp_map_ipv4_to_ipv6(v6.address.address, v4);
  v6.port = 161;
  const uint8_t id[] = {0x80, 0, 0x7e, 0xd9, 5, 1};
  ASSERT_EQ(snmp_add_remote_engine(&v6, id, 6, 1, 0, 0, 1500), 0);
  EXPECT_EQ(snmp_add_remote_engine(&v6, id, 6, 1, 0, 0, 1500), SNMP_RC_DUPLICATE);
  EXPECT_EQ(snmp_add_remote_engine(&v6, id, 0, 1, 0, 0, 1500), -1);
  snmpTDomainAddress plain{};
  plain.domain = SNMP_TDOMAIN_UDP;
  plain.address.family = SNMP_FAMILY_IPV4;
  std::memcpy(plain.address.address, v4, 4);
  plain.port = 40000;
  // The IPv4 form finds the IPv6 entry, and port 40000 against 161 shows that the port plays no
  // part in the match.
  EXPECT_NE(snmp_comm_find_address(&plain), nullptr);
  EXPECT_EQ(snmp_address_is_known(&plain), 1);
  plain.address.address[3] = 8;
  EXPECT_EQ(snmp_comm_find_address(&plain), nullptr);
}

TEST(SnmpAddress, Helpers) {
  snmpTransportAddress a = snmp_string_to_address("10.0.0.1"), b = snmp_string_to_address("::1");
  EXPECT_EQ(a.family, SNMP_FAMILY_IPV4);
  EXPECT_EQ(b.family, SNMP_FAMILY_IPV6);
  EXPECT_STREQ(snmp_address_to_string(&a), "10.0.0.1");
  EXPECT_STREQ(snmp_address_to_string(&b), "::1");
  EXPECT_STREQ(snmp_address_to_string(nullptr), "");
  snmpTransportAddress none{};
  none.family = 7;
  EXPECT_STREQ(snmp_address_to_string(&none), "<invalid>");
  EXPECT_EQ(snmp_address_equal(&a, &a), 1);
  EXPECT_EQ(snmp_address_equal(&a, &b), 0);
  // An unknown family is an error even when an address is compared with itself, so callers must
  // test for 1 and not just for a value other than 0.
  EXPECT_EQ(snmp_address_equal(&none, &none), -73);
  EXPECT_EQ(snmp_address_equal(&a, nullptr), SNMP_RC_NULL_PTR);
  // The top-level name .invalid is reserved and never resolves; a failed conversion is seen by
  // family 0.
  EXPECT_EQ(snmp_string_to_address("no.such.host.invalid").family, 0u);
  EXPECT_EQ(snmp_tdomain_match(1, 14), 1);
  EXPECT_EQ(snmp_tdomain_match(14, 1), 1);
  EXPECT_EQ(snmp_tdomain_match(1, 15), 0);
  const uint8_t x[] = {10, 0, 1, 5}, y[] = {10, 0, 2, 5}, mask[] = {255, 255, 0, 255};
  // The zero in the mask hides the third octet, the only one that differs. With x as the mask, 1 &
  // 1 is 1 but 2 & 1 is 0, so the same addresses no longer match.
  EXPECT_EQ(snmp_address_match_masked(x, y, mask, 4), 0);
  EXPECT_EQ(snmp_address_match_masked(x, y, x, 4), SNMP_RC_NOT_FOUND);
  EXPECT_EQ(snmp_address_match_masked(x, y, mask, 0), SNMP_RC_INCORRECT_LENGTH);
  EXPECT_EQ(snmp_address_match_masked(nullptr, y, mask, 4), SNMP_RC_NULL_PTR);
  uint8_t mapped[16];
  EXPECT_EQ(snmp_map_ipv4_to_ipv6(mapped, x), 0);
  EXPECT_EQ(snmp_test::Hex(mapped, 16), "00000000000000000000ffff0a000105");
  EXPECT_EQ(snmp_map_ipv4_to_ipv6(nullptr, x), SNMP_RC_NULL_PTR);
}

}  // namespace
