// About Services and Browse Settings offscreen: dialog 106 over the selected agents'
// build-level files under the single and the multi-select title, and over the first one's
// settings report, written to a private file of the run that is gone after the dialog.
#include <sys/stat.h>

#include <QListWidget>

#include "editing_fixture.h"
#include "svcagentsview/agent_small_dialogs.h"
#include "svcbase/call_point.h"

namespace {

using namespace svcshellview;
using svcshellview_testing::EditingCase;
namespace fs = std::filesystem;

constexpr int kInfoList = 1017;

struct Shown {
  std::string title;
  std::vector<std::string> lines;
};

class ServicesInfoTest : public EditingCase {
 protected:
  // The next dialog 106: its title and lines, then closed.
  static void ReadInfo(Shown* shown, const std::string& screenshot,
                       std::function<void()> meanwhile = {}) {
    Answer<svcagentsview::CServiceInfoDlg>(screenshot, [=](svcagentsview::CServiceInfoDlg* dialog) {
      shown->title = dialog->windowTitle().toStdString();
      auto* list = qgui_testing::FindControlAs<QListWidget>(dialog, kInfoList);
      for (int row = 0; list != nullptr && row < list->count(); ++row)
        shown->lines.push_back(list->item(row)->text().toStdString());
      if (meanwhile) meanwhile();
      dialog->accept();
    });
  }
  static std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_F(ServicesInfoTest, AboutServicesShowsTheBuildLevelFilesOfTheSelectionInRowOrder) {
  for (const char* code : {"AAA", "BBB", "CCC"}) {
    Agent(std::string(code) + "rzd.ini", code, std::string("Agent ") + code);
    Descriptor(rzd_, std::string(code) + "wirzd.lvl", std::string("Level of ") + code + "\n");
  }
  CRZDView& view = CommandsView();
  // Rows run upward from the component list's order.
  SelectOnly(view, {"Agent AAA", "Agent BBB", "Agent CCC"});
  Shown several;
  ReadInfo(&several, "about_services");
  view.OnAboutServices();
  EXPECT_EQ(several.title, "Build Level Information for -- Multi-Select");
  const std::string stars(32, '*');
  EXPECT_EQ(several.lines, (std::vector<std::string>{"Level of CCC", stars, "Level of BBB", stars,
                                                     "Level of AAA"}));

  SelectOnly(view, {"Agent BBB"});
  Shown one;
  ReadInfo(&one, "");
  view.OnAboutServices();
  EXPECT_EQ(one.title, "Build Level Information for Agent BBB");
  EXPECT_EQ(one.lines, std::vector<std::string>{"Level of BBB"});
}

TEST_F(ServicesInfoTest, BrowseSettingsShowsAPrivateReportThatIsGoneAfterTheDialog) {
  // Rows run upward from the component list's order: XYZ is the upper one.
  Agent("abcrzd.ini", "ABC", "Agent ABC");
  Agent("xyzrzd.ini", "XYZ", "Agent XYZ", "", "qa_xyz");
  EnvFile("XYZ", "QFN_RAS1=ERROR\n");
  const std::string& directory = svcbase::CallPointTempDirectory();
  ASSERT_FALSE(directory.empty()) << "the run's private directory could not be made";
  struct stat info {};
  ASSERT_EQ(::stat(directory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::vector<std::string> before = FilesIn(directory);
  CRZDView& view = CommandsView();
  SelectOnly(view, {"Agent ABC", "Agent XYZ"});
  ASSERT_LT(RowOf(view, "Agent XYZ"), RowOf(view, "Agent ABC"));
  std::vector<std::string> during;
  mode_t reportMode = 0;
  Shown report;
  ReadInfo(&report, "browse_settings", [&] {
    during = FilesIn(directory);
    for (const std::string& name : during) {
      struct stat file {};
      if (::stat((fs::path(directory) / name).c_str(), &file) == 0) reportMode = file.st_mode;
    }
  });
  view.OnBrowseSettings();
  EXPECT_EQ(report.title, "Settings for Agent XYZ");
  // The first row's report, written by the agent.
  const std::string shown = [&] {
    std::string text;
    for (const std::string& line : report.lines) text += line + "\n";
    return text;
  }();
  EXPECT_NE(shown.find("qa_xyz"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Agent ABC"), std::string::npos) << shown;
  ASSERT_EQ(during.size(), before.size() + 1);
  EXPECT_EQ(reportMode & 0777, 0600u);
  // Gone after the dialog, and never under the fixed name of a shared directory.
  EXPECT_EQ(FilesIn(directory), before);
  const char* temp = std::getenv("TMPDIR");
  for (const std::string& shared : {std::string(temp != nullptr ? temp : "/tmp"), root_.string()})
    EXPECT_FALSE(fs::exists(fs::path(shared) / "tmpsett.txt")) << shared;
}

}  // namespace
