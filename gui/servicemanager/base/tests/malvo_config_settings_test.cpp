// The server settings map: what it stores, its two completeness checks over a table of
// configurations, and the value names.
#include "svcbase/malvo_config_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "qfn/safety.h"

namespace {

using svcbase::CMalvoConfigSettings;
using Settings = std::map<unsigned, std::string>;

CMalvoConfigSettings Fill(const Settings& settings) {
  CMalvoConfigSettings map;
  for (const auto& [key, value] : settings) EXPECT_TRUE(map.SetValue(key, value));
  return map;
}

TEST(MalvoConfigSettingsTest, StoresTrimmedCopiesAndReadsMissingKeysEmpty) {
  CMalvoConfigSettings map;
  EXPECT_EQ(map.GetValue(12), "");
  EXPECT_TRUE(map.SetValue(5, "  HUB_alpha \t"));
  EXPECT_EQ(map.GetValue(5), "HUB_alpha");
  EXPECT_TRUE(map.SetValue(5, "inner  blanks stay"));
  EXPECT_EQ(map.GetValue(5), "inner  blanks stay");
  EXPECT_TRUE(map.SetValue(5, "   "));
  EXPECT_EQ(map.GetValue(5), "");
  // The map keeps what it is given, an enciphered password as it came.
  EXPECT_TRUE(map.SetValue(53, "{AES256:keyfile}x9Qa=="));
  EXPECT_EQ(map.GetValue(53), "{AES256:keyfile}x9Qa==");
  EXPECT_EQ(map.GetValue(12), "");
}

TEST(MalvoConfigSettingsTest, NamesTheSettingsAsTheDefaultsStoreThem) {
  const std::pair<unsigned, const char*> names[] = {
      {0, "Case"},
      {4, "Type"},
      {5, "MALVO_Name"},
      {17, "IPPIPE_TransFlag"},
      {26, "FTO Flag"},
      {36, "FTO_Hub_SNA_TPName"},
      {46, "FTO_Remote_SNA_TPName"},
      {49, "QBS_LDAP_Valide"},
      {53, "QBS_LDAP_Bind_Password"},
      {60, "QBS_KEYRING_Password"},
  };
  for (const auto& [number, name] : names) EXPECT_STREQ(svcbase::MalvoSettingName(number), name);
  EXPECT_STREQ(svcbase::MalvoSettingName(61), "");
  // The two enciphered settings are secret by name, so no log shows their values.
  EXPECT_TRUE(qfn::IsSecretName(svcbase::MalvoSettingName(53)));
  EXPECT_TRUE(qfn::IsSecretName(svcbase::MalvoSettingName(60)));
}

struct CheckCase {
  const char* what;
  Settings settings;
  bool protocols;
  bool standby;
};

const Settings kHub = {{4, "HUB"}, {5, "HUB_alpha"}};

Settings With(Settings base, const Settings& more) {
  for (const auto& [key, value] : more) base[key] = value;
  return base;
}

TEST(MalvoConfigSettingsTest, ChecksProtocolsAndStandbyProtocols) {
  const Settings sna = {{20, "NET"}, {21, "LOGMODE"}, {22, "LU"}, {23, "TP"}};
  const Settings remoteSna = {{4, "REMOTE"}, {5, "RTEMS"}, {26, "Y"}, {37, "SNA"}};
  const CheckCase cases[] = {
      {"no protocol at all", kHub, true, true},
      {"no server name", {{4, "HUB"}, {1, "IP.UDP"}, {11, "host"}}, false, true},
      {"empty type", {{5, "HUB_alpha"}}, false, true},
      {"type in mixed case", {{4, "Hub"}, {5, "HUB_alpha"}}, false, true},
      {"IP.PIPE without its port", With(kHub, {{1, "IP.PIPE"}}), false, true},
      {"IP.PIPE with port, translation N, no partition file",
       With(kHub, {{1, "IP.PIPE"}, {14, "1918"}, {17, "N"}}), true, true},
      {"IP.PIPE with port, translation Y, no partition file",
       With(kHub, {{1, "IP.PIPE"}, {14, "1918"}, {17, "Y"}}), false, true},
      {"IP.PIPE with port, translation Y and partition file",
       With(kHub, {{1, "IP.PIPE"}, {14, "1918"}, {17, "Y"}, {15, "/etc/parts.txt"}}), true, true},
      {"IP.SPIPE needs its own port", With(kHub, {{2, "IP.SPIPE"}, {14, "1918"}}), false, true},
      {"IP.SPIPE with translation Y needs the partition file",
       With(kHub, {{2, "IP.SPIPE"}, {19, "3660"}, {17, "Y"}}), false, true},
      {"IP.UDP with its host only", With(kHub, {{1, "IP.UDP"}, {11, "tems1"}}), true, true},
      {"IP.UDP without its host", With(kHub, {{3, "IP.UDP"}, {12, "1918"}}), false, true},
      {"ip.pipe in lower case matches nothing", With(kHub, {{1, "ip.pipe"}}), true, true},
      {"SNA with its four settings", With(With(kHub, sna), {{1, "SNA"}}), true, true},
      {"SNA without its log mode", With(kHub, {{1, "SNA"}, {20, "N"}, {22, "L"}, {23, "T"}}), false,
       true},
      {"a failing slot among good ones", With(kHub, {{1, "IP.UDP"}, {11, "h"}, {3, "IP.PIPE"}}),
       false, true},
      {"hot standby N ignores the standby slots", With(kHub, {{26, "N"}, {27, "IP.UDP"}}), true,
       true},
      {"hot standby empty ignores the standby slots", With(kHub, {{37, "SNA"}}), true, true},
      {"hot standby y in lower case is off", With(kHub, {{26, "y"}, {27, "IP.UDP"}}), true, true},
      {"hub standby UDP needs its host", With(kHub, {{26, "Y"}, {28, "IP.UDP"}}), true, false},
      {"hub standby UDP with its host", With(kHub, {{26, "Y"}, {28, "IP.UDP"}, {30, "h"}}), true,
       true},
      {"hub standby pipes need their hosts",
       With(kHub, {{26, "Y"}, {27, "IP.PIPE"}, {31, "h"}, {29, "IP.SPIPE"}}), true, false},
      {"hub standby reads the hub slots only", With(kHub, {{26, "Y"}, {27, "IP.PIPE"}, {41, "h"}}),
       true, false},
      {"remote standby SNA without its four settings", remoteSna, true, false},
      {"remote standby SNA with three of four", With(remoteSna, {{43, "N"}, {45, "L"}, {46, "T"}}),
       true, false},
      {"remote standby SNA with its four settings",
       With(remoteSna, {{43, "N"}, {44, "M"}, {45, "L"}, {46, "T"}}), true, true},
      {"hot standby on without a type", {{26, "Y"}}, false, false},
  };
  for (const CheckCase& c : cases) {
    CMalvoConfigSettings map = Fill(c.settings);
    EXPECT_EQ(map.CheckProtocols(), c.protocols) << c.what;
    EXPECT_EQ(map.CheckStandbyProtocols(), c.standby) << c.what;
  }
}

TEST(MalvoConfigSettingsTest, ChecksOneSlotByItsNumber) {
  CMalvoConfigSettings map = Fill({{1, "IP.UDP"},
                                   {2, "SNA"},
                                   {27, "IP.SPIPE"},
                                   {40, "h"},
                                   {37, "IP.UDP"},
                                   {32, "spipe-host"},
                                   {38, "unknown"}});
  EXPECT_FALSE(map.CheckProtocol(1));
  EXPECT_FALSE(map.CheckProtocol(2));
  EXPECT_TRUE(map.CheckProtocol(3));
  EXPECT_TRUE(map.CheckHubStandbyProtocol(27));
  EXPECT_TRUE(map.CheckRemoteStandbyProtocol(37));
  EXPECT_TRUE(map.CheckRemoteStandbyProtocol(38));
  EXPECT_FALSE(map.CheckHubStandbyProtocol(37));
}

}  // namespace
