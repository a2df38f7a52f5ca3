// Dialogs 170, 163 and 169 offscreen: typed and clicked through, OK's messages answered,
// read back; 170 through its launcher entry with silent mode off and on; a screenshot of
// each.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "dialog_steps.h"
#include "qgui/text_width.h"
#include "qgui_testing/offscreen.h"
#include "svcbase/config_app.h"
#include "svcsrvdialogsview/event_server_dialog.h"
#include "svcsrvdialogsview/orbitane_agent_dialog.h"
#include "svcsrvdialogsview/portava_interface_dialog.h"
#include "svcsrvdialogsview/server_dialog_launchers.h"

namespace {

using qgui_testing::Click;
using qgui_testing::FindControl;
using qgui_testing::Type;

// Gives null when the control is not a line edit.
QLineEdit* Edit(QWidget* dialog, int number) {
  return qobject_cast<QLineEdit*>(FindControl(dialog, number));
}

using svcsrvdialogsview_testing::Retype;

class ServerDialogsTest : public qgui_testing::OffscreenTest {
 protected:
  // silentMode sits in the application object that all tests share; resetting it keeps the silent
  // test from suppressing message boxes in the tests that follow.
  void TearDown() override { svcbase::TheConfigApp().silentMode = false; }
};

// Runs the dialog with message boxes on, first with ports that must be refused and then with the
// lowest one accepted, and checks that the entered values return through the request.
TEST_F(ServerDialogsTest, EventServerThroughItsLauncher) {
  svcbase::DialogLaunchers launchers;
  svcsrvdialogsview::SetServerDialogLaunchers(launchers);
  svcbase::DialogRequest request;
  request.name = "evantra_serverhost";
  request.value = "5529";
  QStringList messages;
  // Both start with the opposite of what is expected, so the checks below fail if the callback
  // never runs.
  bool okEnabledEmpty = true, okEnabledFilled = false;
  qgui_testing::ExpectModalOfType<QDialog>([&](QDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Event Server: Location and Port Number"));
    EXPECT_EQ(Edit(dialog, 1441)->text(), QStringLiteral("evantra_serverhost"));
    EXPECT_EQ(Edit(dialog, 1442)->maxLength(), 255);
    // With the port empty, OK must be disabled. The state is stored here and checked after the
    // dialog has closed.
    Retype(dialog, 1442, "");
    okEnabledEmpty = FindControl(dialog, 1)->isEnabled();
    // The blanks around the host name must be gone when the request is read back.
    Retype(dialog, 1441, " events.example.com ");
    // "12a" is not a number, 1024 lies just below the permitted range and 65536 just above it. The
    // first gets a message of its own; the other two share the range message.
    for (const char* port : {"12a", "1024", "65536"}) {
      Retype(dialog, 1442, port);
      QString text;
      qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
      Click(FindControl(dialog, 1));
      messages << text;
    }
    // The lowest port accepted apart from 0, one above the 1024 just refused.
    Retype(dialog, 1442, "1025");
    okEnabledFilled = FindControl(dialog, 1)->isEnabled();
    EXPECT_FALSE(qgui_testing::Screenshot(dialog, "event_server").empty());
    Click(FindControl(dialog, 1));
  });
  // Blocks until the dialog closes, so the callback set up above has finished before the checks
  // below read its results.
  EXPECT_EQ(launchers.Run(svcsrvdialogsview::kEventServerDialog, request),
            svcbase::DialogAnswer::kOk);
  EXPECT_FALSE(okEnabledEmpty);
  EXPECT_TRUE(okEnabledFilled);
  EXPECT_EQ(messages,
            (QStringList{"Port numbers must be positive integers less than 65535.",
                         "Port Number must be 0 or between the numbers 1025 and 65535.",
                         "Port Number must be 0 or between the numbers 1025 and 65535."}));
  EXPECT_EQ(request.name, "events.example.com");
  EXPECT_EQ(request.value, "1025");
}

// Builds the dialog directly instead of through the launcher, so the test can watch the settings
// object while the dialog is open.
TEST_F(ServerDialogsTest, EventServerInSilentModeShowsNoMessage) {
  svcbase::TheConfigApp().silentMode = true;
  svcbase::CMalvoConfigSettings settings;
  // The same keys that the launcher uses for location and port.
  settings.SetValue(47, "host1");
  settings.SetValue(48, "5529");
  svcsrvdialogsview::CEventServerDlg dialog(settings, true);
  dialog.show();
  EXPECT_TRUE(
      qgui_testing::ShowsWhole(Edit(&dialog, 1441), QString::fromLatin1(qgui::kTypicalHostName)));
  // 32767 is QLineEdit's own default, so this shows that no limit was set; with silent mode off
  // the port field stops at 255.
  EXPECT_EQ(Edit(&dialog, 1441)->maxLength(), 32767) << "no length limit in silent mode";
  // Refused as in the test above, but in silent mode the only signs are that the dialog stays open
  // and the focus moves to the port.
  Retype(&dialog, 1442, "1024");
  EXPECT_EQ(settings.GetValue(48), "1024") << "each change reaches the map";
  Click(FindControl(&dialog, 1));
  // Lets pending events run first, so that a message box opened late would still be caught.
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a message box in silent mode";
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.focusWidget(), Edit(&dialog, 1442));
  // 0 is accepted although it lies below 1025.
  Retype(&dialog, 1442, "0");
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(settings.GetValue(48), "0");
}

// Checks each refusal with its message and the field that receives the focus, then a valid pair.
TEST_F(ServerDialogsTest, OrbitaneAgentChecksAndFocus) {
  svcsrvdialogsview::COrbitaneAgentDlg dialog;
  // Makes blank and dot illegal in the agent ID. "PRIMARY" contains neither and is still refused
  // below, so that refusal does not come from this set.
  dialog.SetForbidden(" .");
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Orbitane Agent"));
  EXPECT_EQ(Edit(&dialog, 1406)->text(), QStringLiteral("65535"));
  struct Step {
    const char *agentId, *port, *message;
    int focus;
  };
  // Each step has exactly one bad field, so the expected message does not depend on which field is
  // checked first. The focus must land on that field: 1404 for the agent ID, 1406 for the port.
  const Step steps[] = {
      {"", "65535", "The Agent ID cannot be blank.", 1404},
      {"my agent", "65535", "The Agent ID contains at least one illegal character.", 1404},
      {"PRIMARY", "65535", "The Agent ID contains at least one illegal character.", 1404},
      {"agent1", "", "The JVMProfilingPort cannot be blank.", 1406},
      {"agent1", "-1", "The JVMProfilingPort must be a positive integer less than 65535.", 1406},
      {"agent1", "65536", "The JVMProfilingPort must be a positive integer between 0 and 65535.",
       1406},
  };
  for (const Step& step : steps) {
    // Both fields are entered anew in each step, so nothing is left over from the step before.
    Retype(&dialog, 1404, step.agentId);
    Retype(&dialog, 1406, step.port);
    QString text;
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
    Click(FindControl(&dialog, 1));
    EXPECT_EQ(text, QString::fromUtf8(step.message)) << step.agentId << "/" << step.port;
    EXPECT_EQ(dialog.focusWidget(), FindControl(&dialog, step.focus)) << step.message;
    EXPECT_TRUE(dialog.isVisible());
  }
  Retype(&dialog, 1404, "agent1");
  // The upper bound itself is valid; 65536 was refused above.
  Retype(&dialog, 1406, "65535");
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "orbitane_agent").empty());
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.AgentId(), "agent1");
  EXPECT_EQ(dialog.Port(), "65535");
}

TEST_F(ServerDialogsTest, PortavaInterfaceEditedAndChecked) {
  // Maps each address in use, as host in capitals, colon and port, to the interface that owns it.
  const svcsrvdialogs::InterfaceAddressMap addresses = {{"HOST1:15001", "cindrax"},
                                                        {"PORTAL2:1920", "Extranet"}};
  {
    // The first dialog edits an existing interface; the second, below, defines a new one.
    svcsrvdialogsview::CPortavaInterfaceDlg dialog(addresses);
    // The model is filled before show, so that the controls start out with these values.
    dialog.Model().name = "cindrax";
    dialog.Model().host = "host1";
    dialog.Model().port = "15001";
    dialog.Model().sslText = "Yes";
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Define Portava Interface"));
    // A name given in advance cannot be changed; in the second dialog the name starts empty and
    // the field is enabled.
    EXPECT_FALSE(FindControl(&dialog, 1427)->isEnabled());
    auto* help = qobject_cast<QListWidget*>(FindControl(&dialog, 1436));
    ASSERT_EQ(help->count(), 2);
    EXPECT_EQ(help->item(1)->text(),
              QStringLiteral("but the Proxy host and Proxy port number are optional."));
    EXPECT_EQ(help->palette().color(QPalette::Base), help->palette().color(QPalette::ToolTipBase));
    auto* ssl = qobject_cast<QCheckBox*>(FindControl(&dialog, 1476));
    EXPECT_TRUE(ssl->isChecked());
    // The test set only sslText, so the dialog itself must have derived "Y" from "Yes".
    EXPECT_EQ(dialog.Model().sslFlag, "Y");
    // Both model fields must follow the check box at once, without waiting for OK.
    Click(ssl);
    EXPECT_EQ(dialog.Model().sslText, "No");
    EXPECT_EQ(dialog.Model().sslFlag, "N");
    EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "portava_interface").empty());
    // host1 and 15001 match the entry HOST1:15001, but its owner is cindrax, the interface being
    // edited, so this is no duplicate.
    Click(FindControl(&dialog, 1));
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << "its own address";
  }
  svcsrvdialogsview::CPortavaInterfaceDlg dialog(addresses);
  dialog.show();
  EXPECT_TRUE(FindControl(&dialog, 1427)->isEnabled());
  EXPECT_FALSE(qobject_cast<QCheckBox*>(FindControl(&dialog, 1476))->isChecked());
  struct Step {
    const char *name, *host, *port, *proxyPort, *message;
  };
  // The third step matches PORTAL2:1920 despite the different case, and its owner is Extranet, not
  // intranet, so it is refused. The fourth sets a proxy port without a port.
  const Step steps[] = {
      {"", "h", "1", "", "The interface name cannot be blank."},
      {"my,if", "h", "1", "", "The interface name cannot contain blanks or commas."},
      {"intranet", "Portal2", "1920", "", "Host and Port values must be unique among interfaces."},
      {"intranet", "h", "", "8080", "Port must be defined if proxy port is being set."},
  };
  for (const Step& step : steps) {
    Retype(&dialog, 1427, step.name);
    Retype(&dialog, 1425, step.host);
    Retype(&dialog, 1426, step.port);
    Retype(&dialog, 1429, step.proxyPort);
    QString text;
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
    Click(FindControl(&dialog, 1));
    EXPECT_EQ(text, QString::fromUtf8(step.message)) << step.name;
    EXPECT_TRUE(dialog.isVisible());
  }
  Retype(&dialog, 1427, "intranet");
  Retype(&dialog, 1425, "h");
  // Port and proxy port are both emptied, since a proxy port alone was refused in the last step; a
  // proxy host alone must pass.
  Retype(&dialog, 1426, "");
  Retype(&dialog, 1428, "proxy.example.com");
  Retype(&dialog, 1429, "");
  // The box starts unchecked, so one click gives the "Yes" expected at the end.
  Click(FindControl(&dialog, 1476));
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted) << "a proxy host without ports";
  EXPECT_EQ(dialog.Model().name, "intranet");
  EXPECT_EQ(dialog.Model().proxyHost, "proxy.example.com");
  EXPECT_EQ(dialog.Model().sslText, "Yes");
}

}  // namespace
