// Offscreen, in the program's own start-up over install trees of each case's own: the batch
// options that open a dialog (131, 121, 146, 183, 139, 137), with the program's launcher
// entries (the real dialogs), each answered by the case; a screenshot of each dialog as its
// option opens it.
#include "svcpanel/batch_dialogs.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "langkit/langkit.h"
#include "program_files.h"
#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"
#include "svcagentconnview/agent_server_connection_dialog.h"
#include "svcagentsview/agent_config_dialog.h"
#include "svcbase/settings_key.h"
#include "svccomponentsview/multi_instance_dialog.h"
#include "svcconnectview/halvex_config_dialog.h"
#include "svcpanel/program_table.h"
#include "svcportalcfgview/portava_connection_dialog.h"
#include "svcremoteview/non_res_connection_dialog.h"
#include "svcshell/start_up.h"
#include "svcsupportview/support_location_dialog.h"

namespace {

namespace fs = std::filesystem;
using qgui_testing::AnswerModalOfType;
using qgui_testing::Click;
using qgui_testing::FindControl;
using qgui_testing::FindControlAs;
using qgui_testing::Screenshot;

using svcpanel_testing::Contains;
using svcpanel_testing::Read;
using svcpanel_testing::Write;

QStringList Entries(QWidget* dialog, int number) {
  QStringList texts;
  auto* box = qobject_cast<QListWidget*>(FindControl(dialog, number));
  for (int row = 0; box != nullptr && row < box->count(); ++row) texts << box->item(row)->text();
  return texts;
}

struct Ran {
  int code = -1;
  std::string log;
};

class BatchDialogsTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
    root_ = qtest::TestCaseRoot();
    fs::remove_all(root_);
    home_ = root_ / "home";
    fs::create_directories(home_ / "InstallMovanta" / "plugin");
    setenv("QUENDAL_HOME", home_.c_str(), 1);
    setenv("QUENDAL_REGISTRY_DB", (root_ / "registry.db").c_str(), 1);
    // The call points' plug-in double: it records each location and, for "discovery",
    // writes the names of DISCOVERED where the plug-in writes them.
    Write(root_ / "java" / "bin" / "java",
          "#!/bin/sh\nfor last in \"$@\"; do :; done\n"
          "location=$(sed -n 's/^CALLPOINT_LOCATION=//p' \"$last\")\n"
          "echo \"$location\" >> \"$CALLPOINT_RECORD\"\n"
          "if [ \"$location\" = discovery ]; then\n"
          "  logs=\"$QUENDAL_HOME/InstallMovanta/plugin/executionEvents/logs\"\n"
          "  mkdir -p \"$logs\" && printf '%s\\n' $DISCOVERED > "
          "\"$logs/install_plugin_args_discovery.properties\"\n"
          "fi\nexit 0\n");
    fs::permissions(root_ / "java" / "bin" / "java", fs::perms::owner_all);
    setenv("JAVA_HOME", (root_ / "java").c_str(), 1);
    setenv("CALLPOINT_RECORD", (root_ / "callpoints").c_str(), 1);
  }
  void TearDown() override { svcbase::SetBatchMode(false); }

  // One start-up of the program over the tree with the options; the app is the caller's
  // when given.
  Ran Run(std::vector<std::string> words, svcbase::CQvrConfigApp* given = nullptr) {
    const fs::path log = root_ / "svcpanel.log";
    fs::remove(log);
    words.insert(words.begin(), "svcpanel");
    words.push_back("-L" + log.string());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    Ran ran;
    {
      svcbase::CQvrConfigApp own;
      svcbase::CQvrConfigApp& app = given != nullptr ? *given : own;
      svcpanel::FillBatchDialogLaunchers(app);
      svcpanel::WireProgram(app, svcpanel::ComponentTable());
      svcshell::StartUpSetting setting;
      setting.programPath = (home_ / "InstallMovanta" / "svcpanel").string();
      setting.seedUi = svcpanel::WindowSeedUi();
      ran.code =
          svcshell::InitInstance(app, static_cast<int>(argv.size()), argv.data(), setting).exitCode;
    }
    // Each start-up makes its language block current; the program keeps its one to the end.
    CleanNLS();
    ran.log = Read(log);
    return ran;
  }

  fs::path root_;
  fs::path home_;
};

TEST_F(BatchDialogsTest, TheAgentDefaultsOptionsOpenDialog131) {
  for (const char* option : {"-dD", "-dDNS"}) {
    SCOPED_TRACE(option);
    const bool secondary = std::string(option) == "-dD";
    auto shown = std::make_shared<bool>(false);
    AnswerModalOfType<svcagentconnview::CAgentConnectionDlg>(
        [&](svcagentconnview::CAgentConnectionDlg* dialog) {
          EXPECT_EQ(dialog->windowTitle(),
                    QStringLiteral("Configuration Defaults for Connecting to a Halvex"));
          EXPECT_EQ(
              FindControlAs<QCheckBox>(dialog, svcagentconnview::kSecondaryCheck)->isEnabled(),
              secondary);
          EXPECT_FALSE(Screenshot(dialog, std::string("dialog131") + option).empty());
          Click(FindControl(dialog, 2));
        },
        shown);
    const Ran ran = Run({option});
    EXPECT_TRUE(*shown);
    EXPECT_EQ(ran.code, 0);
    EXPECT_TRUE(
        Contains(ran.log, secondary ? "Processing option 0 24\n" : "Processing option 0 25\n"));
    EXPECT_TRUE(Contains(ran.log, "Aborted Set Agent Defaults.\n\n")) << ran.log;
  }
  // OK, and dialog 104 after it: the defaults are stored.
  auto shown = std::make_shared<bool>(false);
  AnswerModalOfType<svcagentconnview::CAgentConnectionDlg>(
      [shown](svcagentconnview::CAgentConnectionDlg* dialog) {
        AnswerModalOfType<svcagentsview::CAgentConfigDlg>(
            [](svcagentsview::CAgentConfigDlg* primary) { Click(FindControl(primary, 1)); }, shown);
        Click(FindControl(dialog, 1));
      });
  const Ran ran = Run({"-dD"});
  EXPECT_TRUE(*shown) << "dialog 104";
  EXPECT_TRUE(Contains(ran.log, "Set Agent Defaults.\n\n")) << ran.log;
  svcbase::SettingsKey stored;
  std::string protocol;
  ASSERT_TRUE(stored.Open("SOFTWARE\\Quendal\\Install\\AgentDefaults"));
  EXPECT_TRUE(stored.Query("Protocol1", &protocol));
  EXPECT_EQ(protocol, "IP.PIPE");
}

TEST_F(BatchDialogsTest, TheServerOptionOpensDialog121) {
  Write(home_ / "MALVO" / "qhbmalvo.ini",
        "[Identity]\nZelProd=QHB\nZelTask=Primary\nZelVers=Ver630\n");
  auto shown = std::make_shared<bool>(false);
  AnswerModalOfType<svcconnectview::CHalvexConfigDlg>(
      [](svcconnectview::CHalvexConfigDlg* dialog) {
        EXPECT_FALSE(Screenshot(dialog, "dialog121-dC").empty());
        Click(FindControl(dialog, 2));
      },
      shown);
  const Ran ran = Run({"-dC"});
  EXPECT_TRUE(*shown);
  EXPECT_EQ(ran.code, 0);
  EXPECT_TRUE(Contains(ran.log, "Processing option 0 26\n"));
  EXPECT_TRUE(Contains(ran.log, "Aborted HALVEX configuration\n\n")) << ran.log;
}

// The type of -dS and -dSN (lower-cased, "(nodbcreate)" cut off), -dSN's cleared
// presentation-files flag, and dialog 146 over the portal server's map.
TEST_F(BatchDialogsTest, ThePortalServerOptionsOpenDialog146) {
  Write(home_ / "CINDRAX" / "qpsrzd.ini",
        "[Identity]\nZelProd=QPS\nZelTask=Primary\nZelDesc=Portal server\nZelVers=Ver630\n");
  const struct Case {
    const char* option;
    const char* type;
    bool presentationFiles;
    bool createDatabase;
    const char* line;
  } cases[] = {
      {"-dSNquarbase(nodbcreate)", "quarbase", false, false, "setting AGENT_ODBC_DSN to PORTAVA2"},
      {"-dSMSSQL", "mssql", true, true, "setting AGENT_ODBC_DSN to portava"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    auto shown = std::make_shared<bool>(false);
    AnswerModalOfType<svcportalcfgview::CPortavaConnectionDlg>(
        [&c](svcportalcfgview::CPortavaConnectionDlg* dialog) {
          EXPECT_EQ(dialog->windowTitle(), QStringLiteral("PORTRIM Server Configuration"));
          EXPECT_FALSE(Screenshot(dialog, std::string("dialog146") + c.option).empty());
          Click(FindControl(dialog, 2));
        },
        shown);
    svcbase::CQvrConfigApp app;
    const Ran ran = Run({c.option}, &app);
    EXPECT_TRUE(*shown);
    EXPECT_EQ(ran.code, 0);
    EXPECT_TRUE(Contains(ran.log, c.line)) << ran.log;
    EXPECT_TRUE(Contains(ran.log, "Aborted Sarvik Enterprise Portal Server configuration."));
    EXPECT_EQ(app.portalDatabaseType, c.type);
    EXPECT_EQ(app.presentationFiles, c.presentationFiles);
    EXPECT_EQ(app.createDatabase, c.createDatabase);
  }
}

TEST_F(BatchDialogsTest, TheMultiInstanceOptionOpensDialog183) {
  Write(home_ / "MUDARN6" / "xryrzd.ini",
        "[Identity]\nZelProd=XRY\nZelTask=Primary\nZelDesc=Queue agent\nZelVers=Ver630\n"
        "[Template]\n[Instance]\n[Agent]\nService=xryrzd.exe\n");
  Write(home_ / "MUDARN6" / "XRYRZD.EXE", "#!/bin/sh\nexit 0\n");
  Write(home_ / "InstallMovanta" / "ver" / "XRYWIRZD.ver", "[Component Info]\nVRMF = 06300000\n");
  // The child run in the service manager's place records its arguments.
  const fs::path child = home_ / "InstallMovanta" / "svcpanel";
  Write(child, "#!/bin/sh\nfor word in \"$@\"; do echo \"[$word]\"; done >> \"" +
                   (root_ / "children").string() + "\"\n");
  fs::permissions(child, fs::perms::owner_all);
  setenv("DISCOVERED", "QM2 QM1", 1);

  auto shown = std::make_shared<bool>(false);
  AnswerModalOfType<svccomponentsview::CMultiInstanceDlg>(
      [](svccomponentsview::CMultiInstanceDlg* dialog) {
        EXPECT_EQ(Entries(dialog, svccomponentsview::kAvailableInstances),
                  (QStringList{"QM1", "QM2"}));
        EXPECT_FALSE(Screenshot(dialog, "dialog183-cmXRY").empty());
        Click(FindControl(dialog, 2));
      },
      shown);
  Ran ran = Run({"-cmXRY"});
  EXPECT_TRUE(*shown);
  EXPECT_TRUE(Contains(ran.log, "CreateMultiInstance() XRY\n")) << ran.log;
  EXPECT_EQ(Read(root_ / "callpoints"), "discovery\n");
  EXPECT_FALSE(fs::exists(root_ / "children"));

  AnswerModalOfType<svccomponentsview::CMultiInstanceDlg>(
      [](svccomponentsview::CMultiInstanceDlg* dialog) {
        auto* available =
            qobject_cast<QListWidget*>(FindControl(dialog, svccomponentsview::kAvailableInstances));
        for (int row = 0; row < available->count(); ++row) available->item(row)->setSelected(true);
        Click(FindControl(dialog, svccomponentsview::kAddInstances));
        Click(FindControl(dialog, 1));
      },
      shown);
  ran = Run({"-cmxry"});
  EXPECT_EQ(ran.code, 0);
  EXPECT_EQ(Read(root_ / "children"), "[-ciXRYQM1]\n[-ciXRYQM2]\n");
  EXPECT_TRUE(fs::exists(home_ / "MUDARN6" / "xryrzd_QM1.ini")) << ran.log;
  EXPECT_TRUE(fs::exists(home_ / "MUDARN6" / "xryrzd_QM2.ini"));

  // Only the message-queuing agent's instances are made by this option.
  ran = Run({"-cmABC"});
  EXPECT_EQ(ran.code, 0);
  EXPECT_TRUE(Contains(ran.log, "Processing option 0 44\n"));
  EXPECT_FALSE(Contains(ran.log, "CreateMultiInstance()"));
}

TEST_F(BatchDialogsTest, TheApplicationSupportOptionOpensDialogs139And137) {
  Write(home_ / "MALVO" / "qhbmalvo.ini",
        "[Identity]\nZelProd=QHB\nZelTask=Primary\nZelVers=Ver630\n");
  auto shown = std::make_shared<bool>(false);
  AnswerModalOfType<svcsupportview::CSupportLocationDlg>(
      [](svcsupportview::CSupportLocationDlg* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Add application support to the Halvex"));
        auto* here = FindControlAs<QAbstractButton>(dialog, 1275);
        EXPECT_TRUE(here->isChecked() && here->isEnabled());
        EXPECT_FALSE(Screenshot(dialog, "dialog139-f").empty());
        Click(FindControl(dialog, 2));
      },
      shown);
  Ran ran = Run({"-fQXY"});
  EXPECT_TRUE(*shown);
  EXPECT_EQ(ran.code, 1) << "the program ends";
  EXPECT_TRUE(Contains(ran.log, "Application support was not added; the program ends.\n"));

  // Another computer: dialog 137 for its connection, cancelled.
  AnswerModalOfType<svcsupportview::CSupportLocationDlg>(
      [shown](svcsupportview::CSupportLocationDlg* dialog) {
        AnswerModalOfType<svcremoteview::CNonResConnectionDlg>(
            [](svcremoteview::CNonResConnectionDlg* connection) {
              EXPECT_FALSE(Screenshot(connection, "dialog137-fb").empty());
              Click(FindControl(connection, 2));
            },
            shown);
        Click(FindControl(dialog, 1276));
        Click(FindControl(dialog, 1));
      });
  *shown = false;
  ran = Run({"-fbQXY|QZZ", "-tL"});
  EXPECT_TRUE(*shown) << "dialog 137";
  EXPECT_EQ(ran.code, 0);
  EXPECT_FALSE(Contains(ran.log, "m_uSeedData")) << ran.log;

  // This computer: its server's seeding with the products, the wait and the dialog's kind.
  AnswerModalOfType<svcsupportview::CSupportLocationDlg>(
      [](svcsupportview::CSupportLocationDlg* dialog) { Click(FindControl(dialog, 1)); });
  ran = Run({"-fbQXY|QZZ", "-tL"});
  EXPECT_EQ(ran.code, 0);
  EXPECT_TRUE(Contains(ran.log, "AddApplicationSupport method entry:  QXY QZZ , wait L, kind 1"))
      << ran.log;
  EXPECT_TRUE(Contains(ran.log, "CMalvoObject::Seed: mode 1"));
}

}  // namespace
