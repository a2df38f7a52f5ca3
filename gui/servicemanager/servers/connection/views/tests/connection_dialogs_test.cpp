// The configuration and connection dialogs offscreen: dialog 121, then 122 (and 133 for a
// hot standby) clicked through into a settings map that the monitoring server's files turn
// into the server's golden hub files; Enter in a field of 122 runs OK's checks and stays;
// the reserved-port warning and the partition-file question with No; a cancelled 133;
// the refused change back to hub; dialog 145 asked for from a worker thread; a screenshot
// of each of the six dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../../malvo/tests/malvo_fixture.h"
#include "qbscore/cry.h"
#include "qfn/bss1.h"
#include "qgui/strings.h"
#include "qgui/text_width.h"
#include "qgui_testing/offscreen.h"
#include "svcconnectview/halvex_config_dialog.h"
#include "svcconnectview/halvex_connection_dialog.h"

namespace {

using qgui_testing::Click;
using qgui_testing::FindControl;
using svcbase::CMalvoConfigSettings;
using svcconnect::HalvexMember;
using svcconnectview::CHalvexConfigDlg;
using svcconnectview::CHalvexConnectionDlg;

// Refuses every text: no password of these cases is stored.
class NoCipher : public svcbase::PasswordCipher {
 public:
  bool DecryptPassword(std::string&) override { return false; }
  bool EncryptPassword(std::string&) override { return false; }
};

// Looks a control up by number and type. A miss is recorded as a failure with the number, and null
// is returned.
template <typename T>
T* Find(QWidget* dialog, int number) {
  auto* widget = qobject_cast<T*>(FindControl(dialog, number));
  EXPECT_NE(widget, nullptr) << "control " << number;
  return widget;
}

// Goes through key events, not setText, because the dialogs listen to textEdited, which setText
// does not send. The old text is deleted first, so the new one replaces it.
void Retype(QWidget* dialog, int number, const QString& text) {
  auto* edit = Find<QLineEdit>(dialog, number);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  qgui_testing::Type(edit, text);
}

void Choose(QWidget* dialog, int number, const QString& text) {
  auto* list = Find<QComboBox>(dialog, number);
  int index = list->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  // setCurrentIndex does not send activated, the signal the dialogs react to, so it is sent by
  // hand afterwards, when the list already has its new index.
  list->setCurrentIndex(index);
  emit list->activated(index);
}

// When the dialog of the number is the active modal window (within the answers' wait),
// answer is called with it; other modal windows before it are left to their own answers.
void AnswerDialogLater(int number, std::function<void(QWidget* modal)> answer) {
  // Has to be called before the click that opens the dialog: exec does not return until the dialog
  // is closed. The dialog is recognised by the object name its constructor derives from the
  // number.
  qgui_testing::AnswerModalWhen(
      [number](QWidget* modal) { return modal->objectName() == qgui::ControlName(number); },
      std::move(answer), [number] { ADD_FAILURE() << "dialog " << number << " did not show"; });
}

// Gives each test the program's strings, a server tree and a launcher for dialog 170 alone. That
// launcher records what it was handed and answers OK with other values, so a test can tell the
// values passed in from those written back.
class ConnectionDialogsTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
    server_.SetUp();
    launchers_.Set(svcconnectview::kEventServerDialog, [this](svcbase::DialogRequest& request) {
      launched_.push_back(170);
      // Noted before the request is overwritten, since the same object carries the answer back.
      handedEventServer_ = request.name + ":" + request.value;
      request.name = "evhost";
      request.value = "5529";
      return svcbase::DialogAnswer::kOk;
    });
  }

  // Uses show, which returns at once, so that the test can work the controls itself. After the
  // wait the show event has run, the model is open and the controls hold its values.
  static void Open(QDialog& dialog) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }

  // The monitoring server's tree of the server files' cases.
  class Server : public svcmalvo_testing::MalvoCase {
   public:
    using MalvoCase::FileText;
    using MalvoCase::Read;
    using MalvoCase::SetUp;
    using MalvoCase::Write;
    using MalvoCase::WriteDescriptor;
    // Only there to make the class instantiable: it serves as a helper object and is not run as a
    // test.
    void TestBody() override {}
    // Writes the files that Configure will update, with old values such as MALVO_NODEID=OLD among
    // lines like KEEP=1. The results are compared whole with the golden files, so a change to
    // these texts can change what is expected.
    void StandardTree() {
      std::filesystem::create_directories(root_ / "keyfiles");
      // The environment is pointed into this case's own tree before the server code runs.
      ASSERT_EQ(BSS1_PutEnv(("KEYFILE_DIR=" + (root_ / "keyfiles").string()).c_str()), 0);
      ASSERT_EQ(BSS1_PutEnv(("PXURTE_DIR=" + (root_ / "lib").string()).c_str()), 0);
      unsigned char key[] = "0123456789abcdef0123456789abcdef";
      // The array has 33 bytes with its terminator; the length passed is 32, the key size of
      // AES-256.
      ASSERT_EQ(CRY_SetKey("AES256", key, 32), 0);
      WriteDescriptor("QRP_FAMILIES",
                      "QRP_PORTS=1\nKEEP = 1 \nQOP_DIRECTORY=x\n\n[Override Local Settings]\n"
                      "B=2\nA=1\n[Other]\n  X=1  \n");
      Write("qfnenv",
            "* the server's ENV file\nMALVO_NODEID=OLD\nQRP_FAMILIES=IP.PIPE PORT:1\n"
            "QRP_PORTS=1\nQLB_RUN=QWLFEPRB.QWLCCTII;XBVM.QUZM;  qopmalvo.websql ;OTHER.MOD\n"
            "MALVO_FTO=NO\nQBS_LDAP_BASE=old\n\nKEEP=1\n");
      Write("glb_site.txt", "IP.PIPE:hubhost\nIP:oldhost;IP.PIPE:#10.7.7.7\n");
      Write("EVANTRALIB/om_evantra.config", "a=1\nServerLocation=old\nServerPort=1\n");
    }
    bool Configure(const CMalvoConfigSettings& settings) {
      // Inside this class server_ is the path inherited from MalvoCase, not the fixture's member
      // of the same name.
      svcmalvo::CMalvoObject object(server_.string());
      // A fixed clock keeps times in the written files equal to those in the golden ones.
      object.SetClock(svcmalvo_testing::FixedTime);
      return object.ConfigureFiles(server_.string(), "qvrmalvo.ini", settings);
    }
    std::string Root() const { return root_.string(); }
  } server_;

  svcconnect::HalvexConfigInputs Inputs() const {
    svcconnect::HalvexConfigInputs inputs;
    // With the host name MYHOST the dialog proposes HUB_MYHOST as the hub's name.
    inputs.qlbHub = "Y";
    inputs.auditingModule = true;
    inputs.hostName = "MYHOST";
    inputs.malvoDirectory = server_.Root() + "/server";
    return inputs;
  }

  // Fills dialog 121 as the hub of the golden files: IP.PIPE and IP.UDP, security,
  // auditing and event integration; hot standby over IP.PIPE and SNA when asked.
  void FillHub(CHalvexConfigDlg& dialog, bool hotStandby) {
    Retype(&dialog, 1185, QStringLiteral("HUB_ONE"));
    Click(Find<QCheckBox>(&dialog, 1246));
    // Ticking the first box is enough: the model chooses IP.PIPE by itself. The second slot needs
    // its protocol chosen.
    EXPECT_EQ(Find<QComboBox>(&dialog, 1245)->currentText(), QStringLiteral("IP.PIPE"));
    Click(Find<QCheckBox>(&dialog, 1247));
    Choose(&dialog, 1250, QStringLiteral("IP.UDP"));
    Click(Find<QCheckBox>(&dialog, 1144));
    Click(Find<QCheckBox>(&dialog, 1162));
    Click(Find<QCheckBox>(&dialog, 1437));
    if (hotStandby) {
      Click(Find<QCheckBox>(&dialog, 1168));
      // The first standby slot is left at the protocol the tick brings; only the second is chosen
      // by hand.
      Click(Find<QCheckBox>(&dialog, 1249));
      Click(Find<QCheckBox>(&dialog, 1252));
      Choose(&dialog, 1255, QStringLiteral("SNA"));
    }
    // Checked here because a click on a disabled OK would do nothing, and the test would fail
    // later with less to go on.
    EXPECT_TRUE(Find<QPushButton>(&dialog, 1)->isEnabled());
  }

  // The UDP port field takes a port and a pool together, here 1918 and 1920 to 1925; the pipe
  // field gets a single port.
  void Fill122(QWidget* hub) {
    Retype(hub, 1095, QStringLiteral("10.1.2.3"));
    Retype(hub, 1135, QStringLiteral("1918 1920-1925"));
    Retype(hub, 1208, QStringLiteral("hubhost"));
    Retype(hub, 1209, QStringLiteral("1918"));
  }

  svcbase::DialogLaunchers launchers_;
  CMalvoConfigSettings* settings_ = nullptr;
  std::vector<int> launched_;
  // Stays empty if dialog 170 was never launched.
  std::string handedEventServer_;  // location:port as dialog 170 was handed them
  NoCipher cipher_;
};

// Follows a configuration from the first dialog to the written files. The settings map is the only
// link between the dialogs and Configure, so equal files show that each dialog stored its part.
TEST_F(ConnectionDialogsTest, ConfigurationThenHubGiveTheGoldenHubFiles) {
  server_.StandardTree();
  CMalvoConfigSettings settings;
  settings_ = &settings;
  // Given beforehand so that the test can see them handed to dialog 170.
  settings.SetValue(47, "evantra_serverhost");
  settings.SetValue(48, "5530");
  CHalvexConfigDlg dialog(settings, Inputs(), cipher_, launchers_, false);
  Open(dialog);
  EXPECT_TRUE(Find<QRadioButton>(&dialog, 1140)->isChecked());
  EXPECT_EQ(Find<QLineEdit>(&dialog, 1185)->text(), QStringLiteral("HUB_MYHOST"));
  // A name alone does not enable OK; no protocol has been ticked yet.
  EXPECT_FALSE(Find<QPushButton>(&dialog, 1)->isEnabled());
  FillHub(dialog, false);
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "dialog121").empty());
  QString hostWarning;
  bool hubSeen = false;
  // The answer runs inside the click on OK further down, which returns only when dialogs 122 and
  // 170 are finished.
  AnswerDialogLater(122, [&](QWidget* modal) {
    hubSeen = true;
    EXPECT_EQ(modal->windowTitle(), QStringLiteral("Hub HALVEX Configuration"));
    Fill122(modal);
    // The groups follow the protocols ticked in dialog 121, so one is off and the other on.
    EXPECT_FALSE(Find<QWidget>(modal, 1101)->isEnabled());
    EXPECT_TRUE(Find<QWidget>(modal, 1092)->isEnabled());
    EXPECT_FALSE(qgui_testing::Screenshot(modal, "dialog122").empty());
    // Neither host points here: the hub's check warns, and OK goes on.
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &hostWarning);
    Click(FindControl(modal, 1));
  });
  Click(FindControl(&dialog, 1));
  EXPECT_TRUE(hubSeen);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Exactly one launch: the event-server dialog ran, and ran once.
  EXPECT_EQ(launched_, std::vector<int>{170});
  EXPECT_EQ(handedEventServer_, "evantra_serverhost:5530");
  // The launcher's answer has replaced the values set at the start.
  EXPECT_EQ(settings.GetValue(47), "evhost");
  EXPECT_EQ(settings.GetValue(48), "5529");
  EXPECT_NE(
      hostWarning.indexOf(QStringLiteral("10.1.2.3 was not recognized as \"self reference\".")), -1)
      << hostWarning.toStdString();
  ASSERT_TRUE(server_.Configure(settings));
  for (const char* file :
       {"qvrmalvo.ini", "qfnenv", "EVANTRALIB/om_evantra.config", "glb_site.txt"}) {
    // The golden directory is flat, so "EVANTRALIB/om_evantra.config" is compared with
    // "hub/om_evantra.config".
    std::filesystem::path golden =
        std::filesystem::path(SVCMALVO_GOLDEN) / "hub" / std::filesystem::path(file).filename();
    EXPECT_EQ(server_.Read(file), Server::FileText(golden)) << file;
  }
}

// Three modal levels are nested here: OK in 121 opens 122, and OK in 122 opens 133. Each answer is
// registered before the click that leads to its dialog.
TEST_F(ConnectionDialogsTest, HubWithHotStandbyThrough133) {
  server_.StandardTree();
  CMalvoConfigSettings settings;
  settings_ = &settings;
  CHalvexConfigDlg dialog(settings, Inputs(), cipher_, launchers_, false);
  Open(dialog);
  FillHub(dialog, true);
  bool standbySeen = false;
  AnswerDialogLater(122, [&](QWidget* hub) {
    Fill122(hub);
    // For the host warning that the hub's check raises before the standby dialog is reached.
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok);
    AnswerDialogLater(133, [&](QWidget* standby) {
      standbySeen = true;
      // OK starts disabled and becomes available once the host and the SNA fields are filled, as
      // checked below.
      EXPECT_FALSE(Find<QPushButton>(standby, 1)->isEnabled());
      Retype(standby, 1219, QStringLiteral("10.9.9.9"));
      Retype(standby, 1108, QStringLiteral("SNET"));
      Retype(standby, 1109, QStringLiteral("SLU"));
      Retype(standby, 1110, QStringLiteral("SMODE"));
      Choose(standby, 1111, QStringLiteral("QRPLLBD"));
      EXPECT_TRUE(Find<QPushButton>(standby, 1)->isEnabled());
      EXPECT_FALSE(Find<QWidget>(standby, 1104)->isEnabled());
      EXPECT_FALSE(qgui_testing::Screenshot(standby, "dialog133").empty());
      Click(FindControl(standby, 1));
    });
    Click(FindControl(hub, 1));
  });
  Click(FindControl(&dialog, 1));
  EXPECT_TRUE(standbySeen);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_TRUE(server_.Configure(settings));
  // The golden hot standby's TP name is one the list does not offer; the dialog's choice
  // stands in its place.
  for (const char* file :
       {"qvrmalvo.ini", "qfnenv", "EVANTRALIB/om_evantra.config", "glb_site.txt"}) {
    std::string golden = Server::FileText(std::filesystem::path(SVCMALVO_GOLDEN) / "hub_standby" /
                                          std::filesystem::path(file).filename());
    // "SMODE." is 6 characters long, so at + 6 is the start of "STP", and those 3 characters are
    // exchanged, giving "SMODE.QRPLLBD". The search then goes on from the same place and does not
    // find this one again.
    for (size_t at = golden.find("SMODE.STP"); at != std::string::npos;
         at = golden.find("SMODE.STP", at))
      golden.replace(at + 6, 3, "QRPLLBD");
    EXPECT_EQ(server_.Read(file), golden) << file;
  }
}

TEST_F(ConnectionDialogsTest, EnterInAFieldRunsTheChecksAndStaysOpen) {
  CMalvoConfigSettings settings;
  // The loopback address counts as this machine, so the hub's check raises no host warning and
  // none is answered in this test.
  for (const auto& [key, value] : std::map<unsigned, std::string>{
           {1, "IP.UDP"}, {4, "HUB"}, {5, "HUB_A"}, {11, "127.0.0.1"}, {12, "1918"}})
    settings.SetValue(key, value);
  CHalvexConnectionDlg dialog(HalvexMember::kHub, settings, launchers_, false);
  Open(dialog);
  auto* host = Find<QLineEdit>(&dialog, 1095);
  EXPECT_EQ(host->text(), QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(qgui_testing::ShowsWhole(host, QString::fromLatin1(qgui::kTypicalHostName)));
  host->setFocus();
  QTest::keyClick(host, Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  // A result of 0 together with a visible dialog shows that Enter did not close it.
  EXPECT_EQ(dialog.result(), 0);
  // A port the check refuses: the box, and still open.
  QString refused;
  Retype(&dialog, 1135, QStringLiteral("1918a"));
  // Registered before the click, which does not return while the box is open.
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &refused);
  Click(FindControl(&dialog, 1));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(refused, QStringLiteral("Port numbers must be positive integers less than 65535."));
  // With a valid port the same button closes the dialog, so the port alone had held it open.
  Retype(&dialog, 1135, QStringLiteral("1918"));
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Two boxes follow one another from a single press of OK: the pool 1000-1010 reaches below 1024
// and brings the warning, then the partition file that does not exist brings the question.
TEST_F(ConnectionDialogsTest, TheReservedPortWarningAndThePartitionQuestionWithNo) {
  CMalvoConfigSettings settings;
  for (const auto& [key, value] :
       std::map<unsigned, std::string>{{1, "IP.UDP"},
                                       {2, "IP.PIPE"},
                                       {4, "HUB"},
                                       {5, "HUB_A"},
                                       {11, "127.0.0.1"},
                                       {12, "1000-1010"},
                                       {13, "127.0.0.1"},
                                       {14, "1918"},
                                       {17, "Y"},
                                       {15, server_.Root() + "/missing_partitions.txt"}})
    settings.SetValue(key, value);
  CHalvexConnectionDlg dialog(HalvexMember::kHub, settings, launchers_, false);
  Open(dialog);
  EXPECT_TRUE(Find<QPushButton>(&dialog, 1445)->isEnabled());
  QString reserved, partition;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &reserved);
  // Runs when the first box is up and only then prepares the No, so that the No goes to the second
  // box and not to the warning.
  qgui_testing::AnswerModalLater([&](QWidget* first) {
    // The reserved-port warning is answered by the box answer above; then 6051.
    qgui_testing::AnswerMessageBoxLater(QMessageBox::No, &partition);
  });
  Click(FindControl(&dialog, 1));
  // Lets answers still pending in the event loop run before the texts are compared.
  QTest::qWait(200);
  EXPECT_NE(reserved.indexOf(QStringLiteral("between 0 and 1024")), -1) << reserved.toStdString();
  EXPECT_EQ(partition, QStringLiteral("The partition file specified does not exist.\nAre you "
                                      "sure you wish to continue?"));
  // No to the question has to stop OK, leaving the dialog open with no result.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);
}

// With setting 26 at "Y" and a standby protocol in 27, OK in the hub dialog goes on to dialog 133.
TEST_F(ConnectionDialogsTest, CancellingTheHotStandbyLeavesTheHubOpenWithItsValues) {
  CMalvoConfigSettings settings;
  for (const auto& [key, value] : std::map<unsigned, std::string>{{1, "IP.UDP"},
                                                                  {4, "HUB"},
                                                                  {5, "HUB_A"},
                                                                  {11, "127.0.0.1"},
                                                                  {12, "1918"},
                                                                  {26, "Y"},
                                                                  {27, "IP.UDP"}})
    settings.SetValue(key, value);
  CHalvexConnectionDlg dialog(HalvexMember::kHub, settings, launchers_, false);
  Open(dialog);
  bool standbySeen = false;
  AnswerDialogLater(133, [&](QWidget* standby) {
    standbySeen = true;
    // Control 2 is Cancel, as control 1 is OK.
    Click(FindControl(standby, 2));
  });
  Click(FindControl(&dialog, 1));
  EXPECT_TRUE(standbySeen);
  // A cancelled standby dialog makes the hub's OK fail as a whole; the user is back in the hub
  // dialog and has lost nothing.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Find<QLineEdit>(&dialog, 1095)->text(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(Find<QLineEdit>(&dialog, 1135)->text(), QStringLiteral("1918"));
}

// The type of an existing remote configuration is fixed. The click has already moved the radio
// when the handler runs, so the test checks that it is moved back as well as the text of the
// refusal.
TEST_F(ConnectionDialogsTest, RemoteOpenedIsNotTurnedBackIntoAHub) {
  CMalvoConfigSettings settings;
  for (const auto& [key, value] :
       std::map<unsigned, std::string>{{4, "REMOTE"}, {5, "REMOTE_TWO"}, {1, "IP.PIPE"}})
    settings.SetValue(key, value);
  CHalvexConfigDlg dialog(settings, Inputs(), cipher_, launchers_, false);
  Open(dialog);
  EXPECT_TRUE(Find<QRadioButton>(&dialog, 1141)->isChecked());
  // Validating users is not offered for a remote.
  EXPECT_FALSE(Find<QCheckBox>(&dialog, 1144)->isEnabled());
  QString refused;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &refused);
  Click(Find<QRadioButton>(&dialog, 1140));
  EXPECT_TRUE(Find<QRadioButton>(&dialog, 1141)->isChecked());
  EXPECT_EQ(refused,
            QStringLiteral("You try to change HALVEX type from Remote to Hub.\nIt is not "
                           "allowed.\nYou have to reinstall HALVEX if you want to do so."));
  // The name takes upper case only.
  Retype(&dialog, 1185, QStringLiteral("remote_x"));
  EXPECT_EQ(Find<QLineEdit>(&dialog, 1185)->text(), QStringLiteral("REMOTE_X"));
}

TEST_F(ConnectionDialogsTest, TheOtherMembersAndTheWorkerThreadsRun) {
  CMalvoConfigSettings settings;
  for (const auto& [key, value] : std::map<unsigned, std::string>{
           {1, "SNA"}, {2, "IP.SPIPE"}, {26, "Y"}, {37, "IP.PIPE"}, {17, "Y"}, {23, "OTHER"}})
    settings.SetValue(key, value);
  {
    CHalvexConnectionDlg remote(HalvexMember::kRemote, settings, launchers_, false);
    Open(remote);
    EXPECT_TRUE(Find<QWidget>(&remote, 1157)->isEnabled());
    EXPECT_EQ(Find<QComboBox>(&remote, 1100)->currentIndex(), 0);
    // The remote group has a TP list of its own, with its own selection.
    EXPECT_EQ(Find<QComboBox>(&remote, 1148)->currentText(), QStringLiteral("SNASOCKETS"));
    EXPECT_TRUE(Find<QPushButton>(&remote, 1447)->isEnabled());
    Retype(&remote, 1211, QStringLiteral("hub.example"));
    Click(Find<QRadioButton>(&remote, 1087));
    // The text was typed in small letters; the click on the radio alone converts it and shows it.
    EXPECT_EQ(Find<QLineEdit>(&remote, 1211)->text(), QStringLiteral("HUB.EXAMPLE"));
    EXPECT_FALSE(qgui_testing::Screenshot(&remote, "dialog123").empty());
  }
  {
    // The remote dialog is destroyed at the end of its block, so only one dialog works on the
    // settings at a time.
    CHalvexConnectionDlg standby(HalvexMember::kRemoteStandby, settings, launchers_, false);
    Open(standby);
    EXPECT_TRUE(Find<QWidget>(&standby, 1224)->isEnabled());
    EXPECT_EQ(Find<QComboBox>(&standby, 1123)->count(), 3);
    EXPECT_FALSE(qgui_testing::Screenshot(&standby, "dialog134").empty());
  }
  // Dialog 145 asked for by the service worker runs on the GUI thread.
  std::atomic<bool> done{false};
  bool onGuiThread = false;
  // Starts as true so that the false expected at the end can only come from the cancelled dialog.
  bool accepted = true;
  AnswerDialogLater(145, [&](QWidget* modal) {
    // Checks both the thread the dialog belongs to and the thread running this answer.
    onGuiThread = modal->thread() == qApp->thread() && QThread::currentThread() == qApp->thread();
    EXPECT_EQ(modal->windowTitle(), QStringLiteral("Non-Resident HALVEX Connection"));
    EXPECT_TRUE(Find<QPushButton>(modal, 1446)->isEnabled());
    EXPECT_FALSE(qgui_testing::Screenshot(modal, "dialog145").empty());
    Click(FindControl(modal, 2));
  });
  std::thread worker([&] {
    accepted = svcconnectview::RunConnectionDialog(HalvexMember::kNonResident, settings, launchers_,
                                                   false);
    done = true;
  });
  // qWait processes events, which the worker's blocked call depends on; joining at once would
  // leave both threads waiting for each other. The loop gives up after 100 rounds of 50 ms, about
  // 5 seconds.
  for (int waited = 0; !done && waited < 100; ++waited) QTest::qWait(50);
  worker.join();
  EXPECT_TRUE(onGuiThread);
  EXPECT_FALSE(accepted);
}

}  // namespace
