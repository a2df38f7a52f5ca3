// The warehouse proxy's configuration run in batch mode: the user id and password of the
// settings map stored as tags beside the values read back, only above version 349; the
// plain texts and the tags never logged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "configure_ui_script.h"
#include "svcagents/agent_object.h"
#include "warehouse_fixture.h"

namespace {

namespace fs = std::filesystem;
using svcagents::AgentSettingKey;
using svcagents::CAgentConfigSettings;
using svcagents::CAgentObject;

class ConfigureWarehouseCase : public svcagents_testing::WarehouseCase {
 protected:
  std::string ProxyDescriptor(const std::string& version) {
    fs::path path = root_ / "agents" / "qysrzd.ini";
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "[Identity]\nZelProd=QYS\nZelTask=Primary\nZelVers=" << version
                        << "\n[Local Settings]\nQRP_FAMILIES=@Protocol@\n";
    return path.string();
  }
};

TEST_F(ConfigureWarehouseCase, TheBatchRunStoresTheCredentialsAsTags) {
  ASSERT_NE(std::getenv("QUENDAL_LIB_DIR"), nullptr) << "no directory of the runtime";
  struct Case {
    const char* version;
    const char* password;
    bool stored;
  } cases[] = {{"Ver610", "Pw-batch-4711", true},
               {"Ver350", "Pw-batch-4711", true},
               {"Ver349", "Pw-batch-4711", false},
               {"Ver610", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " password " + c.password);
    const std::string key = svcagents::WarehouseProxyKey(c.version);
    svcagents::CAgentObject::DeleteKey(svccomponents::LocalMachine(), key);
    SetText(key, "ODBCDATASOURCE", "whdsn");
    SetText(key, "ODBCDATABASENAME", "whdb");
    SetText(key, "ODBCDATABASETYPE", "POSTGRESQL");
    CAgentConfigSettings settings;
    settings.SetValue(svcagents::kProtocol1, "IP.PIPE");
    settings.SetValue(svcagents::kIpPipeHost, "hosta");
    settings.SetValue(AgentSettingKey::kUserId, "whuser-batch");
    settings.SetValue(AgentSettingKey::kPassword, c.password);
    CAgentObject agent(ProxyDescriptor(c.version));
    svcagents_testing::ScriptedConfigureUi ui;
    size_t logged = LogText().size();
    EXPECT_TRUE(agent.Configure(settings, ui));
    const std::string userId = Raw(key, "ODBCUSERID");
    const std::string password = Raw(key, "ODBCPASSWORD");
    if (c.stored) {
      EXPECT_EQ(Plain(userId.c_str()), "whuser-batch");
      EXPECT_EQ(Plain(password.c_str()), c.password);
      EXPECT_NE(Raw(key, "ODBCDATASOURCE"), "(missing)");
    } else {
      EXPECT_EQ(userId, "(missing)");
      EXPECT_EQ(password, "(missing)");
    }
    const std::string log = LogText().substr(logged);
    // Without the silent credentials the settings are still stored, above version 349.
    EXPECT_EQ(log.find("CAgentObject::StoreWarehouseSettings") != std::string::npos,
              std::string(c.version) != "Ver349")
        << log;
    EXPECT_EQ(log.find("Pw-batch-4711"), std::string::npos) << log;
    EXPECT_EQ(log.find("whuser-batch"), std::string::npos) << log;
    if (c.stored) {
      EXPECT_EQ(log.find(std::string(password.c_str())), std::string::npos) << log;
      EXPECT_NE(log.find("ODBCDATASOURCE=whdsn"), std::string::npos) << log;
      EXPECT_NE(log.find("ODBCPASSWORD set"), std::string::npos) << log;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "agents")) {
      if (!entry.is_regular_file()) continue;
      EXPECT_EQ(FileText(entry.path()).find("Pw-batch-4711"), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
