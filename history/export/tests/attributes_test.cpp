// Attribute files: the fixture directory holds one product file and a file whose name
// starts with a dot (skipped).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "qys/attributes.h"
#include "test_support.h"

namespace {

class AttributesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, QYS_AttrInitialize()); }
};

TEST_F(AttributesTest, FullNamesFindTableAndColumn) {
  struct {
    const char* name;
    int found;
    const char* table;
    const char* column;
  } cases[] = {
      {"Logical_Disk.Free_Percent", 1, "DSKTAB", "FREEPCT"},
      {"logical_disk.free_percent", 1, "DSKTAB", "FREEPCT"},  // ignoring case
      {"Other.Bar", 1, "OTHTAB", "OCOL1"},                      // "Other . Bar Baz"
      {"Foo Group.Bar", 1, "FOOTAB", "FCOL1"},                  // group of two words kept as written
      {"Size", 1, "NOGRP", "SIZECOL"},                          // no group: looked up as " .Size"
      {" .Size", 1, "NOGRP", "SIZECOL"},
      {"Logical_Disk.Secret_Count", 1, "DSKTAB", "SECRET"},     // hidden entries are allowed by default
      {"Logical_Disk.No_Column", 0, "", ""},                    // an entry without a column makes no record
      {"Ignored.Attribute", 0, "", ""},                         // from the dot file
  };
  for (const auto& c : cases) {
    char table[11] = {}, column[11] = {};
    EXPECT_EQ(c.found, ATTR1_GetTableColumn(c.name, table, column)) << c.name;
    EXPECT_STREQ(c.table, table) << c.name;
    EXPECT_STREQ(c.column, column) << c.name;
  }
}

TEST_F(AttributesTest, KeysAndGroupsConvert) {
  char attribute[65] = {};
  int16_t scale = -1, precision = -1;
  ASSERT_EQ(1, ATTR1_GetAttributeName("dsktab.freepct", attribute, &scale, &precision));
  EXPECT_STREQ("Free_Percent", attribute);
  EXPECT_EQ(1, scale);
  EXPECT_EQ(5, precision);
  // Scale and precision belong to their entry only.
  ASSERT_EQ(1, ATTR1_GetAttributeName("DSKTAB.DISKNAME", attribute, &scale, &precision));
  EXPECT_EQ(0, scale);

  char appl[11] = {}, table[11] = {};
  ASSERT_EQ(1, ATTR1_GetApplTable("Logical_Disk", appl, table));
  EXPECT_STREQ("DSK", appl);
  EXPECT_STREQ("DSKTAB", table);
  EXPECT_EQ(0, ATTR1_GetApplTable("Logical", appl, table));  // a prefix of a group is no group

  char group[65] = {}, affinity[44];
  ASSERT_EQ(1, ATTR1_GetAttributeTableName("DSKTAB", group, affinity));
  EXPECT_STREQ("Logical_Disk", group);
  EXPECT_EQ(0, std::memcmp(affinity, "%QUENDAL.DSK0000000001", 22));
  EXPECT_EQ(0, ATTR1_GetAttributeTableName("NOGRP", group, nullptr));  // records without a group
  EXPECT_EQ(0, ATTR1_GetAttributeTableName("NOSUCH", group, nullptr));
}

TEST_F(AttributesTest, ConverterReturnsNotFoundAsNinety) {
  JQExporterAttribute converter;
  char text[65] = {};
  int16_t length = -1, scale = 0, precision = 0;
  EXPECT_EQ(0u, converter.convertTableToObject("DSKTAB    ", 10, text, &length));
  EXPECT_EQ("Logical_Disk", std::string(text, static_cast<size_t>(length)));
  EXPECT_EQ(90u, converter.convertTableToObject("NOSUCH", 0, text, &length));
  EXPECT_EQ(0, length);
  EXPECT_EQ(0u, converter.convertColumnToProperty("DSKTAB  ", 0, "DISKNAME  ", 0, text, &length, &scale, &precision));
  EXPECT_STREQ("Disk_Name", text);
  EXPECT_EQ(90u, converter.convertColumnToProperty("DSKTAB", 0, "NOPE", 0, text, &length, &scale, &precision));
  EXPECT_EQ(0u, converter.convertPropertyToColumn(nullptr, 0, "Size", 0, text, &length));
  EXPECT_STREQ("SIZECOL", text);
  EXPECT_EQ(1u, converter.convertPropertyToColumn("G", 0, nullptr, 0, text, &length));
}

TEST_F(AttributesTest, HiddenEntriesAreLeftOutWhenAsked) {
  // The load happens once per process: look at the other setting in a child.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("QYS_EXPORT_HIDDEN", "no", 1);
    ATTR1_Initialize();
    char table[11], column[11];
    bool hiddenGone = ATTR1_GetTableColumn("Logical_Disk.Secret_Count", table, column) == 0;
    bool othersKept = ATTR1_GetTableColumn("Logical_Disk.Disk_Name", table, column) == 1;
    _exit(hiddenGone && othersKept ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(AttributesTest, ScanListsHistoryFilesOnly) {
  std::filesystem::path dir = qys_test::CaseDirectory();
  for (const char* name : {"DSKTAB", "DSKTAB.hdr", "qysexp.cfg", "Mixed", "OTHTAB"})
    qys_test::WriteBytes(dir / name, {1, 2, 3});
  std::filesystem::create_directory(dir / "SUBDIR");
  QYS_DpEntry* list = nullptr;
  ASSERT_EQ(2, QYS_ScanDirectory((dir.string() + "\\").c_str(), &list, 1));
  EXPECT_STREQ("DSKTAB", list->name);
  EXPECT_STREQ("OTHTAB", list->next->name);
  QYS_freeDpList(list);
  const char* lib = std::getenv("ATTRLIB");
  ASSERT_NE(nullptr, lib);
  EXPECT_EQ(3, QYS_ScanDirectory(lib, &list, 0));  // disk.atr, snapshot.atr and the dot file
  QYS_freeDpList(list);
}

}  // namespace
