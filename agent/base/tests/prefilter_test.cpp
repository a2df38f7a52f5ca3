// Single-column prefilters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qgn/prefilter.h"

namespace {

// Rows of 20 bytes with an 8-character node column at offset 4.
std::string Row(const char* node) {
  std::string row(20, '#');
  std::string padded = std::string(node) + std::string(8 - strlen(node), ' ');
  row.replace(4, 8, padded);
  return row;
}

TEST(PreFilter, AcceptsOnlyTheAddedValues) {
  PreFilterSingleColumn filter("KX2", "READHIST", "ORIGINNODE", 1, 9, 8, 20, 4);
  EXPECT_EQ(filter.AddFilter("NODE1", 0), 0);
  EXPECT_EQ(filter.AddFilter("NODE1", 0), 3);
  EXPECT_EQ(filter.AddFilter("NODE2XYZ", 5), 0);  // only the first 5 characters
  EXPECT_EQ(filter.AddFilter("NODE12345", 0), 1);  // 9 characters for 8
  EXPECT_EQ(filter.AddFilter(nullptr, 0), 1);
  EXPECT_EQ(filter.AddFilter("N", -1), 1);
  EXPECT_EQ(filter.ProcessRow(Row("NODE1").c_str()), 1);
  EXPECT_EQ(filter.ProcessRow(Row("NODE2").c_str()), 1);
  EXPECT_EQ(filter.ProcessRow(Row("NODE3").c_str()), 0);
  EXPECT_EQ(filter.ProcessRow(Row("NODE1X").c_str()), 0);
}

TEST(PreFilter, UnusableArraysRefuseEverything) {
  struct Case {
    const char* name;
    int type;
    int length;
    int rowLength;
    int offset;
  };
  const Case cases[] = {{"int column", 1, 8, 20, 4},
                        {"zero length", 9, 0, 20, 4},
                        {"column beyond the row", 9, 8, 10, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PFSingleColumnArray array("KX2", "T", "C", 1, c.type, c.length, c.rowLength, c.offset);
    EXPECT_EQ(array.Status(), 1);
    EXPECT_EQ(array.AddFilter("NODE1", 0), 1);
    EXPECT_EQ(array.ProcessRow(Row("NODE1").c_str()), 0);
  }
}

}  // namespace
