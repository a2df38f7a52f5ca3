// The row operations of the target address and parameters tables: definitions checked
// before a row is built, the implied-name order (octet by octet, a prefix first), the row
// before a key, and removal by key or by definition.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gnxhost/snmp_targets.h"

using namespace gnxhost;

namespace {

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint32_t L(const char* s) { return s ? static_cast<uint32_t>(std::strlen(s)) : 3; }
snmpOctets O(const char* s) { return {L(s), const_cast<uint8_t*>(U(s))}; }
std::string Text(const snmpOctets& o) {
  return std::string(reinterpret_cast<const char*>(o.octets), o.length);
}

const std::string k33(33, 'n');

snmpTDomainAddress Loopback(uint16_t port) {
  snmpTDomainAddress a{};
  a.domain = SNMP_TDOMAIN_UDP;
  a.address.family = SNMP_FAMILY_IPV4;
  a.address.address[0] = 127;
  a.address.address[3] = 1;
  a.port = port;
  return a;
}

snmpTargetAddrConfig AddrConfig(const char* name, const snmpTDomainAddress* address,
                                const snmpTDomainAddress* tmask = nullptr) {
  return {L(name), U(name), address, 1500, 3, 3, U("tag"), 1, U("p"), 3, 1, 484, tmask};
}
snmpTargetParamsConfig ParamsConfig(const char* name, const char* security_name) {
  return {L(name), U(name), 3, 3, L(security_name), U(security_name), 2, 3, 1};
}

class TargetRows : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    snmp_taddr_clear();
    snmp_tparams_clear();
  }
};

TEST_F(TargetRows, DefinitionsAreCheckedBeforeAnyRowIsBuilt) {
  snmpTDomainAddress udp = Loopback(162);
  snmpTDomainAddress other_domain = udp;
  other_domain.domain = SNMP_TDOMAIN_UDP + 1;
  struct AddrCase {
    const char* what;
    snmpTargetAddrConfig config;
    int32_t rc;
  } addr_cases[] = {
      {"valid", AddrConfig("a", &udp), SNMP_RC_OK},
      {"no name octets", AddrConfig(nullptr, &udp), SNMP_RC_NULL_PTR},
      {"no address", AddrConfig("a", nullptr), SNMP_RC_NULL_PTR},
      {"33-octet name", AddrConfig(k33.c_str(), &udp), SNMP_RC_INCORRECT_LENGTH},
      {"mask of another domain", AddrConfig("a", &udp, &other_domain), SNMP_RC_INCONSISTENT_VALUE},
  };
  for (const AddrCase& c : addr_cases) {
    SCOPED_TRACE(c.what);
    snmpTargetAddr* row = snmp_taddr_new(&c.config);
    EXPECT_EQ(row != nullptr, c.rc == SNMP_RC_OK);
    if (row) {
      EXPECT_EQ(row->address.port, 162);
      EXPECT_EQ(Text(row->tag_list), "tag");
      snmp_taddr_free(row);
    } else {
      EXPECT_EQ(snmp_target_table_error(1), c.rc);
      EXPECT_EQ(snmp_taddr_add(&c.config), c.rc);
    }
  }

  struct ParamsCase {
    const char* what;
    snmpTargetParamsConfig config;
    int32_t rc;
  } params_cases[] = {
      {"valid", ParamsConfig("p", "user"), SNMP_RC_OK},
      {"no security name octets", ParamsConfig("p", nullptr), SNMP_RC_NULL_PTR},
      {"empty security name", ParamsConfig("p", ""), SNMP_RC_INCORRECT_LENGTH},
      {"33-octet name", ParamsConfig(k33.c_str(), "user"), SNMP_RC_INCORRECT_LENGTH},
  };
  for (const ParamsCase& c : params_cases) {
    SCOPED_TRACE(c.what);
    snmpTargetParams* row = snmp_tparams_new(&c.config);
    EXPECT_EQ(row != nullptr, c.rc == SNMP_RC_OK);
    if (row) {
      EXPECT_EQ(Text(row->security_name), "user");
      snmp_tparams_free(row);
    } else {
      EXPECT_EQ(snmp_target_table_error(2), c.rc);
    }
  }
  EXPECT_EQ(snmp_taddr_first(), nullptr);
  EXPECT_EQ(snmp_tparams_first(), nullptr);
}

TEST_F(TargetRows, NamesSortOctetByOctetWithAPrefixFirst) {
  snmpTDomainAddress udp = Loopback(162);
  for (const char* name : {"b", "abc", "ab", "z"}) {
    snmpTargetAddrConfig a = AddrConfig(name, &udp);
    ASSERT_EQ(snmp_taddr_insert(snmp_taddr_new(&a)), SNMP_RC_OK);
    snmpTargetParamsConfig p = ParamsConfig(name, "user");
    ASSERT_EQ(snmp_tparams_add(&p), SNMP_RC_OK);
  }
  EXPECT_EQ(Text(snmp_taddr_first()->name), "ab");
  EXPECT_EQ(Text(snmp_tparams_first()->name), "ab");

  struct Case {
    const char* key;
    int32_t rc;
    const char* before;  // name of the preceding row, or null at the head
  } cases[] = {
      {"abc", SNMP_RC_OK, "ab"},
      {"aa", SNMP_RC_NOT_FOUND, nullptr},
      {"abd", SNMP_RC_NOT_FOUND, "abc"},  // longer than "b" yet before it
      {"zz", SNMP_RC_NOT_FOUND, "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    snmpTargetAddr addr_key{};
    addr_key.name = O(c.key);
    snmpTargetAddr *addr = nullptr, *addr_before = nullptr;
    EXPECT_EQ(snmp_taddr_find(&addr_key, &addr, &addr_before), c.rc);
    snmpTargetParams params_key{};
    params_key.name = O(c.key);
    snmpTargetParams *params = nullptr, *params_before = nullptr;
    EXPECT_EQ(snmp_tparams_find(&params_key, &params, &params_before), c.rc);
    EXPECT_EQ(addr != nullptr, c.rc == SNMP_RC_OK);
    EXPECT_EQ(params != nullptr, c.rc == SNMP_RC_OK);
    if (c.before) {
      ASSERT_NE(addr_before, nullptr);
      ASSERT_NE(params_before, nullptr);
      EXPECT_EQ(Text(addr_before->name), c.before);
      EXPECT_EQ(Text(params_before->name), c.before);
    } else {
      EXPECT_EQ(addr_before, nullptr);
      EXPECT_EQ(params_before, nullptr);
    }
  }

  snmpTargetAddrConfig b = AddrConfig("b", &udp);
  snmpTargetAddr* dup = snmp_taddr_new(&b);
  EXPECT_EQ(snmp_taddr_insert(dup), SNMP_RC_DUPLICATE);
  snmp_taddr_free(dup);  // a refused row stays the caller's

  snmpTargetAddrConfig ab = AddrConfig("ab", &udp);
  snmp_taddr_remove_config(&ab);
  snmpTargetParamsConfig pab = ParamsConfig("ab", "user");
  snmp_tparams_remove_config(&pab);
  EXPECT_EQ(Text(snmp_taddr_first()->name), "abc");
  EXPECT_EQ(Text(snmp_tparams_first()->name), "abc");
  snmpTargetAddr addr_key{};
  addr_key.name = O("z");
  EXPECT_EQ(snmp_taddr_remove(&addr_key), SNMP_RC_OK);
  EXPECT_EQ(snmp_taddr_remove(&addr_key), SNMP_RC_NOT_FOUND);
  EXPECT_EQ(snmp_taddr_lookup(1, U("z")), nullptr);
  snmpTargetParams params_key{};
  params_key.name = {2, nullptr};
  EXPECT_EQ(snmp_tparams_remove(&params_key), SNMP_RC_NULL_PTR);
}

}  // namespace
