// The About box: its rows read back, shown modally by the About command, and a screenshot.
#include "svcframe/about_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QTreeWidget>
#include <climits>

#include "qgui/dialog.h"
#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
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
