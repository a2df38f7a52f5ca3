// Dialogs 184 and 186 offscreen: opened over a map, typed and clicked through, read back
// from the map; the bind password only in the password edit and gone when the dialog
// closes; the key buttons by the service's state, each opening its key command's file
// dialog. A screenshot of each.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "qgui/text_width.h"
#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"
#include "svcbase/log.h"
#include "svcportalsettingsview/ldap_dialog.h"
#include "svcportalsettingsview/single_sign_on_dialog.h"

namespace {

using qgui_testing::Click;
using qgui_testing::FindControl;
using qgui_testing::FindControlAs;
using qgui_testing::Retype;
using svcagents::EnvVariableMap;
using namespace svcportalsettingsview;

// Distinctive text, so that a search of the log for it cannot match some other line by chance.
constexpr char kPassword[] = "Bind-Pa55 word";

// Gives each test an empty directory and a log of its own, with the log opened before any dialog
// is made. The tests build their dialogs over a local map and judge them by the controls, the map
// and Log().
class PortalSettingsDialogsTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    root_ = qtest::TestCaseRoot();
    // Leftovers of an earlier run must go first, or Log() could find text that this test never
    // wrote.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
  }
  // Reads the file from its start at each call, so a later call also sees what was logged since. A
  // file that cannot be opened reads as an empty string.
  std::string Log() const {
    std::ifstream in(root_ / "svcpanel.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::path root_;
};

// Holds all six variables that the LDAP dialog writes on OK. The type is OTHER, under which the
// edits are disabled; a test that needs them enabled changes the type.
EnvVariableMap LdapMap() {
  return {{"QPS_LDAP_SERVER_TYPE", "OTHER"}, {"QPS_LDAP_ROOT", "dc=example,dc=com"},
          {"QPS_LDAP_BIND_DN", "cn=portal"}, {"QPS_LDAP_BIND_PWD", kPassword},
          {"QPS_LDAP_PORT", "389"},          {"QPS_LDAP_HOST_NAME", "ldap.example.com"}};
}

// Tells whether the five edits are enabled and fails the test when they disagree: with four
// enabled and one disabled, all is false and any is true. The check does not stop the test, and
// such a mix returns false.
bool EditsEnabled(QWidget* dialog) {
  bool all = true, any = false;
  for (int number :
       {kLdapBaseEdit, kLdapBindIdEdit, kLdapBindPasswordEdit, kLdapPortEdit, kLdapHostNameEdit}) {
    bool enabled = FindControl(dialog, number)->isEnabled();
    all = all && enabled;
    any = any || enabled;
  }
  EXPECT_EQ(all, any) << "the five edits follow one rule";
  return all;
}

// The edits show their typical values whole: a DN of 40 characters in the LDAP dialog's
// base, bind ID and host name, a domain in the single sign-on dialog's two.
TEST_F(PortalSettingsDialogsTest, TheEditsShowTheirTypicalValuesWhole) {
  ASSERT_EQ(std::string(qgui::kTypicalDn).size(), 40u);
  EnvVariableMap variables = LdapMap();
  // Under OTHER, the type LdapMap() sets, the edits would be disabled.
  variables["QPS_LDAP_SERVER_TYPE"] = "AD2003";
  CLdapDlg ldap(variables);
  ldap.show();
  for (int number : {kLdapBaseEdit, kLdapBindIdEdit, kLdapHostNameEdit}) {
    EXPECT_TRUE(qgui_testing::ShowsWhole(FindControlAs<QLineEdit>(&ldap, number),
                                         QString::fromLatin1(qgui::kTypicalDn)))
        << number;
  }
  EXPECT_FALSE(qgui_testing::Screenshot(&ldap, "ldap_dn").empty());
  // The service's state matters only to the key buttons, so either value would do for the edits'
  // widths.
  CSingleSignOnDlg sso(variables, false);
  sso.show();
  for (int number : {kSsoRealmEdit, kSsoDomainEdit}) {
    EXPECT_TRUE(qgui_testing::ShowsWhole(FindControlAs<QLineEdit>(&sso, number),
                                         QString::fromLatin1(qgui::kTypicalHostName)))
        << number;
  }
}

// Edits while AD2003 is chosen, goes back to OTHER and presses OK, which must write the fields
// although they are disabled by then.
TEST_F(PortalSettingsDialogsTest, LdapTypeRuleAndOkWritesAllSix) {
  EnvVariableMap variables = LdapMap();
  // Not one of the dialog's six variables, so it has to come through OK unchanged.
  variables["QPS_LDAP_ENABLED"] = "YES";
  {
    CLdapDlg dialog(variables);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("LDAP"));
    auto* types = FindControlAs<QComboBox>(&dialog, kLdapTypeList);
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 4);
    EXPECT_EQ(types->itemText(0), QStringLiteral("AD2000"));
    EXPECT_EQ(types->currentText(), QStringLiteral("OTHER"));
    EXPECT_FALSE(EditsEnabled(&dialog)) << "OTHER";
    auto* password = FindControlAs<QLineEdit>(&dialog, kLdapBindPasswordEdit);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->text(), QString::fromUtf8(kPassword));
    EXPECT_EQ(FindControlAs<QLineEdit>(&dialog, kLdapHostNameEdit)->text(),
              QStringLiteral("ldap.example.com"));
    // Chosen with the keys, as a user does: OTHER, DRX6, AD2003.
    types->setFocus();
    // The list runs AD2000, AD2003, DRX6, OTHER, so two steps up go from index 3 to index 1.
    QTest::keyClick(types, Qt::Key_Up);
    QTest::keyClick(types, Qt::Key_Up);
    EXPECT_EQ(types->currentText(), QStringLiteral("AD2003"));
    EXPECT_TRUE(EditsEnabled(&dialog)) << "enabled at once";
    // The edits accept typing only while the type leaves them enabled, so both changes come before
    // the steps back down to OTHER.
    Retype(&dialog, kLdapPortEdit, "636");
    Retype(&dialog, kLdapBindPasswordEdit, "changed");
    QTest::keyClick(types, Qt::Key_Down);
    QTest::keyClick(types, Qt::Key_Down);
    EXPECT_EQ(types->currentText(), QStringLiteral("OTHER"));
    EXPECT_FALSE(EditsEnabled(&dialog));
    EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "ldap").empty());
    // Control 1 is OK and control 2 is Cancel in the dialogs tested here.
    Click(FindControl(&dialog, 1));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Reading through the pointer is valid because the dialog is closed but not yet destroyed;
    // that happens at the end of the block.
    EXPECT_EQ(password->text(), QString()) << "the edit is cleared when the dialog closes";
  }
  // The type went from OTHER to AD2003 and back, so only the port and the password differ from the
  // start. Comparing whole maps also catches an added or lost variable.
  EnvVariableMap expected = LdapMap();
  expected["QPS_LDAP_ENABLED"] = "YES";
  expected["QPS_LDAP_PORT"] = "636";
  expected["QPS_LDAP_BIND_PWD"] = "changed";
  EXPECT_EQ(variables, expected) << "disabled fields written too";
  // Neither the password loaded from the map nor the one typed over it may reach the log.
  EXPECT_EQ(Log().find(kPassword), std::string::npos);
  EXPECT_EQ(Log().find("changed"), std::string::npos);
}

// Runs two dialogs over one empty map: the first is cancelled after typing and must leave it
// empty, the second types the same and presses OK.
TEST_F(PortalSettingsDialogsTest, LdapOverAnEmptyMapAndCancel) {
  EnvVariableMap variables;
  {
    CLdapDlg dialog(variables);
    dialog.show();
    // With no server type in the map no entry is selected, and the edits are then enabled, unlike
    // under OTHER.
    EXPECT_EQ(FindControlAs<QComboBox>(&dialog, kLdapTypeList)->currentIndex(), -1);
    EXPECT_TRUE(EditsEnabled(&dialog)) << "no type selected";
    Retype(&dialog, kLdapHostNameEdit, "ldap2");
    Click(FindControl(&dialog, 2));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
  EXPECT_TRUE(variables.empty()) << "Cancel leaves the map";
  CLdapDlg dialog(variables);
  dialog.show();
  Retype(&dialog, kLdapHostNameEdit, "ldap2");
  Click(FindControl(&dialog, 1));
  // OK writes all six variables even when one field was filled: the others become empty strings,
  // and so does the type that was never chosen.
  EXPECT_EQ(variables, (EnvVariableMap{{"QPS_LDAP_SERVER_TYPE", ""},
                                       {"QPS_LDAP_ROOT", ""},
                                       {"QPS_LDAP_BIND_DN", ""},
                                       {"QPS_LDAP_BIND_PWD", ""},
                                       {"QPS_LDAP_PORT", ""},
                                       {"QPS_LDAP_HOST_NAME", "ldap2"}}));
}

// A stopped service disables the two key buttons only; realm and domain can still be edited and
// saved.
TEST_F(PortalSettingsDialogsTest, SingleSignOnWithTheServiceStopped) {
  EnvVariableMap variables = {{"QPS_LDAP_SSO_REALM", "EXAMPLE.COM"}};
  CSingleSignOnDlg dialog(variables, false);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Single Sign On"));
  EXPECT_FALSE(FindControl(&dialog, kImportKeysButton)->isEnabled());
  EXPECT_FALSE(FindControl(&dialog, kExportKeysButton)->isEnabled());
  EXPECT_TRUE(FindControl(&dialog, kSsoRealmEdit)->isEnabled());
  EXPECT_TRUE(FindControl(&dialog, kSsoDomainEdit)->isEnabled());
  EXPECT_EQ(FindControlAs<QLineEdit>(&dialog, kSsoRealmEdit)->text(),
            QStringLiteral("EXAMPLE.COM"));
  Retype(&dialog, kSsoDomainEdit, "example.com");
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "single_sign_on").empty());
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The untouched realm is written back as it was, and the domain, missing from the map before, is
  // added.
  EXPECT_EQ(variables, (EnvVariableMap{{"QPS_LDAP_SSO_REALM", "EXAMPLE.COM"},
                                       {"QPS_LDAP_SSO_DOMAIN", "example.com"}}));
}

// With the service running, each key button must open a file dialog of the right mode, log its
// command and leave this dialog open.
TEST_F(PortalSettingsDialogsTest, SingleSignOnKeyButtonsRunTheKeyCommands) {
  EnvVariableMap variables = {{"QPS_LDAP_SSO_REALM", "R"}, {"QPS_LDAP_SSO_DOMAIN", "D"}};
  CSingleSignOnDlg dialog(variables, true);
  dialog.show();
  struct Case {
    int button;
    QFileDialog::FileMode mode;
    const char* logged;
  };
  const Case cases[] = {{kImportKeysButton, QFileDialog::ExistingFile, "OnImportKeys"},
                        {kExportKeysButton, QFileDialog::AnyFile, "OnExportKeys"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(FindControl(&dialog, c.button)->isEnabled());
    // Starts as Directory, which neither case expects, so a handler that never ran cannot pass the
    // mode check.
    auto mode = std::make_shared<QFileDialog::FileMode>(QFileDialog::Directory);
    auto shown = std::make_shared<bool>(false);
    // Has to be set up before the click, which returns only when the command and its modal file
    // dialog are done. Rejecting the file dialog means no key file is chosen.
    qgui_testing::AnswerModalOfType<QFileDialog>(
        [mode](QFileDialog* files) {
          *mode = files->fileMode();
          files->reject();
        },
        shown);
    Click(FindControl(&dialog, c.button));
    EXPECT_TRUE(*shown) << c.logged;
    EXPECT_EQ(*mode, c.mode) << c.logged;
    EXPECT_NE(Log().find(c.logged), std::string::npos);
    EXPECT_TRUE(dialog.isVisible()) << "the buttons do not close the dialog";
  }
  // Leaves through Cancel, so the map must still hold the two values it began with.
  Click(FindControl(&dialog, 2));
  EXPECT_EQ(variables, (EnvVariableMap{{"QPS_LDAP_SSO_REALM", "R"}, {"QPS_LDAP_SSO_DOMAIN", "D"}}));
}

}  // namespace
