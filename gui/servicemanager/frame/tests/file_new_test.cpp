// The new-document command on an install tree, and without one.
#include "svcframe/file_new.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMdiSubWindow>
#include <filesystem>

#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"

namespace {

namespace fs = std::filesystem;

class FileNewTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
    frame_.AddTemplate({"local", [] { return new QLabel("services"); }});
    frame_.resize(480, 320);
    frame_.show();
  }
  qgui::MdiFrame frame_;
};

TEST_F(FileNewTest, TheLocalComputerOpensOnAnInstallTree) {
  fs::path root = qtest::TestCaseRoot();
  fs::remove_all(root);
  fs::create_directories(root / "home/bin");
  fs::create_directories(root / "home/MALVO");
  svcbase::CQvrConfigDoc document;
  QMdiSubWindow* child =
      svcframe::OnFileNew(&frame_, "local", &document, (root / "home/bin/svcpanel").string());
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->isVisible());
  EXPECT_EQ(child->windowTitle(), QStringLiteral("Local Computer"));
  EXPECT_EQ(document.directories.malvo, (root / "home/MALVO").string());
}

TEST_F(FileNewTest, WithoutAnInstallHomeTheMessageShowsAndNothingOpens) {
  QString text;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
  svcbase::CQvrConfigDoc document;
  EXPECT_EQ(svcframe::OnFileNew(&frame_, "local", &document, "/svcpanel"), nullptr);
  EXPECT_TRUE(text.startsWith(QStringLiteral("QMXCF7054E"))) << text.toStdString();
}

}  // namespace
