// Cells padded to their column's width plus one blank, by width rule and alignment.
#include "langkit/table_format.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace nls {

struct TableFormatTestPeer {
  static void AddCell(TableFormat& table, size_t column, const char16_t* text);
};

}  // namespace nls

namespace {

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

std::vector<std::string> Lines(nls::TableFormat& table) {
  std::vector<std::string> lines;
  for (const std::u16string& line : table.GetTable()) lines.push_back(Narrow(line));
  return lines;
}

TEST(TableFormatTest, AlignsCellsByColumn) {
  nls::TableFormat table;
  table.AddColumn(ColWidthFixed, AlignLeft, 5);
  table.AddColumn(ColWidthAuto, AlignRight, 0);
  table.AddRow(2, u"ab", u"1");
  table.AddRow(2, u"abcdefg", u"123");
  EXPECT_EQ(Lines(table), (std::vector<std::string>{"ab      1 ", "abcde 123 "}));
}

TEST(TableFormatTest, MakeAlignedString) {
  struct Case {
    const char16_t* text;
    int width;
    TextAlignStyle align;
    const char* expected;
  };
  const Case cases[] = {
      {u"ab", 7, AlignCenter, "  ab    "},  // offset (7 - 2) / 2 = 2
      {u"abc", 6, AlignCenter, " abc   "},
      {u"abcdefghi", 4, AlignCenter, "abcd "},
      {u"ab", 5, AlignRight, "   ab "},
      {u"abcdef", 3, AlignRight, "abc "},
      {u"ab", 4, AlignLeft, "ab   "},
      {u"ab", 4, static_cast<TextAlignStyle>(7), "ab   "},  // unknown: left
      {u"", 2, AlignRight, "   "},
      {u"abc", 0, AlignLeft, " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::u16string output = u"left over";
    nls::TableFormat::MakeAlignedString(c.text, c.width, c.align, output, u' ');
    EXPECT_EQ(Narrow(output), c.expected);
  }
  std::u16string dotted;
  nls::TableFormat::MakeAlignedString(u"x", 3, AlignRight, dotted, u'.');
  EXPECT_EQ(Narrow(dotted), "..x.");
}

TEST(TableFormatTest, RowsShorterOrLongerThanTheColumns) {
  nls::TableFormat table;
  table.AddColumn(ColWidthFixed, AlignLeft, 2);
  table.AddColumn(static_cast<ColWidthStyle>(5), AlignLeft, 2);  // unknown: fixed
  table.AddRow(3, u"a", u"b", u"ignored");
  table.AddRow(1, u"c");
  table.AddRow(2, u"d", u"e");
  // The second column's cells fill lines from the top.
  EXPECT_EQ(Lines(table), (std::vector<std::string>{"a  b  ", "c  e  ", "d  "}));

  nls::TableFormat empty;
  EXPECT_TRUE(empty.GetTable().empty());
}

TEST(TableFormatTest, FormatsOnceUntilARowIsAdded) {
  nls::TableFormat table;
  table.AddColumn(ColWidthAuto, AlignLeft, 0);
  table.AddRow(1, u"one");
  const std::vector<std::u16string>* first = &table.GetTable();
  std::u16string line = (*first)[0];
  EXPECT_EQ(&table.GetTable(), first);
  EXPECT_EQ(table.GetTable()[0].data(), (*first)[0].data());  // the same lines, not rebuilt
  table.AddRow(1, u"three");
  EXPECT_EQ(Lines(table), (std::vector<std::string>{"one   ", "three "}));
  EXPECT_EQ(Narrow(line), "one ");
}

TEST(TableFormatTest, ALaterColumnWithMoreCellsThrowsAndStaysUnformatted) {
  nls::TableFormat table;
  table.AddColumn(ColWidthFixed, AlignLeft, 1);
  table.AddColumn(ColWidthFixed, AlignLeft, 1);
  table.AddRow(2, u"a", u"b");
  EXPECT_EQ(Lines(table), (std::vector<std::string>{"a b "}));
  // Rows always fill the first column, so only a cell put straight into a later column
  // makes it the longer one.
  nls::TableFormatTestPeer::AddCell(table, 1, u"c");
  EXPECT_THROW(table.GetTable(), std::invalid_argument);
  EXPECT_THROW(table.GetTable(), std::invalid_argument);  // still unformatted
  table.AddRow(1, u"d");
  EXPECT_EQ(Lines(table), (std::vector<std::string>{"a b ", "d c "}));
}

}  // namespace

namespace nls {

void TableFormatTestPeer::AddCell(TableFormat& table, size_t column, const char16_t* text) {
  auto it = table.columns_.begin();
  std::advance(it, column);
  it->cells.emplace_back(text);
  table.formatted_ = false;
}

}  // namespace nls
