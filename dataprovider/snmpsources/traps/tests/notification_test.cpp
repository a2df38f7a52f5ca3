// Received notifications as the trap source reads them: SNMPv2 identifiers into
// enterprise, generic and specific numbers, identifier lists, type names and binding texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gnxhost_snmp_traps/snmp_notification.h"

namespace gnxhost {
namespace {

// Bindings owning their containers.
struct Bindings {
  std::vector<snmpBinding> list;
  ~Bindings() {
    for (snmpBinding& b : list) {
      snmp_free_container(b.oid);
      snmp_free_container(b.value);
    }
  }
  Bindings& Add(const char* oid, snmpContainer* value) {
    list.push_back({0, snmp_create_oid_container(oid), value});
    return *this;
  }
  Bindings& AddOid(const char* oid, const char* value) {
    return Add(oid, snmp_create_oid_container(value));
  }
};

snmpContainer* Word(uint8_t type, uint32_t v) {
  return snmp_create_value_container(&v, 4, type, 0);
}

TEST(SnmpNotification, SnmpV2IdentifiersIntoEnterpriseGenericAndSpecific) {
  struct Case {
    const char* name;
    const char* trapOid;
    const char* third;  // a third binding's OID value, or null
    std::optional<std::string> enterprise;
    int32_t generic, specific;
  };
  const Case cases[] = {
      {"enterprise specific", "1.3.6.1.4.1.99.0.17", nullptr, "1.3.6.1.4.1.99", 6, 17},
      {"linkDown with two bindings", "1.3.6.1.6.3.1.1.5.3", nullptr, std::nullopt, 2, 0},
      {"linkUp with an enterprise binding", "1.3.6.1.6.3.1.1.5.4", "1.3.6.1.4.1.8072",
       "1.3.6.1.4.1.8072", 3, 0},
      {"coldStart", "1.3.6.1.6.3.1.1.5.1", nullptr, std::nullopt, 0, 0},
      {"plain identifier", "1.3.6.1.4.1.99.5", nullptr, "1.3.6.1.4.1.99.5", 6, 0},
      {"ending in 0", "1.3.6.1.4.1.99.0", nullptr, "1.3.6.1.4.1.99", 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bindings b;
    b.Add("1.3.6.1.2.1.1.3.0", Word(SNMP_TYPE_TIMETICKS, 1234))
        .AddOid("1.3.6.1.6.3.1.1.4.1.0", c.trapOid);
    if (c.third) b.AddOid("1.3.6.1.6.3.1.1.4.3.0", c.third);
    const auto ids = decodeV2Notification(b.list.data(), static_cast<uint32_t>(b.list.size()));
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->enterprise, c.enterprise);
    EXPECT_EQ(ids->generic, c.generic);
    EXPECT_EQ(ids->specific, c.specific);
  }
  Bindings one;
  one.Add("1.3.6.1.2.1.1.3.0", Word(SNMP_TYPE_TIMETICKS, 1));
  EXPECT_FALSE(decodeV2Notification(one.list.data(), 1));
}

TEST(SnmpNotification, IdentifierListsNameNotifications) {
  struct Case {
    const char* list;
    const char* enterprise;
    int32_t generic, specific;
    bool match;
  };
  const Case cases[] = {
      {"1.3.6.1.4.1.99-5,2", "1.3.6.1.4.1.99", 6, 5, true},  // enterprise-specific
      {"1.3.6.1.4.1.99-5,2", "1.3.6.1.4.1.7", 2, 0, true},   // every linkDown
      {"1.3.6.1.4.1.99-5,2", "1.3.6.1.4.1.99", 6, 6, false},
      {"*", "", 4, 0, true},
      {"1.3.6.1.4.1.99", "1.3.6.1.4.1.99", 6, 17, true},
      {"6-1.3.6.1.4.1.99-17", "1.3.6.1.4.1.99", 6, 17, true},
      {"6-1.3.6.1.4.1.99", "1.3.6.1.4.1.99", 6, 1, true},
      {"1.3.6.1.4.1.9", "1.3.6.1.4.1.99", 6, 1, false},  // whole texts only
      {",,", "", 2, 0, false},
      {"2", "", 2, 0, true},  // a standard trap without enterprise
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchEventClassOID(c.enterprise, c.generic, c.specific, c.list), c.match)
        << c.list << " / " << c.enterprise << " " << c.generic << " " << c.specific;
  }
  EXPECT_FALSE(matchEventClassOID("x", 1, 1, nullptr));
}

TEST(SnmpNotification, TypeNames) {
  struct Case {
    uint8_t tag;
    const char* name;
  };
  const Case cases[] = {{0x02, "INTEGER"},           {0x04, "OCTET_STRING"},
                        {0x06, "OBJECT_IDENTIFIER"}, {0x09, "*** no SNMP SMI type ***"},
                        {0x40, "IpAddress"},         {0x42, "Gauge32/Unsigned32"},
                        {0x46, "Counter64"},         {0x4A, "*** no SNMP APPL type ***"},
                        {0x82, "endOfMibView"},      {0x85, "*** no SNMP CONTEXT type ***"}};
  for (const Case& c : cases) EXPECT_STREQ(get_snmp_type(c.tag), c.name) << int(c.tag);
  EXPECT_EQ(get_snmp_type(0x30), nullptr);
  EXPECT_EQ(get_snmp_type(0xA2), nullptr);
}

TEST(SnmpNotification, BindingTexts) {
  Bindings b;
  const uint32_t counter64[2] = {2, 3};
  b.Add("1.3.6.1.2.1.1.3.0", Word(SNMP_TYPE_TIMETICKS, 4000000000u))
      .AddOid("1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.6.3.1.1.5.3")
      .Add("1.3.6.1.2.1.2.2.1.1.2", Word(SNMP_TYPE_INTEGER, static_cast<uint32_t>(-7)))
      .Add("1.3.6.1.2.1.31.1.1.1.6.2",
           snmp_create_value_container(counter64, 8, SNMP_TYPE_COUNTER64, 0))
      .Add("1.3.6.1.2.1.4.20.1.1.2",
           snmp_create_value_container("\x0a\x01\x02\x03", 4, SNMP_TYPE_IPADDRESS, 0))
      .Add("1.3.6.1.2.1.2.2.1.2.2",
           snmp_create_value_container("eth0\0tail", 9, SNMP_TYPE_OCTET_STRING, 0))
      .Add("1.3.6.1.2.1.1.9", snmp_create_value_container(nullptr, 0, SNMP_TYPE_NULL, 0));
  const auto text = getVarBindsString(b.list.data(), static_cast<uint32_t>(b.list.size()));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{1.3.6.1.2.1.1.3.0[TimeTicks]=4000000000}"
            "{1.3.6.1.6.3.1.1.4.1.0[OBJECT_IDENTIFIER]=1.3.6.1.6.3.1.1.5.3}"
            "{1.3.6.1.2.1.2.2.1.1.2[INTEGER]=-7}"
            "{1.3.6.1.2.1.31.1.1.1.6.2[Counter64]=8589934595}"
            "{1.3.6.1.2.1.4.20.1.1.2[IpAddress]=10.1.2.3}"
            "{1.3.6.1.2.1.2.2.1.2.2[OCTET_STRING]=eth0}"
            "{1.3.6.1.2.1.1.9=}");
  EXPECT_EQ(getVarBindsString(b.list.data(), 0).value_or("none"), "");
}

}  // namespace
}  // namespace gnxhost
