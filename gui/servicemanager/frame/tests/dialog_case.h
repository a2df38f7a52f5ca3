// A dialog test case offscreen: the program's strings, a fresh directory of its own and
// the service log in it.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"
#include "svcbase/log.h"

namespace svcframe_testing {

class DialogCase : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
    root_ = qtest::TestCaseRoot();
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((root_ / "svcpanel.log").string()));
  }

  std::string LogText() const { return FileText(root_ / "svcpanel.log"); }

  static std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Every file of the case's directory, one after the other.
  std::string WrittenText() const {
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
      if (entry.is_regular_file()) text += FileText(entry.path());
    return text;
  }

  static void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // Shows the dialog as its modal run would, without waiting in it.
  static void Open(QDialog& dialog) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }

  // Clicks the row in the list, as the user selects it.
  static void ClickRow(QTreeWidget* list, int row) {
    QRect place = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(place.left() + 8, place.center().y()));
  }

  std::filesystem::path root_;
};

}  // namespace svcframe_testing
