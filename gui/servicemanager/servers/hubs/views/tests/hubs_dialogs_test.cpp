// Dialogs 157 and 159 offscreen over a hub file directory of the test's own: hubs added
// through 159 for the hub HUB_HOST1 (the alias rule, ports 99 and 65536 refused, 1918abc
// taken as 1918, the host's 255 characters), users, the Delete key on a definition item,
// the context menu on an Access item, OK against the golden file and its backup, Cancel,
// no monitoring server, and a longer host in silent mode.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <string>

#include "../../tests/hub_fixture.h"
#include "qgui/text_width.h"
#include "qgui_testing/offscreen.h"
#include "qtest/test_directory.h"
#include "svcbase/malvo_config_settings.h"
#include "svchubsview/soap_hubs_dialog.h"

namespace {

using namespace svchubsview;
using qgui_testing::Click;
using qgui_testing::FindControlAs;
using qgui_testing::Retype;
using svchubs_test::ReadAll;
using svchubs_test::WriteAll;

class HubsDialogs : public qgui_testing::OffscreenTest {};

// Stands in for the component list's lookup. The name HUB_HOST1 matters below: it is what makes
// the host "host1" get the fixed alias.
bool Hub1(svcbase::CMalvoConfigSettings* settings) {
  settings->SetValue(svcbase::kMalvoType, "HUB");
  settings->SetValue(svcbase::kMalvoName, "HUB_HOST1");
  return true;
}

// Searches all levels for an exact text and expects one match. It returns null when there is none,
// so callers can assert. The result lasts only until the dialog next refreshes its tree.
QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& text) {
  const QList<QTreeWidgetItem*> found =
      tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  EXPECT_EQ(found.size(), 1) << text.toStdString();
  return found.isEmpty() ? nullptr : found.front();
}

void Choose(QWidget* dialog, int number, int index) {
  // Changing the index fires currentIndexChanged, so the model learns the protocol as it would
  // from a user; choosing the index already set would fire nothing.
  FindControlAs<QComboBox>(dialog, number)->setCurrentIndex(index);
}

// OK of 159 with a port that is refused: the warning shown, the port emptied.
void RefusedPort(CHubSpecDlg* entry, const QString& port) {
  Retype(entry, kPortEdit, port);
  QString text;
  // The answer is arranged before the click, because the modal box blocks inside Click until it is
  // closed.
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
  Click(FindControlAs<QPushButton>(entry, 1));
  EXPECT_EQ(text, "Please provide a port number between 100 and 65535.") << port.toStdString();
  // The failed check must leave the entry dialog open with its port edit emptied.
  EXPECT_TRUE(entry->isVisible());
  EXPECT_EQ(FindControlAs<QLineEdit>(entry, kPortEdit)->text(), "");
}

// Runs one session from an existing file to the saved one: delete the old hub, add an IP hub with
// two users and an SNA hub with one, delete the latter's Access item, then press OK and compare
// the files.
TEST_F(HubsDialogs, HubsAddedUsersDeletedAndSavedAsTheGoldenFile) {
  const std::string base = qtest::FreshDirectory("hubs-view");
  // The probe serves to learn the paths from its editor. The dialog under test is built later,
  // because its constructor reads the hub file and the file must exist by then.
  CSoapHubsDlg probe(Hub1, base, false);
  const std::string file = probe.Model().editor().hubFile();
  // Opening a dialog does not create the directory, so the test makes it before writing the file.
  mkdir(probe.Model().editor().directory().c_str(), 0750);
  const std::string before =
      "<HUB>\r\n<Malvo_Name>IP.UDP:old[2000]</Malvo_Name>\r\n<Alias>o</Alias>\r\n</HUB>";
  WriteAll(file, before);

  CSoapHubsDlg dialog(Hub1, base, false);
  dialog.show();
  QTreeWidget* tree = dialog.Tree();
  ASSERT_NE(FindItem(tree, "old[2000]"), nullptr);
  // The loaded hub is already current, which lets Delete Item below work without a selection being
  // made. Its text is the name without the protocol: "IP.UDP:old[2000]" shows as "old[2000]".
  EXPECT_EQ(tree->currentItem()->text(0), "old[2000]");
  EXPECT_EQ(tree->currentItem()->data(0, Qt::UserRole).toInt(), -2);
  Click(FindControlAs<QPushButton>(&dialog, kDeleteItem));
  // The root stays; only the hub below it is gone.
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 0);

  auto shown = std::make_shared<bool>(false);
  // The handler is registered before Add Hub is clicked, since the entry dialog runs modally
  // inside that click. The shared flag proves afterwards that the handler really ran.
  qgui_testing::AnswerModalOfType<CHubSpecDlg>(
      [](CHubSpecDlg* entry) {
        Choose(entry, kProtocolList, 0);
        EXPECT_TRUE(qgui_testing::ShowsWhole(FindControlAs<QLineEdit>(entry, kHostEdit),
                                             QString::fromLatin1(qgui::kTypicalHostName)));
        Retype(entry, kHostEdit, QString(300, 'x'));
        EXPECT_EQ(entry->Model().host().size(), 255u) << "the host is cut at 255 characters";
        auto* alias = FindControlAs<QLineEdit>(entry, kAliasEdit);
        // The host matching the server's name sets the alias to SOAP and locks it. Going to
        // "host2" unlocks it, and going back locks it again for the saved entry.
        Retype(entry, kHostEdit, "host1");
        EXPECT_EQ(alias->text(), "SOAP");
        EXPECT_FALSE(alias->isEnabled());
        Retype(entry, kHostEdit, "host2");
        EXPECT_TRUE(alias->isEnabled());
        Retype(entry, kHostEdit, "host1");
        EXPECT_FALSE(entry->Control(kSnaGroup)->isEnabled());
        qgui_testing::Screenshot(entry, "hub_entry");
        // The two ports lie just outside the range of 100 to 65535, one on either side.
        RefusedPort(entry, "99");
        RefusedPort(entry, "65536");
        // The leading digits count, so this entry later appears as "host1[1918]".
        Retype(entry, kPortEdit, "1918abc");
        Click(FindControlAs<QPushButton>(entry, 1));
      },
      shown);
  Click(FindControlAs<QPushButton>(&dialog, kAddHub));
  EXPECT_TRUE(*shown);
  ASSERT_NE(FindItem(tree, "host1[1918]"), nullptr);

  for (auto [user, radio] : {std::pair{"alice", kQueryRadio}, std::pair{"bob", kUpdateRadio}}) {
    // The hub is looked up again in each pass, because adding a user rebuilds the tree and
    // destroys the earlier widget items.
    tree->setCurrentItem(FindItem(tree, "host1[1918]"));
    Retype(&dialog, kUserEdit, user);
    FindControlAs<QRadioButton>(&dialog, radio)->click();
    Click(FindControlAs<QPushButton>(&dialog, kAddUser));
  }
  EXPECT_EQ(FindItem(tree, "bob")->data(0, Qt::UserRole).toInt(), -10);

  qgui_testing::AnswerModalOfType<CHubSpecDlg>([](CHubSpecDlg* entry) {
    // Index 3 is the SNA protocol, which swaps the enabled groups.
    Choose(entry, kProtocolList, 3);
    EXPECT_TRUE(entry->Control(kSnaGroup)->isEnabled());
    EXPECT_FALSE(entry->Control(kIpGroup)->isEnabled());
    Retype(entry, kAliasEdit, "sna");
    Retype(entry, kNetworkEdit, "N");
    Retype(entry, kLuEdit, "L");
    Choose(entry, kTpList, 0);
    Click(FindControlAs<QPushButton>(entry, 1));
  });
  Click(FindControlAs<QPushButton>(&dialog, kAddHub));
  // The text joins network N, LU L, the log mode left at its default ZXVOLMOD and the first TP
  // name. No port was typed; the 135 comes with that choice.
  QTreeWidgetItem* sna = FindItem(tree, "N.L.ZXVOLMOD.SNASOCKETS[135]");
  ASSERT_NE(sna, nullptr);
  tree->setCurrentItem(sna);
  // The Update radio is still checked from bob's pass, as a refresh rebuilds only the tree, so
  // carol gets update access too.
  Retype(&dialog, kUserEdit, "carol");
  Click(FindControlAs<QPushButton>(&dialog, kAddUser));
  ASSERT_NE(FindItem(tree, "carol"), nullptr);

  // The Delete key on "Log Mode:" does nothing.
  tree->setFocus();
  // The tree was given the focus first, since the dialog's key handler ignores Delete without it.
  tree->setCurrentItem(FindItem(tree, "Log Mode:ZXVOLMOD"));
  QTest::keyClick(tree, Qt::Key_Delete);
  ASSERT_NE(FindItem(tree, "Log Mode:ZXVOLMOD"), nullptr);

  // The context menu on the SNA hub's Access item deletes it.
  QTreeWidgetItem* access = FindItem(tree, "carol")->parent()->parent();
  // The menu's exec blocks inside the emit below, so the timer must be started first; it fires in
  // the menu's own event loop and picks the action by keyboard.
  QTimer::singleShot(200, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().front()->text(), "Delete...");
    EXPECT_EQ(menu->actions().front()->data().toInt(), kDeleteCommand);
    menu->setActiveAction(menu->actions().front());
    QTest::keyClick(menu, Qt::Key_Return);
  });
  // Both visualItemRect and the signal use viewport coordinates, so the centre needs no mapping.
  emit tree->customContextMenuRequested(tree->visualItemRect(access).center());
  // Carol lay two levels below the Access item and goes with it. The search is made directly
  // because FindItem would report a missing item as a failure.
  EXPECT_TRUE(tree->findItems("carol", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
  qgui_testing::Screenshot(&dialog, "soap_server_hubs");

  Click(FindControlAs<QPushButton>(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Files are read in binary, so line ends are compared too. The backup must hold the text written
  // before the dialog opened, byte for byte.
  EXPECT_EQ(ReadAll(file), ReadAll(std::string(SVCHUBS_GOLDEN) + "/dialog_hubs.xml"));
  EXPECT_EQ(ReadAll(probe.Model().editor().backupFile()), before);
}

// An empty lookup gives the remote server without a name, and silent mode lifts the host limit. A
// hub is really added before Cancel, so there is a change that could have been written.
TEST_F(HubsDialogs, CancelWritesNothingAndNoServerIsRemote) {
  const std::string base = qtest::FreshDirectory("hubs-cancel");
  CSoapHubsDlg dialog(nullptr, base, true);
  EXPECT_EQ(dialog.Model().server().type, "Remote");
  EXPECT_EQ(dialog.Model().server().name, "");
  dialog.show();
  qgui_testing::AnswerModalOfType<CHubSpecDlg>([](CHubSpecDlg* entry) {
    Choose(entry, kProtocolList, 2);
    Retype(entry, kHostEdit, QString(300, 'x'));
    // The same 300 characters are cut to 255 in the other test, where silent mode is off.
    EXPECT_EQ(entry->Model().host().size(), 300u) << "silent mode takes a longer host";
    Retype(entry, kHostEdit, "h");
    Retype(entry, kAliasEdit, "a");
    Retype(entry, kPortEdit, "1918");
    Click(FindControlAs<QPushButton>(entry, 1));
  });
  Click(FindControlAs<QPushButton>(&dialog, kAddHub));
  ASSERT_NE(FindItem(dialog.Tree(), "h[1918]"), nullptr);
  Click(FindControlAs<QPushButton>(&dialog, 2));
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  struct stat status {};
  // A nonzero stat means the path does not exist: neither opening, adding nor cancelling may
  // create the file or even its directory.
  EXPECT_NE(stat(dialog.Model().editor().hubFile().c_str(), &status), 0);
  EXPECT_NE(stat(dialog.Model().editor().directory().c_str(), &status), 0);
}

}  // namespace
