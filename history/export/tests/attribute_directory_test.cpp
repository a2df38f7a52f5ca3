// Where the attribute files are read from when ATTRLIB is not set: the working
// directory's ATTRLIB when it holds attribute files, else the ATTRLIB of the tree that
// holds the program (here the build tree, whose ATTRLIB has the framework's tables).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

}  // namespace
