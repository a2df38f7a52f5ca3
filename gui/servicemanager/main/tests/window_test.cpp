// The program's window as the program opens it, offscreen: wired from the program's table
// over an install tree (the real program's file and version beside its strings), started
// without options; the services view opens maximised in its child frame (a screenshot for
// people), and the About box shows the build's version of the program.
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program_files.h"
#include "qgui/dialog.h"
#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"
#include "svcbase/config_app.h"
#include "svcframe/about_dialog.h"
#include "svcframe/child_frame.h"
#include "svcpanel/batch_dialogs.h"
#include "svcpanel/main_window.h"
#include "svcpanel/program_table.h"
#include "svcshell/start_up.h"

namespace {

namespace fs = std::filesystem;

class WindowTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    root_ = qtest::TestCaseRoot();
    fs::remove_all(root_);
    home_ = root_ / "home";
    program_ = home_ / "INSTALLMOVANTA" / "svcpanel";
    fs::create_directories(program_.parent_path());
    fs::create_directories(home_ / "MUDARN6");
    // The build's program with the version file the build wrote, and its strings.
    fs::copy_file(SVCPANEL_PROGRAM, program_);
    fs::copy_file(std::string(SVCPANEL_PROGRAM) + ".version", program_.string() + ".version");
    fs::create_directories(home_ / "rb");
    fs::copy(SVCPANEL_STRINGS, home_ / "rb" / "svcpanel", fs::copy_options::recursive);
    svcpanel_testing::Write(home_ / "MUDARN6" / "kx9rzd.ini",
                            "[Identity]\nZelProd=KX9\nZelTask=Primary\nZelDesc=Example agent\n"
                            "ZelVers=Ver630\n");
    svcpanel_testing::Write(root_ / "accounts", "");
    setenv("QUENDAL_HOME", home_.c_str(), 1);
    setenv("QUENDAL_REGISTRY_DB", (root_ / "registry.db").c_str(), 1);
    setenv("QSVC_ACCOUNTS", (root_ / "accounts").c_str(), 1);
    setenv("QSVC_LOGON_RIGHTS", (root_ / "rights").c_str(), 1);
  }

  // The window of a start without options, as main opens it.
  std::unique_ptr<svcpanel::MainWindow> Open() {
    svcbase::CQvrConfigApp& app = svcbase::TheConfigApp();
    svcpanel::FillBatchDialogLaunchers(app);
    table_ = svcpanel::ComponentTable(
        svcpanel::WindowComponentDialogs([this]() -> QWidget* { return frame_; }));
    svcpanel::WireProgram(app, table_);
    std::vector<std::string> words = {program_.string()};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    svcshell::StartUpSetting setting;
    setting.programPath = program_.string();
    setting.seedUi = svcpanel::WindowSeedUi();
    svcshell::StartUp next = svcshell::InitInstance(app, 1, argv.data(), setting);
    EXPECT_EQ(next.next, svcshell::StartUp::Next::kWindow);
    auto window = std::make_unique<svcpanel::MainWindow>(app, next, table_, program_.string());
    frame_ = &window->Frame();
    window->Frame().resize(900, 520);
    window->Show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window->Frame()));
    QCoreApplication::processEvents();
    return window;
  }

  fs::path root_;
  fs::path home_;
  fs::path program_;
  svccomponents::ComponentConstructors table_;
  QWidget* frame_ = nullptr;
};

TEST_F(WindowTest, TheServicesViewOpensMaximisedInItsChildFrame) {
  std::unique_ptr<svcpanel::MainWindow> window = Open();
  svcshellview::CRZDView* view = window->LocalView();
  ASSERT_NE(view, nullptr);
  QMdiArea* area = window->Frame().mdiArea();
  ASSERT_EQ(area->subWindowList().size(), 1);
  QMdiSubWindow* child = area->subWindowList().front();
  EXPECT_NE(dynamic_cast<svcframe::CChildFrame*>(child), nullptr) << "a plain sub-window";
  EXPECT_TRUE(child->isMaximized());
  EXPECT_EQ(child->geometry(), area->viewport()->rect());
  EXPECT_GE(view->width(), area->viewport()->width() - 2) << "the view fills its frame";
  EXPECT_GE(view->ItemCount(), 1) << "the agent of the tree is listed";
  EXPECT_FALSE(qgui_testing::Screenshot(&window->Frame(), "services_window").empty());
}

// The window's caption in the mode with a monitoring server (no exit state stored: the
// first start): string 6188 of the bundle in the user's language.
TEST_F(WindowTest, TheCaptionOfTheMonitoringServerModeComesFromTheBundle) {
  fs::copy_file(SVCPANEL_TEST_STRINGS_DE, home_ / "rb" / "svcpanel" / "de.res");
  UErrorCode error = U_ZERO_ERROR;
  uloc_setDefault("de_DE", &error);
  ASSERT_TRUE(U_SUCCESS(error));
  std::unique_ptr<svcpanel::MainWindow> window = Open();
  EXPECT_TRUE(svcbase::IsMonitoringServerMode());
  // The frame adds the document's name behind the caption.
  const QString title = window->Frame().windowTitle();
  EXPECT_TRUE(title.startsWith("Dienstverwaltung - HALVEX-Modus - ")) << title.toStdString();
  uloc_setDefault("en_US", &error);
}

TEST_F(WindowTest, TheAboutBoxShowsTheBuildsVersion) {
  std::unique_ptr<svcpanel::MainWindow> window = Open();
  std::vector<QString> values;
  qgui_testing::AnswerModalLater([&](QWidget* modal) {
    auto* list = modal->findChild<QTreeWidget*>(qgui::ControlName(svcframe::kAboutList));
    ASSERT_NE(list, nullptr);
    for (int row = 0; row < list->topLevelItemCount(); ++row)
      values.push_back(list->topLevelItem(row)->text(1));
    EXPECT_FALSE(qgui_testing::Screenshot(modal, "about").empty());
    static_cast<QDialog*>(modal)->accept();
  });
  window->Frame().commands().Action(svcframe::kAppAboutCommand)->trigger();
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[0], "Manage Sarvik Enterprise Monitoring Services");
  EXPECT_EQ(values[1], QString::fromStdString(program_.string()));
  EXPECT_EQ(values[3], QUENDAL_VERSION);
  EXPECT_EQ(values[4], QUENDAL_VERSION);
}

}  // namespace
