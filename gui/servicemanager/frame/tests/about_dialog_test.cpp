// The About box: its rows read back, shown modally by the About command, and a screenshot.
#include "svcframe/about_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QTreeWidget>
#include <climits>
#include <fstream>

#include "qgui/dialog.h"
#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "qtest/test_directory.h"
#include "svcbase/install_directories.h"

namespace {

class AboutDialogTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
  }
};

TEST_F(AboutDialogTest, RowsOfTheProgram) {
  std::string program = svcbase::ProgramPath();
  svcframe::CAboutDlg about(program);
  EXPECT_EQ(about.windowTitle(),
            QStringLiteral("About Manage Sarvik Enterprise Monitoring Services"));
  auto* list = about.findChild<QTreeWidget*>(qgui::ControlName(svcframe::kAboutList));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->topLevelItemCount(), 5);
  const char* labels[] = {"Description:", "Executable Path:", "Current Directory:", "File Version:",
                          "Product Version:"};
  for (int row = 0; row < 5; ++row)
    EXPECT_EQ(list->topLevelItem(row)->text(0), QString::fromUtf8(labels[row])) << row;
  EXPECT_EQ(list->topLevelItem(1)->text(1), QString::fromStdString(program));
  char current[PATH_MAX];
  ASSERT_NE(getcwd(current, sizeof current), nullptr);
  EXPECT_EQ(list->topLevelItem(2)->text(1), QString::fromUtf8(current));
  EXPECT_EQ(list->columnWidth(0), 155);
  EXPECT_NE(about.findChild<QLabel*>(qgui::ControlName(svcframe::kAboutText)), nullptr);
  about.show();
  EXPECT_FALSE(qgui_testing::Screenshot(&about, "about").empty());
}

TEST_F(AboutDialogTest, VersionRowsComeFromTheProgramsVersionFile) {
  const std::string program = qtest::FreshDirectory("about-version") + "/svcpanel";
  std::ofstream(program) << "";
  std::ofstream(program + ".version") << "FileVersion=6.30.4.1\nProductVersion=6.30.0.0\n"
                                         "Translation=0409 04e4\n"
                                         "FileDescription=Manage Services Program\n";
  svcframe::CAboutDlg about(program);
  auto* list = about.findChild<QTreeWidget*>(qgui::ControlName(svcframe::kAboutList));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->topLevelItemCount(), 5);
  EXPECT_EQ(list->topLevelItem(0)->text(1), "Manage Services Program");
  EXPECT_EQ(list->topLevelItem(1)->text(1), QString::fromStdString(program));
  EXPECT_EQ(list->topLevelItem(3)->text(1), "6.30.4.1");
  EXPECT_EQ(list->topLevelItem(4)->text(1), "6.30.0.0");
  about.show();
  EXPECT_FALSE(qgui_testing::Screenshot(&about, "about_with_versions").empty());
}

TEST_F(AboutDialogTest, TheAboutCommandShowsItModally) {
  bool seen = false;
  qgui_testing::AnswerModalLater([&seen](QWidget* modal) {
    seen = modal->objectName() == qgui::ControlName(svcframe::kAboutDialog);
    static_cast<QDialog*>(modal)->accept();
  });
  svcframe::OnAppAbout(nullptr);
  EXPECT_TRUE(seen);
}

}  // namespace
