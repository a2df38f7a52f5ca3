// The warehouse data-source settings: getters and their key order over a registry database
// of each case's own, the setters, DSW1 read, parsed, written and synchronized, and the
// install option for creating the warehouse database.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "qfn/profile.h"
#include "qfn/safety.h"
#include "qtest/freed_text_watch.h"
#include "warehouse_fixture.h"

namespace {

namespace fs = std::filesystem;
using svcagents::CAgentObject;
using svcagents::kPortalServerKey;
using svcagents_testing::WarehouseCase;

const std::string kProxyKey = "SOFTWARE\\Quendal\\QYS\\Ver610\\Primary\\Environment";

class WarehouseSettingsCase : public WarehouseCase {
 protected:
  std::string Ini() const { return (root_ / "home" / "Cindrax" / "QPSRZD.INI").string(); }
  // An install root in the system environment, the portal server's key and its directory.
  void PortalInstalled() {
    SetHome((root_ / "home").string());
    MakeKey(kPortalServerKey);
    fs::create_directories(root_ / "home" / "Cindrax");
  }
};

TEST_F(WarehouseSettingsCase, TheProxyKeyIsTheVersionWithoutItsFirstThreeCharacters) {
  EXPECT_EQ(svcagents::WarehouseProxyKey("Ver610"), kProxyKey);
  EXPECT_EQ(svcagents::WarehouseProxyKey("xyz610"), kProxyKey);
  EXPECT_EQ(svcagents::WarehouseProxyKey("Ve"),
            "SOFTWARE\\Quendal\\QYS\\Ver\\Primary\\Environment");
}

TEST_F(WarehouseSettingsCase, GettersTakeTheKeysInTheCallersOrderAndKeepWhatTheyRead) {
  SetText(kProxyKey, "ODBCDATASOURCE", "proxy-dsn");
  SetText(kPortalServerKey, "ODBCDATASOURCE", "portal-dsn");
  SetText(kPortalServerKey, "ODBCDATABASENAME", "portal-db");
  SetText(kPortalServerKey, "ODBCUSERID", Tag("portal-user"));
  SetText(kProxyKey, "ODBCADMINUID", Tag("admin"));
  SetText(kPortalServerKey, "ODBCADMINPWD", kForeignTag);
  struct Case {
    const char* caller;
    const char* dataSource;
  } cases[] = {
      {"QPS", "portal-dsn"}, {"qps", "proxy-dsn"}, {"QYS", "proxy-dsn"}, {"", "proxy-dsn"}};
  for (const Case& c : cases) {
    CAgentObject agent(Descriptor());
    EXPECT_EQ(agent.GetQYSdataSourceName(c.caller), c.dataSource) << c.caller;
    // Only the portal server's key has it: the second key answers.
    EXPECT_EQ(agent.GetQYSdatabaseName(c.caller), "portal-db") << c.caller;
    EXPECT_EQ(agent.GetQYSdatabaseType(c.caller), "") << c.caller;
    EXPECT_EQ(agent.GetDBuserid(c.caller), "admin") << c.caller;
    EXPECT_TRUE(qfn::IsCipherTag(agent.m_sAdminUserid.str())) << "the member keeps the tag";
    // A value that does not decipher answers empty, the member keeping the text.
    EXPECT_EQ(agent.GetDBpassword(c.caller), "") << c.caller;
    EXPECT_EQ(agent.m_sAdminPassword.str(), kForeignTag);
    // The warehouse proxy's user id is read from its own key only.
    EXPECT_EQ(agent.GetQYSuserid(), "") << c.caller;
  }
  // What was read stays: the registry is not asked again.
  CAgentObject agent(Descriptor());
  EXPECT_EQ(agent.GetQYSdataSourceName("QYS"), "proxy-dsn");
  SetText(kProxyKey, "ODBCDATASOURCE", "changed");
  EXPECT_EQ(agent.GetQYSdataSourceName("QYS"), "proxy-dsn");
}

TEST_F(WarehouseSettingsCase, SettersWinOverTheRegistryAndStoreTagsOnly) {
  for (const char* name : {"ODBCDATASOURCE", "ODBCDATABASENAME", "ODBCDATABASETYPE", "ODBCUSERID",
                           "ODBCPASSWORD", "ODBCADMINUID", "ODBCADMINPWD"})
    SetText(kProxyKey, name, Tag("registry"));
  CAgentObject agent(Descriptor());
  EXPECT_TRUE(agent.SetWarehouseDSN("dsn"));
  EXPECT_TRUE(agent.SetWarehouseDatabaseName("db"));
  EXPECT_TRUE(agent.SetWarehouseDatabaseType("POSTGRES"));
  EXPECT_TRUE(agent.SetWarehouseUserid("user"));
  EXPECT_TRUE(agent.SetWarehousePassword("{pass"));
  EXPECT_TRUE(agent.SetWarehouseAdminUserid("adm"));
  EXPECT_TRUE(agent.SetWarehouseAdminPassword("admpw"));
  EXPECT_EQ(agent.GetQYSdataSourceName("QYS"), "dsn");
  EXPECT_EQ(agent.GetQYSdatabaseName("QYS"), "db");
  EXPECT_EQ(agent.GetQYSdatabaseType("QYS"), "POSTGRES");
  EXPECT_EQ(agent.GetQYSuserid(), "user");
  EXPECT_EQ(agent.GetQYSpassword(), "{pass");
  EXPECT_EQ(agent.GetDBuserid("QPS"), "adm");
  EXPECT_EQ(agent.GetDBpassword("QPS"), "admpw");
  for (const svcagents::WipedText* member : {&agent.m_sWarehouseUserid, &agent.m_sWarehousePassword,
                                             &agent.m_sAdminUserid, &agent.m_sAdminPassword})
    EXPECT_TRUE(qfn::IsCipherTag(member->str())) << member->str();

  // An empty text empties the member; so does a text that cannot be enciphered.
  EXPECT_FALSE(agent.SetWarehouseUserid(""));
  EXPECT_TRUE(agent.m_sWarehouseUserid.empty());
  agent.SetCipherLibraryDirectory((root_ / "none").string());
  EXPECT_FALSE(agent.SetWarehousePassword("plain"));
  EXPECT_TRUE(agent.m_sWarehousePassword.empty());
  std::string log = LogText();
  for (const char* plain : {"user", "{pass", "adm", "admpw"})
    EXPECT_EQ(log.find(std::string("=") + plain), std::string::npos) << plain;
}

TEST_F(WarehouseSettingsCase, TheWarehouseCopiesOfThePortalValuesAreDeciphered) {
  CAgentObject agent;
  agent.m_sPortalUserid = Tag("pu");
  agent.m_sPortalPassword = kForeignTag;
  EXPECT_EQ(agent.GetWarehouseUserid(), "pu");
  EXPECT_EQ(agent.GetWarehousePassword(), "");
}

TEST_F(WarehouseSettingsCase, CheckCindraxRegistryTellsAnEncipheredDsw1) {
  CAgentObject agent;
  std::string dsw1 = "before";
  agent.m_bPortalDataSourceDefined = true;
  EXPECT_EQ(agent.CheckCindraxRegistry(&dsw1), -1);
  EXPECT_FALSE(agent.m_bPortalDataSourceDefined);
  MakeKey(kPortalServerKey);
  struct Case {
    const char* value;  // null: no DSW1
    int result;
  } cases[] = {{nullptr, -2}, {"DSN=a;UID=b;PWD=c", -2}, {"{x", 0}, {"", -2}};
  for (const Case& c : cases) {
    if (c.value != nullptr) SetRaw(kPortalServerKey, "DSW1", c.value);
    agent.m_bPortalDataSourceDefined = false;
    EXPECT_EQ(agent.CheckCindraxRegistry(&dsw1), c.result) << (c.value ? c.value : "none");
    EXPECT_EQ(dsw1, c.value != nullptr ? c.value : "");
    EXPECT_EQ(agent.m_bPortalDataSourceDefined, c.result == 0);
  }
  // A value over the 260 characters of its buffer counts as missing.
  SetRaw(kPortalServerKey, "DSW1", "{" + std::string(259, 'x'));
  EXPECT_EQ(agent.CheckCindraxRegistry(&dsw1), -2);
  EXPECT_EQ(dsw1, "");
}

TEST_F(WarehouseSettingsCase, ConnectionStringsSplitIntoTheirThreeFields) {
  CAgentObject agent;
  struct Case {
    std::string text;
    std::string dataSource, userId, password;
  } cases[] = {
      {"DSN=a;UID=b;PWD=c", "a", "b", "c"},
      {Tag("DSN=a;UID=b;PWD=c"), "a", "b", "c"},
      {"DSN=a;PWD=c", "a", "PWD=c", "(kept)"},
      {" DSN=a ;;  ; UID=b\t;PWD= c ;extra", "a", "b", " c"},
      {"a;UID=b;PWD=c", "a", "(kept)", "(kept)"},
      {"DSN=a", "a", "", "(kept)"},
      {"DSN=a;UID=b", "a", "b", ""},
      {"dsn=a;UID=b", "dsn=a", "(kept)", "(kept)"},
      {"", "", "(kept)", "(kept)"},
  };
  for (const Case& c : cases) {
    std::string dataSource = "(kept)", userId = "(kept)", password = "(kept)";
    ASSERT_TRUE(agent.ParseConnectString(c.text, &dataSource, &userId, &password)) << c.text;
    EXPECT_EQ(dataSource, c.dataSource) << c.text;
    EXPECT_EQ(userId, c.userId) << c.text;
    EXPECT_EQ(password, c.password) << c.text;
  }
}

TEST_F(WarehouseSettingsCase, TheSplitConnectionStringGoesWiped) {
  CAgentObject agent;
  constexpr char kSecret[] = "Dsw1-Parsed-Secret-8842";
  const std::string cases[] = {
      std::string("DSN=a;UID=b;PWD=") + kSecret,
      std::string(" DSN=a ;;  ; UID=b\t;PWD=  ") + kSecret + "  ;extra",
      std::string("DSN=a;UID=") + kSecret + ";PWD=c",
      Tag(std::string("DSN=a;UID=b;PWD=") + kSecret),
  };
  for (const std::string& connection : cases) {
    std::string dataSource, userId, password;
    qtest::FreedTextWatch watch(kSecret);
    ASSERT_TRUE(agent.ParseConnectString(connection, &dataSource, &userId, &password));
    EXPECT_TRUE(userId.find(kSecret) != std::string::npos ||
                password.find(kSecret) != std::string::npos)
        << connection;
    for (std::string* text : {&dataSource, &userId, &password}) qfn::WipeSecret(text);
    EXPECT_EQ(watch.Count(), 0) << connection;
  }
}

TEST_F(WarehouseSettingsCase, AConnectionStringThatCannotBeReadLeavesTheOutputs) {
  CAgentObject agent;
  std::string dataSource = "(kept)", userId = "(kept)", password = "(kept)";
  EXPECT_FALSE(agent.ParseConnectString(kForeignTag, &dataSource, &userId, &password));
  EXPECT_NE(LogText().find("QMXCF8018E DSW1 registry key decryption failed, rc: "),
            std::string::npos);
  agent.SetCipherLibraryDirectory((root_ / "none").string());
  EXPECT_FALSE(agent.ParseConnectString("DSN=a", &dataSource, &userId, &password));
  EXPECT_EQ(dataSource + userId + password, "(kept)(kept)(kept)");
}

TEST_F(WarehouseSettingsCase, UpdateDsw1WritesTheRegistryAndTheIniAndParsesBack) {
  PortalInstalled();
  SetText(kPortalServerKey, "ODBCDATABASETYPE", "old-type");
  SetText(kPortalServerKey, "ODBCADMINUID", "old-admin");
  CAgentObject agent;
  ASSERT_TRUE(agent.UpdateDSW1info("Movanta WH", "Dsw-User-1", "Dsw-Pass-2", "", "", "", ""));
  std::string dsw1 = Raw(kPortalServerKey, "DSW1");
  ASSERT_TRUE(qfn::IsCipherTag(dsw1)) << "stored without a terminator: " << dsw1;
  EXPECT_EQ(qfn::GetProfileString(Ini(), "Local Settings", "DSW1", "(missing)"), dsw1);
  struct stat st {};
  ASSERT_EQ(stat(Ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the connection fields: the values beside DSW1 stay.
  EXPECT_EQ(Raw(kPortalServerKey, "ODBCDATABASETYPE"), std::string("old-type", 9));
  EXPECT_EQ(Raw(kPortalServerKey, "ODBCADMINUID"), std::string("old-admin", 10));
  EXPECT_EQ(Raw(kPortalServerKey, "ODBCDATABASENAME"), "(missing)");
  EXPECT_EQ(Raw(kPortalServerKey, "ODBCADMINPWD"), "(missing)");
  std::string dataSource, userId, password;
  ASSERT_TRUE(agent.ParseConnectString(dsw1, &dataSource, &userId, &password));
  EXPECT_EQ(dataSource, "Movanta WH");
  EXPECT_EQ(userId, "Dsw-User-1");
  EXPECT_EQ(password, "Dsw-Pass-2");

  // All seven: the plain values as they are, the administrator's enciphered.
  ASSERT_TRUE(agent.UpdateDSW1info("d", "u", "p", "POSTGRES", "whdb", "Adm-Id-3", "Adm-Pw-4"));
  EXPECT_EQ(Raw(kPortalServerKey, "ODBCDATABASETYPE"), std::string("POSTGRES", 9));
  EXPECT_EQ(Raw(kPortalServerKey, "ODBCDATABASENAME"), std::string("whdb", 5));
  std::string adminId = Raw(kPortalServerKey, "ODBCADMINUID");
  ASSERT_FALSE(adminId.empty());
  adminId.pop_back();
  EXPECT_EQ(Plain(adminId), "Adm-Id-3");
  EXPECT_EQ(agent.m_sAdminUserid.str(), adminId);
  EXPECT_EQ(agent.GetDBpassword("QPS"), "Adm-Pw-4");
  std::string everything = LogText() + FileText(Ini()) + FileText(root_ / "registry.db");
  for (const char* plain : {"Dsw-User-1", "Dsw-Pass-2", "Adm-Id-3", "Adm-Pw-4"})
    EXPECT_EQ(everything.find(plain), std::string::npos) << plain;
  EXPECT_EQ(LogText().find(dsw1.substr(18)), std::string::npos) << "no tag in the log";
}

TEST_F(WarehouseSettingsCase, UpdateDsw1RefusesOrSkipsWithoutWriting) {
  CAgentObject agent;
  struct Case {
    const char* name;
    std::string dataSource, userId, password;
    bool result;
  } cases[] = {
      {"empty password", "d", "u", "", false},
      {"empty user id", "d", "", "p", false},
      {"empty data source", "", "u", "p", false},
      {"\";\" in the data source", "d;UID=x", "u", "p", false},
      {"\";\" in the user id", "d", "u;PWD=x", "p", false},
      {"\";\" in the password", "d", "u", "p;x", false},
      {"a connection string over 1,023 characters", "d", "u", std::string(1020, 'p'), false},
  };
  PortalInstalled();
  for (const Case& c : cases)
    EXPECT_EQ(agent.UpdateDSW1info(c.dataSource, c.userId, c.password, "t", "n", "a", "b"),
              c.result)
        << c.name;
  EXPECT_EQ(Raw(kPortalServerKey, "DSW1"), "(missing)");
  EXPECT_EQ(Raw(kPortalServerKey, "ODBCDATABASETYPE"), "(missing)");
  EXPECT_FALSE(fs::exists(Ini()));
}

TEST_F(WarehouseSettingsCase, UpdateDsw1WithoutAnInstallRootOrAPortalKey) {
  CAgentObject agent;
  // No system environment key: an error.
  EXPECT_FALSE(agent.UpdateDSW1info("d", "u", "p", "", "", "", ""));
  EXPECT_NE(LogText().find("QMXCF8016E"), std::string::npos);
  // The key without QUENDAL_HOME: nothing to write, true.
  SetText(svccomponents::kSystemEnvironmentKey, "OTHER", "x");
  MakeKey(kPortalServerKey);
  EXPECT_TRUE(agent.UpdateDSW1info("d", "u", "p", "t", "", "", ""));
  EXPECT_EQ(Raw(kPortalServerKey, "DSW1"), "(missing)");
  EXPECT_EQ(Raw(kPortalServerKey, "ODBCDATABASETYPE"), "(missing)");
  // An install root over its buffer is refused.
  SetHome("/" + std::string(259, 'h'));
  EXPECT_FALSE(agent.UpdateDSW1info("d", "u", "p", "t", "", "", ""));
  EXPECT_EQ(Raw(kPortalServerKey, "DSW1"), "(missing)");
  // An install root but no portal server key.
  SetHome((root_ / "home").string());
  QREG_DeleteKey(QREG_HKEY_LOCAL_MACHINE, kPortalServerKey);
  EXPECT_FALSE(agent.UpdateDSW1info("d", "u", "p", "", "", "", ""));
  EXPECT_NE(LogText().find("QMXCF8015E Cindrax RegOpenKey failed, rc: 2"), std::string::npos);
  // An ini that cannot be written does not stop the registry's values.
  MakeKey(kPortalServerKey);
  EXPECT_TRUE(agent.UpdateDSW1info("d", "u", "p", "t", "", "", ""));
  EXPECT_TRUE(qfn::IsCipherTag(Raw(kPortalServerKey, "DSW1")));
  EXPECT_EQ(Raw(kPortalServerKey, "ODBCDATABASETYPE"), std::string("t", 2));
}

TEST_F(WarehouseSettingsCase, SyncRewritesDsw1OnlyWhenTheProxyDiffers) {
  PortalInstalled();
  SetText(kProxyKey, "ODBCUSERID", Tag("u"));
  SetText(kProxyKey, "ODBCPASSWORD", Tag("p"));
  const std::string dsw1 = Tag("DSN=d;UID=u;PWD=p");
  {
    CAgentObject agent(Descriptor());
    agent.SetWarehouseDSN("d");
    EXPECT_TRUE(agent.SyncDSW1info(dsw1));
    EXPECT_EQ(Raw(kPortalServerKey, "DSW1"), "(missing)") << "equal values write nothing";
    EXPECT_FALSE(fs::exists(Ini()));
  }
  {
    CAgentObject agent(Descriptor());
    SetText(kProxyKey, "ODBCPASSWORD", Tag("new-p"));
    EXPECT_TRUE(agent.SyncDSW1info(dsw1));
    std::string dataSource, userId, password;
    ASSERT_TRUE(
        agent.ParseConnectString(Raw(kPortalServerKey, "DSW1"), &dataSource, &userId, &password));
    EXPECT_EQ(dataSource + "," + userId + "," + password, "d,u,new-p");
  }
  {
    // A DSW1 that cannot be read is left alone.
    CAgentObject agent(Descriptor());
    agent.SetWarehouseDSN("other");
    SetText(kPortalServerKey, "DSW1", "kept");
    EXPECT_TRUE(agent.SyncDSW1info(kForeignTag));
    EXPECT_EQ(Raw(kPortalServerKey, "DSW1"), std::string("kept", 5));
  }
}

TEST_F(WarehouseSettingsCase, WarehouseDatabaseCreationIsOffOnlyForN) {
  EXPECT_TRUE(svcagents::IsWarehouseDatabaseCreationEnabled()) << "no key";
  struct Case {
    std::string value;
    bool enabled;
  } cases[] = {{"N", false},
               {"n", true},
               {"No", true},
               {"", true},
               {"Y", true},
               {std::string(15, 'N'), true},
               {std::string(16, 'N'), true}};
  for (const Case& c : cases) {
    SetText("SOFTWARE\\Quendal\\Ostravan", "Quarbase_WHDatabase_Creation", c.value);
    EXPECT_EQ(svcagents::IsWarehouseDatabaseCreationEnabled(), c.enabled) << c.value;
  }
}

}  // namespace
