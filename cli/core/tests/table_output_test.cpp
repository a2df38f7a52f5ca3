// Tables, name and value pairs and record listings as they reach standard output.
#include "qclcore/table_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_tree.h"

namespace {

using qcltest::CatalogueTree;
using qcltest::Printed;

// The tests name these headers by the end of the identifier: "001U" finds QCLTBL001U. There is no
// entry for "009U" or "042U", which the cases of a header or label not found depend on.
const char* kHeaders =
    "<Message ID=\"QCLTBL001U\"><MsgText>Name</MsgText></Message>"
    "<Message ID=\"QCLTBL002U\"><MsgText>St</MsgText></Message>"
    "<Message ID=\"QCLTBL003U\"><MsgText>Description</MsgText></Message>";

// Layout 1 prints a table and layout 2 prints name and value pairs. A column is as wide as its
// widest text, header included when headers are shown, and the last column is padded too.
TEST(TableOutput, Layouts) {
  struct Case {
    const char* name;
    std::vector<const char*> headers;
    int header;
    char separator;
    int layout;
    std::vector<const char*> values;  // two columns
    const char* printed;
  };
  // With "Name" over "Sit_One" the first column is 7 wide, so the header gets three blanks and
  // then the gap. In the UTF-16 case the first value takes five bytes but three units, so "ab"
  // gets one blank and the gap. Where the second header identifier is null, "x" is still padded to
  // the four of "Name".
  const Case cases[] = {
      {"padded, headers shorter than values",
       {"001U", "002U"},
       1,
       0,
       1,
       {"Sit_One", "Open", "S2", "Closed"},
       "Name    St    \nSit_One Open  \nS2      Closed\n"},
      {"a header wider than its values",
       {"003U", "002U"},
       1,
       0,
       1,
       {"a", "b"},
       "Description St\na           b \n"},
      {"a comma: nothing padded",
       {"001U", "002U"},
       1,
       ',',
       1,
       {"Sit_One", "Open", "S2", "Closed"},
       "Name,St\nSit_One,Open\nS2,Closed\n"},
      {"no headers", {"001U", "002U"}, 0, 0, 1, {"Sit_One", "Open"}, "Sit_One Open\n"},
      {"a header not found", {"001U", "009U"}, 1, 0, 1, {"Sit_One", "Open"}, "Sit_One Open\n"},
      // Columns before it keep their headers' widths.
      {"a header identifier missing", {"001U", nullptr}, 1, 0, 1, {"x", "y"}, "x    y\n"},
      {"a missing value prints nothing", {"001U", "002U"}, 1, 0, 1, {"x", nullptr}, ""},
      {"widths in UTF-16 units",
       {"001U", "002U"},
       0,
       0,
       1,
       {"\xc3\xa9t\xc3\xa9", "1", "ab", "2"},
       "\xc3\xa9t\xc3\xa9 1\nab  2\n"},
      {"name and value", {}, 0, 0, 2, {"a", "1", "abc", "2"}, "a  : 1\nabc: 2\n\n"},
      {"name and value with a separator", {}, 0, '=', 2, {"a", "1", "abc", "2"}, "a=1\nabc=2\n\n"},
      {"name and value, a name missing", {}, 0, 0, 2, {"a", "1", nullptr, "2"}, ""},
  };
  CatalogueTree tree;
  tree.Messages("qcltblErr.xml", kHeaders);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> headers = c.headers;
    // The call is told of two columns, so the header array must have two entries even in the cases
    // that list none; those become null pointers.
    headers.resize(2, nullptr);
    std::vector<const char*> values = c.values;
    // Values are stored row after row, two to a row, so four values make two rows.
    const int rows = static_cast<int>(values.size() / 2);
    int result = -1;
    EXPECT_EQ(Printed([&] {
                result = outputResourceData(const_cast<char**>(headers.data()), 2, c.header,
                                            c.separator, "qcltblErr.xml",
                                            const_cast<char**>(values.data()), c.layout, rows);
              }),
              c.printed);
    // The result is 0 even where a missing value or name leaves nothing printed.
    // vOutputResourceData answers 1 in such cases, so the two cannot be checked alike.
    EXPECT_EQ(result, 0);
  }
}

// The first column is 1500 wide because of its first value, so "a" is followed by 1499 blanks and
// the gap. The header array may be null here, as headers are switched off.
TEST(TableOutput, WidthsOfLongTextsCountTheWholeText) {
  CatalogueTree tree;
  tree.Messages("qcltblErr.xml", kHeaders);
  const std::string longValue(1500, 'v');
  std::vector<const char*> values = {longValue.c_str(), "1", "a", "2"};
  const std::string printed = Printed([&] {
    outputResourceData(nullptr, 2, 0, 0, "qcltblErr.xml", const_cast<char**>(values.data()), 1, 2);
  });
  EXPECT_EQ(printed, longValue + " 1\na" + std::string(1499, ' ') + " 2\n");
}

// Labels are padded to the widest one, so "St" gets nine blanks to match the 11 characters of
// "Description". A separator character replaces both the padding and the colon, and an empty line
// closes each record.
TEST(RecordOutput, Records) {
  struct Case {
    const char* name;
    std::vector<const char*> labels;
    char separator;
    int records;
    // One value for each label, record after record: two records of three labels need six values.
    std::vector<const char*> values;
    const char* printed;
    int result;
  };
  // A missing value is noticed only when its turn comes, so "Name: s2" is already printed, with
  // the closing empty line, when the result becomes 1. A missing label is noticed before the first
  // line is printed.
  const Case cases[] = {
      {"two records of three labels",
       {"001U", "002U", "003U"},
       0,
       2,
       {"s1", "Open", "first", "s2", "Closed", "second"},
       "Name       : s1\nSt         : Open\nDescription: first\n\n"
       "Name       : s2\nSt         : Closed\nDescription: second\n\n",
       0},
      {"a separator", {"001U", "002U"}, '|', 1, {"s1", "Open"}, "Name|s1\nSt|Open\n\n", 0},
      {"a label not found shows its identifier",
       {"001U", "042U"},
       0,
       1,
       {"s1", "x"},
       "Name: s1\n042U: x\n\n",
       0},
      {"a missing value ends the output",
       {"001U", "002U"},
       0,
       2,
       {"s1", "Open", "s2", nullptr},
       "Name: s1\nSt  : Open\n\nName: s2\n\n",
       1},
      {"a missing label prints nothing", {"001U", nullptr}, 0, 1, {"s1", "x"}, "", 1},
  };
  CatalogueTree tree;
  tree.Messages("qcltblErr.xml", kHeaders);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> labels = c.labels;
    std::vector<const char*> values = c.values;
    int result = -1;
    EXPECT_EQ(Printed([&] {
                result = vOutputResourceData(const_cast<char**>(labels.data()), "qcltblErr.xml",
                                             c.records, static_cast<int>(labels.size()),
                                             const_cast<char**>(values.data()), c.separator);
              }),
              c.printed);
    EXPECT_EQ(result, c.result);
  }
}

}  // namespace
