// Dialog 168 offscreen over a portal server's ENV file: rows added and edited through
// dialog 169, deleted, their URLs copied to the clipboard and opened through a recording
// browser, OK's question and the system close, Cancel, and the scroll bars of a resize.
#include "svcportalsettingsview/portava_interfaces_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../tests/interface_fixture.h"
#include "qgui/report_list.h"
#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"
#include "svcbase/log.h"
#include "svcsrvdialogsview/portava_interface_dialog.h"

namespace {

namespace fs = std::filesystem;
using qgui_testing::Click;
using qgui_testing::FindControl;
using qgui_testing::FindControlAs;
using qgui_testing::Retype;
using namespace svcportalsettingsview;
using svcportalsettings_testing::PortalServer;

// The file each test starts from unless it writes its own: one interface and one unrelated line,
// all with CRLF ends. Cancel is checked against these exact bytes.
constexpr char kEnv[] =
    "JAVA_HOME=/opt/java\r\n"
    "QPS_INTERFACES=cindrax\r\n"
    "QPS_INTERFACE_cindrax_HOST=portal\r\n"
    "QPS_INTERFACE_cindrax_PORT=15001\r\n"
    "QPS_INTERFACE_cindrax_SSL=N\r\n";

// Gives each test a fresh directory with a log and an ENV file, and opens the program's strings
// before a dialog can need them. Tests that need other interfaces overwrite the file before they
// create the PortalServer.
class PortavaInterfacesDialogTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
    root_ = qtest::TestCaseRoot();
    fs::remove_all(root_);
    fs::create_directories(root_);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before a test reads it.
    std::ofstream(EnvPath(), std::ios::binary) << kEnv;
  }
  std::string EnvPath() const { return (root_ / "QPSENV").string(); }
  // Returns the bytes unconverted, so comparisons cover the line ends too; a file that cannot be
  // opened gives an empty string.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path root_;
};

// Columns count from 0 in the order of the headings: 1 is the host, 5 SSL, 6 and 7 the two URLs.
QString Cell(CPortavaInterfacesDlg& dialog, int row, int column) {
  return dialog.List()->ItemText(row, column);
}

// Selects as a user does, by a click in the middle of the row. The row is scrolled into view
// first, since the click must land inside the viewport. A failed ASSERT leaves only this helper;
// the calling test goes on.
void SelectRow(CPortavaInterfacesDlg& dialog, int row) {
  qgui::ReportList* list = dialog.List();
  QTreeWidgetItem* item = list->topLevelItem(row);
  ASSERT_NE(item, nullptr) << row;
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
  ASSERT_TRUE(item->isSelected()) << row;
}

// Dialog 169, when it shows, gets the texts and OK (or Cancel without texts); *preset
// receives its fields as it opened.
void AnswerInterfaceDialog(QStringList texts, bool ssl, std::shared_ptr<QStringList> preset,
                           std::shared_ptr<QString> message = nullptr) {
  // Only registers the answer and returns, so it must be called before the click that opens dialog
  // 169. The lambda copies its arguments, because it runs after this function has returned; the
  // shared pointers carry the results back to the test.
  qgui_testing::AnswerModalOfType<svcsrvdialogsview::CPortavaInterfaceDlg>(
      [=](svcsrvdialogsview::CPortavaInterfaceDlg* dialog) {
        // Same order as the entries of texts: name, host, port, proxy host, proxy port.
        const int edits[] = {svcsrvdialogsview::kInterfaceNameEdit,
                             svcsrvdialogsview::kInterfaceHostEdit,
                             svcsrvdialogsview::kInterfacePortEdit,
                             svcsrvdialogsview::kProxyHostEdit, svcsrvdialogsview::kProxyPortEdit};
        auto* check = FindControlAs<QCheckBox>(dialog, svcsrvdialogsview::kSslCheck);
        // Appends five texts and then Yes or No for SSL, six entries in all. Nothing is cleared
        // here, so a test that reuses the list clears it between answers.
        for (int edit : edits) *preset << FindControlAs<QLineEdit>(dialog, edit)->text();
        *preset << (check->isChecked() ? "Yes" : "No");
        if (texts.isEmpty()) {
          Click(FindControl(dialog, 2));
          return;
        }
        // A disabled edit is passed over, so its entry in texts has no effect; that is how row 0
        // keeps its name when the test offers "ignored".
        for (int i = 0; i < 5; ++i)
          if (FindControl(dialog, edits[i])->isEnabled()) Retype(dialog, edits[i], texts[i]);
        // A click toggles the box, so it is clicked only when its state differs from the wanted
        // one.
        if (check->isChecked() != ssl) Click(check);
        // The message box opens inside the click on OK, so its answer has to be waiting
        // beforehand. After the refusal dialog 169 is still open, and Cancel closes it.
        if (message) qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, message.get());
        Click(FindControl(dialog, 1));
        if (message) Click(FindControl(dialog, 2));
      });
}

// Checks the dialog as it opens, then adds a row, edits it, has an edit of row 0 refused, and
// cancels, which must leave the file as it was.
TEST_F(PortavaInterfacesDialogTest, OpensAddsAndEditsThroughDialog169) {
  PortalServer server(EnvPath());
  CPortavaInterfacesDlg dialog(server);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Portava Interface Definitions"));
  auto* information = FindControlAs<QListWidget>(&dialog, kInformationList);
  ASSERT_EQ(information->count(), 10);
  EXPECT_EQ(information->item(9)->text(),
            QStringLiteral(" * Note that \\\"cindrax\\\" is the default interface and is "
                           "always defined."));
  EXPECT_EQ(information->palette().color(QPalette::Base),
            information->palette().color(QPalette::ToolTipBase));
  EXPECT_EQ(information->selectionMode(), QAbstractItemView::NoSelection);
  qgui::ReportList* list = dialog.List();
  const char* headings[] = {"Name",
                            "Host",
                            "Port",
                            "Proxy Host",
                            "Proxy Port",
                            "SSL",
                            "URL 1-Integrated Web Server",
                            "URL 2-Web Server"};
  // Pixel widths in the order of the headings above.
  const int widths[] = {70, 70, 50, 85, 70, 50, 250, 300};
  ASSERT_EQ(list->columnCount(), 8);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(list->headerItem()->text(c), QString::fromUtf8(headings[c]));
    EXPECT_EQ(list->columnWidth(c), widths[c]) << headings[c];
  }
  ASSERT_EQ(list->ItemCount(), 1);
  EXPECT_TRUE(list->topLevelItem(0)->isSelected()) << "row 0 selected at opening";
  // URL 1 takes the host from the file but not its port: the interface has 15001, the URL 1920.
  EXPECT_EQ(Cell(dialog, 0, 6), QStringLiteral("http://portal:1920///cindral/client"));

  auto preset = std::make_shared<QStringList>();
  // The row gets a proxy host but no proxy port, which decides both of its URLs below.
  AnswerInterfaceDialog({"web", "webhost", "15010", "proxy1", ""}, true, preset);
  Click(FindControl(&dialog, kAddButton));
  EXPECT_EQ(*preset, (QStringList{"", "", "", "", "", "No"})) << "Add starts empty";
  ASSERT_EQ(list->ItemCount(), 2);
  EXPECT_EQ(Cell(dialog, 1, 5), QStringLiteral("Yes"));
  EXPECT_EQ(Cell(dialog, 1, 6), QString());
  EXPECT_EQ(Cell(dialog, 1, 7), QStringLiteral("http://proxy1/?ior=web.ior"));

  SelectRow(dialog, 1);
  preset->clear();
  // Taking the proxy away makes URL 2 fall back to the interface's own host, here the new
  // webhost2.
  AnswerInterfaceDialog({"web", "webhost2", "15010", "", ""}, false, preset);
  Click(FindControl(&dialog, kEditButton));
  EXPECT_EQ(*preset, (QStringList{"web", "webhost", "15010", "proxy1", "", "Yes"}));
  EXPECT_EQ(Cell(dialog, 1, 1), QStringLiteral("webhost2"));
  EXPECT_EQ(Cell(dialog, 1, 5), QStringLiteral("No"));
  EXPECT_EQ(Cell(dialog, 1, 7), QStringLiteral("http://webhost2/?ior=web.ior"));
  EXPECT_TRUE(list->topLevelItem(1)->isSelected());

  // Row 0's name stays fixed in dialog 169, and an address in use is refused there.
  SelectRow(dialog, 0);
  preset->clear();
  auto message = std::make_shared<QString>();
  // Row 1 now holds webhost2 with port 15010. The same pair in capitals must be refused, so the
  // comparison of hosts ignores case.
  AnswerInterfaceDialog({"ignored", "WEBHOST2", "15010", "", ""}, false, preset, message);
  Click(FindControl(&dialog, kEditButton));
  EXPECT_EQ(*message, QStringLiteral("Host and Port values must be unique among interfaces."));
  EXPECT_EQ(Cell(dialog, 0, 1), QStringLiteral("portal")) << "cancelled after the refusal";
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "portava_interfaces").empty());
  // Row 1 was added and edited in the list, yet nothing may have reached the file before OK.
  dialog.reject();
  EXPECT_EQ(Read(EnvPath()), kEnv) << "Cancel writes nothing";
}

// Replaces the browser with a shell script that appends its argument count and first argument to a
// file, then copies and launches the URLs of two rows.
TEST_F(PortavaInterfacesDialogTest, CopiesAndLaunchesTheUrls) {
  const fs::path record = root_ / "opened.txt";
  const fs::path opener = root_ / "opener";
  // The first URL's opener ends last, as a loaded machine may have it.
  std::ofstream(opener) << "#!/bin/sh\ncase \"$1\" in *ior*) sleep 1;; esac\n"
                        << "printf '%s|%s\\n' \"$#\" \"$1\" >> '" << record.string() << "'\n";
  // The script must be executable before a launch can start it.
  ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
  ASSERT_EQ(setenv("SVCPANEL_URL_OPENER", opener.c_str(), 1), 0);
  // Two interfaces with different URLs: cindrax has a host and no proxy, so it has a URL 1; x has
  // the proxy host p, so it has only URL 2.
  std::ofstream(EnvPath(), std::ios::binary | std::ios::trunc)
      << "QPS_INTERFACES=cindrax x\r\nQPS_INTERFACE_cindrax_HOST=portal\r\n"
         "QPS_INTERFACE_x_HOST=h\r\nQPS_INTERFACE_x_PROXY_HOST=p\r\n";
  PortalServer server(EnvPath());
  CPortavaInterfacesDlg dialog(server);
  dialog.show();
  QClipboard* clipboard = QGuiApplication::clipboard();
  SelectRow(dialog, 1);
  Click(FindControl(&dialog, kCopyUrl2Button));
  EXPECT_EQ(clipboard->text(), QStringLiteral("http://p/?ior=x.ior"));
  // Copying an empty URL replaces the clipboard's earlier text instead of leaving the URL 2 copied
  // just before.
  Click(FindControl(&dialog, kCopyUrl1Button));
  EXPECT_EQ(clipboard->text(), QString()) << "row 1 has no URL 1";
  Click(FindControl(&dialog, kLaunchUrl1Button));  // empty: nothing opens
  Click(FindControl(&dialog, kLaunchUrl2Button));
  SelectRow(dialog, 0);
  Click(FindControl(&dialog, kCopyUrl1Button));
  EXPECT_EQ(clipboard->text(), QStringLiteral("http://portal:1920///cindral/client"));
  Click(FindControl(&dialog, kLaunchUrl1Button));
  // The two openers run detached, side by side: either may write its line first.
  auto lines = [&record] {
    std::vector<std::string> got;
    std::istringstream in(Read(record));
    for (std::string line; std::getline(in, line);) got.push_back(line);
    std::sort(got.begin(), got.end());
    return got;
  };
  // Polls every 20 ms until both lines are there, for at most 30 seconds, so a slow start does not
  // fail the test and a launch that never comes does not hang it.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       lines().size() < 2 && std::chrono::steady_clock::now() < until;)
    QTest::qWait(20);
  EXPECT_EQ(lines(), (std::vector<std::string>{"1|http://p/?ior=x.ior",
                                               "1|http://portal:1920///cindral/client"}))
      << "each URL reaches the browser as one argument";
}

// Row 0 cannot be deleted, and saving asks first when every interface uses a proxy: answering No
// keeps the dialog and the file, answering Yes saves.
TEST_F(PortavaInterfacesDialogTest, DeleteTheProxyQuestionAndTheSystemClose) {
  // main has only a proxy port and x only a proxy host, yet the question speaks of all interfaces,
  // so either one counts as a proxy. y has a line but is missing from the list of names, so it
  // gets no row.
  std::ofstream(EnvPath(), std::ios::binary | std::ios::trunc)
      << "A=1\r\nQPS_INTERFACES=main x\r\nQPS_INTERFACE_main_PROXY_PORT=8080\r\n"
         "QPS_INTERFACE_x_PROXY_HOST=p\r\nQPS_INTERFACE_y_HOST=old\r\n";
  const std::string before = Read(EnvPath());
  PortalServer server(EnvPath());
  CPortavaInterfacesDlg dialog(server);
  dialog.show();
  ASSERT_EQ(dialog.List()->ItemCount(), 2);
  QString text;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
  Click(FindControl(&dialog, kDeleteButton));  // row 0, named otherwise
  EXPECT_EQ(text, QStringLiteral("The default interface cannot be deleted."));
  EXPECT_EQ(dialog.List()->ItemCount(), 2);

  text.clear();
  // Registered before the click, as OK does not return until the question is answered.
  qgui_testing::AnswerMessageBoxLater(QMessageBox::No, &text);
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(text, QStringLiteral("All interfaces have been configured through a proxy. There "
                                 "will be no local access to Portava.\nDo you want to continue "
                                 "with this configuration?"));
  EXPECT_TRUE(dialog.isVisible()) << "No stays in the dialog";
  EXPECT_EQ(Read(EnvPath()), before);

  // Deleting x leaves main alone, still with its proxy port, so the question must come again at
  // the close.
  SelectRow(dialog, 1);
  Click(FindControl(&dialog, kDeleteButton));
  ASSERT_EQ(dialog.List()->ItemCount(), 1) << "no confirmation";
  EXPECT_TRUE(dialog.List()->selectedItems().isEmpty());
  // Cleared so that text found afterwards can only come from the second question.
  text.clear();
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Yes, &text);
  dialog.close();  // the system close
  EXPECT_FALSE(text.isEmpty()) << "the system close asks as OK does";
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
  // The lines of the deleted x and of the unlisted y are gone, main gains the SSL line it never
  // had, and the unrelated first line stays.
  EXPECT_EQ(Read(EnvPath()),
            "A=1\r\nQPS_INTERFACES=main\r\nQPS_INTERFACE_main_PROXY_PORT=8080\r\n"
            "QPS_INTERFACE_main_SSL=N\r\n");
}

// Goes through the function that creates and runs the dialog itself. It blocks until the dialog
// closes, so all input is registered beforehand.
TEST_F(PortavaInterfacesDialogTest, RunsModallyThroughItsEntry) {
  PortalServer server(EnvPath());
  auto preset = std::make_shared<QStringList>();
  // Capturing by reference is sound here: the lambda runs during the call below, while server and
  // preset are alive. It adds one interface through dialog 169 and presses OK.
  qgui_testing::ExpectModalOfType<CPortavaInterfacesDlg>([&](CPortavaInterfacesDlg* dialog) {
    AnswerInterfaceDialog({"second", "h2", "15002", "", ""}, false, preset);
    Click(FindControl(dialog, kAddButton));
    Click(FindControl(dialog, 1));
  });
  EXPECT_EQ(RunPortavaInterfacesDialog(server, nullptr), QDialog::Accepted);
  // The new name is appended to the list in its place, and the new interface's lines follow those
  // already there. Empty proxy fields produce no lines, whereas SSL is written even when off.
  EXPECT_EQ(Read(EnvPath()),
            "JAVA_HOME=/opt/java\r\nQPS_INTERFACES=cindrax second\r\n"
            "QPS_INTERFACE_cindrax_HOST=portal\r\nQPS_INTERFACE_cindrax_PORT=15001\r\n"
            "QPS_INTERFACE_cindrax_SSL=N\r\nQPS_INTERFACE_second_HOST=h2\r\n"
            "QPS_INTERFACE_second_PORT=15002\r\nQPS_INTERFACE_second_SSL=N\r\n");
}

TEST_F(PortavaInterfacesDialogTest, AResizeSetsTheScrollRanges) {
  PortalServer server(EnvPath());
  CPortavaInterfacesDlg dialog(server);
  dialog.show();
  // Lets pending layout work finish, so that the sizes taken next are the settled ones that later
  // checks are measured against.
  QCoreApplication::processEvents();
  const QSize opening = dialog.size();
  const int listWidth = dialog.List()->width();
  QScrollBar* horizontal = dialog.ScrollArea()->horizontalScrollBar();
  QScrollBar* vertical = dialog.ScrollArea()->verticalScrollBar();
  EXPECT_EQ(horizontal->maximum(), 0);
  EXPECT_EQ(vertical->maximum(), 0);

  // A window may take its new size only after events are handled, so this waits up to 5 seconds
  // for it, then handles what is left so that the scroll bars are up to date.
  auto resizeTo = [&](int width, int height) {
    dialog.resize(width, height);
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         dialog.size() != QSize(width, height) && std::chrono::steady_clock::now() < until;)
      QTest::qWait(10);
    QCoreApplication::processEvents();
    ASSERT_EQ(dialog.size(), QSize(width, height));
  };
  // Each range is the number of pixels lost since opening, 200 across and 100 down. A page is a
  // tenth of the range and a single step a hundredth, hence 20 and 2, 10 and 1.
  resizeTo(opening.width() - 200, opening.height() - 100);
  EXPECT_EQ(horizontal->maximum(), 200);
  EXPECT_EQ(horizontal->pageStep(), 20);
  EXPECT_EQ(horizontal->singleStep(), 2);
  EXPECT_EQ(vertical->maximum(), 100);
  EXPECT_EQ(vertical->pageStep(), 10);
  EXPECT_EQ(vertical->singleStep(), 1);
  EXPECT_EQ(dialog.List()->width(), listWidth) << "the list keeps its width";
  EXPECT_TRUE(horizontal->isVisible());
  EXPECT_TRUE(vertical->isVisible());
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "portava_interfaces_scrolled").empty());
  // The contents follow the bars, which stop at their ends.
  horizontal->setValue(150);
  EXPECT_EQ(dialog.ScrollArea()->widget()->x(), -150);
  // Beyond the end, so the bar stops at its maximum of 200.
  horizontal->setValue(500);
  EXPECT_EQ(horizontal->value(), 200);
  // The vertical bar still stands at 0, so one page down brings it to its page step, 10.
  QTest::keyClick(vertical, Qt::Key_PageDown);
  EXPECT_EQ(vertical->value(), 10);

  // Wider than at opening, there is nothing to scroll, and the list grows with the dialog.
  resizeTo(opening.width() + 100, opening.height());
  EXPECT_EQ(horizontal->maximum(), 0);
  EXPECT_EQ(vertical->maximum(), 0);
  // The list takes the dialog's width less 25 pixels, while its height is 150.
  EXPECT_EQ(dialog.List()->width(), opening.width() + 100 - 25) << "wider than at opening";
  EXPECT_EQ(dialog.List()->height(), 150);
}

}  // namespace
