// Situation results of a RESULTS column expanded into nested tables, and the malformed
// texts that stop the expansion.
#include "qsoap/result_column.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qsoap/catalog.h"

namespace {

// Holds a catalog with two tables, one of two columns and one of a single column. The expansion
// looks names up there: an entry gives table and column, and the output uses the object and the
// attribute name.
class ResultColumn : public ::testing::Test {
 protected:
  void SetUp() override {
    // Entries leave out the part before the point, so DISK.NAME finds the table QMX.DISK, and its
    // element is called Disk_Name.
    Add("QMX.DISK", "Disk", {{"NAME", "Disk_Name"}, {"FREE", "Free_Percent"}});
    Add("QMY.PROC", "Process", {{"PID", "Process_ID"}});
  }
  // Returns void because the ASSERT macro leaves the function with a plain return. The catalog
  // takes over the table, so the local pointer is empty after the call.
  void Add(const char* name, const char* object,
           std::initializer_list<std::pair<const char*, const char*>> columns) {
    auto table = std::make_unique<WSQL_Table>(name, object, "");
    for (const auto& [column, attribute] : columns)
      table->addColumn(std::make_unique<WSQL_Column>(column, attribute));
    ASSERT_EQ(catalog_.AddTable(std::move(table)), 0);
  }
  // Passes the length explicitly, so the expansion works on exactly these characters and need not
  // find a terminator.
  int Write(const std::string& text, std::string* out) {
    return wsql::WriteResultColumn(text.data(), text.size(), catalog_, out);
  }
  WSQL_Catalog catalog_;
};

// A ";" ends each entry and "~" starts a new row. In "DISK.NAME=c;PROC.PID=7;~PROC.PID=8;." the
// change from DISK to PROC closes the first table and opens the second, and "~" closes only the
// row. The last character, "." or "?", writes nothing.
TEST_F(ResultColumn, PredicateAndRowsOfTables) {
  const std::string disk = "<TABLE name=\"QMX.DISK\">\n<OBJECT>Disk</OBJECT>\n<DATA>\n<ROW>\n";
  const std::string proc = "<TABLE name=\"QMY.PROC\">\n<OBJECT>Process</OBJECT>\n<DATA>\n<ROW>\n";
  // Closes the row, the data and the table together, so each expected text can be put together
  // from an opening piece, its values and this end.
  const std::string end = "</ROW>\n</DATA>\n</TABLE>\n";
  struct Case {
    const char* what;
    std::string text;
    std::string out;
  } cases[] = {
      {"a predicate and two rows of one table",
       "*PREDICATE=X;DISK.NAME=c;~DISK.NAME=d;DISK.FREE=5;?",
       "<PREDICATE>X</PREDICATE>\n" + disk + "<Disk_Name>c</Disk_Name></ROW>\n<ROW>\n" +
           "<Disk_Name>d</Disk_Name><Free_Percent>5</Free_Percent>" + end},
      {"a second table closes the first", "DISK.NAME=c;PROC.PID=7;~PROC.PID=8;.",
       disk + "<Disk_Name>c</Disk_Name>" + end + proc + "<Process_ID>7</Process_ID></ROW>\n" +
           "<ROW>\n<Process_ID>8</Process_ID>" + end},
      {"unknown tables and columns are skipped", "NONE.X=1;DISK.NOPE=2;DISK.FREE=3;.",
       disk + "<Free_Percent>3</Free_Percent>" + end},
      {"values are escaped", "DISK.NAME=<a&'b\">;.",
       disk + "<Disk_Name>&lt;a&amp;&apos;b&quot;&gt;</Disk_Name>" + end},
      {"a predicate without a value", "*PREDICATE;DISK.FREE=1;.",
       disk + "<Free_Percent>1</Free_Percent>" + end},
      {"one character writes nothing", "x", ""},
      {"empty rows are skipped", "~~DISK.FREE=1;~~.",
       disk + "<Free_Percent>1</Free_Percent>" + end},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Write(c.text, &out), 0) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
  }
}

// Entries before the bad one stay in the output. In "DISK.NAME=c;DISK.FREE=5." the first entry is
// written, the second lacks its ";", and the open row and table are closed before 6 is returned,
// so the text remains well-formed.
TEST_F(ResultColumn, MalformedEntriesStopWithSixAndCloseTheTable) {
  const std::string disk = "<TABLE name=\"QMX.DISK\">\n<OBJECT>Disk</OBJECT>\n<DATA>\n<ROW>\n";
  struct Case {
    const char* what;
    // The point that separates table and column has to come before the "=", so "NAME=a.b;" counts
    // as an entry without a table.
    std::string text;
    std::string out;
  } cases[] = {
      {"a predicate without its end", "*PREDICATE=X.", ""},
      {"an entry without its end", "DISK.NAME=c;DISK.FREE=5.",
       disk + "<Disk_Name>c</Disk_Name></ROW>\n</DATA>\n</TABLE>\n"},
      {"an entry without a value", "DISK.NAME;.", ""},
      {"an entry without its table", "NAME=c;.", ""},
      {"a point only in the value", "NAME=a.b;.", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Write(c.text, &out), 6) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
  }
}

}  // namespace
