// The warehouse data-source family over the agent object on a registry database of each
// case's own: the start values, the checks of OK in their order, the configuration run with
// its creation flag, the stores and the messages, with a window and a configuration run
// that record what they are asked.
#include "svcwhsource/source_model.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "langkit/langkit.h"
#include "warehouse_fixture.h"

namespace {

using svcwhsource::BoxIcon;
using svcwhsource::Field;
using svcwhsource::OkResult;
using svcwhsource::SourceKind;
using svcwhsource::SourceModel;

const std::string kProxyKey = "SOFTWARE\\Quendal\\QYS\\Ver610\\Primary\\Environment";
const SourceKind* const kFamily[] = {&svcwhsource::kQuarbaseSource, &svcwhsource::kSqlServerSource,
                                     &svcwhsource::kOracleSource, &svcwhsource::kOdbcSource};

class RecordingUi : public svcwhsource::SourceUi {
 public:
  std::string Text(int number) override { return "text " + std::to_string(number); }
  void Show(const std::string& text, BoxIcon icon) override {
    boxes.push_back(text);
    icons.push_back(icon);
  }
  void Focus(Field field) override { focus.push_back(field); }
  std::vector<std::string> boxes;
  std::vector<BoxIcon> icons;
  std::vector<Field> focus;
};

class RecordingRun : public svcwhsource::ConfigRun {
 public:
  enum class Outcome { kSucceed, kFail, kThrow };
  bool DataSourceExists(const std::string& dataSource) override {
    return registered.count(dataSource) != 0;
  }
  bool ConfigureDatabase(int kind, const std::string& dataSource, const std::string& database,
                         const std::string& adminId, const std::string& adminPassword,
                         const std::string& userId, const std::string& userPassword,
                         bool createDatabase) override {
    calls.push_back(
        {kind, dataSource, database, adminId, adminPassword, userId, userPassword, createDatabase});
    if (outcome == Outcome::kThrow) throw std::runtime_error("driver gone");
    return outcome == Outcome::kSucceed;
  }
  void CloseLog() override { ++closed; }
  std::string GetLogPath() const override { return "/var/log/whproxy.log"; }

  struct Call {
    int kind;
    std::string dataSource, database, adminId, adminPassword, userId, password;
    bool create;
  };
  std::map<std::string, int> registered = {{"Movanta Warehouse", 1}};
  Outcome outcome = Outcome::kSucceed;
  std::vector<Call> calls;
  int closed = 0;
};

class SourceModelCase : public svcagents_testing::WarehouseCase {
 protected:
  void SetUp() override {
    WarehouseCase::SetUp();
    UErrorCode error = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), error);
    uint32_t status = 0;
    InitThreadNLS(nullptr, 0x402, &status);
    ASSERT_EQ(status, 0u);
  }
  // Every field of the model filled so that OK passes its checks.
  static void FillAll(SourceModel& model) {
    auto& v = model.values();
    v.dataSource = "Movanta Warehouse";
    v.database = "Warehous";
    v.adminId = "admin";
    v.adminPassword = "Adm1n-secret";
    v.userId = "MovantaUser";
    v.password = "Us3r-secret";
    v.reentered = "Us3r-secret";
  }
  RecordingUi ui_;
  RecordingRun run_;
};

TEST_F(SourceModelCase, ConstructionOffersTheTableDefaultsAndTheDefaultPasswordSetting) {
  for (const SourceKind* kind : kFamily) {
    SourceModel model(*kind, nullptr, nullptr);
    const auto& v = model.values();
    EXPECT_EQ(v.dataSource, "Movanta Warehouse") << kind->dialogId;
    EXPECT_EQ(v.database, kind->databaseId != 0 ? "Warehous" : "") << kind->dialogId;
    EXPECT_EQ(v.userId, "MovantaUser");
    EXPECT_EQ(v.password, "zorvalk7");
    EXPECT_EQ(v.reentered, "zorvalk7");
    EXPECT_TRUE(v.synchronise);
  }
  EXPECT_EQ(SourceModel(svcwhsource::kQuarbaseSource, nullptr, nullptr).values().adminId,
            "quarbaseadmin");
  EXPECT_EQ(SourceModel(svcwhsource::kSqlServerSource, nullptr, nullptr).values().adminId, "sa");
  // The default password is the setting's.
  ASSERT_EQ(BSS1_PutEnv("SVCPANEL_WAREHOUSE_DB_PASSWORD=Site-Default-9"), 0);
  EXPECT_EQ(SourceModel(svcwhsource::kOdbcSource, nullptr, nullptr).values().password,
            "Site-Default-9");
  ASSERT_EQ(BSS1_PutEnv("SVCPANEL_WAREHOUSE_DB_PASSWORD=zorvalk7"), 0);
}

TEST_F(SourceModelCase, EachRequiredFieldLeftEmptyGivesItsMessageAndFocus) {
  struct Case {
    std::string name;
    std::string svcwhsource::SourceValues::*member;
    int message;
    Field field;
    std::vector<int> kinds;  // the family members that require it
  } cases[] = {
      {"data source",
       &svcwhsource::SourceValues::dataSource,
       6299,
       Field::kDataSource,
       {1, 2, 3, 4}},
      {"database", &svcwhsource::SourceValues::database, 6300, Field::kDatabase, {1}},
      {"admin id", &svcwhsource::SourceValues::adminId, 6161, Field::kAdminId, {1, 2}},
      {"admin password",
       &svcwhsource::SourceValues::adminPassword,
       6162,
       Field::kAdminPassword,
       {1}},
      {"user id", &svcwhsource::SourceValues::userId, 6161, Field::kUserId, {1, 2, 3, 4}},
      {"password", &svcwhsource::SourceValues::password, 6162, Field::kPassword, {1, 2, 3, 4}},
      {"re-entered", &svcwhsource::SourceValues::reentered, 6163, Field::kReentered, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    for (int kind : c.kinds) {
      RecordingUi ui;
      SourceModel model(*svcwhsource::SourceKindOf(kind), nullptr, &run_);
      FillAll(model);
      model.values().*c.member = "";
      EXPECT_EQ(model.Ok(ui), OkResult::kStayOpen) << c.name << " kind " << kind;
      ASSERT_EQ(ui.boxes.size(), 1u) << c.name << " kind " << kind;
      EXPECT_EQ(ui.boxes[0], "text " + std::to_string(c.message)) << c.name;
      EXPECT_EQ(ui.icons[0], BoxIcon::kWarning);
      ASSERT_EQ(ui.focus.size(), 1u);
      EXPECT_EQ(ui.focus[0], c.field) << c.name << " kind " << kind;
    }
  }
  EXPECT_TRUE(run_.calls.empty());
}

TEST_F(SourceModelCase, PasswordsThatDifferOnlyInCaseAreRefused) {
  for (const SourceKind* kind : kFamily) {
    RecordingUi ui;
    SourceModel model(*kind, nullptr, &run_);
    FillAll(model);
    model.values().reentered = "us3r-SECRET";
    EXPECT_EQ(model.Ok(ui), OkResult::kStayOpen);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0], "text 6164") << kind->dialogId;
    EXPECT_EQ(ui.focus.back(), Field::kReentered);
  }
}

TEST_F(SourceModelCase, SqlServerTakesAnEmptyAdministratorPasswordQuarbaseRefusesIt) {
  svcagents::CAgentObject agent(Descriptor());
  SourceModel sql(svcwhsource::kSqlServerSource, &agent, &run_);
  FillAll(sql);
  sql.values().adminPassword = "";
  EXPECT_EQ(sql.Ok(ui_), OkResult::kClose);
  ASSERT_EQ(run_.calls.size(), 1u);
  EXPECT_EQ(run_.calls[0].adminPassword, "");

  RecordingUi ui;
  SourceModel quarbase(svcwhsource::kQuarbaseSource, &agent, &run_);
  FillAll(quarbase);
  quarbase.values().adminPassword = "";
  EXPECT_EQ(quarbase.Ok(ui), OkResult::kStayOpen);
  EXPECT_EQ(ui.boxes, std::vector<std::string>{"text 6162"});
  EXPECT_EQ(run_.calls.size(), 1u);
}

TEST_F(SourceModelCase, AnUnregisteredDataSourceStopsOracleAndOdbcBeforeAnyOtherCheck) {
  struct Case {
    const SourceKind* kind;
    const char* message;
  } cases[] = {{&svcwhsource::kOracleSource, "text 6302"},
               {&svcwhsource::kOdbcSource, "text 6303"}};
  for (const Case& c : cases) {
    RecordingUi ui;
    SourceModel model(*c.kind, nullptr, &run_);
    FillAll(model);
    model.values().dataSource = "NoSuchDsn";
    model.values().userId = "";
    model.values().reentered = "other";
    EXPECT_EQ(model.Ok(ui), OkResult::kStayOpen);
    EXPECT_EQ(ui.boxes, std::vector<std::string>{c.message});
    EXPECT_EQ(ui.focus, std::vector<Field>{Field::kDataSource});
  }
  // The other two do not need it registered.
  for (const SourceKind* kind : {&svcwhsource::kQuarbaseSource, &svcwhsource::kSqlServerSource}) {
    RecordingUi ui;
    SourceModel model(*kind, nullptr, &run_);
    FillAll(model);
    model.values().dataSource = "NoSuchDsn";
    EXPECT_EQ(model.Ok(ui), OkResult::kClose) << kind->dialogId;
  }
}

TEST_F(SourceModelCase, TheQuarbaseDatabaseNameHasItsLengthLimit) {
  SourceModel model(svcwhsource::kQuarbaseSource, nullptr, &run_);
  FillAll(model);
  model.values().database = "Warehouse";
  EXPECT_EQ(model.Ok(ui_), OkResult::kStayOpen);
  EXPECT_EQ(ui_.focus, std::vector<Field>{Field::kDatabase});
  model.values().database = "Warehous";
  EXPECT_EQ(model.Ok(ui_), OkResult::kClose);
}

TEST_F(SourceModelCase, WithoutAnAgentObjectOkConfiguresNothing) {
  for (const SourceKind* kind : kFamily) {
    SourceModel model(*kind, nullptr, &run_);
    FillAll(model);
    model.Initialize();
    EXPECT_EQ(model.Ok(ui_), OkResult::kClose);
  }
  EXPECT_TRUE(run_.calls.empty());
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(SourceModelCase, ASuccessfulRunStoresInOrderWithEncipheredSecrets) {
  for (const SourceKind* kind : kFamily) {
    RecordingUi ui;
    RecordingRun run;
    svcagents::CAgentObject agent(Descriptor());
    SourceModel model(*kind, &agent, &run);
    model.Initialize();
    FillAll(model);
    size_t logStart = LogText().size();
    EXPECT_EQ(model.Ok(ui), OkResult::kClose);
    ASSERT_EQ(run.calls.size(), 1u);
    EXPECT_EQ(run.calls[0].kind, kind->kind);
    EXPECT_TRUE(run.calls[0].create);
    EXPECT_EQ(agent.m_sWarehouseDatabaseType, kind->storedType);
    EXPECT_EQ(agent.m_sWarehouseDatabaseName, kind->storeDatabaseName ? "Warehous" : "");
    EXPECT_EQ(agent.m_sWarehouseDataSource, "Movanta Warehouse");
    EXPECT_TRUE(qfn::IsCipherTag(agent.m_sWarehouseUserid.str()));
    EXPECT_EQ(Plain(agent.m_sWarehousePassword.str()), "Us3r-secret");
    EXPECT_EQ(Plain(agent.m_sAdminPassword.str()), "Adm1n-secret");
    std::string log = LogText().substr(logStart);
    size_t at = 0;
    for (const char* setter : {"SetWarehouseUserid", "SetWarehousePassword",
                               "SetWarehouseAdminUserid", "SetWarehouseAdminPassword"}) {
      size_t found = log.find(setter, at);
      ASSERT_NE(found, std::string::npos) << setter;
      at = found;
    }
    EXPECT_EQ(log.find("UpdateDSW1info"), std::string::npos);
    for (const char* secret : {"Us3r-secret", "Adm1n-secret"})
      EXPECT_EQ(LogText().find(secret), std::string::npos) << secret;
    EXPECT_EQ(ui.boxes, std::vector<std::string>{"text " + std::to_string(kind->successMessage)});
    EXPECT_EQ(ui.icons, std::vector<BoxIcon>{BoxIcon::kInformation});
    EXPECT_FALSE(agent.m_bWarehouseDialogCancelled);
  }
}

TEST_F(SourceModelCase, CreationDisabledGivesTheSecondQuarbaseLine) {
  SetText("SOFTWARE\\Quendal\\Ostravan", "Quarbase_WHDatabase_Creation", "N");
  svcagents::CAgentObject agent(Descriptor());
  SourceModel model(svcwhsource::kQuarbaseSource, &agent, &run_);
  FillAll(model);
  EXPECT_EQ(model.Ok(ui_), OkResult::kClose);
  ASSERT_EQ(run_.calls.size(), 1u);
  EXPECT_FALSE(run_.calls[0].create);
  EXPECT_EQ(ui_.boxes, std::vector<std::string>{"text 6371text 6372"});
  // The others always create.
  SourceModel sql(svcwhsource::kSqlServerSource, &agent, &run_);
  FillAll(sql);
  sql.Ok(ui_);
  EXPECT_TRUE(run_.calls.back().create);
}

TEST_F(SourceModelCase, AFailedOrThrowingRunShowsTheCatalogueTextAndMarksTheAgentCancelled) {
  for (auto outcome : {RecordingRun::Outcome::kFail, RecordingRun::Outcome::kThrow}) {
    for (const SourceKind* kind : kFamily) {
      RecordingUi ui;
      RecordingRun run;
      run.outcome = outcome;
      svcagents::CAgentObject agent(Descriptor());
      agent.m_bPortalDataSourceDefined = true;
      SourceModel model(*kind, &agent, &run);
      model.Initialize();
      EXPECT_TRUE(agent.m_bSyncPortalWarehouse);
      FillAll(model);
      EXPECT_EQ(model.Ok(ui), OkResult::kClose);
      const char* id =
          outcome == RecordingRun::Outcome::kFail ? kind->failureId : kind->exceptionId;
      std::string what = kind->kind <= 2 ? "Unable to configure warehouse data source."
                                         : "Unable to update warehouse data source information.";
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0],
                std::string(id) + " " + what + " For details, see log file:\n/var/log/whproxy.log");
      EXPECT_EQ(ui.icons[0], BoxIcon::kError);
      EXPECT_EQ(run.closed, 1);
      EXPECT_TRUE(agent.m_bWarehouseDialogCancelled);
      EXPECT_FALSE(agent.m_bSyncPortalWarehouse);
      EXPECT_EQ(agent.m_sWarehouseDatabaseType, "") << "nothing stored";
    }
  }
}

TEST_F(SourceModelCase, InitialisationTakesTheStoredValuesAndThePasswordFallbackByKind) {
  SetText(kProxyKey, "ODBCDATASOURCE", "stored-dsn");
  SetText(kProxyKey, "ODBCADMINUID", Tag("stored-admin"));
  SetText(kProxyKey, "ODBCUSERID", Tag("stored-user"));
  for (const SourceKind* kind : kFamily) {
    svcagents::CAgentObject agent(Descriptor());
    agent.m_sPortalPassword = Tag("kept-password");
    SourceModel model(*kind, &agent, &run_);
    model.Initialize();
    const auto& v = model.values();
    EXPECT_EQ(v.dataSource, "stored-dsn");
    EXPECT_EQ(v.adminId, "stored-admin");
    EXPECT_EQ(v.userId, "stored-user");
    std::string password = kind->passwordFallback ? "kept-password" : "zorvalk7";
    EXPECT_EQ(v.password, password) << kind->dialogId;
    EXPECT_EQ(v.reentered, password) << kind->dialogId;
    // No portal data source: the box is hidden and the flag cleared.
    EXPECT_FALSE(v.synchroniseShown);
    EXPECT_FALSE(agent.m_bSyncPortalWarehouse);
    model.SynchroniseClicked(true);
    EXPECT_TRUE(agent.m_bSyncPortalWarehouse);
    model.Close();
    EXPECT_EQ(v.password, "");
    EXPECT_EQ(v.reentered, "");
  }
}

TEST_F(SourceModelCase, ThePortalServerHidesTheBoxAndStoresThroughItsConnection) {
  SetText(svcagents::kPortalServerKey, "DSW1", Tag("DSN=portal-dsn;UID=portal-user;PWD=Portal-pw"));
  svcagents::CAgentObject agent(Descriptor("QPS"));
  ASSERT_EQ(agent.GetProductCode(), "QPS");
  SourceModel model(svcwhsource::kSqlServerSource, &agent, &run_);
  model.Initialize();
  EXPECT_FALSE(model.values().synchroniseShown);
  EXPECT_FALSE(agent.m_bSyncPortalWarehouse);
  // The portal server's stored connection, deciphered and split.
  EXPECT_EQ(model.values().dataSource, "portal-dsn");
  EXPECT_EQ(model.values().userId, "portal-user");
  EXPECT_EQ(model.values().password, "Portal-pw");
  EXPECT_EQ(model.values().reentered, "Portal-pw");
  FillAll(model);
  size_t logStart = LogText().size();
  EXPECT_EQ(model.Ok(ui_), OkResult::kClose);
  std::string log = LogText().substr(logStart);
  EXPECT_NE(log.find("CAgentObject::UpdateDSW1info"), std::string::npos);
  EXPECT_EQ(log.find("SetWarehouseUserid"), std::string::npos);
  EXPECT_EQ(agent.m_sWarehouseDatabaseType, "");
  EXPECT_EQ(ui_.boxes, std::vector<std::string>{"text 6304"});
}

TEST_F(SourceModelCase, CancelMarksTheAgentCancelled) {
  svcagents::CAgentObject agent(Descriptor());
  SourceModel model(svcwhsource::kOracleSource, &agent, &run_);
  model.Cancel();
  EXPECT_TRUE(agent.m_bWarehouseDialogCancelled);
  SourceModel alone(svcwhsource::kOracleSource, nullptr, &run_);
  alone.Cancel();  // nothing to mark
}

}  // namespace
