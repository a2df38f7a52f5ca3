// The agents' settings map: the trimming rule and its log, the loads of the three sets of
// defaults over a test registry, the stores, and the completeness checks over tables.
#include "svcagents/agent_config_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "agents_fixture.h"
#include "svcbase/host_name.h"

namespace {

using namespace svcagents;
using Settings = std::map<AgentSettingKey, std::string>;

// Takes a whole map for comparison, so that a key too many shows up as well as a wrong value. A
// missing key and an empty one look alike here, which fits a map that keeps no empty values.
Settings All(const CAgentConfigSettings& map) {
  Settings all;
  for (AgentSettingKey key : AgentSettingKeys())
    if (!map.GetValue(key).empty()) all[key] = map.GetValue(key);
  return all;
}

// The values expected when the registry adds nothing. The three hosts are this computer's name,
// and the partition file depends on the key loaded, hence the parameter. A key not listed has no
// built-in default.
Settings BuiltIn(const std::string& keyPath = kAgentDefaultsKey) {
  std::string host;
  // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this function
  // has to return a map.
  EXPECT_TRUE(svcbase::ThisHostName(&host));
  return {{kCase, "U"},
          {kProtocol1, "IP.PIPE"},
          {kTcpipHost, host},
          {kTcpipPort, "1918"},
          {kIpPipeHost, host},
          {kIpPipePort, "1918"},
          {kIpPipePartitionFile, PartitionFileDefault(keyPath)},
          {kIpsPipeHost, host},
          {kIpsPipePort, "3660"},
          {kSnaLogmode, "ZXVOLMOD"},
          {kSnaTpName, "SNASOCKETS"},
          {kFtoFlag, "N"},
          {kFtoProtocol1, "IP.PIPE"},
          {kFtoSnaLogmode, "ZXVOLMOD"},
          {kFtoSnaTpName, "SNASOCKETS"},
          {kStandalone, "N"}};
}

// Returns a changed copy: a text replaces or adds its key, an empty text removes it. With(sna,
// {{kProtocol3, "SNA"}, {kSnaLogmode, ""}}) is the SNA set with a slot added and the log mode
// gone.
Settings With(Settings base, const Settings& more) {
  for (const auto& [key, text] : more) {
    if (text.empty())
      base.erase(key);
    else
      base[key] = text;
  }
  return base;
}

class AgentSettingsTest : public svcagents_testing::AgentsCase {};

// Pins the numbers as well as the names, including 34, which lies inside the range without a name,
// and 38, the first number past the end.
TEST_F(AgentSettingsTest, NamesEveryKeyOfTheTable) {
  const std::pair<unsigned, const char*> names[] = {{0, "Case"},
                                                    {4, "TCPIP_Host"},
                                                    {9, "IPPIPE_Firewall_Flag"},
                                                    {11, "IPPIPE_Partition_File"},
                                                    {19, "FTO Flag"},
                                                    {29, "FTO_SNA_TPName"},
                                                    {30, "HALVEX Name"},
                                                    {33, "QPS_DSN"},
                                                    {35, "UserID"},
                                                    {36, "Password"},
                                                    {37, "ResponseFile"},
                                                    {34, ""},
                                                    {38, ""}};
  for (const auto& [key, name] : names) EXPECT_STREQ(AgentSettingName(key), name) << key;
  // The numbers 0 to 37 are 38 in all; without the nameless 34 that leaves 37.
  EXPECT_EQ(AgentSettingKeys().size(), 37u);
  EXPECT_EQ(ProductDefaultsKey("ux"), "SOFTWARE\\Quendal\\Install\\AgentDefaults\\ux");
}

// Follows values through set, remove, log and store, with the password treated apart in the last
// two.
TEST_F(AgentSettingsTest, KeepsNoEmptyValueAndNeverLogsThePassword) {
  CAgentConfigSettings map;
  EXPECT_TRUE(map.SetValue(kTcpipHost, "  tems1 \t"));
  EXPECT_EQ(map.GetValue(kTcpipHost), "tems1");
  // Blanks trim to nothing, which removes the key and still counts as success. RemoveValue then
  // returns false, which shows that the key is gone and not merely empty.
  EXPECT_TRUE(map.SetValue(kTcpipHost, "   "));
  EXPECT_EQ(map.GetValue(kTcpipHost), "");
  EXPECT_FALSE(map.RemoveValue(kTcpipHost));
  EXPECT_TRUE(map.SetValue(kPassword, " s3cret-Pw "));
  EXPECT_EQ(map.GetValue(kPassword), "s3cret-Pw");
  EXPECT_TRUE(map.SetValue(kUserId, "admin"));
  EXPECT_TRUE(map.RemoveValue(kUserId));
  std::string log = LogText();
  EXPECT_NE(log.find("removed TCPIP_Host"), std::string::npos) << log;
  EXPECT_NE(log.find("added TCPIP_Host=tems1"), std::string::npos) << log;
  // The line break right after the name shows that no "=" and value follow, as they do for
  // TCPIP_Host.
  EXPECT_NE(log.find("added Password\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
  // Storing leaves the password out of the registry and the log.
  EXPECT_TRUE(map.StoreAgentDefaults());
  CAgentConfigSettings loaded;
  // Passing true loads over the current values without the built-in defaults, so the map shows
  // just what the registry holds.
  EXPECT_TRUE(loaded.RetrieveDefaultsFromRegistry(kAgentDefaultsKey, true));
  // The host and the user ID were removed before the store, so the password was the one value left
  // in the map, and none of it came back.
  EXPECT_EQ(All(loaded), Settings{});
  EXPECT_EQ(LogText().find("s3cret"), std::string::npos);
}

// Loads each case twice, directly and through the base class, and compares the whole map each
// time.
TEST_F(AgentSettingsTest, LoadsTheDefaultsOfEachKind) {
  // With its NUL this makes 260 bytes, which are read. The 261 characters of the other value make
  // 262 with theirs; that value is passed over and the built-in host stays.
  const std::string fits(259, 'h');
  struct LoadCase {
    const char* what;
    // Raw bytes, so that a NUL can stand anywhere or be missing. Texts with a NUL give their
    // length, since a std::string made from a plain literal stops at the first one: " SNA \0x" has
    // 7 bytes and loads as "SNA". "dsn" has no NUL and is read whole.
    std::vector<std::pair<std::string, std::string>> stored;  // name, bytes
    // False makes Standalone Y, even over a stored N, but only if the defaults key exists; with a
    // missing key it stays at the built-in N.
    bool monitoringServerMode;
    Settings expected;
  };
  // A stored blank differs from a value that is not stored: the blank takes the built-in default
  // away, while a missing value leaves it.
  const LoadCase cases[] = {
      {"a missing key keeps the built-in defaults", {}, true, BuiltIn()},
      {"mode off, missing key: Standalone stays N", {}, false, BuiltIn()},
      {"mode off: Standalone Y over a stored N",
       {{"Standalone", std::string("N\0", 2)}},
       false,
       With(BuiltIn(), {{kStandalone, "Y"}})},
      {"blank value removes a key with a built-in default",
       {{"TCPIP_Port", std::string("  \0", 3)}, {"Protocol1", std::string("\0", 1)}},
       true,
       With(BuiltIn(), {{kTcpipPort, ""}, {kProtocol1, ""}})},
      {"259 characters are read, 261 are not",
       {{"TCPIP_Host", fits + '\0'}, {"IPPIPE_Host", std::string(261, 'x') + '\0'}},
       true,
       With(BuiltIn(), {{kTcpipHost, fits}})},
      {"values in table order, to the first NUL, names in any case",
       {{"protocol2", std::string(" SNA \0x", 7)},
        {"HALVEX Name", std::string("HUB_X\0", 6)},
        {"Unknown", std::string("u\0", 2)},
        {"QPS_DSN", "dsn"}},
       true,
       With(BuiltIn(), {{kProtocol2, "SNA"}, {kHalvexName, "HUB_X"}, {kQpsDsn, "dsn"}})},
  };
  int number = 0;
  for (const LoadCase& c : cases) {
    // A database of its own for each case; otherwise the values of one case would be loaded in the
    // next.
    setenv("QUENDAL_REGISTRY_DB", (root_ / ("case" + std::to_string(++number) + ".db")).c_str(), 1);
    svcbase::SetMonitoringServerMode(c.monitoringServerMode);
    for (const auto& [name, bytes] : c.stored) SetRaw(kAgentDefaultsKey, name, bytes);
    CAgentConfigSettings map;
    // Passing false below has to clear the map first, so this user ID must not turn up in the
    // comparison.
    ASSERT_TRUE(map.SetValue(kUserId, "left over"));
    // The result tells whether the key was there, not whether the map was filled: the cases
    // without stored values return false and still hold the built-in defaults.
    EXPECT_EQ(map.RetrieveDefaultsFromRegistry(kAgentDefaultsKey, false), !c.stored.empty())
        << c.what;
    EXPECT_EQ(All(map), c.expected) << c.what;
    CAgentConfigSettings viaBase;
    // LoadDefaults, called through the base class, fills the same map but returns true even where
    // the direct load returned false for a missing key.
    svcbase::CConfigSettings& settings = viaBase;
    EXPECT_TRUE(settings.LoadDefaults()) << c.what;
    EXPECT_EQ(All(viaBase), c.expected) << c.what;
  }
}

// Three layers, each over the one before: built-in defaults, agent defaults, product defaults.
TEST_F(AgentSettingsTest, ProductDefaultsOverlayTheAgentDefaults) {
  SetText(kAgentDefaultsKey, "TCPIP_Host", "agents-host");
  SetText(kAgentDefaultsKey, "SNA_Netname", "NET1");
  SetText(ProductDefaultsKey("ux"), "TCPIP_Port", "2020");
  // A blank in the product's key also removes what the agent defaults gave: NET1 is gone for "ux"
  // but present for "nt", which has no key of its own.
  SetText(ProductDefaultsKey("ux"), "SNA_Netname", " ");
  CAgentConfigSettings map;
  EXPECT_TRUE(map.RetrieveProductDefaults("ux"));
  EXPECT_EQ(All(map), With(BuiltIn(), {{kTcpipHost, "agents-host"}, {kTcpipPort, "2020"}}));
  // A product without a key of its own gets the agents' defaults, and success.
  CAgentConfigSettings other;
  EXPECT_TRUE(other.RetrieveProductDefaults("nt"));
  EXPECT_EQ(All(other), With(BuiltIn(), {{kTcpipHost, "agents-host"}, {kSnaNetname, "NET1"}}));
  // Keeping the current values loads over them.
  CAgentConfigSettings kept;
  ASSERT_TRUE(kept.SetValue(kUserId, "admin"));
  EXPECT_TRUE(kept.RetrieveDefaultsFromRegistry(ProductDefaultsKey("ux"), true));
  // Only the user ID and the product's port: neither the built-in nor the agent defaults are
  // added, and the blank SNA_Netname has nothing to remove.
  EXPECT_EQ(All(kept), Settings({{kUserId, "admin"}, {kTcpipPort, "2020"}}));
}

// The partition file is looked for under the home directory above the program's "bin": in
// "Cindrax" for the portal key, in "RZD" for the agent and product keys.
TEST_F(AgentSettingsTest, PortalDefaultsTakeTheirPartitionFileFromThePortalServer) {
  const std::filesystem::path home = root_ / "home";
  std::filesystem::create_directories(home / "bin");
  std::filesystem::create_directories(home / "RZD");
  std::filesystem::create_directories(home / "Cindrax");
  // The program file is never created; its path is enough to find the home directory.
  const std::string program = (home / "bin" / "svcpanel").string();
  EXPECT_EQ(PartitionFileDefault(kPortalDefaultsKey, program),
            (home / "Cindrax" / "qrppartition.txt").string());
  EXPECT_EQ(PartitionFileDefault(kAgentDefaultsKey, program),
            (home / "RZD" / "qrppartition.txt").string());
  EXPECT_EQ(PartitionFileDefault(ProductDefaultsKey("ux"), program),
            (home / "RZD" / "qrppartition.txt").string());
  std::filesystem::remove_all(home / "RZD");
  // Without the "RZD" directory the directory part is empty, which leaves the slash and the file
  // name.
  EXPECT_EQ(PartitionFileDefault(kAgentDefaultsKey, program), "/qrppartition.txt");

  CAgentConfigSettings map;
  // The portal key does not exist yet: the load returns false but fills in the built-in defaults.
  // One stored value is enough to make the next load return true.
  EXPECT_FALSE(map.RetrievePortalDefaults());
  EXPECT_EQ(All(map), BuiltIn(kPortalDefaultsKey));
  SetText(kPortalDefaultsKey, "ODBC_Datasource_Name", "QPS_WAREHOUS");
  EXPECT_TRUE(map.RetrievePortalDefaults());
  EXPECT_EQ(map.GetValue(kOdbcDatasourceName), "QPS_WAREHOUS");
}

// A store writes the values the map holds and deletes nothing, so the registry can keep more than
// the map.
TEST_F(AgentSettingsTest, StoresTheMapAndKeepsWhatItNoLongerHolds) {
  CAgentConfigSettings map;
  // Returns true although nothing is stored yet; this load counts the built-in defaults as
  // success.
  ASSERT_TRUE(map.RetrieveAgentDefaults());
  ASSERT_TRUE(map.SetValue(kSnaNetname, "NET1"));
  ASSERT_TRUE(map.SetValue(kResponseFile, "/tmp/answers.txt"));
  EXPECT_TRUE(map.StoreAgentDefaults());
  CAgentConfigSettings loaded;
  ASSERT_TRUE(loaded.RetrieveAgentDefaults());
  // The response file comes back with the rest, so unlike the password it is stored.
  EXPECT_EQ(All(loaded), All(map));
  // A value cleared in a dialog stays stored and comes back with the next load.
  ASSERT_TRUE(map.SetValue(kSnaNetname, ""));
  ASSERT_TRUE(map.SetValue(kTcpipPort, "1920"));
  EXPECT_TRUE(map.StoreAgentDefaults());
  CAgentConfigSettings again;
  ASSERT_TRUE(again.RetrieveAgentDefaults());
  EXPECT_EQ(again.GetValue(kSnaNetname), "NET1");
  EXPECT_EQ(again.GetValue(kTcpipPort), "1920");
  // The product and portal stores write their own keys.
  CAgentConfigSettings product;
  ASSERT_TRUE(product.SetValue(kTcpipPort, "3030"));
  EXPECT_TRUE(product.StoreProductDefaults("ux"));
  EXPECT_TRUE(product.StorePortalDefaults());
  CAgentConfigSettings check;
  EXPECT_TRUE(check.RetrieveDefaultsFromRegistry(ProductDefaultsKey("ux"), true));
  // The one value set is all that the product's key holds; the store adds no defaults.
  EXPECT_EQ(All(check), Settings({{kTcpipPort, "3030"}}));
  EXPECT_NE(LogText().find("storing TCPIP_Port=3030"), std::string::npos);
}

TEST_F(AgentSettingsTest, ARegistryThatCannotBeOpenedFailsLoadAndStore) {
  // The directory "missing" is not created, so the database can be neither opened nor made there.
  setenv("QUENDAL_REGISTRY_DB", (root_ / "missing" / "registry.db").c_str(), 1);
  CAgentConfigSettings map;
  ASSERT_TRUE(map.SetValue(kUserId, "admin"));
  EXPECT_FALSE(map.StoreAgentDefaults());
  EXPECT_FALSE(map.StorePortalDefaults());
  // A failed load that keeps the current values leaves the map as it was, which the next check
  // confirms.
  EXPECT_FALSE(map.RetrieveDefaultsFromRegistry(kAgentDefaultsKey, true));
  EXPECT_EQ(All(map), Settings({{kUserId, "admin"}}));
  // The agent and product loads return true on the built-in defaults alone, even with no registry,
  // and the user ID is cleared. The portal load returns false in the same situation, so its
  // callers can tell the difference.
  EXPECT_TRUE(map.RetrieveAgentDefaults());
  EXPECT_EQ(All(map), BuiltIn());
  EXPECT_TRUE(map.RetrieveProductDefaults("ux"));
  EXPECT_FALSE(map.RetrievePortalDefaults());
}

TEST(AgentSettingsLists, OfferTheProtocolsAndTransactionProgramsInOrder) {
  // The entry already in the list must survive: the names are appended and the list is not
  // cleared.
  std::vector<std::string> names = {"kept"};
  CAgentConfigSettings::GetProtocolNames(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "IP.PIPE", "IP.SPIPE", "SNA", "IP.UDP"}));
  std::vector<std::string> programs;
  CAgentConfigSettings::GetSnaTpNames(&programs);
  EXPECT_EQ(programs, (std::vector<std::string>{"SNASOCKETS", "QRPLLBD", "QMVMSNAP.VIZARAZO"}));
}

// One map and the expected answers of both checks, so that each row also shows that the settings
// of one server do not disturb the check of the other.
struct CheckCase {
  const char* what;
  Settings settings;
  bool protocols;
  bool fto;
};

// A slot is judged only if it names a known protocol exactly: "ip.pipe" and "TCP/IP" pass
// unchecked. The IP protocols need their own host but no port, SNA needs its four settings, and
// translation Y also asks for a partition name with IP.PIPE and IP.SPIPE. One failing slot fails
// the check. The second server's settings count only when the flag is exactly "Y", and the first
// server's hosts do not stand in for its own.
TEST(AgentSettingsChecks, JudgeTheProtocolsAndTheSecondaryServer) {
  // Complete sets, from which the rows take one setting away through With, so that a failure is
  // due to that setting.
  const Settings sna = {
      {kSnaNetname, "N"}, {kSnaLuName, "L"}, {kSnaTpName, "T"}, {kSnaLogmode, "M"}};
  const Settings ftoSna = {
      {kFtoSnaNetname, "N"}, {kFtoSnaLuName, "L"}, {kFtoSnaTpName, "T"}, {kFtoSnaLogmode, "M"}};
  const Settings ftoOn = {{kFtoFlag, "Y"}};
  const CheckCase cases[] = {
      {"nothing set", {}, true, true},
      {"No HALVEX", {{kProtocol1, "No HALVEX"}}, true, true},
      {"IP.PIPE without its host", {{kProtocol1, "IP.PIPE"}}, false, true},
      {"IP.PIPE with its host", {{kProtocol1, "IP.PIPE"}, {kIpPipeHost, "h"}}, true, true},
      {"IP.PIPE, translation Y, no partition",
       {{kProtocol1, "IP.PIPE"}, {kIpPipeHost, "h"}, {kIpPipeTranslationFlag, "Y"}},
       false,
       true},
      {"IP.PIPE, translation Y and a partition",
       {{kProtocol1, "IP.PIPE"},
        {kIpPipeHost, "h"},
        {kIpPipeTranslationFlag, "Y"},
        {kIpPipePartition, "P1"}},
       true,
       true},
      {"IP.PIPE, a partition file is not a partition name",
       {{kProtocol1, "IP.PIPE"},
        {kIpPipeHost, "h"},
        {kIpPipeTranslationFlag, "Y"},
        {kIpPipePartitionFile, "/p.txt"}},
       false,
       true},
      {"IP.SPIPE needs its own host", {{kProtocol2, "IP.SPIPE"}, {kIpPipeHost, "h"}}, false, true},
      {"IP.SPIPE, translation Y, no partition",
       {{kProtocol2, "IP.SPIPE"}, {kIpsPipeHost, "h"}, {kIpPipeTranslationFlag, "Y"}},
       false,
       true},
      {"SNA with its four settings", With(sna, {{kProtocol3, "SNA"}}), true, true},
      {"SNA without its log mode", With(sna, {{kProtocol3, "SNA"}, {kSnaLogmode, ""}}), false,
       true},
      {"IP.UDP needs its host only", {{kProtocol1, "IP.UDP"}, {kTcpipHost, "h"}}, true, true},
      {"IP.UDP without its host", {{kProtocol1, "IP.UDP"}, {kTcpipPort, "1918"}}, false, true},
      {"ip.pipe in another case is not checked", {{kProtocol1, "ip.pipe"}}, true, true},
      {"a failing third slot",
       {{kProtocol1, "IP.UDP"}, {kTcpipHost, "h"}, {kProtocol3, "IP.PIPE"}},
       false,
       true},
      {"FTO N ignores the secondary settings",
       {{kFtoFlag, "N"}, {kFtoProtocol1, "IP.PIPE"}},
       true,
       true},
      {"FTO y in lower case is off", {{kFtoFlag, "y"}, {kFtoProtocol1, "IP.PIPE"}}, true, true},
      {"FTO Y, IP.PIPE without its host", With(ftoOn, {{kFtoProtocol1, "IP.PIPE"}}), true, false},
      {"FTO Y, IP.PIPE with its host",
       With(ftoOn, {{kFtoProtocol1, "IP.PIPE"}, {kFtoIpPipeHost, "h"}}), true, true},
      {"FTO Y, IP.SPIPE needs its own host",
       With(ftoOn, {{kFtoProtocol2, "IP.SPIPE"}, {kFtoIpPipeHost, "h"}}), true, false},
      {"FTO Y, SNA with its four", With(With(ftoOn, ftoSna), {{kFtoProtocol3, "SNA"}}), true, true},
      {"FTO Y, SNA with three of four",
       With(With(ftoOn, ftoSna), {{kFtoProtocol3, "SNA"}, {kFtoSnaTpName, ""}}), true, false},
      {"FTO Y, IP.UDP without its host", With(ftoOn, {{kFtoProtocol1, "IP.UDP"}}), true, false},
      {"FTO Y, the primary hosts do not count",
       With(ftoOn, {{kFtoProtocol1, "IP.UDP"}, {kTcpipHost, "h"}}), true, false},
      {"FTO Y, an unknown protocol passes", With(ftoOn, {{kFtoProtocol1, "TCP/IP"}}), true, true},
  };
  for (const CheckCase& c : cases) {
    // No defaults are loaded, since they would fill in the three hosts and the rows that lack a
    // host would pass.
    CAgentConfigSettings map;
    for (const auto& [key, text] : c.settings) ASSERT_TRUE(map.SetValue(key, text));
    EXPECT_EQ(map.CheckProtocols(), c.protocols) << c.what;
    EXPECT_EQ(map.CheckFTOProtocols(), c.fto) << c.what;
  }
}

}  // namespace
