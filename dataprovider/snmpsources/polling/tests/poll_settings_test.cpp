// The polling group's settings into its manager entry: versions, ports, communities and
// SNMPv3 users, and the settings that leave the group waiting or inactive. Each case runs
// in its own process (the configuration map is the process's).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gnxhost/perf_object_status.h"
#include "gnxhost/snmp_mgr_queue.h"
#include "poll_fixture.h"

namespace gnxhost {
namespace {

struct SettingsCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> settings;
  int32_t result;  // of completeInit
  int32_t status;  // object status after it
  int32_t errorCode;
  int32_t version;  // of the entry (0: no entry expected)
  int32_t port;
  const char* community;  // v1/v2c; for v3 the user
  int16_t level, auth, priv;
  const char* privPassword;
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class SnmpPollSettings : public ::testing::TestWithParam<SettingsCase> {
 protected:
  void TearDown() override { snmpStopReceiver(); }
};

TEST_P(SnmpPollSettings, EntryFromTheSettings) {
  const SettingsCase& c = GetParam();
  for (const auto& [name, value] : c.settings) test::SetProperty(name, value);
  auto group = test::Group({{"sysName", STRING_DATA, "1.3.6.1.2.1.1.5", 0}}, {}, false);
  EXPECT_EQ(group->completeInit(), c.result);
  EXPECT_EQ(group->getPerfObjectStatus(), c.status);
  EXPECT_EQ(group->getPerfErrorCode(), c.errorCode);
  const snmpConfigEntry* e = group->configEntry();
  if (c.version == 0) {
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(group->session(), nullptr);
    return;
  }
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->version, c.version);
  if (c.version != 3) {
    EXPECT_EQ(e->v1v2.port, c.port);
    EXPECT_STREQ(e->v1v2.community, c.community);
  } else {
    EXPECT_EQ(e->v3.port, c.port);
    EXPECT_EQ(std::string(e->v3.userName, strnlen(e->v3.userName, kSnmpUserMax)), c.community);
    EXPECT_EQ(e->v3.securityLevel, c.level);
    EXPECT_EQ(e->v3.authProtocol, c.auth);
    EXPECT_EQ(e->v3.privProtocol, c.priv);
    EXPECT_EQ(std::string(e->v3.privPassword, strnlen(e->v3.privPassword, kSnmpPasswordMax)),
              c.privPassword);
  }
  EXPECT_NE(group->session(), nullptr);
  ASSERT_NE(group->baseVarBinds(), nullptr);
  EXPECT_EQ(group->baseVarBinds()->count, 1u);
}

TEST(SnmpPollSubnode, ASubnodeWithoutConfigurationIsInactive) {
  test::SetProperty("SNMP_HOST", "127.0.0.1");
  auto parent = test::Group({{"sysName", STRING_DATA, "1.3.6.1.2.1.1.5", 0}},
                            {{SNMP_INDEX_INTEGER, 0}}, false);
  std::unique_ptr<ZJClientClass> copy(parent->subnodeCopy("KXX:unconfigured", nullptr));
  auto* subnode = dynamic_cast<SNMPQueryClass*>(copy.get());
  ASSERT_NE(subnode, nullptr);
  EXPECT_EQ(subnode->indexCount(), 1);  // the parent's declarations, shared
  EXPECT_EQ(subnode->oidCount(), parent->oidCount());
  EXPECT_EQ(subnode->completeInit(), 1);
  EXPECT_EQ(subnode->getPerfObjectStatus(), PERF_OBJECT_INACTIVE);
  EXPECT_EQ(subnode->getPerfErrorCode(), SUBNODE_NOT_FOUND_IN_CONFIG);
  subnode->internalCollectData(nullptr);  // inactive: nothing happens
  EXPECT_TRUE(test::Rows(*subnode).empty());
}

const SettingsCase kCases[] = {
    {"defaults", {{"SNMP_HOST", "127.0.0.1"}}, 0, 0, 0, 1, 161, "public", 0, 0, 0, ""},
    {"lower_case_v2c_is_v1",
     {{"SNMP_HOST", "127.0.0.1"}, {"SNMP_VERSION", "snmpv2c"}},
     0,
     0,
     0,
     1,
     161,
     "public",
     0,
     0,
     0,
     ""},
    {"v2_and_port_0",
     {{"SNMP_HOST", "127.0.0.1"},
      {"SNMP_VERSION", "snmpV2"},
      {"SNMP_PORT", "0"},
      {"SNMP_COMMUNITY", "private"}},
     0,
     0,
     0,
     2,
     161,
     "private",
     0,
     0,
     0,
     ""},
    {"port_1161",
     {{"SNMP_HOST", "::1"}, {"SNMP_PORT", "1161"}},
     0,
     0,
     0,
     1,
     1161,
     "public",
     0,
     0,
     0,
     ""},
    {"v3_authpriv_takes_the_auth_password",
     {{"SNMP_HOST", "127.0.0.1"},
      {"SNMP_VERSION", "snmpV3"},
      {"SNMP_USER_NAME", "alice"},
      {"SNMP_SECURITY_LEVEL", "authPriv"},
      {"SNMP_AUTH_PROTOCOL", "SHA"},
      {"SNMP_AUTH_PASSWORD", "authsecret"}},
     0,
     0,
     0,
     3,
     161,
     "alice",
     2,
     2,
     1,
     "authsecret"},
    {"v3_cbc_des",
     {{"SNMP_HOST", "127.0.0.1"},
      {"SNMP_VERSION", "snmpV3"},
      {"SNMP_USER_NAME", "bob"},
      {"SNMP_SECURITY_LEVEL", "authPriv"},
      {"SNMP_AUTH_PASSWORD", "a1234567"},
      {"SNMP_PRIV_PASSWORD", "p1234567"},
      {"SNMP_PRIV_PROTOCOL", "CBC_DES"}},
     0,
     0,
     0,
     3,
     161,
     "bob",
     2,
     1,
     2,
     "p1234567"},
    {"v3_no_level_is_noauth",
     {{"SNMP_HOST", "127.0.0.1"}, {"SNMP_VERSION", "snmpV3"}, {"SNMP_USER_NAME", "carol"}},
     0,
     0,
     0,
     3,
     161,
     "carol",
     0,
     1,
     1,
     ""},
    {"v3_unknown_level_is_inactive",
     {{"SNMP_HOST", "127.0.0.1"}, {"SNMP_VERSION", "snmpV3"}, {"SNMP_SECURITY_LEVEL", "authpriv"}},
     1,
     1,
     1,
     0,
     0,
     "",
     0,
     0,
     0,
     ""},
    {"v3_unknown_protocol_is_inactive",
     {{"SNMP_HOST", "127.0.0.1"},
      {"SNMP_VERSION", "snmpV3"},
      {"SNMP_SECURITY_LEVEL", "authNoPriv"},
      {"SNMP_AUTH_PROTOCOL", "SHA256"}},
     1,
     1,
     1,
     0,
     0,
     "",
     0,
     0,
     0,
     ""},
    {"no_host_is_inactive", {{"SNMP_PORT", "161"}}, 1, 1, NO_HOSTNAME, 0, 0, "", 0, 0, 0, ""},
    {"unresolvable_host_waits",
     {{"SNMP_HOST", "no-such-host.invalid"}},
     1,
     0,
     HOST_NAME_RESOLUTION_FAILED,
     0,
     0,
     "",
     0,
     0,
     0,
     ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, SnmpPollSettings, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SettingsCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace gnxhost
