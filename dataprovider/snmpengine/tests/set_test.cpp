// Set requests: the responder's phases over a recording subtree, the writable objects of
// the engine's own groups, the local set and the sysORTable.
#include <gtest/gtest.h>

#include <cstdlib>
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
#include "gnxhost/snmp_vacm.h"

using namespace gnxhost;

namespace {

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint32_t L(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }

// A subtree whose handler records each call as "operation count" and fails where the
// test says.
constexpr const char* kRecorded = "1.3.6.1.4.1.32473.98";
std::vector<std::string> g_calls;
std::vector<uint32_t> g_fail_operations;
int32_t g_fail_status = 0;  // 0: fail without naming a status
int32_t g_fail_index = 1;

std::string OperationName(uint32_t op) {
  switch (op) {
    case SNMP_OP_SET:
      return "set";
    case SNMP_OP_ESET:
      return "eset";
    case SNMP_OP_COMMIT:
      return "commit";
    case SNMP_OP_UNDO:
      return "undo";
    case SNMP_OP_CLEANUP:
      return "cleanup";
    default:
      return "op" + std::to_string(op);
  }
}

int32_t RecordingHandler(snmpHandlerRequest* r) {
  g_calls.push_back(OperationName(r->operation) + " " + std::to_string(r->binding_count));
  bool fails = false;
  for (uint32_t op : g_fail_operations) fails = fails || op == r->operation;
  if (!fails) return SNMP_RC_OK;
  r->error_status = g_fail_status;
  r->error_index = g_fail_index;
  return SNMP_RC_NOK;
}

// What the host was offered through the remote-change callback, and whether it accepts.
std::vector<std::string> g_offers;
std::string g_refuse;  // the OID text whose change the host refuses

int32_t OnRemoteChange(const snmpConfigChange* change) {
  char* oid = snmp_oid_to_string(change->oid);
  char* value = snmp_value_to_string(change->value, 1);
  std::string name = oid;
  g_offers.push_back(std::to_string(change->position) + " " + name + " = " + value);
  snmp_free_text(oid);
  snmp_free_text(value);
  return name == g_refuse ? SNMP_RC_NOK : SNMP_RC_OK;
}

int64_t g_now = 0;
int64_t TestClock() { return g_now; }

struct Value {
  uint8_t type;
  std::string text;  // octet string, or dotted OID
  int32_t number;
};
Value Str(const char* s) { return {SNMP_TYPE_OCTET_STRING, s, 0}; }
Value Int(int32_t n) { return {SNMP_TYPE_INTEGER, "", n}; }
Value Oid(const char* s) { return {SNMP_TYPE_OID, s, 0}; }

snmpContainer* MakeValue(const Value& v) {
  switch (v.type) {
    case SNMP_TYPE_INTEGER:
      return snmp_create_value_container(&v.number, 4, SNMP_TYPE_INTEGER, 0);
    case SNMP_TYPE_OID: {
      // From the sub-identifiers as a decoder would give them, without the text rules.
      std::vector<uint32_t> words;
      size_t at = 0;
      while (at < v.text.size()) {
        size_t dot = v.text.find('.', at);
        if (dot == std::string::npos) dot = v.text.size();
        words.push_back(static_cast<uint32_t>(std::stoul(v.text.substr(at, dot - at))));
        at = dot + 1;
      }
      snmpContainer* c =
          snmp_create_oid_container_from_array(words.data(), static_cast<uint32_t>(words.size()));
      if (c) c->smi_type = SNMP_TYPE_OID;
      return c;
    }
    default:
      return snmp_create_value_container(v.text.data(), static_cast<uint32_t>(v.text.size()),
                                         v.type, 0);
  }
}

struct Binding {
  const char* oid;
  Value value;
};

// A request record of the given principal, with room for n bindings in use.
snmpPdu* NewPdu(int32_t version, uint8_t type, const char* community, size_t n) {
  snmpPdu* pdu = snmp_alloc_pdu(version, static_cast<uint32_t>(n) + 1);
  pdu->type = type;
  pdu->binding_count = static_cast<uint32_t>(n);
  pdu->security_model =
      version == SNMP_VERSION_1 ? SNMP_SECURITY_MODEL_V1 : SNMP_SECURITY_MODEL_V2C;
  pdu->security_level = SNMP_SEC_NOAUTH;
  pdu->security_name_length = static_cast<int32_t>(L(community));
  pdu->security_name = static_cast<uint8_t*>(std::malloc(L(community) + 1));
  std::memcpy(pdu->security_name, community, L(community) + 1);
  return pdu;
}

struct SetRequest {
  snmpPdu* pdu;
  int32_t rc = 0;
  explicit SetRequest(const std::vector<Binding>& bindings, int32_t version = SNMP_VERSION_2C,
                      const char* community = "writer") {
    pdu = NewPdu(version, SNMP_PDU_SET, community, bindings.size());
    for (size_t i = 0; i < bindings.size(); ++i) {
      pdu->bindings[i].oid = snmp_create_oid_container(bindings[i].oid);
      pdu->bindings[i].value = MakeValue(bindings[i].value);
    }
    rc = snmp_process_request(pdu, pdu->binding_capacity);
  }
  ~SetRequest() { snmp_free_pdu(pdu); }
};

// The answer of one Get or GetNext by the writer: "oid = value", exceptions by name.
std::string Ask(uint8_t type, const char* oid) {
  snmpPdu* pdu = NewPdu(SNMP_VERSION_2C, type, "writer", 1);
  pdu->bindings[0].oid = snmp_create_oid_container(oid);
  snmp_process_request(pdu, 1);
  const snmpContainer* v = pdu->bindings[0].value;
  char* name = snmp_oid_to_string(pdu->bindings[0].oid);
  char* text = v ? snmp_value_to_string(v, 1) : nullptr;
  std::string value = text ? text : "<none>";
  if (v && v->smi_type == SNMP_TYPE_NO_SUCH_OBJECT) value = "noSuchObject";
  if (v && v->smi_type == SNMP_TYPE_NO_SUCH_INSTANCE) value = "noSuchInstance";
  std::string out = std::string(name) + " = " + value;
  snmp_free_text(name);
  snmp_free_text(text);
  snmp_free_pdu(pdu);
  return out;
}

// The value of one object as a Get by the writer shows it.
std::string Read(const char* oid) {
  std::string answer = Ask(SNMP_PDU_GET, oid);
  return answer.substr(answer.find(" = ") + 3);
}

// The OID and value a get-next from `oid` answers.
std::string Next(const char* oid) { return Ask(SNMP_PDU_GETNEXT, oid); }

class SetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_now = 1700000000;
    snmp_engine_set_clock(TestClock);
    ASSERT_EQ(snmp_init_system_group(), 0);
    ASSERT_EQ(snmp_init_snmp_group(), 0);
    ASSERT_EQ(snmp_init_set_serial_no(), 0);
    ASSERT_EQ(snmp_init_mpd_stats(), 0);
    snmpContainer* oid = snmp_create_oid_container(kRecorded);
    ASSERT_EQ(snmp_register_object(9, oid, RecordingHandler, 0, SNMP_NODE_ESET | SNMP_NODE_CLEANUP),
              0);
    snmp_free_container(oid);
    snmp_vacm_add_view_text("writable", "1.3.6.1", nullptr, SNMP_VIEW_INCLUDED, 2);
    snmp_vacm_add_view_text("writable", "1.3.6.1.4.1.32473.98.9", nullptr, SNMP_VIEW_EXCLUDED, 2);
    const char* group = "writers";
    snmpVacmGroupConfig g{SNMP_SECURITY_MODEL_V2C, 6, U("writer"), L(group), U(group), 2,
                          SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_group_add(&g), 0);
    snmpVacmGroupConfig g1{SNMP_SECURITY_MODEL_V1, 6, U("writer"), L(group), U(group), 2,
                           SNMP_ROW_ACTIVE};
    ASSERT_EQ(snmp_group_add(&g1), 0);
    for (int32_t model : {SNMP_SECURITY_MODEL_V1, SNMP_SECURITY_MODEL_V2C}) {
      snmpVacmAccessConfig a{
          L(group),      U(group), 0,     U(""), model,          1, 1, 8, U("writable"), 8,
          U("writable"), 0,        U(""), 2,     SNMP_ROW_ACTIVE};
      ASSERT_EQ(snmp_access_add(&a), 0);
    }
    snmpHostCallbacks host{};
    host.remote_snmp_config_set = OnRemoteChange;
    snmp_register_host(&host);
  }
  static void TearDownTestSuite() {
    snmp_register_host(nullptr);
    snmp_view_clear();
    snmp_group_clear();
    snmp_access_clear();
    snmp_engine_set_clock(nullptr);
  }
  void SetUp() override {
    g_calls.clear();
    g_offers.clear();
    g_refuse.clear();
    g_fail_operations.clear();
    g_fail_status = 0;
    g_fail_index = 1;
  }
};

TEST_F(SetTest, PhasesRunInOrderAndUndoWhatPassed) {
  struct Case {
    const char* name;
    std::vector<uint32_t> fail_operations;
    int32_t fail_status;
    std::vector<const char*> oids;
    int32_t rc, status, index;
    std::vector<std::string> calls;
  };
  const char* a = "1.3.6.1.4.1.32473.98.1.0";
  const char* b = "1.3.6.1.4.1.32473.98.2.0";
  const Case cases[] = {
      {"all pass", {}, 0, {a, b}, 0, 0, 0, {"set 2", "eset 2", "commit 2", "cleanup 2"}},
      {"second outside the write view",
       {},
       0,
       {a, "1.3.6.1.4.1.32473.98.9.1.0"},
       SNMP_RC_NOT_IN_VIEW,
       6,
       2,
       {}},
      // A node without a handler fails in the set phase, after the first binding's set.
      {"second reaches no handler",
       {},
       0,
       {a, "1.3.6.1.2.1.2.1.0"},
       -1,
       17,
       2,
       {"set 1", "undo 1", "cleanup 1"}},
      {"set fails with its status", {SNMP_OP_SET}, 10, {a, b}, -1, 10, 1, {"set 2"}},
      {"set fails without a status", {SNMP_OP_SET}, 0, {a, b}, -1, 5, 1, {"set 2"}},
      {"eset fails",
       {SNMP_OP_ESET},
       12,
       {a, b},
       -1,
       12,
       1,
       {"set 2", "eset 2", "undo 2", "cleanup 2"}},
      // A failed commit is reported even when the handler named no status.
      {"commit fails",
       {SNMP_OP_COMMIT},
       0,
       {a, b},
       -1,
       14,
       1,
       {"set 2", "eset 2", "commit 2", "undo 2", "cleanup 2"}},
      {"undo fails too",
       {SNMP_OP_COMMIT, SNMP_OP_UNDO},
       0,
       {a, b},
       -1,
       15,
       1,
       {"set 2", "eset 2", "commit 2", "undo 2", "cleanup 2"}},
  };
  for (const Case& c : cases) {
    SetUp();
    g_fail_operations = c.fail_operations;
    g_fail_status = c.fail_status;
    std::vector<Binding> bindings;
    for (const char* oid : c.oids) bindings.push_back({oid, Int(1)});
    SetRequest r(bindings);
    EXPECT_EQ(r.rc, c.rc) << c.name;
    EXPECT_EQ(r.pdu->error_status, c.status) << c.name;
    EXPECT_EQ(r.pdu->error_index, c.index) << c.name;
    EXPECT_EQ(g_calls, c.calls) << c.name;
  }
}

// The engine's own writable objects through a remote set, one request per case, each
// checked by a Get afterwards.
TEST_F(SetTest, EngineGroupsAcceptOnlyWhatTheyMay) {
  int32_t serial = snmp_set_serial_no();
  struct Case {
    std::vector<Binding> bindings;
    int32_t status, index;
    const char* read_oid;
    std::string read;
  };
  const Case cases[] = {
      {{{"1.3.6.1.2.1.11.30.0", Int(3)}}, 10, 1, "1.3.6.1.2.1.11.30.0", "2"},
      {{{"1.3.6.1.2.1.11.30.0", Str("1")}}, 7, 1, "1.3.6.1.2.1.11.30.0", "2"},
      {{{"1.3.6.1.2.1.11.1.0", Int(1)}}, 17, 1, "1.3.6.1.2.1.11.30.0", "2"},
      {{{"1.3.6.1.2.1.11.2.0", Int(1)}}, 11, 1, "1.3.6.1.2.1.11.30.0", "2"},
      {{{"1.3.6.1.2.1.11.30.0", Int(1)}}, 0, 0, "1.3.6.1.2.1.11.30.0", "1"},
      {{{"1.3.6.1.2.1.11.30.0", Int(2)}}, 0, 0, "1.3.6.1.2.1.11.30.0", "2"},
      {{{"1.3.6.1.2.1.1.1.0", Str("changed")}}, 17, 1, "1.3.6.1.2.1.1.1.0", kSnmpSysDescr},
      {{{"1.3.6.1.2.1.1.2.0", Oid("1.3.6.1.4.1.1")}}, 17, 1, "1.3.6.1.2.1.1.2.0", kSnmpSysObjectId},
      {{{"1.3.6.1.2.1.1.4.0", Int(4)}}, 7, 1, "1.3.6.1.2.1.1.4.0", kSnmpUnspecified},
      {{{"1.3.6.1.2.1.1.4.0", Str("bad\xff")}}, 10, 1, "1.3.6.1.2.1.1.4.0", kSnmpUnspecified},
      {{{"1.3.6.1.2.1.1.4.0", Str(std::string(256, 'x').c_str())}},
       8,
       1,
       "1.3.6.1.2.1.1.4.0",
       kSnmpUnspecified},
      {{{"1.3.6.1.2.1.1.4.0", Str("ops@example.org")}},
       0,
       0,
       "1.3.6.1.2.1.1.4.0",
       "ops@example.org"},
      {{{"1.3.6.1.2.1.1.4.1", Str("x")}}, 11, 1, "1.3.6.1.2.1.1.4.0", "ops@example.org"},
      {{{"1.3.6.1.2.1.1.9.1.3.1", Str("x")}}, 17, 1, "1.3.6.1.2.1.1.4.0", "ops@example.org"},
      // The second binding fails its checks: the first is never committed.
      {{{"1.3.6.1.2.1.1.5.0", Str("new name")}, {"1.3.6.1.2.1.1.3.0", Int(0)}},
       17,
       2,
       "1.3.6.1.2.1.1.5.0",
       kSnmpUnspecified},
      // TestAndIncr: only the current value is accepted, and it moves on by one.
      {{{"1.3.6.1.6.3.1.1.6.1.0", Int(serial + 5)}},
       12,
       1,
       "1.3.6.1.6.3.1.1.6.1.0",
       std::to_string(serial)},
      {{{"1.3.6.1.6.3.1.1.6.1.0", Int(serial)}},
       0,
       0,
       "1.3.6.1.6.3.1.1.6.1.0",
       std::to_string(serial + 1)},
      {{{"1.3.6.1.6.3.11.2.1.1.0", Int(1)}}, 17, 1, "1.3.6.1.6.3.11.2.1.1.0", "0"},
  };
  for (const Case& c : cases) {
    SetRequest r(c.bindings);
    EXPECT_EQ(r.pdu->error_status, c.status) << c.bindings[0].oid;
    EXPECT_EQ(r.pdu->error_index, c.index) << c.bindings[0].oid;
    EXPECT_EQ(Read(c.read_oid), c.read) << c.bindings[0].oid;
  }
  // Committed changes were offered to the host with their position and new value.
  EXPECT_EQ(g_offers,
            (std::vector<std::string>{"1 1.3.6.1.2.1.11.30.0 = 1", "1 1.3.6.1.2.1.11.30.0 = 2",
                                      "1 1.3.6.1.2.1.1.4.0 = ops@example.org"}));
}

TEST_F(SetTest, RefusedCommitUndoesTheRequestThroughTheHost) {
  ASSERT_EQ(SetRequest({{"1.3.6.1.2.1.1.6.0", Str("hall A")}}).pdu->error_status, 0);
  g_offers.clear();
  g_refuse = "1.3.6.1.2.1.1.5.0";
  SetRequest r({{"1.3.6.1.2.1.1.6.0", Str("hall B")}, {"1.3.6.1.2.1.1.5.0", Str("refused")}});
  EXPECT_EQ(r.pdu->error_status, 14);
  EXPECT_EQ(r.pdu->error_index, 2);
  EXPECT_EQ(Read("1.3.6.1.2.1.1.6.0"), "hall A");
  EXPECT_EQ(Read("1.3.6.1.2.1.1.5.0"), kSnmpUnspecified);
  EXPECT_EQ(g_offers, (std::vector<std::string>{"1 1.3.6.1.2.1.1.6.0 = hall B",
                                                "2 1.3.6.1.2.1.1.5.0 = refused",
                                                "1 1.3.6.1.2.1.1.6.0 = hall A"}));
}

TEST_F(SetTest, SerialNumberWrapsToZero) {
  g_now = 2147483646;
  ASSERT_EQ(snmp_init_set_serial_no(), 0);
  g_now = 1700000000;
  SetRequest r({{"1.3.6.1.6.3.1.1.6.1.0", Int(2147483646)}});
  EXPECT_EQ(r.pdu->error_status, 0);
  EXPECT_EQ(snmp_set_serial_no(), 0);
}

TEST_F(SetTest, SnmpV1SetErrorsMapToV1Statuses) {
  SetRequest r({{"1.3.6.1.2.1.1.1.0", Str("x")}}, SNMP_VERSION_1);
  EXPECT_EQ(r.pdu->error_status, 17);
  snmp_map_v1_errors(r.pdu);
  EXPECT_EQ(r.pdu->error_status, 2);
  EXPECT_EQ(r.pdu->error_index, 1);
}

TEST_F(SetTest, LocalSetWritesReadOnlyObjectsWithoutTheHost) {
  struct Case {
    const char* oid;
    Value value;
    int32_t rc;
    std::string read;
  };
  const Case cases[] = {
      {"1.3.6.1.2.1.1.1.0", Str("local description"), 0, "local description"},
      {"1.3.6.1.2.1.1.2.0", Oid("0.1"), SNMP_RC_INVALID_VALUE, kSnmpSysObjectId},
      {"1.3.6.1.2.1.1.2.0", Oid("1.40"), SNMP_RC_INVALID_VALUE, kSnmpSysObjectId},
      {"1.3.6.1.2.1.1.2.0", Oid("1.3.6.1.4.1.255.1"), 0, "1.3.6.1.4.1.255.1"},
      {"1.3.6.1.2.1.1.7.0", Int(128), SNMP_RC_INVALID_VALUE, "0"},
      {"1.3.6.1.2.1.1.7.0", Int(72), 0, "72"},
      {"1.3.6.1.2.1.1.3.0", {SNMP_TYPE_TIMETICKS, "", 5}, SNMP_RC_NOK, ""},
      {"1.3.6.1.2.1.1.4.0", Int(1), SNMP_RC_NOK, ""},  // wrongType
      {"1.3.6.1.2.1.11.30.0", Int(3), SNMP_RC_INVALID_VALUE, "2"},
      {"1.3.6.1.2.1.11.1.0", Int(3), SNMP_RC_NOT_FOUND, ""},
      {"1.3.6.1.2.1.2.1.0", Int(3), SNMP_RC_NOT_FOUND, ""},
      {"1.3.6.1.6.3.1.1.6.1.0", Int(3), SNMP_RC_NOT_FOUND, ""},
  };
  for (const Case& c : cases) {
    snmpBinding b{0, snmp_create_oid_container(c.oid), MakeValue(c.value)};
    EXPECT_EQ(snmp_local_set(&b), c.rc) << c.oid;
    if (!c.read.empty()) EXPECT_EQ(Read(c.oid), c.read) << c.oid;
    snmp_free_container(b.oid);
    snmp_free_container(b.value);
  }
  EXPECT_STREQ(snmp_sys_object_id(), "1.3.6.1.4.1.255.1");
  EXPECT_TRUE(g_offers.empty());
  // A remote set of the same read-only object is still refused.
  EXPECT_EQ(SetRequest({{"1.3.6.1.2.1.1.1.0", Str("remote")}}).pdu->error_status, 17);
}

TEST_F(SetTest, SysOrTableEntries) {
  EXPECT_EQ(snmp_add_sysor_entry("1.3.x", "bad"), SNMP_RC_INVALID_OID);
  EXPECT_EQ(snmp_add_sysor_entry("1.3.6.1.4.1.32473.1", "bad\xfftext"), SNMP_RC_INVALID_ASCII_NVT);
  g_now += 5;
  for (int i = 1; i <= 12; ++i) {
    std::string oid = "1.3.6.1.4.1.32473.1." + std::to_string(i);
    ASSERT_EQ(snmp_add_sysor_entry(oid.c_str(), ("module " + std::to_string(i)).c_str()), 0) << i;
  }
  EXPECT_EQ(snmp_add_sysor_entry("1.3.6.1.4.1.32473.1.3", "again"), SNMP_RC_DUPLICATE);
  EXPECT_EQ(Read("1.3.6.1.2.1.1.9.1.2.3"), "1.3.6.1.4.1.32473.1.3");
  EXPECT_EQ(Read("1.3.6.1.2.1.1.9.1.3.12"), "module 12");
  EXPECT_EQ(Read("1.3.6.1.2.1.1.9.1.4.1"), "500");
  EXPECT_EQ(Read("1.3.6.1.2.1.1.8.0"), "500");
  EXPECT_EQ(Read("1.3.6.1.2.1.1.9.1.2.13"), "noSuchInstance");
  EXPECT_EQ(Read("1.3.6.1.2.1.1.9.1.5.1"), "noSuchObject");

  g_now += 2;
  EXPECT_EQ(snmp_remove_sysor_entry("1.3.6.1.4.1.32473.1.2"), 0);
  EXPECT_EQ(snmp_remove_sysor_entry("1.3.6.1.4.1.32473.1.2"), SNMP_RC_NOT_FOUND);
  EXPECT_EQ(Read("1.3.6.1.2.1.1.8.0"), "700");
  // The gap is skipped; the other entries keep their indexes.
  EXPECT_EQ(Next("1.3.6.1.2.1.1.9.1.2.1"), "1.3.6.1.2.1.1.9.1.2.3 = 1.3.6.1.4.1.32473.1.3");
  EXPECT_EQ(Next("1.3.6.1.2.1.1.8.0"), "1.3.6.1.2.1.1.9.1.2.1 = 1.3.6.1.4.1.32473.1.1");
  EXPECT_EQ(Next("1.3.6.1.2.1.1.9.1.2.12"), "1.3.6.1.2.1.1.9.1.3.1 = module 1");
  EXPECT_EQ(Next("1.3.6.1.2.1.1.9.1.4.12"), "1.3.6.1.2.1.11.1.0 = 0");
  // The freed slot is the next one used.
  EXPECT_EQ(snmp_add_sysor_entry("1.3.6.1.4.1.32473.1.99", "late"), 0);
  EXPECT_EQ(Read("1.3.6.1.2.1.1.9.1.3.2"), "late");
  for (int i = 1; i <= 12; ++i)
    snmp_remove_sysor_entry(("1.3.6.1.4.1.32473.1." + std::to_string(i)).c_str());
  snmp_remove_sysor_entry("1.3.6.1.4.1.32473.1.99");
}

}  // namespace
