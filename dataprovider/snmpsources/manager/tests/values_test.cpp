// Value records and binding lists: constructors, slot growth, containers of each type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gnxhost_manager/snmp_mgr_log.h"
#include "gnxhost_manager/snmp_mgr_values.h"

namespace gnxhost {
namespace {

// Checks the manager's value constructors and binding lists against exact record fields, slot
// counts and return codes. The tests fill snmpValue records, pass them to snmpAddVarBind and then
// look at the containers that appear in the list's slots. Make creates a list and hands it to a
// List, which frees it at the end of the scope, while Text renders a container for comparison.
// Records that hold bytes are released by the tests themselves with snmpValueRelease.
struct Released {
  void operator()(snmpVarBinds* list) const { snmpFreeVarBinds(list); }
};
using List = std::unique_ptr<snmpVarBinds, Released>;

// A failed creation is recorded but does not stop the test, so the caller may get an empty List.
List Make(int32_t count, const char* oid = nullptr, const snmpValue* value = nullptr) {
  snmpVarBinds* list = nullptr;
  EXPECT_EQ(snmpCreateVarBinds(&list, count, oid, value), 0);
  return List(list);
}

std::string Text(const snmpContainer* value) {
  char* text = snmp_value_to_string(value, 1);
  std::string copy = text ? text : "<none>";
  snmp_free_text(text);
  return copy;
}

TEST(SnmpManagerValues, ConstructorsFillTheRecord) {
  snmpValue v{};
  ASSERT_EQ(snmpValueCreateCounter64(&v, 1, 2), 0);
  EXPECT_EQ(v.type, 70u);
  EXPECT_EQ(v.size, 8u);
  // The high half sits in word and the low half in low: 1 * 4294967296 + 2 = 4294967298.
  EXPECT_EQ((uint64_t{v.word} << 32) | v.low, 4294967298ull);

  ASSERT_EQ(snmpValueCreateInteger(&v, -1), 0);
  EXPECT_EQ(v.type, 2u);
  EXPECT_EQ(static_cast<int32_t>(v.word), -1);
  // The smallest int32_t is written as a subtraction because the literal 2147483648 does not fit
  // an int.
  ASSERT_EQ(snmpValueCreateInteger32(&v, -2147483647 - 1), 0);
  EXPECT_EQ(static_cast<int32_t>(v.word), -2147483647 - 1);

  struct Unsigned {
    int32_t (*make)(snmpValue*, uint32_t);
    uint32_t tag;
  };
  for (const Unsigned& u : {Unsigned{snmpValueCreateCounter32, 65},
                            {snmpValueCreateGauge32, 66},
                            {snmpValueCreateTimerTicks, 67},
                            {snmpValueCreateUnsignedInteger32, 71}}) {
    // 4000000000 is above the int32_t maximum, so a constructor that went through a signed value
    // would show up here.
    ASSERT_EQ(u.make(&v, 4000000000u), 0);
    EXPECT_EQ(v.type, u.tag);
    EXPECT_EQ(v.size, 4u);
    EXPECT_EQ(v.word, 4000000000u);
    EXPECT_EQ(u.make(nullptr, 1), -69);
  }

  // The record still holds 4000000000 and size 4 from the last loop pass, so the zeros below prove
  // that the constructor overwrites old content.
  ASSERT_EQ(snmpValueCreateNull(&v), 0);
  EXPECT_EQ(v.type, 5u);
  EXPECT_EQ(v.size, 0u);
  EXPECT_EQ(v.word, 0u);
}

TEST(SnmpManagerValues, ByteStringsAreCopiedAndTerminated) {
  struct Bytes {
    int32_t (*make)(snmpValue*, const uint8_t*, uint32_t);
    uint32_t tag;
    const char* missing;
  };
  const std::vector<Bytes> cases = {
      {snmpValueCreateBits, 3, "inBits is NULL"},
      {snmpValueCreateOctet, 4, "inOctet is NULL"},
      {snmpValueCreateIPAddr, 64, "inAddr is NULL"},
      {snmpValueCreateOpaque, 68, "inOpaque is NULL"},
      {snmpValueCreateNSApAddr, 69, "inAddr is NULL"},
  };
  // The zero in the middle shows that the length comes from the argument and not from a
  // terminator.
  uint8_t source[3] = {0x01, 0x00, 0xFF};
  for (const Bytes& c : cases) {
    snmpValue v{};
    ASSERT_EQ(c.make(&v, source, 3), 0);
    EXPECT_EQ(v.type, c.tag);
    EXPECT_EQ(v.size, 8u);
    // For byte strings word is the length, while size stays 8 whatever the length is.
    EXPECT_EQ(v.word, 3u);
    ASSERT_NE(v.bytes, source);
    EXPECT_EQ(std::memcmp(v.bytes, source, 3), 0);
    // One byte beyond the stated length is set to zero, so the copy can also be read as a C
    // string.
    EXPECT_EQ(v.bytes[3], 0);
    // The record owns its copy, so it is released before the same record goes into the next call.
    snmpValueRelease(&v);
    // The message text is only printed when the code differs; it is not compared with anything.
    EXPECT_EQ(c.make(&v, nullptr, 3), -69) << c.missing;
    EXPECT_EQ(c.make(nullptr, source, 3), -69);
  }
  snmpValue oid{};
  ASSERT_EQ(snmpValueCreateOID(&oid, "1.3.6.1", 7), 0);
  EXPECT_EQ(oid.type, 6u);
  EXPECT_STREQ(reinterpret_cast<const char*>(oid.bytes), "1.3.6.1");
  snmpValueRelease(&oid);
  EXPECT_EQ(snmpValueCreateOID(&oid, nullptr, 7), -69);
}

TEST(SnmpManagerVarBinds, CapacityGrowsFiveSlotsAtATime) {
  struct Case {
    int32_t count;
    uint32_t capacity;
  };
  // Capacity is the next multiple of five above the count: 4 gives 5, but 5 gives 10 and 10 gives
  // 15, so at least one slot is spare.
  for (const Case& c : {Case{1, 5}, {4, 5}, {5, 10}, {9, 10}, {10, 15}}) {
    List list = Make(c.count);
    EXPECT_EQ(list->capacity, c.capacity) << c.count;
    EXPECT_EQ(list->count, 0u);
  }
  // No slots for zero bindings, and the OID given with them is not added.
  List empty = Make(0, "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(empty->capacity, 0u);
  EXPECT_EQ(empty->slots, nullptr);
  ASSERT_EQ(snmpAddVarBind(empty.get(), "1.3.6.1.2.1.1.1.0", nullptr), 0);
  EXPECT_EQ(empty->capacity, 5u);
  EXPECT_EQ(empty->count, 1u);

  List list = Make(1, "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(list->count, 1u);
  // The list starts with five slots and one binding; the additions numbered 2 to 5 fill it and the
  // sixth binding makes it grow to ten.
  for (int i = 2; i <= 6; ++i) {
    ASSERT_EQ(snmpAddVarBind(list.get(), ("1.3.6.1.2.1.2." + std::to_string(i)).c_str(), nullptr),
              0);
  }
  EXPECT_EQ(list->capacity, 10u);
  EXPECT_EQ(list->count, 6u);
  // Slots gained by growth must be null until a binding uses them.
  for (uint32_t i = 6; i < 10; ++i) {
    EXPECT_EQ(list->slots[i].oid, nullptr);
    EXPECT_EQ(list->slots[i].value, nullptr);
  }
  char* text = snmp_oid_to_string(list->slots[5].oid);
  EXPECT_STREQ(text, "1.3.6.1.2.1.2.6");
  snmp_free_text(text);
}

TEST(SnmpManagerVarBinds, ValuesBecomeContainersOfTheirType) {
  struct Case {
    const char* name;
    snmpValue value;
    uint8_t smiType;
    std::string text;  // the engine's rendering; empty: not compared
  };
  // The values start empty and are filled below, because the constructors write into a record that
  // already exists.
  std::vector<Case> cases = {{"integer", {}, 2, "-5"}, {"counter64", {}, 70, "4294967298"},
                             {"gauge", {}, 66, "7"},   {"octets", {}, 4, ""},
                             {"null", {}, 5, ""},      {"oid", {}, 6, ""}};
  snmpValueCreateInteger(&cases[0].value, -5);
  snmpValueCreateCounter64(&cases[1].value, 1, 2);
  snmpValueCreateGauge32(&cases[2].value, 7);
  snmpValueCreateOctet(&cases[3].value, reinterpret_cast<const uint8_t*>("abc"), 3);
  snmpValueCreateNull(&cases[4].value);
  snmpValueCreateOID(&cases[5].value, "1.3.6.1.4.1", 11);

  List list = Make(static_cast<int32_t>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_EQ(snmpAddVarBind(list.get(), "1.3.6.1.2.1.1.5.0", &cases[i].value), 0) << cases[i].name;
    const snmpContainer* value = list->slots[i].value;
    ASSERT_NE(value, nullptr) << cases[i].name;
    EXPECT_EQ(value->smi_type, cases[i].smiType) << cases[i].name;
    if (!cases[i].text.empty()) {
      EXPECT_EQ(Text(value), cases[i].text) << cases[i].name;
    }
  }
  // The explicit length 3 means that the container's bytes need no terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(snmp_octets(list->slots[3].value)), 3),
            "abc");
  EXPECT_EQ(snmp_counter64(list->slots[1].value), 4294967298ull);
  // Adding a binding does not take over the value record, so each one is still released here.
  for (Case& c : cases) snmpValueRelease(&c.value);

  // A binding without a value record carries NULL; one of type 0 carries none.
  ASSERT_EQ(snmpAddVarBind(list.get(), "1.3.6.1.2.1.1.6.0", nullptr), 0);
  // Six bindings came before, so this one is in slot 6; 5 is the same type that
  // snmpValueCreateNull gives.
  EXPECT_EQ(list->slots[6].value->smi_type, 5);
  snmpValue none{};
  ASSERT_EQ(snmpAddVarBind(list.get(), "1.3.6.1.2.1.1.7.0", &none), 0);
  EXPECT_EQ(list->slots[7].value, nullptr);
}

TEST(SnmpManagerVarBinds, ArgumentErrors) {
  snmpVarBinds* list = nullptr;
  snmpValue v{};
  snmpValueCreateNull(&v);
  EXPECT_EQ(snmpCreateVarBinds(nullptr, 1, nullptr, nullptr), -69);
  EXPECT_EQ(snmpCreateVarBinds(&list, -1, nullptr, nullptr), -41);
  // A value without an OID to bind it to is refused with the same code as a negative count.
  EXPECT_EQ(snmpCreateVarBinds(&list, 1, nullptr, &v), -41);
  EXPECT_EQ(snmpCreateVarBinds(&list, 1, "not an oid", nullptr), -9);
  // None of the failed calls left a list behind, so there is nothing to free.
  EXPECT_EQ(list, nullptr);
  List made = Make(1);
  EXPECT_EQ(snmpAddVarBind(nullptr, "1.3", nullptr), -69);
  EXPECT_EQ(snmpAddVarBind(made.get(), nullptr, nullptr), -69);
  EXPECT_EQ(snmpAddVarBind(made.get(), "x.y", nullptr), -9);
  // Refused additions must not use up a slot.
  EXPECT_EQ(made->count, 0u);
  EXPECT_EQ(snmpFreeVarBinds(nullptr), -69);
}

}  // namespace
}  // namespace gnxhost
