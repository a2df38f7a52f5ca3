// The portal server's configuration offscreen, end to end over a test install of the portal
// server (its component from its descriptor, its ENV file, its registry database and key
// file): dialog 146 through its launcher entry with the stored defaults, OK into dialog 147,
// Enter in the host edit that checks and stays, the LDAP dialog, the snapshot question of a
// moved IP.PIPE host, the reconfiguration script's double and the text its markers give, the
// LDAP variables written with the bind password enciphered, and every file the run wrote
// searched for the bind password. Then 147's enablings, "?" and "NAT Settings", and the
// small dialogs 135 (its restart reaching a recorder of the reboot command), 136, 138 and
// 156. A screenshot of each dialog.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../tests/portal_fixture.h"
#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "svcframe/reboot_dialog.h"
#include "svcnatview/client_nat_dialog.h"
#include "svcnatview/nat_dialog_launchers.h"
#include "svcportal/small_dialog_models.h"
#include "svcportalcfgview/portava_config_dialog.h"
#include "svcportalcfgview/portava_connection_dialog.h"
#include "svcportalcfgview/small_dialogs.h"
#include "svcportalsettingsview/ldap_dialog.h"

namespace {

namespace fs = std::filesystem;
using qgui_testing::Click;
using qgui_testing::FindControl;
using qgui_testing::FindControlAs;
using svcagents::CAgentConfigSettings;
using svcportalcfgview::CPortavaConfigDlg;
using svcportalcfgview::CPortavaConnectionDlg;

// The old password goes into the ENV file enciphered and the new one is typed into the LDAP
// dialog. Both are later searched for literally in the files, so they have to be texts that
// nothing else there contains.
constexpr char kOldBindPassword[] = "Old-Bind-Pw1";
constexpr char kNewBindPassword[] = "E2e-Bind-Secret";

// The next message box whose text holds the words is answered with the button; its text
// goes to *text when given. Fails the test when none shows.
void AnswerBox(const QString& words, QMessageBox::StandardButton button, QString* text = nullptr) {
  // This only arms the answer. The box is answered later, while the action that opens it is still
  // blocked in the box's own event loop, so call this before that action. The words are copied
  // into the callbacks, but *text is written later and must still exist then.
  qgui_testing::AnswerModalWhen(
      [words](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        return box != nullptr && box->text().contains(words);
      },
      [button, text](QWidget* modal) {
        // No null check is needed, as the predicate above has already matched this widget as a
        // message box.
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (text != nullptr) *text = box->text();
        box->button(button)->click();
      },
      [words] { ADD_FAILURE() << "no box: " << words.toStdString(); });
}

// The next LDAP dialog gets the bind password typed and OK.
void AnswerLdapDialog(std::shared_ptr<bool> shown) {
  // *shown turns true once the dialog has appeared. The shared pointer keeps the flag alive for
  // the callback, and callers reset it to watch for a second appearance.
  qgui_testing::AnswerModalOfType<svcportalsettingsview::CLdapDlg>(
      [](svcportalsettingsview::CLdapDlg* ldap) {
        qgui_testing::Retype(ldap, svcportalsettingsview::kLdapBindPasswordEdit, kNewBindPassword);
        Click(FindControl(ldap, 1));
      },
      shown);
}

// Joins two fixtures: it derives from the offscreen one for the widgets and holds the portal
// install as a member. SetUp registers the launchers, and each test that needs a portal object
// creates portal_ itself, since the version under test differs.
class PortalDialogsTest : public qgui_testing::OffscreenTest {
 protected:
  // Makes another test fixture usable as a plain member: the using declarations open its protected
  // helpers, and the small accessors below hand out its paths.
  class Install : public svcportal_testing::PortalCase {
   public:
    using PortalCase::FileText;
    using PortalCase::Plain;
    using PortalCase::Portal;
    using PortalCase::ScriptWords;
    using PortalCase::SetScriptMode;
    using PortalCase::SetUp;
    using PortalCase::Tag;
    using PortalCase::TearDown;
    using PortalCase::WriteEnv;
    // GoogleTest leaves TestBody pure virtual, so without this empty body the class could not be
    // instantiated as a member. It is not run as a test.
    void TestBody() override {}
    fs::path Root() const { return root_; }
    fs::path Directory() const { return portalDirectory_; }
    fs::path Env() const { return EnvPath(); }
  };

  void SetUp() override {
    OffscreenTest::SetUp();
    // A failed assertion returns from SetUp at once, so the install and the launchers are not set
    // up without the program strings.
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
    install_.SetUp();
    svcbase::SetBatchMode(false);
    svcportalcfgview::SetSmallDialogLaunchers(launchers_);
    svcnatview::SetClientNatLauncher(launchers_);
    svcportalcfgview::SetPortavaConnectionLauncher(
        launchers_, [this](const std::string& directory) {
          // portal_ is looked up when a dialog is requested, not when the launcher is registered,
          // so a test may create it after SetUp. Any directory other than the install's gives
          // null.
          return directory == install_.Directory().string() ? portal_.get() : nullptr;
        });
  }
  void TearDown() override {
    // The flag lives in the process-wide configuration object and would carry over into the next
    // test.
    svcbase::TheConfigApp().reconfigure = false;
    // The portal object goes before the install it was made from is torn down.
    portal_.reset();
    install_.TearDown();
  }
  static void Open(QDialog& dialog) {
    // show() returns at once, unlike exec(), so the test body can work on the dialog directly. A
    // failed assertion here leaves only this helper, not the calling test.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  // Every regular file below the case's root that holds the text.
  std::vector<std::string> FilesHolding(const std::string& text) const {
    // The paths are collected instead of a yes or no, so a failing comparison names the files.
    std::vector<std::string> holding;
    for (const auto& entry : fs::recursive_directory_iterator(install_.Root()))
      if (entry.is_regular_file() &&
          install_.FileText(entry.path()).find(text) != std::string::npos)
        holding.push_back(entry.path().string());
    return holding;
  }

  Install install_;
  std::unique_ptr<svcagents::CAgentObject> portal_;
  svcbase::DialogLaunchers launchers_;
};

// Drives one launcher request through both dialogs, once per script mode. The handlers are nested
// the way the dialogs are: the connection dialog's handler arms the one for the configuration
// dialog, which arms the LDAP dialog and the message boxes, each just before the click that opens
// them.
TEST_F(PortalDialogsTest, ReconfiguringAMovedHubRunsTheScriptAndWritesTheLdapVariables) {
  CAgentConfigSettings stored;
  stored.SetValue(svcagents::kProtocol1, "IP.PIPE");
  stored.SetValue(svcagents::kIpPipeHost, "OLDHUB");
  stored.SetValue(svcagents::kIpPipePort, "1918");
  // The defaults are stored once, and both passes read OLDHUB and 1918 back from them.
  ASSERT_TRUE(stored.StorePortalDefaults());
  // The file starts with LDAP on, single sign-on off and the old bind password as a tag. It is not
  // rewritten between the passes, so the second one starts from what the first one left.
  install_.WriteEnv(
      "QFN_RAS1=ERROR\r\nQPS_LDAP_ENABLED=YES\r\nQPS_LDAP_SSO_ENABLED=NO\r\n"
      "QPS_LDAP_BIND_PWD=" +
      install_.Tag(kOldBindPassword) + "\r\n");
  portal_ = install_.Portal("06.20.01.00");
  // Has to be set before the launcher runs, which copies the flag into the dialog's setup.
  svcbase::TheConfigApp().reconfigure = true;

  // Pairs the mode of the script's double with the result text it leads to. Without markers the
  // text names the old host and port whose custom data is lost.
  struct Run {
    const char* mode;
    std::string shown;
  } runs[] = {{"markers", "Reconfiguration successful."},
              {"none", "Reconfigured, but custom data for OLDHUB on 1918 lost."}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.mode);
    // Both passes have to start without these directories. remove_all does nothing when they are
    // missing, so the first pass needs no special case.
    fs::remove_all(install_.Directory() / "sqllib");
    fs::remove_all(install_.Directory() / "Malvo");
    install_.SetScriptMode(run.mode);
    // A fresh map per pass takes the host back to OLDHUB, so the second pass sees the host move as
    // well.
    CAgentConfigSettings settings;
    settings.RetrievePortalDefaults();
    bool stayedOpen = false;
    QString snapshot, result, warehouse;
    auto ldapShown = std::make_shared<bool>(false);
    auto configShown = std::make_shared<bool>(false);

    // Capturing by reference works because Run below does not return until the dialogs have
    // closed, while these locals still exist.
    qgui_testing::AnswerModalOfType<CPortavaConnectionDlg>([&](CPortavaConnectionDlg* connection) {
      EXPECT_EQ(connection->windowTitle(), QStringLiteral("PORTRIM Server Configuration"));
      EXPECT_TRUE(
          FindControlAs<QCheckBox>(connection, svcportalcfgview::kProtocolChecks[0])->isChecked());
      EXPECT_EQ(
          FindControlAs<QComboBox>(connection, svcportalcfgview::kProtocolLists[0])->currentText(),
          QStringLiteral("IP.PIPE"));
      // With IP.PIPE as the only stored protocol, address translation and the third protocol
      // cannot be chosen yet.
      EXPECT_FALSE(FindControl(connection, svcportalcfgview::kTranslationCheck)->isEnabled());
      EXPECT_FALSE(FindControl(connection, svcportalcfgview::kProtocolChecks[2])->isEnabled());
      // One screenshot is enough, so only the first pass takes it.
      if (std::string(run.mode) == "markers")
        EXPECT_FALSE(qgui_testing::Screenshot(connection, "dialog146").empty());

      qgui_testing::AnswerModalOfType<CPortavaConfigDlg>(
          [&](CPortavaConfigDlg* config) {
            EXPECT_EQ(FindControlAs<QLineEdit>(config, svcportalcfgview::kPipeHost)->text(),
                      QStringLiteral("OLDHUB"));
            // UDP is not among the chosen protocols, so its host cannot be edited.
            EXPECT_FALSE(FindControl(config, svcportalcfgview::kUdpHost)->isEnabled());
            auto* ldap = FindControlAs<QCheckBox>(config, svcportalcfgview::kLdapCheck);
            // Enabled by the portal's version, and ticked by QPS_LDAP_ENABLED=YES in the ENV file.
            EXPECT_TRUE(ldap->isEnabled());
            EXPECT_TRUE(ldap->isChecked());
            EXPECT_TRUE(FindControl(config, svcportalcfgview::kSingleSignOnCheck)->isEnabled());
            // Needs address translation, which the stored defaults do not turn on.
            EXPECT_FALSE(FindControl(config, svcportalcfgview::kNatSettings)->isEnabled());
            if (std::string(run.mode) == "markers")
              EXPECT_FALSE(qgui_testing::Screenshot(config, "dialog147").empty());
            qgui_testing::Retype(config, svcportalcfgview::kPipeHost, "newhub");
            // Enter in the host edit: the checks (the LDAP dialog among them) run, the
            // dialog stays.
            AnswerLdapDialog(ldapShown);
            QTest::keyClick(FindControl(config, svcportalcfgview::kPipeHost), Qt::Key_Return);
            // keyClick returns only after the key has been handled, the LDAP dialog included. Both
            // conditions count: a dialog that ignored Enter would also still be visible.
            stayedOpen = config->isVisible() && *ldapShown;
            // Typed as "newhub": the checks have written the upper-case form back into the edit.
            EXPECT_EQ(FindControlAs<QLineEdit>(config, svcportalcfgview::kPipeHost)->text(),
                      QStringLiteral("NEWHUB"));
            *ldapShown = false;
            // OK runs the checks afresh, so the LDAP dialog comes a second time. The single click
            // below passes through it and the three boxes, which is why all four answers are armed
            // beforehand.
            AnswerLdapDialog(ldapShown);
            AnswerBox("create a snapshot", QMessageBox::Yes, &snapshot);
            // The shortened word matches both expected texts, "Reconfiguration successful." and
            // "Reconfigured, but ...".
            AnswerBox("Reconfigur", QMessageBox::Ok, &result);
            AnswerBox("warehouse connection", QMessageBox::No, &warehouse);
            Click(FindControl(config, 1));
          },
          configShown);
      // Opens the configuration dialog and blocks until the handler above has finished with it.
      Click(FindControl(connection, 1));
    });
    svcbase::DialogRequest request;
    // Must be the same string the finder compares with, or the dialog would get no portal object.
    request.name = install_.Directory().string();
    request.value = "PORTRIM Server Configuration";
    request.settings = &settings;
    EXPECT_EQ(launchers_.Run(svcbase::DialogLaunchers::kPortavaConnectionDialog, request),
              svcbase::DialogAnswer::kOk);
    EXPECT_TRUE(*configShown);
    EXPECT_TRUE(stayedOpen) << "Enter in the host edit closed the dialog";
    EXPECT_TRUE(*ldapShown);
    EXPECT_FALSE(snapshot.isEmpty());
    EXPECT_EQ(result.toStdString(), run.shown);
    EXPECT_FALSE(warehouse.isEmpty());
    // Old host and port, then new host and port. Only the host was retyped, so 1918 appears twice.
    EXPECT_EQ(install_.ScriptWords(),
              (std::vector<std::string>{"OLDHUB", "1918", "NEWHUB", "1918"}));
    // The caller's own map has changed, which shows that the dialogs work on it by reference.
    EXPECT_EQ(settings.GetValue(svcagents::kIpPipeHost), "NEWHUB");
    EXPECT_EQ(settings.GetValue(svcagents::kIpPipeFirewallFlag), "N");

    // The ENV file's LDAP lines: the bind password is a tag the cipher service turns back.
    const std::string env = install_.FileText(install_.Env());
    const std::string bind = "QPS_LDAP_BIND_PWD=";
    const size_t at = env.find(bind);
    ASSERT_NE(at, std::string::npos) << env;
    // Takes the text between "=" and the line end. With the name found at 60 and the line end at
    // 100, the value starts at 78, since the name with "=" has 18 characters, and is 100 - 60 - 18
    // = 22 long.
    const std::string tag = env.substr(at + bind.size(), env.find("\r\n", at) - at - bind.size());
    EXPECT_EQ(install_.Plain(tag), kNewBindPassword);
    EXPECT_NE(env.find("QPS_LDAP_ENABLED=YES\r\n"), std::string::npos) << env;
    EXPECT_NE(env.find("QPS_LDAP_SSO_ENABLED=NO\r\n"), std::string::npos) << env;
    // rfind limited to position 0 tests for a prefix: the unrelated first line has kept its place
    // and text.
    EXPECT_EQ(env.rfind("QFN_RAS1=ERROR\r\n", 0), 0u) << env;
    // The old password must be absent too, since it was in the install as a tag from the start.
    for (const char* secret : {kOldBindPassword, kNewBindPassword})
      EXPECT_EQ(FilesHolding(secret), std::vector<std::string>{}) << secret;
  }
}

// Builds the configuration dialog directly, without the connection dialog or its launcher, to look
// at its enablings and the two dialogs it opens itself.
TEST_F(PortalDialogsTest, TheConfigurationDialogOpensItsHelpAndNatSettingsAndKeepsOldVersions) {
  install_.WriteEnv("QPS_LDAP_ENABLED=YES\r\n");
  portal_ = install_.Portal("06.10.00.00");
  CAgentConfigSettings previous;
  CAgentConfigSettings settings;
  // Two protocols plus the translation flag: the first two make two hosts necessary, the flag
  // makes "NAT Settings" available.
  settings.SetValue(svcagents::kProtocol1, "IP.PIPE");
  settings.SetValue(svcagents::kProtocol2, "IP.UDP");
  settings.SetValue(svcagents::kIpPipeTranslationFlag, "Y");
  settings.SetValue(svcagents::kIpPipePartition, "ZONE1");
  settings.SetValue(svcagents::kIpPipePartitionFile, "/opt/q/qrppartition.txt");
  svcportal::PortavaConfigSetup setup;
  setup.caption = "Configure";
  setup.portal = portal_.get();
  setup.portalDirectory = install_.Directory().string();
  CPortavaConfigDlg dialog(setup, settings, previous, launchers_);
  Open(dialog);
  EXPECT_FALSE(FindControl(&dialog, svcportalcfgview::kLdapCheck)->isEnabled())
      << "06.10.00.00 is below 06.20.01.00";
  // The version only locks the box. Its tick still follows the ENV file, so the stored setting
  // stays visible.
  EXPECT_TRUE(FindControlAs<QCheckBox>(&dialog, svcportalcfgview::kLdapCheck)->isChecked());
  EXPECT_FALSE(FindControl(&dialog, 1)->isEnabled()) << "no hosts yet";
  qgui_testing::Retype(&dialog, svcportalcfgview::kPipeHost, "hub");
  qgui_testing::Retype(&dialog, svcportalcfgview::kUdpHost, "hub");
  EXPECT_TRUE(FindControl(&dialog, 1)->isEnabled());

  // "?": dialog 156 through the launchers.
  auto helpShown = std::make_shared<bool>(false);
  // Click on "?" does not return until the help has closed, so the handler is armed first and the
  // flag can be read right after the click.
  qgui_testing::AnswerModalOfType<svcportalcfgview::CPortPoolHelpDlg>(
      [](svcportalcfgview::CPortPoolHelpDlg* help) {
        const QList<QLabel*> labels = help->findChildren<QLabel*>();
        // One label per help text; the buttons bring no labels of their own.
        EXPECT_EQ(labels.size(), 4);
        EXPECT_FALSE(qgui_testing::Screenshot(help, "dialog156").empty());
        Click(FindControl(help, 1));
      },
      helpShown);
  Click(FindControl(&dialog, svcportalcfgview::kPortHelp));
  EXPECT_TRUE(*helpShown);

  // "NAT Settings": dialog 172 with the partition file and name; OK brings them back.
  auto natShown = std::make_shared<bool>(false);
  qgui_testing::AnswerModalOfType<svcnatview::CClientNatDlg>(
      [](svcnatview::CClientNatDlg* nat) {
        EXPECT_EQ(FindControlAs<QLineEdit>(nat, svcnatview::kClientPartitionFile)->text(),
                  QStringLiteral("/opt/q/qrppartition.txt"));
        EXPECT_EQ(FindControlAs<QLineEdit>(nat, svcnatview::kClientPartitionName)->text(),
                  QStringLiteral("ZONE1"));
        qgui_testing::Retype(nat, svcnatview::kClientPartitionName, "zone2");
        Click(FindControl(nat, 1));
      },
      natShown);
  Click(FindControl(&dialog, svcportalcfgview::kNatSettings));
  EXPECT_TRUE(*natShown);
  // The name typed as "zone2" is in the map in upper case as soon as the NAT dialog closes, before
  // the configuration dialog gets an OK.
  EXPECT_EQ(settings.GetValue(svcagents::kIpPipePartition), "ZONE2");

  // Cancel: the map keeps what the last exchange wrote.
  Click(FindControl(&dialog, 2));
  EXPECT_EQ(settings.GetValue(svcagents::kIpPipeHost), "HUB");
  // OK was not pressed, so no LDAP values were gathered.
  EXPECT_TRUE(dialog.Model().Ldap().Map().empty());
}

// Puts a small shell script in the place of the reboot command. It records its arguments and exits
// with the code of the case, which covers a success, a failure and Reboot Later.
TEST_F(PortalDialogsTest, RebootNowAsksTheSystemToRestartAndRebootLaterDoesNot) {
  const char* configured = std::getenv("QSVC_REBOOT_PROGRAM");
  ASSERT_NE(configured, nullptr) << "the test's environment names the recorder";
  const fs::path program = configured;
  fs::create_directories(program.parent_path());
  struct Case {
    int answer;    // the recorder's exit code; -1: Reboot Later
    bool warning;  // 6142 shown
  } cases[] = {{0, false}, {1, true}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Removes the previous case's record, since in the Reboot Later case its absence is the proof.
    fs::remove(program.string() + ".words");
    // The script writes its arguments to its own path plus ".words" before it exits, so a failing
    // run is recorded as well. The temporary stream is closed at the end of the statement, so the
    // script is complete before it is run.
    std::ofstream(program) << "#!/bin/sh\necho \"$@\" > \"$0.words\"\nexit "
                           << (c.answer < 0 ? 0 : c.answer) << "\n";
    // Gives the owner the execute permission that a newly written file lacks.
    fs::permissions(program, fs::perms::owner_all);
    QString warning;
    qgui_testing::AnswerModalOfType<svcportalcfgview::CRebootDlg>(
        [&](svcportalcfgview::CRebootDlg* reboot) {
          auto* list = FindControlAs<QListWidget>(reboot, svcportalcfgview::kRebootList);
          // Two hints make nine lines: seven of the dialog's own, then the hints at 7 and 8.
          // Without hints only the first two remain, as checked at the end.
          EXPECT_EQ(list->count(), 9);
          EXPECT_EQ(list->item(0)->text(),
                    QStringLiteral("You should reboot now for changes to take affect."));
          EXPECT_EQ(list->item(7)->text(), QStringLiteral("Restart the portal server."));
          EXPECT_EQ(list->item(8)->text(), QStringLiteral("Then the agents."));
          EXPECT_EQ(FindControlAs<QPushButton>(reboot, 1)->text(), QStringLiteral("Reboot Now"));
          if (c.answer == 0) EXPECT_FALSE(qgui_testing::Screenshot(reboot, "dialog135").empty());
          // The warning appears inside the click on Reboot Now, so its answer has to be armed
          // before.
          if (c.warning) AnswerBox("automatic shutdown", QMessageBox::Ok, &warning);
          Click(FindControl(reboot, c.answer < 0 ? 2 : 1));
        });
    svcframe::ShowRebootDialog(launchers_, {"Restart the portal server.", "Then the agents."});
    // An empty text stands for no record at all. Otherwise echo has added the line end to the
    // single argument.
    EXPECT_EQ(install_.FileText(program.string() + ".words"), c.answer < 0 ? "" : "reboot\n");
    EXPECT_EQ(
        warning.toStdString(),
        c.warning ? "The automatic shutdown operation has failed.\nPlease reboot manually." : "");
  }
  // Without hints the list has its two first lines.
  svcportalcfgview::CRebootDlg plain;
  Open(plain);
  EXPECT_EQ(FindControlAs<QListWidget>(&plain, svcportalcfgview::kRebootList)->count(), 2);
}

TEST_F(PortalDialogsTest, TheRemoteComputerAndTheEnvFileChoice) {
  // One character over the cap: 256 for a cap of 255.
  const std::string tooLong(svcportal::kRemoteHostCap + 1, 'h');
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    svcportalcfgview::CRemoteHostDlg remote(silent);
    Open(remote);
    EXPECT_EQ(remote.windowTitle(), QStringLiteral("Manage Remote Services"));
    FindControlAs<QLineEdit>(&remote, svcportalcfgview::kRemoteHostEdit)
        ->setText(QString::fromStdString(tooLong));
    QString warning;
    // Armed only when a box is due, because an answer that finds no box fails the test.
    if (!silent) AnswerBox("no more than 255", QMessageBox::Ok, &warning);
    Click(FindControl(&remote, 1));
    EXPECT_EQ(remote.isVisible(), !silent);
    if (silent) {
      // In silent mode the name passes whole, not cut to the cap.
      EXPECT_EQ(remote.ComputerName(), tooLong);
      continue;
    }
    EXPECT_FALSE(warning.isEmpty());
    // After the refusal the same dialog accepts a short name, and no further box is expected.
    qgui_testing::Retype(&remote, svcportalcfgview::kRemoteHostEdit, "remotepc");
    EXPECT_FALSE(qgui_testing::Screenshot(&remote, "dialog136").empty());
    Click(FindControl(&remote, 1));
    EXPECT_EQ(remote.result(), QDialog::Accepted);
    EXPECT_EQ(remote.ComputerName(), "remotepc");
  }

  // Key and description are split at "|". The third entry has no separator, so its line ends after
  // the colon and the space.
  const std::vector<std::string> entries = {"QPSENV|Portal server", "QYSENV|Warehouse proxy",
                                            "KEYONLY"};
  svcportalcfgview::CSelectEnvFileDlg choose(entries, "Choose One");
  Open(choose);
  EXPECT_EQ(choose.windowTitle(), QStringLiteral("Choose One"));
  auto* list = FindControlAs<QListWidget>(&choose, svcportalcfgview::kEnvFileList);
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(1)->text(), QStringLiteral("QYSENV: Warehouse proxy"));
  EXPECT_EQ(list->item(2)->text(), QStringLiteral("KEYONLY: "));
  // In the list's default mode this also selects the row, which accept() requires besides its
  // being current.
  list->setCurrentRow(1);
  EXPECT_FALSE(qgui_testing::Screenshot(&choose, "dialog138").empty());
  Click(FindControl(&choose, 1));
  EXPECT_EQ(choose.SelectedKey(), "QYSENV");
  EXPECT_EQ(choose.SelectedIndex(), 1);

  // An empty caption keeps the constructor's title, and OK without a chosen row reports -1 and an
  // empty key.
  svcportalcfgview::CSelectEnvFileDlg none(entries, "");
  Open(none);
  EXPECT_EQ(none.windowTitle(), QStringLiteral("Select an ENV File to Edit"));
  Click(FindControl(&none, 1));
  EXPECT_EQ(none.SelectedKey(), "");
  EXPECT_EQ(none.SelectedIndex(), -1);
}

}  // namespace
