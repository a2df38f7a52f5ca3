// The configuration map: key forms, fall-backs, removals, instance environments and what
// trace shows of secrets. Each case runs in its own process with a fresh map.
#include "gnxhost_runtime/configmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

std::map<std::string, std::string> contents(const StringHashtable& table) {
  std::map<std::string, std::string> out;
  for (StringHashtableIterator it = table.elements(); it.hasMoreElements();) {
    it.setToNext();
    out[it.getKey()] = static_cast<const char*>(it.getValue());
  }
  return out;
}

std::map<std::string, std::string> mapContents() {
  ConfigMap& map = ConfigMap::instance();
  std::map<std::string, std::string> out;
  for (StringHashtableIterator it = map.elements(); it.hasMoreElements();) {
    it.setToNext();
    out[it.getKey()] = static_cast<const char*>(it.getValue());
  }
  return out;
}

ConfigMap& productMap() {
  ConfigMap& map = ConfigMap::instance();
  map.setEnvProperty(kProductCodeProperty, "q01", true, false);
  return map;
}

TEST(ConfigMap, GlobalPropertiesAndTheEnvironment) {
  ::setenv("GNX_T_FROM_ENV", "env-value", 1);
  EXPECT_FALSE(ConfigMap::instance().isInitialized());
  EXPECT_EQ(getConfigurationProperty("GNX_T_FROM_ENV"), "env-value");  // before any store
  EXPECT_EQ(getConfigurationProperty("GNX_T_NOWHERE"), std::nullopt);

  ConfigMap& map = productMap();
  EXPECT_TRUE(map.isInitialized());
  EXPECT_EQ(getConfigurationProperty("GNX_T_FROM_ENV"), std::nullopt);  // now the table answers
  map.setEnvProperty("GNX_T_PROP", "first", true, false);
  map.setEnvProperty("GNX_T_PROP", "second", true, false);
  EXPECT_EQ(getConfigurationProperty("GNX_T_PROP"), "second");
  EXPECT_STREQ(BSS1_GetEnv("GNX_T_PROP", nullptr), "second");  // mirrored for children
  EXPECT_EQ(mapContents().count("GNX_T_PROP"), 1u);
  map.setEnvProperty("GNX_T_ENV_ONLY", "x", false, false);
  EXPECT_EQ(getConfigurationPropertyInternal("GNX_T_ENV_ONLY"), nullptr);
  EXPECT_STREQ(BSS1_GetEnv("GNX_T_ENV_ONLY", nullptr), "x");
  map.setEnvProperty("GNX_T_NULL", nullptr, true, false);
  EXPECT_EQ(getConfigurationPropertyInternal("GNX_T_NULL"), nullptr);
  map.removeProperty("GNX_T_PROP");
  EXPECT_EQ(getConfigurationProperty("GNX_T_PROP"), std::nullopt);
  EXPECT_STREQ(BSS1_GetEnv("GNX_T_PROP", nullptr), "second");  // the environment keeps it
  map.removeProperty("GNX_T_ABSENT");

  ASSERT_EQ(BSS1_PutEnv("GNX_T_AGENT=loaded"), 0);
  loadAgentEnvironmentVariable("GNX_T_AGENT");
  EXPECT_EQ(getConfigurationProperty("GNX_T_AGENT"), "loaded");
  qtest::TraceCapture trace("ERROR");
  loadAgentEnvironmentVariable("GNX_T_NOT_SET");
  EXPECT_TRUE(trace.Has("Could not find any value for the variable GNX_T_NOT_SET"));
}

TEST(ConfigMap, SanitizedSectionNames) {
  struct Case {
    const char* name;
    const char* sanitized;
  } cases[] = {{"srv 1:a", "srv1a"}, {"a.b-c_d", "a.b-c_d"}, {"gr\xC3\xBC\xC3\x9F", "gr"}, {"::", ""},
               {nullptr, ""}};
  for (const Case& c : cases) EXPECT_EQ(sanitizeSectionName(c.name), c.sanitized);
}

TEST(ConfigMap, SectionsAreNumberedPerType) {
  ConfigMap& map = productMap();
  struct Step {
    const char* type;
    const char* id;
    int32_t result;
  } steps[] = {
      {"GLOBAL", nullptr, -1},   // no count yet, no ID: global properties
      {"GLOBAL", "", -1},
      {"SRV", "my srv:1", 1},    // an ID starts a subnode type
      {"SRV", nullptr, 0},       // the type's defaults
      {"SRV", "two", 2},
      {"SRV", "two", 3},         // an ID already present gets a further number
      {"SRV", "::", -3},
      {"SRV", "four", 4},
      {"OTHER", ":", -3},
  };
  for (const Step& s : steps) EXPECT_EQ(map.addSection(s.type, s.id), s.result) << s.type << " " << (s.id ? s.id : "null");
  auto all = mapContents();
  EXPECT_EQ(all["q01_SRV_IDLABEL_1"], "mysrv1");
  EXPECT_EQ(all["q01_SRV_SECTIONID_1"], "my srv:1");
  EXPECT_EQ(all.count("q01_SRV_SECTIONID_2"), 0u);  // the same as its label
  EXPECT_EQ(all["q01_SRV_COUNT"], "4");
  EXPECT_EQ(all.count("q01_OTHER_COUNT"), 0u);
  EXPECT_EQ(map.getHighestSubnodeIndex("SRV"), 4);
  EXPECT_EQ(map.getHighestSubnodeIndex("NONE"), -1);
  EXPECT_STREQ(map.getSubnodeSectionID("SRV", 1), "my srv:1");
  EXPECT_STREQ(map.getSubnodeSectionID("SRV", 2), "two");
  EXPECT_EQ(getSubnodeIndex("q01", "my srv:1", "SRV"), "1");  // the key is sanitised too
  EXPECT_EQ(getSubnodeIndex("q01", "two", "SRV"), "2");
  EXPECT_EQ(getSubnodeIndex("q01", "nobody", "SRV"), std::nullopt);
  EXPECT_EQ(getSubnodeIndex("q01", nullptr, "SRV"), std::nullopt);
  EXPECT_EQ(getSubnodeIndex("q01", "two", "NONE"), std::nullopt);
  EXPECT_EQ(getSubnodeKey("q01", "SRV", 4), "four");
  EXPECT_EQ(getSubnodeKey("q01", "SRV", 5), std::nullopt);
  EXPECT_EQ(getSubnodeKeys("SRV"), (std::vector<std::string>{"mysrv1", "two", "two", "four"}));
  EXPECT_EQ(getSubnodeKeys("NONE"), std::vector<std::string>{});
}

// PC_T_COUNT may come from the environment or a file. A text that is no number from 0 to
// the highest instance number is refused with a trace: the type counts as one without
// instances, the walks over its instances stay short and its next section is number 1.
TEST(ConfigMap, CountsThatAreNoNumberInRangeAreRefused) {
  ConfigMap& map = productMap();
  const std::string highest = std::to_string(kMaxSubnodeCount);
  struct Case {
    std::string text;
    int32_t count;
    bool refused;
    int32_t next;  // what a section with an ID is numbered
  } cases[] = {
      {"3", 3, false, 4},
      {" 7 ", 7, false, 8},
      {"0", 0, false, 1},
      {"", 0, true, 1},
      {"abc", 0, true, 1},
      {"12x", 0, true, 1},
      {"-5", 0, true, 1},
      {std::to_string(kMaxSubnodeCount + 1), 0, true, 1},
      {"2147483647", 0, true, 1},
      {"99999999999", 0, true, 1},
      {highest, kMaxSubnodeCount, false, -3},  // no number left: nothing is stored
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("count \"" + c.text + "\"");
    const std::string type = "T" + std::to_string(++made);
    const std::string key = "q01_" + type + "_COUNT";
    map.setConfigurationProperty(key.c_str(), c.text.c_str());
    qtest::TraceCapture trace("ERROR");
    EXPECT_EQ(map.getHighestSubnodeIndex(type.c_str()), c.count);
    EXPECT_EQ(trace.Has(key + "=" + c.text + " refused"), c.refused) << trace.Text();
    EXPECT_EQ(getSubnodeIndex("q01", "nobody", type.c_str()), std::nullopt);
    EXPECT_EQ(getSubnodeKeys(type.c_str()), std::vector<std::string>{});
    EXPECT_EQ(map.addSection(type.c_str(), "added"), c.next);
    if (c.next > 0) {
      EXPECT_EQ(getSubnodeKeys(type.c_str()), std::vector<std::string>{"added"});
      EXPECT_EQ(mapContents()[key], std::to_string(c.next));
    } else {
      EXPECT_TRUE(trace.Has("Section " + type + " ID added gets no number")) << trace.Text();
      EXPECT_EQ(mapContents()[key], highest);
      EXPECT_EQ(getSubnodeIndex("q01", "added", type.c_str()), std::nullopt);
    }
  }
}

TEST(ConfigMap, VariablesFallBackToDefaultsThenGlobals) {
  ConfigMap& map = productMap();
  ASSERT_EQ(map.addSection("SRV", "one"), 1);
  ASSERT_EQ(map.addSection("SRV", "two"), 2);
  map.setSubnodeProperty("SRV", 0, "PORT", "1000", false);   // defaults section
  map.setSubnodeProperty("SRV", 2, "PORT", "2000", false);
  map.setSubnodeProperty("SRV", 1, "EMPTY", "", false);
  map.setSubnodeProperty("SRV", 0, "EMPTY", "default-empty", false);
  map.setEnvProperty("HOST", "global-host", true, false);
  map.setEnvProperty("PORT", "global-port", true, false);
  struct Case {
    const char* name;
    const char* key;
    const char* value;  // null: none
  } cases[] = {
      {"PORT", "one", "1000"},          // the default
      {"PORT", "two", "2000"},          // the instance overrides it
      {"PORT", "nobody", "1000"},       // no instance: the default
      {"HOST", "one", "global-host"},   // neither: the global property
      {"EMPTY", "one", "default-empty"},  // an empty instance value falls back
      {"MISSING", "one", nullptr},
  };
  for (const Case& c : cases) {
    auto got = getSubnodeConfigurationProperty(c.name, "SRV", c.key);
    if (c.value)
      EXPECT_EQ(got, c.value) << c.name << " " << c.key;
    else
      EXPECT_EQ(got, std::nullopt) << c.name << " " << c.key;
  }
  EXPECT_EQ(getSubnodeConfigurationVariable("q01", "SRV", "PORT", "2"), "2000");
  EXPECT_EQ(getSubnodeConfigurationVariable("q01", "SRV", "PORT", nullptr), "1000");
  EXPECT_EQ(getSubnodeConfigurationVariable("zzz", "SRV", "PORT", "2"), "global-port");
}

TEST(ConfigMap, RemovingInstancesAndSections) {
  ConfigMap& map = productMap();
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(map.addSection("SRV", ("s" + std::to_string(i)).c_str()), i);
  ASSERT_EQ(map.addSection("OTHER", "o1"), 1);
  map.setSubnodeProperty("SRV", 1, "PORT", "1", false);
  map.setSubnodeProperty("SRV", 1, "PASS", "secret", true);
  map.setSubnodeProperty("SRV", 10, "PORT", "10", false);
  map.setSubnodeProperty("SRV", 0, "PORT", "default", false);
  map.setSubnodeProperty("OTHER", 1, "PASS", "other", true);
  map.removeSubnodeProperties("SRV", 1);
  auto all = mapContents();
  EXPECT_EQ(all.count("q01_SRV_PORT_1"), 0u);
  EXPECT_EQ(all.count("q01_SRV_PASS_1"), 0u);
  EXPECT_EQ(all.count("q01_SRV_PASS_1_XDP_TRACE"), 0u);
  EXPECT_EQ(all.count("q01_SRV_IDLABEL_1"), 0u);
  EXPECT_EQ(all["q01_SRV_PORT_10"], "10");          // ends with _10, not _1
  EXPECT_EQ(all["q01_SRV_IDLABEL_10"], "s10");
  EXPECT_EQ(all["q01_SRV_PORT_DEFAULT"], "default");
  EXPECT_EQ(all["q01_OTHER_PASS_1_XDP_TRACE"], "xxx");  // another type's mask stays
  EXPECT_EQ(all["q01_SRV_COUNT"], "10");            // numbers are never reused
  map.removeSubnodeProperties("SRV", 0);
  EXPECT_EQ(mapContents().count("q01_SRV_PORT_DEFAULT"), 0u);

  map.removeSection("SRV", "s2");
  EXPECT_EQ(getSubnodeIndex("q01", "s2", "SRV"), std::nullopt);
  EXPECT_EQ(map.getHighestSubnodeIndex("SRV"), 10);
  auto keys = getSubnodeKeys("SRV");
  EXPECT_EQ(keys.size(), 8u);
  EXPECT_EQ(keys.front(), "s3");
  EXPECT_EQ(keys.back(), "s10");
  EXPECT_EQ(map.addSection("SRV", "new"), 11);
}

TEST(ConfigMap, InstanceEnvironments) {
  ConfigMap& map = productMap();
  ASSERT_EQ(map.addSection("SRV", "alpha one"), 1);
  ASSERT_EQ(map.addSection("SRV", "beta"), 2);
  map.setSubnodeProperty("SRV", 0, "PORT", "1000", false);
  map.setSubnodeProperty("SRV", 0, "USER", "admin", false);
  map.setSubnodeProperty("SRV", 1, "PORT", "1001", false);
  map.setSubnodeProperty("SRV", 2, "PORT", "1002", false);
  map.setEnvProperty("q01_SRV_MODE_DEFAULTX", "odd", true, false);  // "DEFAULT" and more counts
  map.setEnvProperty("GLOBAL", "g", true, false);
  struct Case {
    const char* key;
    std::map<std::string, std::string> variables;
  } cases[] = {
      {"alpha one",
       {{"PORT", "1001"}, {"USER", "admin"}, {"IDLABEL", "alphaone"}, {"SECTIONID", "alpha one"},
        {"MODE", "odd"}}},
      {"beta", {{"PORT", "1002"}, {"USER", "admin"}, {"IDLABEL", "beta"}, {"MODE", "odd"}}},
      {"nobody", {{"PORT", "1000"}, {"USER", "admin"}, {"MODE", "odd"}}},
  };
  for (const Case& c : cases) {
    InstanceEnvironment environment = getSubnodeInstanceEnv(c.key, "SRV");
    EXPECT_EQ(contents(*environment), c.variables) << c.key;
  }
}

TEST(ConfigMap, TraceMasksDecipheredValuesAndPasswords) {
  qtest::TraceCapture trace("ALL");
  ConfigMap& map = productMap();
  map.setEnvProperty("DB_KEY", "deciphered-secret", true, true);
  map.setEnvProperty("WIN_PASSWORD", "clear-secret", true, false);
  map.setEnvProperty("ldapPassword2", "mixed-case-secret", true, false);
  map.setEnvProperty("WIN_USER", "visible-user", true, false);
  ASSERT_EQ(map.addSection("SRV", "one"), 1);
  map.setSubnodeProperty("SRV", 1, "DB_PASSWORD", "instance-secret", false);
  map.setSubnodeProperty("SRV", 1, "TOKEN", "enciphered-secret", true);
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {{"DB_KEY", "xxx"},       {"WIN_PASSWORD", "xxx"},     {"ldapPassword2", "xxx"},
               {"WIN_USER", "visible-user"}, {"q01_SRV_DB_PASSWORD_1", "xxx"}, {"q01_SRV_TOKEN_1", "xxx"}};
  for (const Case& c : cases)
    EXPECT_STREQ(map.getTraceValue(c.name, getConfigurationPropertyInternal(c.name)), c.shown) << c.name;

  map.trace();
  getConfigurationProperty("WIN_PASSWORD");
  getSubnodeConfigurationProperty("DB_PASSWORD", "SRV", "one");
  getSubnodeConfigurationProperty("TOKEN", "SRV", "one");
  getSubnodeConfigurationProperty("DB_KEY", "SRV", "one");
  const std::string text = trace.Text();
  for (const char* secret : {"deciphered-secret", "clear-secret", "mixed-case-secret",
                             "instance-secret", "enciphered-secret"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  EXPECT_TRUE(trace.Has("WIN_USER=visible-user"));
  EXPECT_TRUE(trace.Has("WIN_PASSWORD=xxx"));
  EXPECT_TRUE(trace.Has("found property WIN_PASSWORD=xxx in the configuration property map"));
  EXPECT_TRUE(trace.Has("found variable DB_PASSWORD from property q01_SRV_DB_PASSWORD_1=xxx"));
}

}  // namespace
}  // namespace gnxhost
