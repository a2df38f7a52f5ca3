// The server settings map's stored defaults: the built-in defaults, loads over a test
// registry, stores that replace the key's values, and the two passwords, each case on its
// own registry database and log.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "case_test.h"
#include "qreg/registry.h"
#include "svcbase/host_name.h"
#include "svcbase/malvo_config_settings.h"

namespace {

using svcbase::CMalvoConfigSettings;
using Settings = std::map<unsigned, std::string>;

// The same text as CMalvoConfigSettings::kDefaultsKey, which the first case checks. LoadDefaults
// and SaveDefaults take no key, so only this match lets Stored() and SetRaw() look at the values
// those two calls use.
constexpr char kKey[] = "SOFTWARE\\Quendal\\Install\\MalvoDefaults";
// A password text with its cipher tag in braces, the form that is stored as it stands. Texts
// without such a tag are refused, as the plain password case shows.
constexpr char kBindTag[] = "{AES256:keyfile:a}c2VjcmV0+/luZA==";

// EXPECT rather than ASSERT, because a fatal check cannot be used in a function that returns a
// value. On failure the case goes on with whatever the string holds.
std::string Host() {
  std::string host;
  EXPECT_TRUE(svcbase::ThisHostName(&host));
  return host;
}

// Every setting as the map holds it, the empty ones too.
Settings All(const CMalvoConfigSettings& map) {
  Settings all;
  // The bound is inclusive: kMalvoLastSetting is itself a setting, and stopping before it would
  // leave it out of every comparison.
  for (unsigned key = 0; key <= svcbase::kMalvoLastSetting; ++key) all[key] = map.GetValue(key);
  return all;
}

// Starts every setting at empty and lays the non-empty defaults over that, so comparing with All()
// also catches a setting that should be empty and is not. The host name is looked up on each run:
// on a machine named alpha, setting 5 is HUB_alpha and settings 11, 13 and 18 are alpha.
Settings BuiltIn() {
  Settings all;
  for (unsigned key = 0; key <= svcbase::kMalvoLastSetting; ++key) all[key] = "";
  const std::string host = Host();
  const Settings given = {{0, "U"},
                          {1, "IP.PIPE"},
                          {4, "HUB"},
                          {5, "HUB_" + host},
                          {6, "N"},
                          {7, "Y"},
                          {8, "Y"},
                          {9, "N"},
                          {10, "N"},
                          {11, host},
                          {12, "1918"},
                          {13, host},
                          {14, "1918"},
                          {18, host},
                          {19, "3660"},
                          {26, "N"},
                          {47, "evantra_serverhost"},
                          {48, "5529"},
                          {54, "localhost"},
                          {55, "389"},
                          {56, "N"}};
  for (const auto& [key, text] : given) all[key] = text;
  return all;
}

// SetRaw writes values without going through the settings map and Stored reads them back the same
// way. A load is therefore tested against bytes the map did not write, and a store against what
// the registry really holds.
class MalvoDefaultsTest : public svcbase_testing::CaseTest {
 protected:
  // Stores the bytes with exactly the length given and adds no NUL, so each caller decides whether
  // the value is terminated. A failed ASSERT returns from this helper only; the calling case
  // carries on.
  static void SetRaw(const std::string& name, uint32_t type, const std::string& bytes) {
    QREG_HKEY key = nullptr;
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, kKey, &key), 0);
    ASSERT_EQ(
        QREG_SetValue(key, name.c_str(), type, bytes.data(), static_cast<uint32_t>(bytes.size())),
        0);
    QREG_CloseKey(key);
  }

  // The key's values by name with their types; empty when the key is missing.
  static std::map<std::string, std::pair<uint32_t, std::string>> Stored() {
    std::map<std::string, std::pair<uint32_t, std::string>> stored;
    QREG_HKEY key = nullptr;
    // A key that cannot be opened gives the same empty map as a key without values, so callers
    // cannot tell the two apart.
    if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kKey, QREG_KEY_READ, &key) != 0) return stored;
    for (uint32_t index = 0;; ++index) {
      char name[256];
      char data[4096];
      // The lengths go in as buffer sizes and come back as the lengths used, so they have to be
      // set again for each value.
      uint32_t nameLength = sizeof name, dataLength = sizeof data, type = 0;
      if (QREG_EnumValue(key, index, name, &nameLength, &type, data, &dataLength) != 0) break;
      std::string text(data, dataLength);
      // Drops one closing NUL, so a stored text compares equal to a plain string. Other data, such
      // as a DWORD of four 1 bytes, stays as it is.
      if (!text.empty() && text.back() == '\0') text.pop_back();
      stored[std::string(name, nameLength)] = {type, text};
    }
    QREG_CloseKey(key);
    return stored;
  }
};

TEST_F(MalvoDefaultsTest, WithoutTheKeyTheBuiltInDefaultsStand) {
  CMalvoConfigSettings map;
  // Setting 24 has no built-in default. The load below must therefore empty it, although it finds
  // no key and answers false.
  ASSERT_TRUE(map.SetValue(24, "left over"));
  EXPECT_FALSE(map.RetrieveDefaultsFromRegistry(kKey));
  EXPECT_EQ(All(map), BuiltIn());
  // The map type's own load answers true all the same, over the fixed key.
  CMalvoConfigSettings loaded;
  svcbase::CConfigSettings& settings = loaded;
  EXPECT_TRUE(settings.LoadDefaults());
  EXPECT_EQ(All(loaded), BuiltIn());
  EXPECT_STREQ(CMalvoConfigSettings::kDefaultsKey, kKey);
  EXPECT_NE(LogText().find(kKey), std::string::npos);
  CMalvoConfigSettings fresh;
  EXPECT_TRUE(fresh.SetDefaults());
  EXPECT_EQ(All(fresh), BuiltIn());
}

TEST_F(MalvoDefaultsTest, LoadsStoredValuesOverTheDefaults) {
  // With the closing NUL this makes 260 bytes, which are accepted; the 261 letters below make 262
  // and are not.
  const std::string fits(259, 'a');
  const std::string tooLong(261, 'b');
  // The length is given each time because a string built from the literal alone would end at the
  // first NUL and lose the terminator.
  SetRaw("TCPIP_Port", QREG_SZ, std::string("   \0", 4));           // blank: empties
  SetRaw("IPPIPE_Host", QREG_SZ, fits + '\0');                      // 259 and its NUL fit
  // No expected entry is changed for this value: a text that is too long leaves the setting at its
  // built-in default instead of cutting it short.
  SetRaw("IPSPIPE_Host", QREG_SZ, tooLong + '\0');                  // does not fit
  SetRaw("Type", QREG_SZ, std::string("hub\0", 4));                 // kept as stored
  SetRaw("SNA_Netname", QREG_BINARY, std::string("NET\0junk", 8));  // any type, to its NUL
  // Blanks around a value are removed on load, so setting 55 becomes 636 without them.
  SetRaw("QBS_LDAP_Port", QREG_EXPAND_SZ, std::string(" 636 \0", 6));
  SetRaw("FTO_Hub_Protocol2", QREG_SZ, std::string("sna\0", 4));
  // An unknown name is passed over: the load still answers true and no setting changes.
  SetRaw("Not_A_Setting", QREG_SZ, std::string("x\0", 2));
  SetRaw("ftO fLAG", QREG_SZ, std::string("Y\0", 2));  // names ignore case
  CMalvoConfigSettings map;
  ASSERT_TRUE(map.RetrieveDefaultsFromRegistry(kKey));
  Settings expected = BuiltIn();
  expected[12] = "";
  expected[13] = fits;
  expected[4] = "hub";
  expected[20] = "NET";
  expected[55] = "636";
  expected[28] = "sna";
  expected[26] = "Y";
  EXPECT_EQ(All(map), expected);
  // The stored type in lower case fails the case-sensitive check; SNA is found in any case.
  EXPECT_FALSE(map.CheckProtocols());
  EXPECT_TRUE(map.UsesSNA());
}

TEST_F(MalvoDefaultsTest, StoresEverySettingAndLoadsItBack) {
  CMalvoConfigSettings map;
  ASSERT_TRUE(map.SetDefaults());
  ASSERT_TRUE(map.SetValue(53, kBindTag));
  ASSERT_TRUE(map.SetValue(24, "LOCALLU"));
  ASSERT_TRUE(map.SetValue(57, "/etc/qbs/keyring.kdb"));
  EXPECT_TRUE(map.SaveDefaults());
  auto stored = Stored();
  for (unsigned key = 0; key <= svcbase::kMalvoLastSetting; ++key) {
    std::string text = map.GetValue(key);
    // Tells which settings the store must write. Settings 50 to 60 count as set even when empty,
    // so 51 must be there with an empty text, while 2, which is empty and was never given a value,
    // must be missing.
    bool set = key == 24 || BuiltIn().at(key) != "" || key == 53 || (key >= 50 && key <= 60);
    auto found = stored.find(svcbase::MalvoSettingName(key));
    if (!set) {
      EXPECT_EQ(found, stored.end()) << key;
      continue;
    }
    // Fatal, because the next line dereferences the iterator.
    ASSERT_NE(found, stored.end()) << key;
    // The braces give the type code the same integer type as in Stored(), so that the two pairs
    // have one type and can be compared.
    EXPECT_EQ(found->second, std::make_pair(uint32_t{QREG_SZ}, text)) << key;
  }
  // A second map, so that the values compared can only have come from the registry.
  CMalvoConfigSettings loaded;
  EXPECT_TRUE(loaded.LoadDefaults());
  EXPECT_EQ(All(loaded), All(map));
  EXPECT_EQ(loaded.GetValue(53), kBindTag);
  // The passwords are logged by name, other secret names masked.
  std::string log = LogText();
  EXPECT_NE(log.find("QBS_LDAP_Bind_Password"), std::string::npos) << log;
  EXPECT_EQ(log.find(kBindTag), std::string::npos) << log;
  EXPECT_EQ(log.find("keyring.kdb"), std::string::npos) << log;
  EXPECT_NE(log.find("SNA_LocalLU=LOCALLU"), std::string::npos) << log;
}

// A store replaces the whole key. The stray value and settings 24 and 60 of the first store must
// be gone after the second, and setting 1 must hold the newer text.
TEST_F(MalvoDefaultsTest, StoringTwiceLeavesOnlyTheSecondStore) {
  SetRaw("Stray_Value", QREG_DWORD, std::string(4, '\1'));
  CMalvoConfigSettings first;
  ASSERT_TRUE(first.SetValue(24, "LOCALLU"));
  ASSERT_TRUE(first.SetValue(60, "{DES:keyfile:a}AAAAAAAAAAA="));
  ASSERT_TRUE(first.SetValue(1, "SNA"));
  ASSERT_TRUE(first.StoreDefaultsInRegistry(kKey));
  // SetDefaults is not called, so only the two settings given here are written; the built-in
  // defaults do not slip into the store.
  CMalvoConfigSettings second;
  ASSERT_TRUE(second.SetValue(1, "IP.UDP"));
  ASSERT_TRUE(second.SetValue(11, "tems1"));
  ASSERT_TRUE(second.StoreDefaultsInRegistry(kKey));
  std::map<std::string, std::pair<uint32_t, std::string>> expected = {
      {"Protocol1", {QREG_SZ, "IP.UDP"}}, {"TCPIP_Host", {QREG_SZ, "tems1"}}};
  EXPECT_EQ(Stored(), expected);
}

TEST_F(MalvoDefaultsTest, APlainPasswordIsNeitherStoredNorLogged) {
  // Leaves an enciphered password in the key first. Refusing the plain one later must not let this
  // older value survive.
  CMalvoConfigSettings earlier;
  ASSERT_TRUE(earlier.SetValue(60, "{AES128:keyfile:a}AAAAAA=="));
  ASSERT_TRUE(earlier.StoreDefaultsInRegistry(kKey));
  // A path, a text in braces that is no cipher tag, and an ordinary password: braces alone do not
  // make a text count as enciphered.
  const std::vector<std::string> plain = {"/etc/ldap/bind.pw", "{not a tag}", "s3cr3t-Bind"};
  for (const std::string& text : plain) {
    CMalvoConfigSettings map;
    ASSERT_TRUE(map.SetValue(53, text));
    ASSERT_TRUE(map.SetValue(60, text));
    // An ordinary setting beside the refused passwords shows that the rest is still stored and
    // that the call answers true.
    ASSERT_TRUE(map.SetValue(0, "M"));
    ASSERT_TRUE(map.StoreDefaultsInRegistry(kKey));
    std::map<std::string, std::pair<uint32_t, std::string>> expected = {{"Case", {QREG_SZ, "M"}}};
    EXPECT_EQ(Stored(), expected) << text;
    std::string log = LogText();
    EXPECT_EQ(log.find(text), std::string::npos) << log;
    EXPECT_NE(log.find("not stored, not enciphered: QBS_KEYRING_Password"), std::string::npos);
  }
  // Empty passwords are stored empty.
  CMalvoConfigSettings empty;
  // Setting 60 is not given here, so it must be missing altogether, unlike 53, which was set to an
  // empty text.
  ASSERT_TRUE(empty.SetValue(53, ""));
  ASSERT_TRUE(empty.StoreDefaultsInRegistry(kKey));
  std::map<std::string, std::pair<uint32_t, std::string>> expected = {
      {"QBS_LDAP_Bind_Password", {QREG_SZ, ""}}};
  EXPECT_EQ(Stored(), expected);
}

TEST_F(MalvoDefaultsTest, ARegistryThatCannotBeOpenedFailsLoadAndStore) {
  // The directory is never made, so the database file cannot be opened or created there.
  setenv("QUENDAL_REGISTRY_DB", (root_ / "missing" / "registry.db").c_str(), 1);
  CMalvoConfigSettings map;
  ASSERT_TRUE(map.SetValue(24, "LOCALLU"));
  EXPECT_FALSE(map.StoreDefaultsInRegistry(kKey));
  // Even a load that fails this way resets the map first: LOCALLU is gone and the built-in
  // defaults stand.
  EXPECT_FALSE(map.RetrieveDefaultsFromRegistry(kKey));
  EXPECT_EQ(All(map), BuiltIn());
  // SaveDefaults and LoadDefaults answer true where the two calls above failed, so their result
  // does not tell whether the registry was reached.
  EXPECT_TRUE(map.SaveDefaults());
  EXPECT_TRUE(map.LoadDefaults());
}

TEST(MalvoProtocolsTest, ListsTheProtocolsAndFindsSNAInAnySlotAndCase) {
  // The entry already in the vector must stay first: the list is appended to, not replaced.
  std::vector<std::string> names = {"first"};
  CMalvoConfigSettings::GetProtocolList(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"first", "IP.PIPE", "IP.SPIPE", "SNA", "IP.UDP"}));
  for (unsigned slot : {1u, 2u, 3u, 27u, 28u, 29u, 37u, 38u, 39u}) {
    for (const char* text : {"SNA", "sna", "Sna"}) {
      CMalvoConfigSettings map;
      ASSERT_TRUE(map.SetValue(slot, text));
      EXPECT_TRUE(map.UsesSNA()) << slot << " " << text;
    }
  }
  // Three ways not to use SNA: nothing set, the word in settings that are not protocol slots, and
  // a protocol that merely begins with it. The whole text must match, so SNA2 does not count.
  for (const Settings& settings :
       {Settings{}, Settings{{30, "SNA"}, {4, "SNA"}}, Settings{{1, "SNA2"}, {2, "IP.PIPE"}}}) {
    CMalvoConfigSettings map;
    for (const auto& [key, text] : settings) ASSERT_TRUE(map.SetValue(key, text));
    EXPECT_FALSE(map.UsesSNA());
  }
}

}  // namespace
