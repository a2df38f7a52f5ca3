// Where the attribute files are read from when ATTRLIB is not set: the working
// directory's ATTRLIB when it holds attribute files, else the ATTRLIB of the tree that
// holds the program (here the build tree, whose ATTRLIB has the framework's tables).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qys/attributes.h"
#include "test_support.h"

namespace {

struct Lookup {
  const char* name;
  int found;
  const char* table;
};

void ExpectLookups(const std::vector<Lookup>& lookups, const std::string& where) {
  for (const Lookup& l : lookups) {
    char table[11] = {}, column[11] = {};
    EXPECT_EQ(l.found, ATTR1_GetTableColumn(l.name, table, column)) << where << ": " << l.name;
    EXPECT_STREQ(l.table, table) << where << ": " << l.name;
  }
}

TEST(AttributeDirectory, WithoutTheSettingTheTreeOfTheProgramIsUsed) {
  unsetenv("ATTRLIB");
  const std::filesystem::path empty = qys_test::CaseDirectory() / "no_attrlib";
  std::filesystem::create_directories(empty / "ATTRLIB");  // a directory without files
  ASSERT_EQ(chdir(empty.c_str()), 0);
  ASSERT_EQ(0, ATTR1_Initialize());
  ExpectLookups({{"Node_Status.Node", 1, "RNODESTS"}, {"Logical_Disk.Free_Percent", 0, ""}},
                "the build tree's ATTRLIB");

  const std::filesystem::path local = qys_test::CaseDirectory() / "with_attrlib";
  std::filesystem::create_directories(local / "ATTRLIB");
  std::filesystem::copy_file(std::string(QUENDAL_FIXTURE_DIR) + "/disk.atr",
                             local / "ATTRLIB" / "disk.atr");
  ASSERT_EQ(chdir(local.c_str()), 0);
  ASSERT_EQ(0, ATTR1_Initialize());
  ExpectLookups({{"Logical_Disk.Free_Percent", 1, "DSKTAB"}, {"Node_Status.Node", 0, ""}},
                "the working directory's ATTRLIB");
}

// Every attribute of the tables the tree ships, and of the examples, reaches the export
// with a column: an entry the loader refuses (a column name over 10 characters) would
// leave its values out of every history row of its table. The installed-agents inventory
// table names its install home column with 11 characters, which the export cannot carry.
TEST(AttributeDirectory, EveryShippedAttributeHasItsColumn) {
  const std::vector<std::string> refused = {"Installed_Agent.Install_Home"};
  std::vector<std::filesystem::path> folders = {QUENDAL_TREE_ATTRLIB};
  for (const auto& example : std::filesystem::directory_iterator(QUENDAL_EXAMPLES_DIR))
    if (std::filesystem::exists(example.path() / "kxd.atr")) folders.push_back(example.path());
  int names = 0;
  for (const std::filesystem::path& folder : folders) {
    ASSERT_EQ(setenv("ATTRLIB", (folder.string() + "/").c_str(), 1), 0);
    ASSERT_EQ(0, ATTR1_Initialize());
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
      if (file.path().extension() != ".atr") continue;
      std::ifstream in(file.path());
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("name ", 0) != 0) continue;
        std::string name = line.substr(5);
        char table[11] = {}, column[11] = {};
        bool expected = std::find(refused.begin(), refused.end(), name) == refused.end();
        EXPECT_EQ(expected, ATTR1_GetTableColumn(name.c_str(), table, column) == 1)
            << file.path() << ": " << name;
        ++names;
      }
    }
  }
  unsetenv("ATTRLIB");
  EXPECT_GT(names, 60) << "the shipped attribute files";
}
}  // namespace
