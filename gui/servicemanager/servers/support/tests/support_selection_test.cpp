// Dialog 126's model over the install tree of support_tree.h: the rows of each data kind
// with and without the level check, AddSupportRow's whole-title find, and what OK keeps.
#include "svcsupport/support_selection.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support_tree.h"
#include "svcsupport/support_location.h"

namespace {

using svcsupport::CSelectSupport;
using svcsupport::SupportFileLists;
using svcsupport::SupportOk;
using svcsupport_testing::ExpectedRows;
using svcsupport_testing::SupportTree;

class SupportSelectionTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = svcsupport_testing::FreshCaseRoot();
    // ICU calls do nothing when given a failing code, so it must start as U_ZERO_ERROR.
    UErrorCode error = U_ZERO_ERROR;
    // Pins ICU's process-wide default locale, so text that ICU formats by it does not vary with
    // the machine.
    icu::Locale::setDefault(icu::Locale("en_US"), error);
    tree_ = svcsupport_testing::MakeSupportTree(root_);
  }

  static std::vector<std::string> Titles(const CSelectSupport& model) {
    std::vector<std::string> titles;
    for (const auto& row : model.Rows()) titles.push_back(row.title);
    return titles;
  }

  std::filesystem::path root_;
  SupportTree tree_;
};

TEST_F(SupportSelectionTest, RowsOfBothKindsWithTheLevelCheck) {
  CSelectSupport model(true, tree_.files, tree_.directories, svcsupport::kBothData);
  model.FillRows();
  const auto expected = ExpectedRows();
  // Fatal on a wrong count, because the loop indexes both lists; the titles are printed to show
  // which row is extra or lost.
  ASSERT_EQ(model.Rows().size(), expected.size()) << testing::PrintToString(Titles(model));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& row = model.Rows()[i];
    EXPECT_EQ(row.title, expected[i].title);
    EXPECT_EQ(row.file, expected[i].file);
    EXPECT_EQ(row.version, expected[i].version);
    EXPECT_EQ(row.directory, svcsupport_testing::SeedDirectory(tree_, expected[i].list));
    EXPECT_EQ(row.HiddenText(), expected[i].hidden);
  }
}

TEST_F(SupportSelectionTest, DataKindsChooseTheRowsAndTheLevelCheckRefusesQzj) {
  // The two "Web Hub" rows share a title but not a file, so AddSupportRow keeps both.
  const std::vector<std::string> monitoring = {"DB Apps", "Web Hub", "Web Hub", "Web Hub Server",
                                               "Migration data for Web Hub Server"};
  const std::vector<std::string> portal = {
      "NUB data for Web Hub Server", svcsupport_testing::kFixPackTitle,
      "Sarvik Availability Portal Framework", "NUB data for Malvo for Web Hub"};
  // With both kinds the monitoring rows come first, in FillRows's order.
  std::vector<std::string> both = monitoring;
  both.insert(both.end(), portal.begin(), portal.end());
  std::vector<std::string> unchecked = both;
  // Without the level check the refused file of the portal-server list returns, ahead of that
  // list's other rows and behind the three of the monitoring list.
  unchecked.insert(unchecked.begin() + 3, "DB Apps Portal");
  const struct {
    // 1 and 10 give monitoring rows, 2 and 20 portal rows, 3 and 30 both, while 0 and 4 match no
    // kind and leave the rows empty.
    int kind;
    bool levelCheck;
    std::vector<std::string> titles;
  } cases[] = {
      {1, true, monitoring}, {10, true, monitoring}, {2, true, portal},
      {20, true, portal},    {3, true, both},        {30, true, both},
      {3, false, unchecked}, {0, true, {}},          {4, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.levelCheck ? " checked" : " unchecked"));
    CSelectSupport model(c.levelCheck, tree_.files, tree_.directories, c.kind);
    model.FillRows();
    EXPECT_EQ(Titles(model), c.titles);
  }
}

TEST_F(SupportSelectionTest, PortalFrameworkNamesByList) {
  // "_Qps" marks a portal framework file only in the portal-server list, which is looked
  // at in lower case.
  SupportFileLists files;
  // Compared as written, "_Qps" is neither "_qps" nor "_QPS", so this file counts as plain and
  // comes in the monitoring pass.
  files[svcsupport::kMonitoringServerFiles] = {"qab_Qps.sql"};
  // The portal pass starts with this list, so its row precedes the workstation one.
  files[svcsupport::kPortalServerFiles] = {"qcd_Qps.sql"};
  files[svcsupport::kWorkstationFiles] = {"qef_QPS.sql"};
  CSelectSupport model(true, files, tree_.directories, svcsupport::kBothData);
  model.FillRows();
  ASSERT_EQ(model.Rows().size(), 3u);
  EXPECT_EQ(model.Rows()[0].tag, "malvocms");
  EXPECT_EQ(model.Rows()[1].tag, "cindralcindral");
  EXPECT_EQ(model.Rows()[2].tag, "rzbcindral");
  EXPECT_EQ(model.Rows()[2].title, "qef");  // no level file: the product code
}

TEST_F(SupportSelectionTest, AddSupportRowLooksAtTheFirstRowOfTheTitle) {
  SupportFileLists files;
  // FillRows is not called, so the rows start empty and hold just what the steps add.
  CSelectSupport model(true, files, tree_.directories, svcsupport::kBothData);
  const struct {
    const char* title;
    const char* file;
    // 1 comes back twice: first as the row count for a file not added, then as the index of the
    // next row really added.
    int index;
  } steps[] = {
      {"Web Hub", "QXH.sql", 0},
      {"WEB HUB", "qxh.SQL", 1},   // the same file: not added, the row count
      {"web hub", "qxh2.sql", 1},  // another file of the title
      {"Other", "qxh2.sql", 2},    // another title
      {"Web Hub", "qxh2.sql", 3},  // only the first row of the title is compared
      {" Web Hub", "qxh.sql", 4},  // the whole title, blanks and all
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.title) + " " + step.file);
    EXPECT_EQ(model.AddSupportRow(step.title, "qxh", "V1", "malvocms", step.file, "/d/"),
              step.index);
  }
  // Six steps make five rows, as the second adds none.
  ASSERT_EQ(model.Rows().size(), 5u);
  // Given as "QXH.sql"; rows keep file names in lower case.
  EXPECT_EQ(model.Rows()[0].file, "qxh.sql");
  // The hidden text is the row's tag followed by its product code.
  EXPECT_EQ(model.Rows()[0].HiddenText(), "malvocmsqxh");
}

TEST_F(SupportSelectionTest, OkKeepsTheChosenRowsFilesInTheirLists) {
  const SupportFileLists given = tree_.files;
  const struct {
    const char* name;
    // Rows 0 to 8 exist, so -1 and 9 lie just outside on either side.
    std::vector<int> selected;
    SupportOk answer;
    // What the caller's lists must hold afterwards: a refused choice leaves them as given.
    SupportFileLists lists;
  } cases[] = {
      {"none selected", {}, SupportOk::kNoneSelected, given},
      {"out of range", {-1, 9}, SupportOk::kNoneSelected, given},
      {"all",
       {0, 1, 2, 3, 4, 5, 6, 7, 8},
       SupportOk::kChosen,
       {{{"qzj.sql", "qxh.sql", "QXHdocs.sql", "qxh_qps.sql"},
         {"qxh.sql", "qxhupd.sql", "qxh_qps.sql", "qfpfix_qps.sql", "qps_qps.sql"},
         {}}}},
      // Row order, not the order of the choice; a row chosen twice counts once.
      {"two rows", {8, 2, 8}, SupportOk::kChosen, {{{"QXHdocs.sql", "qxh_qps.sql"}, {}, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, because a successful Ok rewrites the lists it was given.
    SupportFileLists files = given;
    CSelectSupport model(true, files, tree_.directories, svcsupport::kBothData);
    model.FillRows();
    EXPECT_EQ(model.Ok(c.selected), c.answer);
    EXPECT_EQ(files, c.lists);
  }
}

TEST_F(SupportSelectionTest, OkFitsTheTagsDataKindAndKeepsEveryCopy) {
  SupportFileLists files;
  files[svcsupport::kMonitoringServerFiles] = {"a.sql", "A.SQL", "a_QPS.sql", "b.sql"};
  CSelectSupport model(true, files, tree_.directories, svcsupport::kBothData);
  // No rows yet, so Ok stops before it touches the lists.
  EXPECT_EQ(model.Ok({0}), SupportOk::kNoFiles);
  EXPECT_EQ(files[svcsupport::kMonitoringServerFiles].size(), 4u);
  model.AddSupportRow("A", "a", "", "malvocms", "a.sql", "/d/");
  model.AddSupportRow("A framework", "a", "", "malvocms", "a_QPS.sql", "/d/");
  model.AddSupportRow("B portal", "b", "", "malvocindral", "b.sql", "/d/");
  // Only the first row's tag fits its file. "a_QPS.sql" names a framework file but has a plain
  // tag, and "b.sql" is the reverse, so neither is kept; "a.sql" matches both of its spellings.
  EXPECT_EQ(model.Ok({0, 1, 2}), SupportOk::kChosen);
  EXPECT_EQ(files[svcsupport::kMonitoringServerFiles],
            (std::vector<std::string>{"a.sql", "A.SQL"}));
}

// The different computer can be chosen in both states; this computer only when allowed, and it is
// then the one checked.
TEST(SupportLocationTest, OpeningStatesAndTheDataCheck) {
  svcsupport::LocationChoice here = svcsupport::InitialLocation(true);
  EXPECT_TRUE(here.thisComputer.checked && here.thisComputer.enabled);
  EXPECT_TRUE(!here.differentComputer.checked && here.differentComputer.enabled);
  svcsupport::LocationChoice away = svcsupport::InitialLocation(false);
  EXPECT_TRUE(!away.thisComputer.checked && !away.thisComputer.enabled);
  EXPECT_TRUE(away.differentComputer.checked && away.differentComputer.enabled);
  EXPECT_TRUE(svcsupport::InitialDataChoice(false).checked);
  EXPECT_FALSE(svcsupport::InitialDataChoice(true).enabled);
  // 6143 is kNoSupportDataString, given only when neither kind is chosen.
  EXPECT_EQ(svcsupport::CheckSupportData(false, false), 6143);
  EXPECT_EQ(svcsupport::CheckSupportData(true, false), 0);
  EXPECT_EQ(svcsupport::CheckSupportData(false, true), 0);
}

}  // namespace
