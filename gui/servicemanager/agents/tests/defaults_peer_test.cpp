// End to end: the agents', the portal server's and the monitoring server's defaults stored
// in a test registry and read back by the sqlite3 program from the registry database,
// with the two server passwords as tags the cipher service made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

#include "agents_fixture.h"
#include "qbscore/cry.h"
#include "qfn/safety.h"
#include "qtest/child_process.h"
#include "svcagents/agent_config_settings.h"
#include "svcbase/malvo_config_settings.h"

namespace {

using namespace svcagents;

constexpr char kBindPassword[] = "Bind-Plain-7x!";
constexpr char kKeyringPassword[] = "Ring-Plain-3q?";
constexpr char kAgentPassword[] = "Agent-Plain-9z#";

std::string Tag(const char* plain) {
  char* text = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(CRY_Encrypt(reinterpret_cast<const unsigned char*>(plain),
                        static_cast<uint32_t>(strlen(plain)), &text, &length, "AES256", "keyfile"),
            0);
  std::string tag = text != nullptr ? std::string(text, length) : std::string();
  CRY_Free(text);
  return tag;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// Each value of the key as sqlite3 reads it: name to type and text (its NUL dropped).
using Rows = std::map<std::string, std::pair<int, std::string>>;

class DefaultsPeerTest : public svcagents_testing::AgentsCase {
 protected:
  Rows Query(const std::string& keyPath) {
    const char* program = std::getenv("SVCAGENTS_SQLITE3");
    EXPECT_TRUE(program != nullptr && std::filesystem::exists(program))
        << "sqlite3 is missing (Debian package sqlite3): " << (program ? program : "(unset)");
    if (program == nullptr || !std::filesystem::exists(program)) return {};
    std::string sql =
        "SELECT name, type, hex(data) FROM reg_value WHERE root = 2147483650 AND "
        "path = '" +
        keyPath + "' ORDER BY name;";
    qtest::ChildProcess sqlite(
        {program, "-batch", "-separator", "|", "-readonly", (root_ / "registry.db").string(), sql});
    EXPECT_TRUE(sqlite.started());
    std::string output;
    EXPECT_TRUE(sqlite.Exchange("", &output, 60));
    EXPECT_EQ(sqlite.Finish(20), 0) << output;
    Rows rows;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      size_t first = line.find('|');
      size_t second = line.find('|', first + 1);
      if (second == std::string::npos) {
        ADD_FAILURE() << "unexpected row " << line;
        continue;
      }
      std::string text = FromHex(line.substr(second + 1));
      if (!text.empty() && text.back() == '\0') text.pop_back();
      rows[line.substr(0, first)] = {std::stoi(line.substr(first + 1, second - first - 1)), text};
    }
    return rows;
  }
};

TEST_F(DefaultsPeerTest, TheRegistryDatabaseHoldsEveryStoredValueAndNoPlainPassword) {
  setenv("KEYFILE_DIR", (root_ / "keyfiles").c_str(), 1);
  setenv("PXURTE_DIR", (root_ / "lib").c_str(), 1);
  std::filesystem::create_directories(root_ / "keyfiles");
  std::filesystem::create_directories(root_ / "lib");
  unsigned char key[] = "0123456789abcdef0123456789abcdef";
  ASSERT_EQ(CRY_SetKey("AES256", key, 32), 0);
  const std::string bindTag = Tag(kBindPassword);
  const std::string keyringTag = Tag(kKeyringPassword);
  ASSERT_TRUE(qfn::IsCipherTag(bindTag)) << bindTag;
  ASSERT_TRUE(qfn::IsCipherTag(keyringTag)) << keyringTag;

  CAgentConfigSettings agent;
  ASSERT_TRUE(agent.RetrieveAgentDefaults());
  ASSERT_TRUE(agent.SetValue(kUserId, "operator"));
  ASSERT_TRUE(agent.SetValue(kPassword, kAgentPassword));
  ASSERT_TRUE(agent.SetValue(kResponseFile, "/tmp/answers.txt"));
  ASSERT_TRUE(agent.StoreAgentDefaults());
  CAgentConfigSettings portal;
  ASSERT_TRUE(portal.SetValue(kOdbcDatasourceName, "QPS_WAREHOUS"));
  ASSERT_TRUE(portal.SetValue(kPassword, kAgentPassword));
  ASSERT_TRUE(portal.StorePortalDefaults());
  svcbase::CMalvoConfigSettings server;
  ASSERT_TRUE(server.SetDefaults());
  ASSERT_TRUE(server.SetValue(svcbase::kMalvoLdapBindPassword, bindTag));
  ASSERT_TRUE(server.SetValue(svcbase::kMalvoKeyringPassword, keyringTag));
  ASSERT_TRUE(server.SetValue(svcbase::kMalvoLdapBindId, "cn=admin"));
  ASSERT_TRUE(server.StoreDefaultsInRegistry(svcbase::CMalvoConfigSettings::kDefaultsKey));

  const std::tuple<const char*, const CAgentConfigSettings*> agentKeys[] = {
      {kAgentDefaultsKey, &agent}, {kPortalDefaultsKey, &portal}};
  for (const auto& [keyPath, map] : agentKeys) {
    Rows expected;
    for (AgentSettingKey setting : AgentSettingKeys())
      if (setting != kPassword && !map->GetValue(setting).empty())
        expected[AgentSettingName(setting)] = {1, map->GetValue(setting)};
    EXPECT_EQ(Query(keyPath), expected) << keyPath;
  }
  Rows expected;
  for (unsigned setting = 0; setting <= svcbase::kMalvoLastSetting; ++setting) {
    bool set = !server.GetValue(setting).empty() || (setting >= 50 && setting <= 60);
    if (set) expected[svcbase::MalvoSettingName(setting)] = {1, server.GetValue(setting)};
  }
  Rows stored = Query(svcbase::CMalvoConfigSettings::kDefaultsKey);
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(stored["QBS_LDAP_Bind_Password"].second, bindTag);
  EXPECT_EQ(stored["QBS_KEYRING_Password"].second, keyringTag);

  const std::string database = FileText(root_ / "registry.db");
  const std::string log = LogText();
  const char* traceFile = std::getenv("QFN_TRACE_FILE");
  ASSERT_NE(traceFile, nullptr);
  const std::string trace = FileText(traceFile);
  EXPECT_FALSE(trace.empty()) << "no trace was written to " << traceFile;
  for (const char* plain : {kBindPassword, kKeyringPassword, kAgentPassword}) {
    EXPECT_EQ(database.find(plain), std::string::npos) << plain;
    EXPECT_EQ(log.find(plain), std::string::npos) << plain;
    EXPECT_EQ(trace.find(plain), std::string::npos) << plain;
  }
  EXPECT_EQ(log.find(bindTag), std::string::npos);
}

}  // namespace
