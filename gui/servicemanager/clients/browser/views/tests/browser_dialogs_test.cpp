// Dialogs 141 and 140 offscreen over a browser client's component directory listed by the
// component list: the user's edits through EditParameters leave the page and the
// descriptor equal to golden files; a screenshot of each dialog.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>

#include "../../../../frame/tests/dialog_case.h"
#include "../../tests/browser_fixture.h"
#include "qgui/report_list.h"
#include "qgui_testing/offscreen.h"
#include "svcagents/java_app_object.h"
#include "svcbrowser/browser_object.h"
#include "svcbrowserview/app_instance_dialog.h"
#include "svcbrowserview/configure_browser_dialog.h"
#include "svccomponents/service_config_array.h"

namespace {

using qgui_testing::Click;
using qgui_testing::FindControl;
using namespace svcbrowserview;

// Gives each test a fresh client directory with a descriptor, two pages, parameter definitions and
// a jar list, plus a home directory that the environment variable points to. The helpers find
// controls by number and rows by name, so the tests do not depend on the sort order of a list.
class BrowserDialogsTest : public svcframe_testing::DialogCase {
 protected:
  void SetUp() override {
    // Runs first, because the paths below are built on root_, which comes from the base fixture.
    DialogCase::SetUp();
    client_ = root_ / "client";
    std::filesystem::create_directories(client_ / "classes");
    std::filesystem::create_directories(root_ / "YLQ/classes");
    setenv("QUENDAL_HOME", root_.c_str(), 1);
    // The configuration object and batch mode are shared by the whole process, so both are put
    // into a known state before each test.
    svcbase::TheConfigApp().BackupDirectory.clear();
    svcbase::SetBatchMode(false);
    WriteFile(client_ / "qjnapp.ini", svcbrowser_testing::kDescriptor);
    WriteFile(client_ / "Applet.html", svcbrowser_testing::kFirstPage);
    WriteFile(client_ / "second.htm", svcbrowser_testing::kSecondPage);
    WriteFile(client_ / "qjnparm.txt", svcbrowser_testing::kDefinitions);
    WriteFile(client_ / "classes/client.inf", "a.jar 1.0.0.1\nb.jar 2.0.0.1\nc.jar 3.0.0.1\n");
    // a.jar and c.jar get files here while b.jar does not, although client.inf lists all three.
    WriteFile(root_ / "YLQ/classes/a.jar", "jar");
    WriteFile(root_ / "YLQ/classes/c.jar", "jar");
  }
  // The environment outlives the fixture, so the variable is removed to keep later tests from
  // seeing this directory.
  void TearDown() override { unsetenv("QUENDAL_HOME"); }

  template <typename T>
  static T* Control(QWidget* dialog, int number) {
    // The cast checks the widget's type as well as its presence. EXPECT is used because ASSERT
    // cannot return from a function that has a result; the number printed tells which control
    // failed.
    T* control = dynamic_cast<T*>(FindControl(dialog, number));
    EXPECT_NE(control, nullptr) << number;
    return control;
  }
  static int RowOf(qgui::ReportList* list, const QString& name) {
    for (int row = 0; row < list->ItemCount(); ++row)
      if (list->ItemText(row, 0) == name) return row;
    return -1;
  }
  static void DoubleClickRow(qgui::ReportList* list, int row) {
    // The row has to be selected first: the handler ignores the signal's item and edits the list's
    // first selected row.
    ClickRow(list, row);
    emit list->itemDoubleClicked(list->topLevelItem(row), 0);
  }
  std::string Golden(const std::string& name) const {
    // The golden text is expanded with the client directory, since that path belongs to the test
    // run and cannot be fixed in the file.
    return svcbrowser_testing::ExpandedGolden(
        FileText(std::filesystem::path(SVCBROWSER_GOLDEN) / name), client_);
  }

  std::filesystem::path client_;
};

// Takes the whole path from the component list through EditParameters and both dialogs to the
// written files. The steps inside the dialogs run in callbacks that are set up before the blocking
// call that opens each window.
TEST_F(BrowserDialogsTest, EditParametersThroughTheDialogs) {
  svccomponents::ComponentConstructors table;
  // Passes the real RunBrowserDialog as the function that the browser object calls, so
  // EditParameters opens the actual window.
  table.browserClient = svcbrowser::BrowserConstructor(RunBrowserDialog);
  svccomponents::CServiceConfigArray list(table);
  ASSERT_TRUE(list.BuildArray(client_.string(), false, false));
  ASSERT_EQ(list.size(), 1u);
  // The downcast relies on the single entry having been made by the browser constructor, the one
  // constructor set in the table.
  auto& browser = static_cast<svcbrowser::CBrowserObject&>(list[0]);
  QString launchShown, parmCaption, refused;
  int titleRows = -1;
  // Has to be arranged before EditParameters below, which does not return until the modal dialog
  // is closed.
  qgui_testing::AnswerModalLater([&](QWidget* modal) {
    EXPECT_FALSE(qgui_testing::Screenshot(modal, "browser_dialog").empty());
    auto* pages = Control<QComboBox>(modal, kPageCombo);
    auto* params = Control<qgui::ReportList>(modal, kParamList);
    auto* jars = Control<qgui::ReportList>(modal, kJarList);
    EXPECT_FALSE(Control<QLineEdit>(modal, kPortEdit)->isVisible());
    EXPECT_EQ(params->ItemCount(), 2);  // the hidden names are not listed
    // The second page swaps the editor, the first brings the page's values back.
    emit pages->textActivated(QString::fromStdString((client_ / "second.htm").string()));
    // The pages differ in their title, so this value shows which page's parameters the list holds.
    EXPECT_EQ(params->ItemText(RowOf(params, "title"), 2), QStringLiteral("Second"));
    emit pages->textActivated(QString::fromStdString((client_ / "Applet.html").string()));
    EXPECT_EQ(params->ItemText(RowOf(params, "title"), 2), QStringLiteral("Portal"));
    // Typing a host changes the launch address.
    auto* host = Control<QLineEdit>(modal, kHostEdit);
    // clear() emits no textEdited; it is the typing that follows which reaches HostChanged and
    // updates the launch address.
    host->clear();
    qgui_testing::Type(host, QStringLiteral("portal.example"));
    launchShown = Control<QLineEdit>(modal, kLaunchEdit)->text();
    // A double click edits the title through dialog 140: the closing quote is added on
    // the first OK, an inner quote refused.
    qgui_testing::AnswerModalLater([&](QWidget* edit) {
      parmCaption = edit->windowTitle();
      EXPECT_FALSE(qgui_testing::Screenshot(edit, "parm_dialog").empty());
      auto* value = Control<QLineEdit>(edit, kParmValue);
      value->setText(QStringLiteral("a\"b"));
      // The answer is arranged before the click, because the message box blocks inside it. The
      // refusal text is kept and compared after the dialogs have closed.
      qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &refused);
      Click(FindControl(edit, 1));
      value->setText(QStringLiteral("\"Quoted"));
      Click(FindControl(edit, 1));
      EXPECT_EQ(value->text(), QStringLiteral("\"Quoted\""));
      // The second OK on the same text closes the dialog, as the value now has both quotes and
      // needs no further change.
      Click(FindControl(edit, 1));
    });
    // Returns after dialog 140 has closed, so the checks below already see the edited row.
    DoubleClickRow(params, RowOf(params, "title"));
    // Kept to show that an edit changes the existing row and adds none: two rows before, two
    // after.
    titleRows = params->ItemCount();
    EXPECT_EQ(params->ItemText(RowOf(params, "title"), 2), QStringLiteral("\"Quoted\""));
    // c.jar is ticked for loading.
    jars->topLevelItem(RowOf(jars, "c.jar"))->setCheckState(0, Qt::Checked);
    Click(FindControl(modal, 1));
  });
  // Starts everything arranged above and returns true because the outer dialog was confirmed.
  ASSERT_TRUE(browser.EditParameters());
  EXPECT_EQ(launchShown, QStringLiteral("http://portal.example:1920///cindral/client"));
  EXPECT_EQ(parmCaption, QStringLiteral("Edit Sarvik Enterprise Portal Browser Parm"));
  EXPECT_EQ(refused, QStringLiteral("Please enter a valid value."));
  EXPECT_EQ(titleRows, 2);
  EXPECT_EQ(browser.GetClientURL(), "http://portal.example:1920///cindral/client");
  // Both files are compared whole, so an unintended change elsewhere in the page or the descriptor
  // fails the test too.
  EXPECT_EQ(FileText(client_ / "Applet.html"), Golden("dialog_page.html"));
  EXPECT_EQ(FileText(client_ / "qjnapp.ini"), Golden("dialog_qjnapp.ini"));
  // The page editor made again on OK reads the quoted value back.
  EXPECT_EQ(browser.GetPageEditor()->GetParamValue("title"), "\"Quoted\"");
}

// Browses to a file without parameters and then to one with them: the first must leave the page
// list alone, the second must join it and fill the parameters. Cancelling at the end must leave
// the browser object on its first page.
TEST_F(BrowserDialogsTest, BrowsingTakesOnlyAppletPages) {
  WriteFile(client_ / "notes.html", "<html>no parameters</html>\n");
  WriteFile(client_ / "third.html",
            "<!-- CONVERTER VERSION 1.3 -->\n<PARAM NAME=\"lang\" VALUE=\"de\">\n"
            "<!--END OF PARAMS-->\n");
  svcbrowser::CBrowserObject browser((client_ / "qjnapp.ini").string());
  CConfigureCindralBrowserView dialog(&browser);
  Open(dialog);
  auto* pages = Control<QComboBox>(&dialog, kPageCombo);
  auto* params = Control<qgui::ReportList>(&dialog, kParamList);
  auto choose = [&](const std::filesystem::path& file, QString* message) {
    // file and message are captured by value because the callback runs later, from within the
    // click at the end of this helper.
    qgui_testing::AnswerModalLater([&, file, message](QWidget* modal) {
      auto* files = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(files, nullptr);
      // The filter string separates names and patterns by bars and ends in two of them; after
      // conversion two entries remain, with no empty one from the ending.
      EXPECT_EQ(files->nameFilters(), QStringList({QStringLiteral("HTML files (*.html)"),
                                                   QStringLiteral("All files (*.*)")}));
      EXPECT_EQ(files->fileMode(), QFileDialog::ExistingFile);
      EXPECT_EQ(files->defaultSuffix(), QStringLiteral("html"));
      qgui_testing::SelectFileName(files, QString::fromStdString(file.string()));
      // QFileDialog declares accept() protected while QDialog has it public; calling through the
      // base is allowed and still reaches the override.
      static_cast<QDialog*>(files)->accept();
      // The message box appears after the file dialog has returned, so its answer is arranged
      // here, at the last moment before that.
      if (message != nullptr) qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, message);
    });
    Click(FindControl(&dialog, kBrowseButton));
  };
  QString message;
  choose(client_ / "notes.html", &message);
  EXPECT_EQ(message,
            QString::fromStdString((client_ / "notes.html").string()) +
                QStringLiteral(" is not a valid Sarvik Enterprise Portal Browser html file"));
  // Still the two pages from the fixture, so the refused file was not added.
  EXPECT_EQ(pages->count(), 2);
  choose(client_ / "third.html", nullptr);
  EXPECT_EQ(pages->count(), 3);
  EXPECT_EQ(pages->currentText(), QString::fromStdString((client_ / "third.html").string()));
  EXPECT_EQ(params->ItemText(RowOf(params, "lang"), 2), QStringLiteral("de"));
  Click(FindControl(&dialog, 2));
  // third.html was shown in the window but not confirmed, so the browser object keeps its page.
  EXPECT_EQ(browser.GetCurrentPage(), (client_ / "Applet.html").string());
}

// An empty host must give the message and keep the window open; cancelling afterwards must leave
// the page file as it was.
TEST_F(BrowserDialogsTest, OkWithoutAHostSaysSo) {
  svcbrowser::CBrowserObject browser((client_ / "qjnapp.ini").string());
  CConfigureCindralBrowserView dialog(&browser);
  Open(dialog);
  // No textEdited is emitted here, but accept() reads the field itself and so still sees the empty
  // host.
  Control<QLineEdit>(&dialog, kHostEdit)->clear();
  QString text;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(text, QStringLiteral("Invalid host name specified"));
  EXPECT_TRUE(dialog.isVisible());
  // With silent mode off, the constructor limits the host field's length; this checks that the
  // limit reached the widget.
  EXPECT_EQ(Control<QLineEdit>(&dialog, kHostEdit)->maxLength(), 255);
  Click(FindControl(&dialog, 2));
  EXPECT_EQ(FileText(client_ / "Applet.html"), svcbrowser_testing::kFirstPage);
}

// Builds a Java application with two archives, swaps their ticks and clears the proxy. It then
// checks that OK turns the differences into load and unload lists and takes the proxy parameters
// out of the caller's vectors.
TEST_F(BrowserDialogsTest, InstanceDialogGivesTheLoadAndUnloadLists) {
  const std::filesystem::path app = root_ / "app";
  std::filesystem::create_directories(app);
  // Puts a.jar on the class path and leaves b.zip off it, which gives the two archives different
  // starting states.
  WriteFile(app / "run.bat", "@set CLASSPATH=%CLASSPATH%;a.jar\nset _CMD=java x\n");
  WriteFile(app / "xyzapp.ini",
            "[Identity]\nZelTask=Primary\nZelProd=XYZ\nQvrDesc=Desktop\nQvrVers=V194\n"
            "[Launch Application]\nrun.bat\n[Java Instance]\n");
  WriteFile(app / "one.inf", "a.jar 1.0.0.1\nb.zip 2.0.0.1\n");
  for (const char* file : {"a.jar", "b.zip"}) WriteFile(app / file, "jar");
  svccomponents::ComponentConstructors table;
  table.javaApp = svcagents::MakeJavaAppObject;
  svccomponents::CServiceConfigArray list(table);
  ASSERT_TRUE(list.BuildArray(app.string(), false, false));
  ASSERT_EQ(list.size(), 1u);
  auto& application = static_cast<svcagents::CJavaAppObject&>(list[0]);
  std::vector<std::string> definitions{"title", "http.proxyHost"}, defaults{"Sarvik", ""},
      descriptions{"Title", "Proxy"};
  // names and values pair by position, so ORBagentAddr is host and http.proxyPort is 8080. load
  // and unload start empty and are filled on OK.
  std::vector<std::string> names{"ORBagentAddr", "title", "http.proxyHost", "http.proxyPort"},
      values{"host", "Mine", "proxy", "8080"}, load, unload;
  int level = 194;
  svcbrowser::CAppInstanceDlg model(
      "", "east", {&definitions, &defaults, &descriptions, &names, &values, &load, &unload}, &level,
      application);
  CAppInstanceView dialog(model);
  Open(dialog);
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "instance_dialog").empty());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Configure Application Instance"));
  // The names above contain no ORBagentPort, so the number shown does not come from the caller's
  // parameters.
  EXPECT_EQ(Control<QLineEdit>(&dialog, kInstancePortEdit)->text(), QStringLiteral("14000"));
  auto* proxyHost = Control<QLineEdit>(&dialog, kProxyHostEdit);
  EXPECT_TRUE(proxyHost->isEnabled());
  // click() emits clicked as a user would, which runs OnEnableProxy; setChecked would leave the
  // proxy fields enabled.
  Control<QCheckBox>(&dialog, kProxyCheck)->click();  // the proxy cleared
  EXPECT_FALSE(proxyHost->isEnabled());
  auto* jars = Control<qgui::ReportList>(&dialog, kInstanceJarList);
  ASSERT_EQ(jars->ItemCount(), 2);
  EXPECT_TRUE(jars->IsChecked(RowOf(jars, "a.jar")));
  // Both ticks are reversed, so each archive must appear in exactly one of the two lists checked
  // below.
  jars->SetChecked(RowOf(jars, "a.jar"), false);
  jars->SetChecked(RowOf(jars, "b.zip"), true);
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(load, (std::vector<std::string>{"b.zip"}));
  EXPECT_EQ(unload, (std::vector<std::string>{"a.jar"}));
  // No ORBagentPort was defined, none is added; the proxy parameters are gone.
  EXPECT_EQ(names, (std::vector<std::string>{"ORBagentAddr", "title"}));
  // The values were removed together with their names, so the remaining pairs still line up.
  EXPECT_EQ(values, (std::vector<std::string>{"host", "Mine"}));
}

}  // namespace
