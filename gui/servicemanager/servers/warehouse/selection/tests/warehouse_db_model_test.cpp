// The product choice of dialog 173 over unixODBC's ini files and the agent object on a
// registry database of each case's own: the kind preselected from the stored type, the
// driver check of a pick, and the ways out, each of which ends the configuration run.
#include "svcwhselect/warehouse_db_model.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "qtest/odbc_ini.h"
#include "warehouse_fixture.h"
#include "warehouse_log_reader.h"

namespace {

using svcwhselect::Answer;
using svcwhselect::WarehouseDbModel;

const std::string kProxyKey = "SOFTWARE\\Quendal\\QYS\\Ver610\\Primary\\Environment";

// Stands in for the window: it records each call in order and lets a case choose how the source
// dialog ends, by accept or by an exception.
class RecordingUi : public svcwhselect::DbSelectionUi {
 public:
  std::string Text(int number) override { return "text " + std::to_string(number); }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void FocusButton(int kind) override { focused.push_back(kind); }
  bool RunSourceDialog(int kind, svcagents::CAgentObject*,
                       svcwarehouse::CWarehouseConfig* config) override {
    opened.push_back(kind);
    // Noted during the call, because Ok releases the configuration as soon as the dialog is over.
    sawConfig = config != nullptr;
    if (throws) throw std::runtime_error("dialog failed");
    return accept;
  }
  std::vector<std::string> errors;
  std::vector<int> focused;
  std::vector<int> opened;
  bool accept = true;
  bool throws = false;
  bool sawConfig = false;
};

// The ini files written here let the driver check of kind 2 pass while that of kind 1 fails; the
// pick cases below depend on both results.
class WarehouseDbCase : public svcagents_testing::WarehouseCase {
 protected:
  void SetUp() override {
    WarehouseCase::SetUp();
    std::string odbc = (root_ / "odbc").string();
    std::filesystem::create_directories(odbc);
    logs_ = (root_ / "logs").string();
    std::filesystem::create_directories(logs_);
    ASSERT_EQ(qtest::WriteOdbcIni(odbc, {{"PgSource", "PostgreSQL", {"Servername = 127.0.0.1"}}}),
              "");
  }
  std::string RunLog() const {
    return svcwarehouse_test::ReadFile(logs_ + "/Warehouse_Configuration.log");
  }
  std::string logs_;
  RecordingUi ui_;
};

TEST_F(WarehouseDbCase, TheStoredTypePreselectsItsKindIgnoringCaseWithoutADriverCheck) {
  // The entry without a stored type has to come first: each later entry writes the same registry
  // value, which stays set for the rest of the loop.
  struct Case {
    const char* stored;
    int kind;
  } cases[] = {{nullptr, 1},  {"Quarbase", 1}, {"mssql", 2}, {"MSSQL", 2},
               {"oracle", 3}, {"DB2", 4},      {"Other", 4}};
  for (const Case& c : cases) {
    if (c.stored != nullptr) SetText(kProxyKey, "ODBCDATABASETYPE", c.stored);
    svcagents::CAgentObject agent(Descriptor());
    WarehouseDbModel model(&agent, logs_);
    model.Initialize();
    ASSERT_NE(model.config(), nullptr);
    EXPECT_EQ(model.kind(), c.kind) << (c.stored ? c.stored : "(none)");
    for (int kind = 1; kind <= 4; ++kind) EXPECT_EQ(model.checked(kind), kind == c.kind);
    EXPECT_EQ(RunLog().find("registry lookup"), std::string::npos) << "no driver check";
  }
  // Without an agent there is no stored type to read, so the kind stays at the default 1.
  WarehouseDbModel alone(nullptr, logs_);
  alone.Initialize();
  EXPECT_EQ(alone.kind(), 1);
}

TEST_F(WarehouseDbCase, APickWhoseDriverIsMissingSelectsNothingAndKeepsTheKind) {
  SetText(kProxyKey, "ODBCDATABASETYPE", "mssql");
  svcagents::CAgentObject agent(Descriptor());
  WarehouseDbModel model(&agent, logs_);
  model.Initialize();
  // Kind 2 was preselected from the stored type. The refused pick of 1 clears that button as well
  // as its own, so all four end up unchecked while kind() is still 2.
  model.Pick(1, ui_);
  EXPECT_EQ(ui_.errors, std::vector<std::string>{"text 6345"});
  EXPECT_EQ(ui_.focused, std::vector<int>{1});
  EXPECT_EQ(model.kind(), 2);
  for (int kind = 1; kind <= 4; ++kind) EXPECT_FALSE(model.checked(kind)) << kind;
  EXPECT_NE(RunLog().find("Helmora Quarbase ODBC not found in registry."), std::string::npos)
      << RunLog();
  // Ok goes by the kind and not by the buttons, so it opens the dialog of kind 2 although no
  // button is selected.
  EXPECT_EQ(model.Ok(ui_), Answer::kOk);
  EXPECT_EQ(ui_.opened, std::vector<int>{2});
}

TEST_F(WarehouseDbCase, ARegisteredPickOrTheOtherKindBecomesTheKind) {
  WarehouseDbModel model(nullptr, logs_);
  model.Initialize();
  model.Pick(2, ui_);
  EXPECT_EQ(model.kind(), 2);
  EXPECT_TRUE(model.checked(2));
  EXPECT_FALSE(model.checked(1));
  // Kind 4 has no driver check, so this pick succeeds whatever drivers are registered.
  model.Pick(4, ui_);
  EXPECT_EQ(model.kind(), 4);
  EXPECT_TRUE(ui_.errors.empty());
}

TEST_F(WarehouseDbCase, EveryWayOutEndsTheRunAndACancelMarksTheComponent) {
  // In the throwing case the answer is not compared, since Ok returns none. Its cancelled flag is
  // false because the exception path drops the configuration without going through Cancel.
  struct Case {
    const char* name;
    bool accept;
    bool throws;
    bool viaCancelButton;
    Answer answer;
    bool cancelled;
  } cases[] = {{"source OK", true, false, false, Answer::kOk, false},
               {"source cancelled", false, false, false, Answer::kCancel, true},
               {"source throws", false, true, false, Answer::kCancel, false},
               {"Cancel button", false, false, true, Answer::kCancel, true}};
  for (const Case& c : cases) {
    // A new agent for each case, as the cancelled flag set by one case would otherwise still be
    // set in the next.
    svcagents::CAgentObject agent(Descriptor());
    RecordingUi ui;
    ui.accept = c.accept;
    ui.throws = c.throws;
    WarehouseDbModel model(&agent, logs_);
    model.Initialize();
    if (c.viaCancelButton) {
      EXPECT_EQ(model.Cancel(), c.answer) << c.name;
    } else if (c.throws) {
      EXPECT_THROW(model.Ok(ui), std::runtime_error) << c.name;
    } else {
      EXPECT_EQ(model.Ok(ui), c.answer) << c.name;
      EXPECT_TRUE(ui.sawConfig) << c.name;
    }
    EXPECT_EQ(model.config(), nullptr) << c.name;
    EXPECT_EQ(agent.m_bWarehouseDialogCancelled, c.cancelled) << c.name;
  }
}

}  // namespace
