// The agent configuration file: loading it (enciphered values deciphered into the map and
// masked in the trace) and the two configuration commands with their status table, the
// rewritten file read back through the configuration model, and the discovery rescans.
// Each case runs in its own process with a fresh install (QUENDAL_HOME) and key file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dp_harness.h"
#include "gnxhost_host/config_commands.h"
#include "gnxhost_host/config_discovery_query_class.h"
#include "gnxhost_host/subnode_manager.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/config_file.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/utf8_string.h"
#include "qbscore/cry.h"
#include "qfn/bss1.h"
#include "qpl/util.h"
#include "qplprobe/config_files.h"
#include "qplprobe/config_model.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace dptest {
namespace {

using namespace gnxhost;

constexpr const char* kDefinition = R"(<agent>
  <repeatable_section name="DB"/>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc" internalAgentVersion="3"/>
  <metadata>
    <ag name="Disco" table="KXDDISC" discovery_attribute_group="true"><attr name="TIMESTAMP" type="1" size="16"/></ag>
  </metadata>
  <test_query name="Disco">
    <metric name="Subnode_Key" type="STRING_DATA" key="true" size="32"/>
    <metric name="Subnode_Type" type="STRING_DATA" size="4"/>
    <metric name="Subnode_Affinity" type="STRING_DATA" size="44"/>
    <metric name="Subnode_Version" type="STRING_DATA" size="12"/>
  </test_query>
</agent>)";

std::string narrow(const QPL::String& s) { return static_cast<const char*>(s.c_str()); }

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string encipher(const std::string& clear) {
  std::string text;
  EXPECT_TRUE(encipherValue(clear, &text));
  return text;
}

// A file section: name, ID and entries in order.
struct Section {
  std::string name, id;
  std::vector<std::pair<std::string, std::string>> entries;
};

// Everything the file holds, through the configuration model: "NAME:ID" -> entries.
using FileContents = std::map<std::string, std::map<std::string, std::string>>;

class AgentConfigFile : public DataProviderTest {
 protected:
  void SetUp() override {
    DataProviderTest::SetUp();
    home_ = qtest::FreshDirectory("agent_config_home");
    ASSERT_EQ(mkdir((home_ + "/" + QPL::kAgentsDirectory).c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home_ + "/keys").c_str(), 0700), 0);
    setenv("QUENDAL_HOME", home_.c_str(), 1);
    setenv("KEYFILE_DIR", (home_ + "/keys").c_str(), 1);
    std::vector<unsigned char> key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 7 + 3);
    ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0);
  }

  std::string path() const {
    return narrow(QPL::ProductConfigPath(QPL::String("xd"), QPL::String("")));
  }

  void writeFile(const std::vector<Section>& sections) {
    QPL::AgentConfig config;
    QPL::InstanceConfig* instance = config.createInstance(QPL::String(""));
    for (const Section& s : sections) {
      QPL::ConfigSection* section = instance->addSection(QPL::String(s.name.c_str()));
      if (!s.id.empty()) section->setID(QPL::String(s.id.c_str()));
      for (const auto& [name, value] : s.entries)
        section->writeEntry(QPL::String(name.c_str()), QPL::String(value.c_str()));
    }
    ASSERT_TRUE(QPL::ConfigWriter(false).writeConfig(&config, QPL::String("xd"), QPL::String("")));
  }

  FileContents readBack() {
    QPL::AgentConfig config;
    EXPECT_TRUE(QPL::ConfigParser::parseConfigFromFile(path().c_str(), &config));
    FileContents out;
    QPL::Array<QPL::String> instances = config.getInstanceNames();
    if (instances.getSize() == 0) return out;
    QPL::InstanceConfig* instance = config.getInstance(instances[0]);
    for (unsigned i = 0; i < instance->getNumSections(); ++i) {
      QPL::ConfigSection* section = instance->getSection(i);
      auto& entries = out[narrow(section->getName()) + ":" + narrow(section->getID())];
      QPL::Array<QPL::String> names = section->getEntryNames();
      for (unsigned k = 0; k < names.getSize(); ++k) {
        QPL::String value;
        section->getEntryValue(names[k], value);
        entries[narrow(names[k])] = narrow(value);
      }
    }
    return out;
  }

  // The usual file: global properties with an enciphered password, a DB instance with an
  // enciphered Token, and the DB defaults.
  void writeUsualFile() {
    writeFile({{"GLOBAL", "", {{"WIN_HOST", "h1"}, {"WIN_PASSWORD", encipher("s3cret")}}},
               {"DB", "", {{"port", "5000"}}},
               {"DB", "db1", {{"user", "u1"}, {"Token", encipher("tok1")}}}});
  }

  std::string home_;
};

TEST_F(AgentConfigFile, LoadDeciphersIntoTheMapAndTheTraceShowsXxx) {
  writeFile({{"GLOBAL",
              "",
              {{"WIN_HOST", "h1"},
               {"WIN_PASSWORD", encipher("s3cret")},
               {"BROKEN", std::string(kCipherTag) + "bm90IGEgY2lwaGVy"}}},
             {"DB", "", {{"port", "5000"}}},
             {"DB", "db 1", {{"user", "u1"}, {"Token", encipher("tok1")}}},
             {"DB", "%%", {{"user", "lost"}}}});
  qtest::TraceCapture trace("ALL");
  load(kDefinition);

  EXPECT_EQ(getConfigurationProperty("WIN_HOST").value_or("-"), "h1");
  EXPECT_EQ(getConfigurationProperty("WIN_PASSWORD").value_or("-"), "s3cret");
  EXPECT_STREQ(BSS1_GetEnv("WIN_PASSWORD", ""), "s3cret");
  EXPECT_EQ(getSubnodeConfigurationProperty("Token", "DB", "db1").value_or("-"), "tok1");
  EXPECT_EQ(getSubnodeConfigurationProperty("user", "DB", "db1").value_or("-"), "u1");
  EXPECT_EQ(getSubnodeConfigurationProperty("port", "DB", "db1").value_or("-"), "5000");
  EXPECT_EQ(getSubnodeKeys("DB"), std::vector<std::string>{"db1"}) << "the %% section is skipped";
  // A value that does not decipher is left out, never handed on as cipher text.
  EXPECT_FALSE(getConfigurationProperty("BROKEN").has_value());
  EXPECT_TRUE(trace.Has("section ID %% is not valid, skipping")) << trace.Text();
  EXPECT_TRUE(trace.Has("Unscrambling property: WIN_PASSWORD")) << trace.Text();
  EXPECT_TRUE(trace.Has("repeatable section type DB identified")) << trace.Text();
  EXPECT_TRUE(trace.Has("WIN_PASSWORD=xxx")) << trace.Text();
  EXPECT_FALSE(trace.Has("s3cret")) << trace.Text();
  EXPECT_FALSE(trace.Has("tok1")) << trace.Text();
}

TEST_F(AgentConfigFile, UnreadableOrEmptyFilesLeaveOnlyTheProductCodeAndAnswer37) {
  for (bool empty_file : {false, true}) {
    if (empty_file) std::ofstream(path()) << "";
    load(kDefinition);
    EXPECT_EQ(getConfigurationProperty(kProductCodeProperty).value_or("-"), "KXD");
    auto add = addAgentConfigSection("DB", "db9", nullptr);
    EXPECT_EQ(add->status, 37) << empty_file;
    EXPECT_STREQ(add->message, "Configuration file could not be opened.");
    EXPECT_EQ(removeAgentConfigSection("DB", "db9")->status, 37) << empty_file;
    deleteGlobalQueryClasses();
    clearAttributeGroupMetaTable();
  }
}

TEST_F(AgentConfigFile, StatusTableOfTheCommands) {
  writeUsualFile();
  load(kDefinition);
  const char* entries[] = {"user=u2", nullptr};
  struct Case {
    const char* command;
    const char* name;
    const char* id;
    int32_t status;
    const char* message;
  } cases[] = {
      {"add", nullptr, "x", 33, "Section name was not specified."},
      {"add", "", "x", 33, "Section name was not specified."},
      {"add", "DB", "%%", 34, "Section ID %% is not valid."},
      {"add", "DB", "db 1", 31, "Section DB:db1 already exists."},
      {"add", "GLOBAL", nullptr, 31, "Section GLOBAL already exists."},
      {"remove", "DB", nullptr, 35, "Section ID not specified."},
      {"remove", "DB", "", 35, "Section ID not specified."},
      {"remove", "DB", "nope", 32, "Section DB:nope not found."},
      {"add", "DB", "db2", 0, "Section successfully added."},
      {"add", "DB", "db2", 31, "Section DB:db2 already exists."},
      {"remove", "DB", "db2", 0, "Section successfully removed."},
      {"remove", "DB", "db2", 32, "Section DB:db2 not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + (c.name ? c.name : "(null)") + ":" +
                 (c.id ? c.id : "(null)"));
    std::unique_ptr<ConfigOpStatus> status = std::string(c.command) == "add"
                                                 ? addAgentConfigSection(c.name, c.id, entries)
                                                 : removeAgentConfigSection(c.name, c.id);
    EXPECT_EQ(status->status, c.status);
    EXPECT_STREQ(status->message, c.message);
  }
  EXPECT_EQ(readBack().count("DB:db2"), 0u);
  EXPECT_EQ(getSubnodeKeys("DB"), std::vector<std::string>{"db1"});
}

TEST_F(AgentConfigFile, AddedSectionsAreWrittenWithSecretsEnciphered) {
  writeUsualFile();
  load(kDefinition);
  const char* entries[] = {"user=u2",  "Token=tok2", "db_password=  p2",
                           "noequals", "empty=",     nullptr};
  qtest::TraceCapture trace("ALL");
  auto status = addAgentConfigSection("DB", "db2", entries);
  ASSERT_EQ(status->status, 0) << status->message;

  struct stat info {};
  ASSERT_EQ(stat(path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string raw = read(path());
  EXPECT_EQ(raw.find("tok2"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("p2"), std::string::npos) << raw;

  FileContents file = readBack();
  ASSERT_EQ(file.count("DB:db2"), 1u);
  const auto& added = file["DB:db2"];
  EXPECT_EQ(added.size(), 3u) << "texts without '=' or value are skipped";
  EXPECT_EQ(added.at("user"), "u2");
  std::string clear;
  // Token is enciphered elsewhere in the file; db_password is secret by its name.
  ASSERT_EQ(added.at("Token").rfind(kCipherTag, 0), 0u);
  ASSERT_TRUE(decipherValue(added.at("Token"), &clear));
  EXPECT_EQ(clear, "tok2");
  ASSERT_EQ(added.at("db_password").rfind(kCipherTag, 0), 0u);
  ASSERT_TRUE(decipherValue(added.at("db_password"), &clear));
  EXPECT_EQ(clear, "p2");
  EXPECT_EQ(file["GLOBAL:"].at("WIN_HOST"), "h1") << "the rest of the file is kept";
  EXPECT_EQ(file["GLOBAL:"].at("WIN_PASSWORD").rfind(kCipherTag, 0), 0u);

  EXPECT_EQ(getSubnodeConfigurationProperty("Token", "DB", "db2").value_or("-"), "tok2");
  EXPECT_EQ(getSubnodeConfigurationProperty("db_password", "DB", "db2").value_or("-"), "p2");
  EXPECT_EQ(getSubnodeKeys("DB"), (std::vector<std::string>{"db1", "db2"}));
  EXPECT_FALSE(trace.Has("tok2")) << trace.Text();
  EXPECT_FALSE(trace.Has("p2")) << trace.Text();
}

TEST_F(AgentConfigFile, GlobalSectionKeepsTheMapsValue) {
  writeUsualFile();
  load(kDefinition);
  const char* entries[] = {"WIN_HOST=h2", "EXTRA=e1", nullptr};
  auto status = addAgentConfigSection("MORE", nullptr, entries);
  ASSERT_EQ(status->status, 0) << status->message;
  EXPECT_EQ(getConfigurationProperty("WIN_HOST").value_or("-"), "h1");
  EXPECT_EQ(getConfigurationProperty("EXTRA").value_or("-"), "e1");
  FileContents file = readBack();
  EXPECT_EQ(file["MORE:"], (std::map<std::string, std::string>{{"EXTRA", "e1"}}));
}

TEST_F(AgentConfigFile, AValueThatCannotBeEncipheredChangesNothing) {
  writeUsualFile();
  load(kDefinition);
  const std::string before = read(path());
  setenv("KEYFILE_DIR", (home_ + "/no-such-keys").c_str(), 1);
  const char* entries[] = {"user=u3", "Password=p3", nullptr};
  auto status = addAgentConfigSection("DB", "db3", entries);
  EXPECT_EQ(status->status, 36);
  EXPECT_STREQ(status->message, "Value of Password could not be enciphered.");
  EXPECT_EQ(read(path()), before);
  EXPECT_EQ(getSubnodeKeys("DB"), std::vector<std::string>{"db1"});
}

TEST_F(AgentConfigFile, ATypeWithNoNumberLeftRefusesTheAddAndChangesNothing) {
  writeUsualFile();
  load(kDefinition);
  const std::string before = read(path());
  const std::string count =
      getConfigurationProperty(kProductCodeProperty).value_or("") + "_DB_COUNT";
  {
    ConfigMap& map = ConfigMap::instance();
    std::lock_guard<ConfigMap> hold(map);
    map.setConfigurationProperty(count.c_str(), std::to_string(kMaxSubnodeCount).c_str());
  }
  const char* entries[] = {"user=u9", nullptr};
  auto status = addAgentConfigSection("DB", "db9", entries);
  EXPECT_EQ(status->status, 34);
  EXPECT_STREQ(status->message, "Section ID db9 is not valid.");
  EXPECT_EQ(read(path()), before);
  EXPECT_EQ(getConfigurationProperty(count.c_str()), std::to_string(kMaxSubnodeCount));
  EXPECT_EQ(getSubnodeConfigurationProperty("user", "DB", "db9").value_or("-"), "-");
  EXPECT_EQ(getSubnodeConfigurationProperty("user", "DB", "db1").value_or("-"), "u1");
}

TEST_F(AgentConfigFile, EveryCommandRescansTheDiscoveryGroupsWithCountedContexts) {
  writeUsualFile();
  load(kDefinition);
  scripted("Disco")->record_text_contexts = true;
  const char* entries[] = {"user=u2", nullptr};
  EXPECT_EQ(addAgentConfigSection("DB", "db2", entries)->status, 0);
  EXPECT_EQ(removeAgentConfigSection("DB", "none")->status, 32) << "still rescans";
  EXPECT_EQ(removeAgentConfigSection("DB", "db2")->status, 0);
  EXPECT_EQ(addAgentConfigSection("DB", nullptr, nullptr)->status, 31) << "no rescan";
  EXPECT_EQ(scripted("Disco")->contexts(),
            (std::vector<std::string>{"ta000001", "ta000002", "ta000003"}));
}

TEST_F(AgentConfigFile, RemovingUsesTheIdAsFirstWritten) {
  writeUsualFile();
  load(kDefinition);
  const char* entries[] = {"user=u2", nullptr};
  ASSERT_EQ(addAgentConfigSection("DB", "db 2", entries)->status, 0);
  EXPECT_EQ(readBack().count("DB:db 2"), 1u);
  ASSERT_EQ(removeAgentConfigSection("DB", "db2")->status, 0);
  FileContents file = readBack();
  EXPECT_EQ(file.count("DB:db 2"), 0u);
  EXPECT_EQ(file.count("DB:db1"), 1u);
  // The type's count is kept: a later instance gets a new number.
  ASSERT_EQ(addAgentConfigSection("DB", "db4", entries)->status, 0);
  EXPECT_EQ(getConfigurationProperty("KXD_DB_IDLABEL_3").value_or("-"), "db4");
}

TEST_F(AgentConfigFile, ConcurrentCommandsLoseNoUpdate) {
  writeUsualFile();
  load(kDefinition);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 5; ++i) {
        std::string id = "t" + std::to_string(t) + "n" + std::to_string(i);
        std::string entry = "user=" + id;
        const char* entries[] = {entry.c_str(), nullptr};
        EXPECT_EQ(addAgentConfigSection("DB", id.c_str(), entries)->status, 0) << id;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  FileContents file = readBack();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 5; ++i) {
      std::string id = "t" + std::to_string(t) + "n" + std::to_string(i);
      EXPECT_EQ(file["DB:" + id]["user"], id);
    }
}

// Configuration discovery: a discovery group whose rows are the configured instances of
// one subnode type.
constexpr const char* kConfigDiscoveryDefinition = R"(<agent>
  <repeatable_section name="DB"/>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc" internalAgentVersion="3"/>
  <metadata>
    <ag name="DB_Instances" table="KXDDBIN" discovery_attribute_group="true"><attr name="TIMESTAMP" type="1" size="16"/></ag>
  </metadata>
  <config_discovery app="KXD" ag="DB_Instances" subnode_type="DB" subnode_affinity_value="%XD.DBSUB">
    <metric name="Subnode_Key" type="STRING_DATA" key="true" size="32"/>
    <metric name="Subnode_MSN" type="STRING_DATA" size="32"/>
    <metric name="Subnode_Resource_Name" type="STRING_DATA" size="64"/>
    <metric name="Subnode_Type" type="STRING_DATA" size="4"/>
    <metric name="Subnode_Affinity" type="STRING_DATA" size="44"/>
    <metric name="Subnode_Version" type="STRING_DATA" size="12"/>
    <metric name="Note" type="STRING_DATA" size="8"/>
  </config_discovery>
</agent>)";

class ConfigDiscovery : public AgentConfigFile {
 protected:
  ConfigDiscoveryQueryClass* group() {
    return dynamic_cast<ConfigDiscoveryQueryClass*>(
        globalQueryClassList().getClientClass("DB_Instances"));
  }
  // The rows of a fresh collection: each row's attribute values by name.
  std::vector<std::map<std::string, std::string>> collect() {
    ConfigDiscoveryQueryClass* g = group();
    EXPECT_NE(g, nullptr);
    if (g == nullptr) return {};
    g->clearResultSet();
    g->collectData(nullptr);
    return rows();
  }
  std::vector<std::map<std::string, std::string>> rows() {
    std::vector<std::map<std::string, std::string>> out;
    ConfigDiscoveryQueryClass* g = group();
    g->acquireResultsLock();
    for (ListCursor c = g->getResultInstanceCursor(); c.hasMoreElements(); c.setToNext()) {
      auto* row = static_cast<ResultInstance*>(c.getCurrentElement());
      auto& values = out.emplace_back();
      for (ListCursor m = row->getMetricCursor(); m.hasMoreElements(); m.setToNext()) {
        auto* value = static_cast<ResultMetric*>(m.getCurrentElement());
        std::unique_ptr<UTF8String> owned;
        const char* text = value->toUTF8String(&owned)->getUTF8Value();
        values[value->getName()] = text != nullptr ? text : "(null)";
      }
    }
    g->releaseResultsLock();
    return out;
  }
  void writeThreeInstances() {
    writeFile({{"GLOBAL", "", {{"WIN_HOST", "h1"}}},
               {"DB", "", {{"port", "5000"}}},
               {"DB", "db1", {{"user", "u1"}}},
               {"DB", "db2", {{"user", "u2"}}},
               {"DB", "db3", {{"user", "u3"}}}});
  }
};

TEST_F(ConfigDiscovery, EveryConfiguredInstanceIsARowInTheFilesOrder) {
  writeThreeInstances();
  qtest::TraceCapture trace("ALL");
  load(kConfigDiscoveryDefinition);
  ASSERT_NE(group(), nullptr);
  EXPECT_EQ(group()->getObjectType(), 13);
  EXPECT_STREQ(group()->getPerfObjectName(), "DB_Instances");
  EXPECT_TRUE(trace.Has("Discovery group DB_Instances collecting subnodes with type DB, pc KXD"))
      << trace.Text();

  auto found = collect();
  ASSERT_EQ(found.size(), 3u);
  const char* keys[] = {"db1", "db2", "db3"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(keys[i]);
    EXPECT_EQ(found[i], (std::map<std::string, std::string>{{"Subnode_Key", keys[i]},
                                                            {"Subnode_MSN", keys[i]},
                                                            {"Subnode_Resource_Name", keys[i]},
                                                            {"Subnode_Type", "DB"},
                                                            {"Subnode_Affinity", "%XD.DBSUB"},
                                                            {"Subnode_Version", "6.1"},
                                                            {"Note", ""}}));
  }
  EXPECT_EQ(group()->getPerfErrorCode(), 0);
  EXPECT_EQ(group()->getPerfObjectStatus(), 0);
}

TEST_F(ConfigDiscovery, AnEmptyConfigurationGivesCode10UntilInstancesReturn) {
  writeFile({{"GLOBAL", "", {{"WIN_HOST", "h1"}}}, {"DB", "db1", {{"user", "u1"}}}});
  load(kConfigDiscoveryDefinition);
  SubnodeManager& manager = SubnodeManager::getSubnodeManager();
  ASSERT_EQ(collect().size(), 1u);

  // The commands rescan the group and the subnode manager follows its rows.
  ASSERT_EQ(removeAgentConfigSection("DB", "db1")->status, 0);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(group()->getPerfErrorCode(), 10);
  manager.acquireLock();
  EXPECT_TRUE(manager.subnodesOf(group()).empty());
  manager.releaseLock();

  const char* entries[] = {"user=u7", nullptr};
  ASSERT_EQ(addAgentConfigSection("DB", "db7", entries)->status, 0);
  auto found = rows();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["Subnode_Key"], "db7");
  EXPECT_EQ(group()->getPerfErrorCode(), 0) << "instances found again clear the code";
  manager.acquireLock();
  EXPECT_EQ(manager.subnodesOf(group()), std::vector<std::string>{"XD:db7:DB"});
  manager.releaseLock();
}

TEST_F(ConfigDiscovery, DefinitionsTheGroupCannotFill) {
  writeThreeInstances();
  struct Case {
    const char* name;
    std::string definition;
    const char* trace;  // expected trace text
    size_t rows;
  };
  const std::string appl =
      R"(<repeatable_section name="DB"/><appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"/>)";
  const std::string group =
      R"(<config_discovery app="KXD" ag="DB_Instances" subnode_type="DB" subnode_affinity_value="a">
           <metric name="Subnode_Key" type="STRING_DATA" key="true" size="32"/>)";
  const Case cases[] = {
      // Read before the application: no product code yet (first, before any load of
      // this process set it), still collected.
      {"no product code", "<agent>" + group + "</config_discovery>" + appl + "</agent>",
       "XDP_PRODUCT_CODE not set in environment-- unable to collect subnode discovery data from "
       "config",
       3},
      // A number cannot carry a discovery value: every row misses it and is dropped.
      {"numeric attribute",
       "<agent>" + appl + group +
           R"(<metric name="Count" type="NUMERIC_DATA"/></config_discovery></agent>)",
       "Ignoring non-STRING_DATA metric Count found in Config Discovery class", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qtest::TraceCapture trace("ALL");
    load(c.definition);
    EXPECT_EQ(collect().size(), c.rows);
    EXPECT_TRUE(trace.Has(c.trace)) << trace.Text();
    if (c.rows == 0) {
      EXPECT_TRUE(trace.Has("Missing metrics. Skipping row. expected 2 tokens, parsed 1."))
          << trace.Text();
    }
    deleteGlobalQueryClasses();
    clearAttributeGroupMetaTable();
    resetApplicationSettings();
  }
}

TEST(ConfigCommandText, WhichCommandsAreConfigurationCommands) {
  struct Case {
    const char* command;
    bool is;
  } cases[] = {{"ADDCONFIG", true},       {"ADDCONFIG [a]", true},  {"REMOVECONFIG[a:b]", true},
               {"ADDCONFIGX [a]", false}, {"addconfig [a]", false}, {" ADDCONFIG [a]", false},
               {"REMOVE [a]", false},     {nullptr, false}};
  for (const Case& c : cases)
    EXPECT_EQ(isConfigCommand(c.command), c.is) << (c.command ? c.command : "(null)");
}

TEST(ConfigCommandText, BracketedArguments) {
  struct Case {
    const char* command;
    bool has_brackets;
    const char* section;
    const char* id;  // null: none
    std::vector<std::string> entries;
  } cases[] = {
      {"ADDCONFIG", false, "", nullptr, {}},
      {"ADDCONFIG [Inst:A][X=1][ Y = 2 ]", true, "Inst", "A", {"X=1", "Y = 2"}},
      {"ADDCONFIG [ Inst : A b ]", true, "Inst", "A b", {}},
      {"ADDCONFIG [Inst:]", true, "Inst", nullptr, {}},
      {"ADDCONFIG [Inst]", true, "Inst", nullptr, {}},
      {"ADDCONFIG [Inst:A:B][URL=http://h:1/x]", true, "Inst", "A:B", {"URL=http://h:1/x"}},
      {"ADDCONFIG [Inst:A][X=1][open", true, "Inst", "A", {"X=1"}},
      {"ADDCONFIG [open", true, "", nullptr, {}},
      {"ADDCONFIG [a[b]c]", true, "a[b", nullptr, {}},
      {"REMOVECONFIG x]y[DB:db1] junk [P=$(id);x]", true, "DB", "db1", {"P=$(id);x"}},
  };
  for (const Case& c : cases) {
    ConfigCommandArguments a = readConfigCommandArguments(c.command);
    SCOPED_TRACE(c.command);
    EXPECT_EQ(a.has_brackets, c.has_brackets);
    EXPECT_EQ(a.section, c.section);
    EXPECT_EQ(a.section_id.has_value(), c.id != nullptr);
    if (c.id && a.section_id) {
      EXPECT_EQ(*a.section_id, c.id);
    }
    EXPECT_EQ(a.entries, c.entries);
  }
}

TEST_F(AgentConfigFile, CommandTextsRunTheCommands) {
  writeUsualFile();
  load(kDefinition);
  auto none = runConfigCommand("ADDCONFIG");
  EXPECT_EQ(none->status, 38);
  EXPECT_STREQ(none->message, "No command arguments were specified.");
  auto added = runConfigCommand("ADDCONFIG [DB:db5][user=u5][ Password = p5 ]");
  ASSERT_EQ(added->status, 0) << added->message;
  FileContents file = readBack();
  EXPECT_EQ(file["DB:db5"].at("user"), "u5");
  // The map keeps the blank before '=' in the name; the file's format may trim it.
  std::string stored;
  for (const auto& [name, value] : file["DB:db5"])
    if (name.rfind("Password", 0) == 0) stored = value;
  std::string clear;
  ASSERT_TRUE(decipherValue(stored, &clear)) << stored;
  EXPECT_EQ(clear, "p5");
  EXPECT_EQ(getSubnodeConfigurationProperty("Password ", "DB", "db5").value_or("-"), "p5");
  EXPECT_EQ(runConfigCommand("REMOVECONFIG [DB:db5]")->status, 0);
  EXPECT_EQ(readBack().count("DB:db5"), 0u);
  EXPECT_EQ(runConfigCommand("REMOVECONFIG [DB]")->status, 35);
}

}  // namespace
}  // namespace dptest
