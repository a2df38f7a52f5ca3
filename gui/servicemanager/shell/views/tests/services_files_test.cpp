// The editing commands offscreen over agents and a monitoring server with their files: ENV
// files in the editor double row by row (the missing one's message, the recycle question
// of a running service only), the alternative ENV file of dialog 138 and its Cancel, the
// message editor tool's control file, Edit Variables' stop question and dialog 119 with
// the component configured again, the startup parameters of dialog 125, the event
// console's configuration file and the mapping file dialog's filters.
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QTreeWidget>
#include <optional>

#include "editing_fixture.h"
#include "svcagents/program_runner.h"
#include "svccomponentsview/startup_dialogs.h"
#include "svcframe/override_local_dialog.h"
#include "svcportalcfgview/small_dialogs.h"

namespace {

using namespace svcshellview;
using svcshellview_testing::BoxWatch;
using svcshellview_testing::DialogWatch;
using svcshellview_testing::EditingCase;
using svcshellview_testing::Identity;
using svcshellview_testing::PumpUntil;
using svcshellview_testing::ShownBox;
namespace fs = std::filesystem;

constexpr char kRecycle[] =
    "To implement any changes,\nthe service must be recycled.\nWould you like to do that now?";

class ServicesFilesTest : public EditingCase {
 protected:
  ServicesViewSetup WarningsKept() {
    ServicesViewSetup setup;
    setup.showWarning = [this](const QString& text) { warnings_.push_back(text.toStdString()); };
    return setup;
  }
  static std::string Missing(const std::string& path) {
    return "The file, " + path + ",\n does not exist.";
  }
  std::vector<std::string> warnings_;
};

TEST_F(ServicesFilesTest, EditEnvFileGoesRowByRowAndAsksToRecycleRunningServicesOnly) {
  // Rows run upward from the component list: ZZZ, then MMM, then AAA.
  Agent("aaarzd.ini", "AAA", "Agent AAA", "", "qa_aaa");
  Agent("mmmrzd.ini", "MMM", "Agent MMM", "", "qa_mmm");
  Agent("zzzrzd.ini", "ZZZ", "Agent ZZZ", "", "qa_zzz");
  const std::string aaa = EnvFile("AAA", "A=1\n");
  const std::string mmm = EnvFile("MMM", "M=1\n");
  CRZDView& view = CommandsView(WarningsKept());
  StartHere(view, "MMM");
  SelectOnly(view, {"Agent AAA", "Agent MMM", "Agent ZZZ"});
  ASSERT_EQ(RowOf(view, "Agent ZZZ"), 0);
  BoxWatch boxes(QMessageBox::No);
  view.OnEditEnvFile();
  EXPECT_EQ(warnings_, std::vector<std::string>{Missing((fs::path(rzd_) / "ZZZENV").string())});
  EXPECT_EQ(Edited(), (std::vector<std::string>{mmm, aaa}));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].caption, "Agent MMM");
  EXPECT_EQ(boxes.shown[0].text, kRecycle);
  EXPECT_FALSE(boxes.shown[0].owned);
  EXPECT_TRUE(Running("qa_mmm"));
  EXPECT_FALSE(view.Busy().load());
}

// The editor is started by its absolute path only: decoys of the editor's names first on
// PATH and in the working directory never run. A name without a directory is one of the
// system's program directories (here a directory of the case's own), the program a terminal
// emulator is told to run (after "-e") too.
TEST_F(ServicesFilesTest, TheEditorIsNeverOneFoundAlongThePathOrInTheWorkingDirectory) {
  const std::string decoyLine = "echo decoy \"$0\" >> '" + (root_ / "decoys.ran").string() + "'\n";
  for (const char* name : {"x-terminal-emulator", "sensible-editor", "quendal-editor"}) {
    Script(std::string("decoys/") + name, decoyLine);
    Script(name, decoyLine);  // in the working directory
  }
  const std::string path = std::getenv("PATH");
  setenv("PATH", ((root_ / "decoys").string() + ":" + path).c_str(), 1);
  const fs::path workingDirectory = fs::current_path();
  fs::current_path(root_);

  const struct Case {
    const char* what;
    std::string setting;
    std::string program;  // empty: not found
    std::string command;
  } cases[] = {
      {"the default", "x-terminal-emulator -e sensible-editor",
       (root_ / "fixed/x-terminal-emulator").string(),
       "'" + (root_ / "fixed/x-terminal-emulator").string() + "' '-e' '" +
           (root_ / "fixed/sensible-editor").string() + "'"},
      {"absolute", "/opt/editor --wait", "/opt/editor", "'/opt/editor' '--wait'"},
      {"a name of no fixed directory", "quendal-editor", "", ""},
      {"a relative path", "./quendal-editor", "./quendal-editor", "'./quendal-editor'"},
      {"the terminal's program missing", "x-terminal-emulator -e quendal-editor", "", ""},
  };
  Script("fixed/x-terminal-emulator", "exit 0\n");
  Script("fixed/sensible-editor", "exit 0\n");
  for (const Case& c : cases) {
    svcagents::EditorCommand editor =
        svcagents::ResolveTextEditor(c.setting, (root_ / "fixed").string());
    EXPECT_EQ(editor.program, c.program) << c.what;
    EXPECT_EQ(editor.command, c.command) << c.what;
  }

  // Edit ENV File with the editor named without a directory.
  Agent("aaarzd.ini", "AAA", "Agent AAA", "", "qa_aaa");
  EnvFile("AAA", "A=1\n");
  CRZDView& view = CommandsView(WarningsKept());
  SelectOnly(view, {"Agent AAA"});
  setenv("SVCPANEL_TEXT_EDITOR", "quendal-editor", 1);
  BoxWatch boxes(QMessageBox::No);
  view.OnEditEnvFile();
  fs::current_path(workingDirectory);
  setenv("PATH", path.c_str(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(root_ / "decoys.ran")) << Read(root_ / "decoys.ran");
  EXPECT_NE(LogText().find("the editor of \"quendal-editor\" is not in /usr/bin or /bin"),
            std::string::npos);
}

TEST_F(ServicesFilesTest, TheEnvFileChosenInDialog138IsEditedAndCancelEndsTheCommand) {
  // Rows: the agent with alternatives above the plain one, whose file is edited after it.
  Agent("aaarzd.ini", "AAA", "Agent AAA");
  Agent("altrzd.ini", "ALT", "Agent Alt",
        "[ENV_Files]\nALTENV | own\nsecond.env | second\n../escape.env | outside\n");
  const std::string own = EnvFile("ALT", "L=1\n");
  const std::string aaa = EnvFile("AAA", "A=1\n");
  const std::string second = Descriptor(rzd_, "second.env", "S=1\n");
  Write("home/escape.env", "E=1\n");
  struct Case {
    const char* what;
    int choice;  // -1: Cancel
    std::vector<std::string> edited;
    std::string envFile;
  } cases[] = {
      {"a name chosen", 1, {second, aaa}, second},
      {"a name out of the directory is refused", 2, {own, aaa}, own},
      {"Cancel edits nothing, the next row neither", -1, {}, own},
  };
  CRZDView& view = CommandsView(WarningsKept());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view.OnRefresh();
    fs::remove(root_ / "edited");
    SelectOnly(view, {"Agent Alt", "Agent AAA"});
    ASSERT_LT(RowOf(view, "Agent Alt"), RowOf(view, "Agent AAA"));
    Answer<svcportalcfgview::CSelectEnvFileDlg>(
        c.choice == 1 ? "select_env_file" : "", [c](svcportalcfgview::CSelectEnvFileDlg* dialog) {
          EXPECT_EQ(dialog->windowTitle(), "Select ENV File");
          if (c.choice < 0) {
            dialog->reject();
            return;
          }
          qgui_testing::FindControlAs<QListWidget>(dialog, svcportalcfgview::kEnvFileList)
              ->setCurrentRow(c.choice);
          dialog->accept();
        });
    view.OnEditEnvFile();
    EXPECT_EQ(Edited(), c.edited);
    EXPECT_EQ(view.RowComponent(RowOf(view, "Agent Alt"))->GetEnvFile(), c.envFile);
  }
  EXPECT_TRUE(warnings_.empty());

  // The message editor tool's settings are its control file beside the ENV file.
  fs::remove(root_ / "edited");
  Agent("qnbrzd.ini", "QNB", "Message Editor");
  EnvFile("QNB", "N=1\n");
  const std::string control = Descriptor(rzd_, "qnbmsged.control", "C=1\n");
  view.OnRefresh();
  SelectOnly(view, {"Message Editor"});
  view.OnEditEnvFile();
  EXPECT_EQ(Edited(), std::vector<std::string>{control});
}

TEST_F(ServicesFilesTest, EditVariablesStopsTheUpperRowsServiceOnYesAndConfiguresItAgain) {
  // The upper row (XYZ) is the one acted on; it is configured again by the runtime.
  Agent("abcrzd.ini", "ABC", "Agent ABC", "[Local Settings]\nABC_ONLY=1\n");
  ConfigurableAgent("xyzrzd.ini", "XYZ", "Agent XYZ", "LOCAL_ONE=1\nLOCAL_TWO=2\n");
  AddService("qa_xyz");
  const std::string descriptor = (fs::path(rzd_) / "xyzrzd.ini").string();
  const std::string other = Read(fs::path(rzd_) / "abcrzd.ini");
  std::vector<svcbase::DialogRequest> entries;
  svcbase::TheConfigApp().dialogs.Set(svcbase::DialogLaunchers::kOverrideVariableDialog,
                                      [&](svcbase::DialogRequest& request) {
                                        entries.push_back(request);
                                        request.name = "LOCAL_TWO";
                                        request.value = "22";
                                        return svcbase::DialogAnswer::kOk;
                                      });
  CRZDView& view = CommandsView();
  StartHere(view, "XYZ");
  SelectOnly(view, {"Agent ABC", "Agent XYZ"});
  ASSERT_LT(RowOf(view, "Agent XYZ"), RowOf(view, "Agent ABC"));

  // No: nothing changes.
  {
    BoxWatch boxes(QMessageBox::No);
    DialogWatch<svcframe::COverrideLocalDlg> overrides;
    view.OnEditVariables();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Agent XYZ");
    EXPECT_EQ(boxes.shown[0].text,
              "The service must be stopped before editing variables.\n"
              "Do you want to stop the service now?");
    EXPECT_EQ(overrides.shown, 0);
    EXPECT_TRUE(Running("qa_xyz"));
  }

  // Yes: stopped, dialog 119 over the overrides, its entry offered the local settings; OK
  // writes the override and configures the agent again, which stays stopped.
  std::string title;
  Answer<svcframe::COverrideLocalDlg>("override_local", [&](svcframe::COverrideLocalDlg* dialog) {
    title = dialog->windowTitle().toStdString();
    EXPECT_FALSE(Running("qa_xyz"));
    qgui_testing::Click(qgui_testing::FindControl(dialog, svcframe::kOverrideAdd));
    dialog->accept();
  });
  {
    BoxWatch boxes(QMessageBox::Yes);
    view.OnEditVariables();
    EXPECT_EQ(boxes.shown.size(), 1u);
  }
  EXPECT_EQ(title, "Agent XYZ: Override Local Variable Settings");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].mode, 1);
  EXPECT_NE(std::find(entries[0].names.begin(), entries[0].names.end(), "LOCAL_ONE"),
            entries[0].names.end());
  EXPECT_NE(std::find(entries[0].names.begin(), entries[0].names.end(), "LOCAL_TWO"),
            entries[0].names.end());
  EXPECT_NE(Read(descriptor).find("[Override Local Settings]\nLOCAL_TWO=22"), std::string::npos)
      << Read(descriptor);
  EXPECT_NE(LogText().find("CAgentObject::Configure"), std::string::npos);
  EXPECT_FALSE(Running("qa_xyz"));
  EXPECT_EQ(Read(fs::path(rzd_) / "abcrzd.ini"), other);
  svcbase::TheConfigApp().dialogs.Set(svcbase::DialogLaunchers::kOverrideVariableDialog, {});
}

TEST_F(ServicesFilesTest, StartupParametersOfEachSelectedRowThatHasThem) {
  auto withParameters = [](const std::string& parameters) {
    return "[Services]\nAdd=S\n[S]\nName=qa_x\nStartUpParms=" + parameters + "\n";
  };
  Agent("aaarzd.ini", "AAA", "Agent AAA", withParameters("-a old"));
  Agent("bbbrzd.ini", "BBB", "Agent BBB");
  Agent("cccrzd.ini", "CCC", "Agent CCC", withParameters("-c old"));
  CRZDView& view = CommandsView();
  SelectOnly(view, {"Agent AAA", "Agent BBB", "Agent CCC"});
  std::vector<std::string> shown;
  // CCC first (the upper row): OK with new parameters; then AAA: Cancel. BBB has none.
  Answer<svccomponentsview::CStartupParmsDlg>("startup_parms", [&](QDialog* dialog) {
    shown.push_back(dialog->windowTitle().toStdString() + "|" +
                    qgui_testing::FindControlAs<QLineEdit>(dialog, 1184)->text().toStdString());
    qgui_testing::Retype(dialog, 1184, QStringLiteral("  -c new  "));
    Answer<svccomponentsview::CStartupParmsDlg>("", [&](QDialog* next) {
      shown.push_back(next->windowTitle().toStdString() + "|" +
                      qgui_testing::FindControlAs<QLineEdit>(next, 1184)->text().toStdString());
      next->reject();
    });
    dialog->accept();
  });
  view.OnChangeStartupParms();
  EXPECT_EQ(shown, (std::vector<std::string>{"Agent CCC : Startup Parms|-c old",
                                             "Agent AAA : Startup Parms|-a old"}));
  EXPECT_NE(Read(fs::path(rzd_) / "cccrzd.ini").find("StartUpParms=-c new\n"), std::string::npos)
      << Read(fs::path(rzd_) / "cccrzd.ini");
  EXPECT_NE(Read(fs::path(rzd_) / "aaarzd.ini").find("StartUpParms=-a old\n"), std::string::npos);
}

TEST_F(ServicesFilesTest, TheEventConsoleFilesOfTheMonitoringServer) {
  const std::string malvo = Directory(&svcbase::InstallDirectories::malvo, "MALVO");
  Descriptor(malvo, "qhbmalvo.ini", Identity("QHB", "Primary", "Monitoring Server", "V630"));
  const std::string config = Descriptor(malvo, "EVANTRALIB/om_evantra.config", "config\n");
  const std::string xml = Descriptor(malvo, "EVANTRALIB/servers.xml", "<x/>\n");
  Descriptor(malvo, "EVANTRALIB/servers.txt", "x\n");
  Descriptor(malvo, "EVANTRALIB/other.log", "x\n");
  Agent("abcrzd.ini", "ABC", "Agent ABC");
  CRZDView& view = CommandsView(WarningsKept());

  // The configuration file in the editor; an agent has none.
  SelectOnly(view, {"Monitoring Server", "Agent ABC"});
  view.OnEditOvxConfig();
  EXPECT_EQ(Edited(), std::vector<std::string>{config});
  EXPECT_EQ(warnings_, std::vector<std::string>{Missing("")});

  // The mapping file dialog opens where the configuration file lies and lists the mapping
  // files only until "All Files" is chosen.
  fs::remove(root_ / "edited");
  SelectOnly(view, {"Monitoring Server"});
  QStringList filters, mapping, all;
  QString directory;
  Answer<QFileDialog>("mapping_file", [&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    directory = dialog->directory().absolutePath();
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    auto names = [list] {
      QStringList shown;
      for (int row = 0; list != nullptr && row < list->model()->rowCount(list->rootIndex()); ++row)
        shown << list->model()->index(row, 0, list->rootIndex()).data().toString();
      shown.sort();
      return shown;
    };
    // The file system model fills in the background.
    PumpUntil([&] { return names().size() >= 2; });
    mapping = names();
    dialog->selectNameFilter(filters.value(1));
    PumpUntil([&] { return names().size() >= 4; });
    all = names();
    // The name typed, then Open.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name != nullptr) name->setText(QStringLiteral("servers.xml"));
    static_cast<QDialog*>(dialog)->accept();
    if (dialog->isVisible()) {
      ADD_FAILURE() << "the file dialog did not take the name";
      dialog->reject();
    }
  });
  view.OnEditEvantraMapping();
  EXPECT_EQ(filters, (QStringList{"Mapping Files (*.txt *.xml)", "All Files (*.*)"}));
  EXPECT_EQ(directory.toStdString(), fs::path(config).parent_path().string());
  EXPECT_EQ(mapping, (QStringList{"servers.txt", "servers.xml"}));
  EXPECT_EQ(all, (QStringList{"om_evantra.config", "other.log", "servers.txt", "servers.xml"}));
  EXPECT_EQ(Edited(), std::vector<std::string>{xml});
}

}  // namespace
