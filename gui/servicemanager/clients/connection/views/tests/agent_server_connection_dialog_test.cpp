// Dialog 131 offscreen, opened as the agent defaults command opens it: caption 6015, no
// server allowed, the agents' stored defaults, the secondary connection enabled. The rules
// clicked through (the firewall, message 6308, protocol 2, the secondary box), a cancelled
// dialog 104 that leaves 131 open, then 104 confirmed and the defaults stored and read back
// from the registry database.
#include "svcagentconnview/agent_server_connection_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "../../../../agents/tests/agents_fixture.h"
#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "svcagentsview/agent_config_dialog.h"

namespace {

using qgui_testing::Click;
using qgui_testing::FindControl;
using qgui_testing::FindControlAs;
using svcagentconnview::CAgentConnectionDlg;
using svcagents::CAgentConfigSettings;
using svcagentsview::CAgentConfigDlg;

// A selection by the user: the entry becomes current and the list reports it.
void Choose(QWidget* dialog, int number, const QString& text) {
  auto* list = FindControlAs<QComboBox>(dialog, number);
  ASSERT_TRUE(list->isEnabled()) << number;
  const int index = list->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  list->setCurrentIndex(index);
  emit list->activated(index);
}

bool Checked(QWidget* dialog, int number) {
  return FindControlAs<QCheckBox>(dialog, number)->isChecked();
}

class AgentServerConnectionDialogTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
    files_.SetUp();
  }
  class Files : public svcagents_testing::AgentsCase {
   public:
    using AgentsCase::SetText;
    using AgentsCase::SetUp;
    void TestBody() override {}
  } files_;
  svcbase::DialogLaunchers launchers_;
  svcagentsview::NatSettingsHandlers nat_;
};

TEST_F(AgentServerConnectionDialogTest, AgentDefaultsClickedThroughIntoTheRegistry) {
  Files::SetText(svcagents::kAgentDefaultsKey, "IPPIPE_Partition", "ZONE1");
  CAgentConfigSettings defaults;
  ASSERT_TRUE(defaults.RetrieveAgentDefaults());
  const std::string caption = qgui::LoadString(6015).toStdString();
  ASSERT_EQ(caption, "Configuration Defaults for Connecting to a Halvex");
  CAgentConnectionDlg dialog(true, caption, defaults, false, true, launchers_, nat_, false);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle().toStdString(), caption);
  auto* ok = FindControlAs<QPushButton>(&dialog, 1);
  auto* list1 = FindControlAs<QComboBox>(&dialog, svcagentconnview::kPrimaryLists[0]);
  EXPECT_EQ(list1->count(), 5);
  EXPECT_EQ(list1->itemText(4), QStringLiteral("No Halvex"));
  EXPECT_EQ(FindControlAs<QComboBox>(&dialog, svcagentconnview::kPrimaryLists[1])->count(), 4);
  EXPECT_EQ(list1->currentText(), QStringLiteral("IP.PIPE"));
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_FALSE(FindControlAs<QCheckBox>(&dialog, svcagentconnview::kTranslationCheck)->isEnabled());

  // The firewall: address translation enabled, SNA refused with 6308.
  Click(FindControlAs<QCheckBox>(&dialog, svcagentconnview::kFirewallCheck));
  ASSERT_TRUE(FindControlAs<QCheckBox>(&dialog, svcagentconnview::kTranslationCheck)->isEnabled());
  Click(FindControlAs<QCheckBox>(&dialog, svcagentconnview::kTranslationCheck));
  QString message;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &message);
  Choose(&dialog, svcagentconnview::kPrimaryLists[0], QStringLiteral("SNA"));
  EXPECT_EQ(message.toStdString(),
            "Only IP.PIPE and IP.SPIPE are valid protocols when the connection must pass "
            "through a firewall");
  EXPECT_EQ(list1->currentText(), QStringLiteral("IP.PIPE"));

  // Protocol 2: the same entry as list 1 is cleared and OK goes off until another is chosen.
  Click(FindControlAs<QCheckBox>(&dialog, svcagentconnview::kPrimaryChecks[1]));
  Choose(&dialog, svcagentconnview::kPrimaryLists[1], QStringLiteral("IP.PIPE"));
  EXPECT_EQ(FindControlAs<QComboBox>(&dialog, svcagentconnview::kPrimaryLists[1])->currentIndex(),
            -1);
  EXPECT_FALSE(ok->isEnabled());
  Choose(&dialog, svcagentconnview::kPrimaryLists[1], QStringLiteral("IP.SPIPE"));
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_FALSE(FindControlAs<QCheckBox>(&dialog, svcagentconnview::kPrimaryChecks[2])->isEnabled());

  // The secondary box wants its protocol 1; cleared again, its protocols are disabled.
  Click(FindControlAs<QCheckBox>(&dialog, svcagentconnview::kSecondaryCheck));
  EXPECT_FALSE(ok->isEnabled());
  Click(FindControlAs<QCheckBox>(&dialog, svcagentconnview::kSecondaryChecks[0]));
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_EQ(FindControlAs<QComboBox>(&dialog, svcagentconnview::kSecondaryLists[0])->currentText(),
            QStringLiteral("IP.PIPE"));
  Click(FindControlAs<QCheckBox>(&dialog, svcagentconnview::kSecondaryCheck));
  EXPECT_FALSE(
      FindControlAs<QCheckBox>(&dialog, svcagentconnview::kSecondaryChecks[0])->isEnabled());
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "dialog131").empty());

  // Dialog 104 cancelled: 131 stays open with the map already written.
  auto seen = std::make_shared<bool>(false);
  qgui_testing::AnswerModalOfType<CAgentConfigDlg>(
      [](CAgentConfigDlg* primary) { Click(FindControl(primary, 2)); }, seen);
  Click(ok);
  EXPECT_TRUE(*seen);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(defaults.GetValue(svcagents::kProtocol2), "IP.SPIPE");
  EXPECT_EQ(defaults.GetValue(svcagents::kIpPipeFirewallFlag), "Y");

  // Confirmed: 104 opens with the caption, and its OK closes 131 with OK.
  QString caption104;
  qgui_testing::AnswerModalOfType<CAgentConfigDlg>(
      [&](CAgentConfigDlg* primary) {
        caption104 = primary->windowTitle();
        const bool enabled = FindControlAs<QPushButton>(primary, 1)->isEnabled();
        EXPECT_TRUE(enabled);
        Click(FindControl(primary, enabled ? 1 : 2));
      },
      seen);
  Click(ok);
  EXPECT_TRUE(*seen);
  EXPECT_EQ(caption104.toStdString(), caption);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  // What the defaults command then stores, read back from the registry.
  ASSERT_TRUE(defaults.StoreAgentDefaults());
  CAgentConfigSettings stored;
  ASSERT_TRUE(stored.RetrieveAgentDefaults());
  const std::pair<svcagents::AgentSettingKey, const char*> expected[] = {
      {svcagents::kProtocol1, "IP.PIPE"},     {svcagents::kProtocol2, "IP.SPIPE"},
      {svcagents::kIpPipeFirewallFlag, "Y"},  {svcagents::kIpPipeTranslationFlag, "Y"},
      {svcagents::kIpPipePartition, "ZONE1"}, {svcagents::kFtoFlag, "N"},
      {svcagents::kStandalone, "N"}};
  for (const auto& [key, value] : expected)
    EXPECT_EQ(stored.GetValue(key), value) << svcagents::AgentSettingName(key);
}

TEST_F(AgentServerConnectionDialogTest, NoHalvexAndSilentMode) {
  CAgentConfigSettings settings;
  settings.SetValue(svcagents::kProtocol1, "SNA");
  settings.SetValue(svcagents::kIpPipeFirewallFlag, "Y");
  settings.SetValue(svcagents::kStandalone, "Y");
  // Silent: no 6308 box, and a box would leave this test waiting on it.
  CAgentConnectionDlg dialog(true, "Configure", settings, false, false, launchers_, nat_, true);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(FindControlAs<QComboBox>(&dialog, svcagentconnview::kPrimaryLists[0])->currentText(),
            QStringLiteral("No Halvex"));
  EXPECT_FALSE(FindControlAs<QCheckBox>(&dialog, svcagentconnview::kSecondaryCheck)->isEnabled());
  Choose(&dialog, svcagentconnview::kPrimaryLists[0], QStringLiteral("IP.PIPE"));
  Choose(&dialog, svcagentconnview::kPrimaryLists[0], QStringLiteral("IP.UDP"));
  EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
  EXPECT_EQ(FindControlAs<QComboBox>(&dialog, svcagentconnview::kPrimaryLists[0])->currentText(),
            QStringLiteral("IP.PIPE"));
  EXPECT_TRUE(Checked(&dialog, svcagentconnview::kFirewallCheck));
  Click(FindControl(&dialog, 2));
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(settings.GetValue(svcagents::kProtocol1), "SNA");
  EXPECT_EQ(settings.GetValue(svcagents::kStandalone), "Y");
}

}  // namespace
