/*
 * Checks the listing and the page layout through the library's functions, without starting the
 * program. The listing tests write a small tree to disk, search it and compare the complete
 * result, so that order, indents and separators count as much as the text. The layout test needs
 * no files: it recomputes the positions from the page and line heights.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "level_tree.h"
#include "qtest/case_directory.h"
#include "qvrtier/level_file.h"
#include "qvrtier/level_search.h"
#include "qvrtier/print_layout.h"

namespace {

namespace fs = std::filesystem;
using qvrtier_test::TreeFile;
using Lines = std::vector<std::string>;

TEST(LevelListingTest, FixtureTreesGiveTheirListings) {
  struct Case {
    const char* name;
    std::vector<TreeFile> files;
    Lines listing;
  } cases[] = {
      {"a first line in brackets shows only the separator",
       {{"a.lvl", "\n  [Section]\nTitle hidden\n"}},
       {"     ---"}},
      {"lines trimmed, empty ones skipped, the bracket line ends the file",
       {{"a.lvl", "  Sarvik Agent \t\n\n \tBuild 12  \r\nLevel B3\n[Files]\nhidden\n"}},
       {"Sarvik Agent", "    a.lvl", "    Build 12", "    Level B3", "     ---"}},
      {"subdirectories before the directory's own files",
       {{"z.lvl", "Root\n"}, {"sub/a.lvl", "Below\n"}},
       {"Below", "    a.lvl", "     ---", "Root", "    z.lvl", "     ---"}},
      {".LVL and .lvl both count, other names do not",
       {{"A.LVL", "Upper\n"},
        {"b.lvl", "Lower\n"},
        {"c.Lvl", "Mixed\n"},
        {"d.lvlx", "No\n"},
        {"e.txt", "No\n"},
        {"lvl", "No\n"}},
       {"Upper", "    A.LVL", "     ---", "Lower", "    b.lvl", "     ---", "Mixed", "    c.Lvl",
        "     ---"}},
      {"names in order ignoring case, directories as files",
       {{"b.lvl", "b\n"},
        {"C.lvl", "C\n"},
        {"a.lvl", "a\n"},
        {"Beta/x.lvl", "Beta\n"},
        {"alpha/x.lvl", "alpha\n"}},
       {"alpha", "    x.lvl", "     ---", "Beta", "    x.lvl", "     ---", "a", "    a.lvl",
        "     ---", "b", "    b.lvl", "     ---", "C", "    C.lvl", "     ---"}},
      {"an empty level file shows only the separator, a last line without its end is shown",
       {{"empty.lvl", ""}, {"open.lvl", "One\nTwo"}},
       {"     ---", "One", "    open.lvl", "    Two", "     ---"}},
      {"no level file anywhere",
       {{"sub/notes.txt", "x\n"}, {"empty/", ""}},
       {"No Level Files Found"}},
  };
  for (const Case& c : cases) {
    const fs::path root = qtest::NamedDirectory("tree", true);
    qvrtier_test::WriteTree(root, c.files);
    // An entry too many, one missing or two exchanged fails the case; its name tells which tree it
    // was.
    EXPECT_EQ(qvrtier::ListBuildLevels(root), c.listing) << c.name;
  }
}

TEST(LevelListingTest, LinksToDirectoriesAreNotWalkedLinksToFilesAreRead) {
  const fs::path root = qtest::NamedDirectory("tree", true);
  qvrtier_test::WriteTree(root, {{"sub/a.lvl", "Component A\n"}});
  // A link back to the root would make the walk endless; one to a level file is a file.
  fs::create_directory_symlink("..", root / "sub" / "loop");
  // Were this link walked, a.lvl would be listed a second time, under "again".
  fs::create_directory_symlink(root / "sub", root / "again");
  fs::create_symlink(root / "sub" / "a.lvl", root / "link.lvl");
  // The real file comes first because sub is searched before the root's own files. The link is
  // listed under its own name with the text of its target.
  EXPECT_EQ(qvrtier::ListBuildLevels(root), (Lines{"Component A", "    a.lvl", "     ---",
                                                   "Component A", "    link.lvl", "     ---"}));
}

TEST(LevelListingTest, WhatCannotBeReadAddsNothingAndHoldsNothing) {
  const fs::path root = qtest::NamedDirectory("tree", true);
  qvrtier_test::WriteTree(root, {{"b.lvl", "Readable\n"}});
  // A FIFO must not hold the search waiting for a writer; a dangling link cannot be
  // opened. Both are found, so the listing has no "No Level Files Found" line.
  ASSERT_EQ(::mkfifo((root / "a.lvl").c_str(), 0600), 0);
  // The target is never made, so the name matches while opening fails.
  fs::create_symlink(root / "gone", root / "c.lvl");
  // A directory with a level file's name is walked and not read; this one is empty, so it adds
  // nothing.
  fs::create_directory(root / "d.lvl");
  // A file that cannot be opened gets no separator either, unlike an empty one, which is read and
  // shows the separator alone.
  EXPECT_EQ(qvrtier::ListBuildLevels(root), (Lines{"Readable", "    b.lvl", "     ---"}));

  const fs::path gone = root / "no such directory";
  Lines nothing;
  // A directory that cannot be listed counts as one without entries, so the search returns false
  // and leaves the listing as it was. The "No Level Files Found" line comes from ListBuildLevels,
  // as the last check shows.
  EXPECT_FALSE(qvrtier::SearchLevelFiles(gone, &nothing));
  EXPECT_TRUE(nothing.empty());
  EXPECT_EQ(qvrtier::ListBuildLevels(gone), Lines{"No Level Files Found"});
}

TEST(LevelListingTest, PathsLongerThan259CharactersAreKeptWhole) {
  const fs::path root = qtest::NamedDirectory("tree", true);
  // Each round adds a slash and 60 letters until the path is longer than 400 characters. It is
  // built from many short names because Linux file systems commonly limit a single name to 255
  // bytes.
  fs::path deep = root;
  while (deep.string().size() <= 400) deep /= std::string(60, 'd');
  qvrtier_test::WriteTree(deep, {{"far.lvl", "Far Component\n"}});
  // The listing names the file without its directories, so it is the file's text that proves the
  // long path was opened.
  EXPECT_EQ(qvrtier::ListBuildLevels(root), (Lines{"Far Component", "    far.lvl", "     ---"}));
}

TEST(LevelListingTest, TheSearchStartsInTheCurrentDirectoryOrItsParent) {
  const fs::path root = qtest::NamedDirectory("start", true);
  fs::create_directories(root / "inner");
  // The current directory belongs to the whole process. It is put back before the checks, so a
  // failing one cannot leave later tests in the wrong place.
  const fs::path before = fs::current_path();
  fs::current_path(root / "inner");
  const fs::path here = qvrtier::SearchStart(false);
  const fs::path parent = qvrtier::SearchStart(true);
  fs::current_path(before);
  // The system reports the current directory with links resolved, while root may lead through one;
  // canonical brings both to the same form.
  EXPECT_EQ(here, fs::canonical(root / "inner"));
  EXPECT_EQ(parent, fs::canonical(root));
}

TEST(PrintLayoutTest, EveryItemOnceEntriesBelowTheTitleNumberBelowTheUsableHeight) {
  struct Case {
    std::size_t items;
    int pageHeight;
    int lineHeight;
    std::vector<std::size_t> perPage;
  } cases[] = {
      // usable 60: entries at 30, 40, 50, the next would end past it
      {7, 100, 10, {3, 3, 1}},
      {3, 100, 10, {3}},
      {4, 100, 10, {3, 1}},
      {0, 100, 10, {}},
      // no room below the title: one entry a page, none lost
      {3, 40, 10, {1, 1, 1}},
      {200, 1000, 17, {51, 51, 51, 47}},
  };
  for (const Case& c : cases) {
    const auto pages = qvrtier::LayOutPages(c.items, c.pageHeight, c.lineHeight);
    // Worked out again here to check the layout against it. For a height of 1000 and lines of 17
    // it is 932: the first entry is at 51, the 51st at 901 ends at 918, and a 52nd would end at
    // 935, so a page holds 51.
    const int usable = c.pageHeight - 4 * c.lineHeight;
    std::vector<std::size_t> perPage;
    std::size_t next = 0;
    for (const auto& page : pages) {
      perPage.push_back(page.lines.size());
      EXPECT_EQ(page.number, static_cast<int>(perPage.size()));
      EXPECT_EQ(page.pageNumberTop, usable + c.lineHeight);
      for (std::size_t i = 0; i < page.lines.size(); ++i) {
        // next runs on across the pages, so an entry left out, repeated or out of order fails
        // here. Entries lost at the end show when next is compared with the item count below.
        EXPECT_EQ(page.lines[i].item, next++);
        EXPECT_EQ(page.lines[i].top, 3 * c.lineHeight + static_cast<int>(i) * c.lineHeight);
        // A page's first entry is exempt, as it is placed even where there is no room: with a
        // height of 40 the usable height is 0, yet the entry goes at 30.
        if (i > 0) {
          EXPECT_LE(page.lines[i].top + c.lineHeight, usable);
        }
      }
    }
    EXPECT_EQ(next, c.items);
    EXPECT_EQ(perPage, c.perPage) << c.items << " items, page " << c.pageHeight;
  }
}

}  // namespace
