// The double's reader of attribute files and the rows it shows with them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "attribute_catalog.h"
#include "row_report.h"

namespace monitor {
namespace {

constexpr char kTwoTables[] =
    "\t\bappl QRM\n"
    "tabl CLOCK\n"
    "name Clock.Seconds\n"
    "colu SECONDS\n"
    "type ulong\n"
    "leng 4   \r\n"
    "entr\n"
    "name Clock . Offset Minutes\n"   // group, then the first word after the dot
    "colu:OFFSET\n"                   // the character after the keyword is dropped, whatever it is
    "type long\n"
    "leng 4\n"
    "entr\n"
    "name Clock.No_Column\n"          // no column: no record
    "entr\n"
    "tabl NAMES\n"                    // the entry collected next belongs to NAMES
    "name Label\n"
    "colu LABEL\n"
    "type char\n"
    "leng 8\n"
    "exob whatever\n"
    "entr\n"
    "name Names.Stamp\n"
    "colu STAMP\n"
    "type timestamp\n"
    "leng 16\n";  // the last entry closes at the end of the file

TEST(AttributeCatalog, LaysOutColumnsInFileOrder) {
  AttributeCatalog catalog;
  std::string error;
  ASSERT_TRUE(catalog.AddFile(kTwoTables, &error)) << error;
  ASSERT_EQ(catalog.size(), 2u);
  const TableLayout* clock = catalog.Find("clock");
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->application, "QRM");
  EXPECT_EQ(clock->group, "Clock");
  EXPECT_EQ(clock->size, 8u);
  ASSERT_EQ(clock->columns.size(), 2u);
  EXPECT_EQ(clock->columns[1].column, "OFFSET");
  EXPECT_EQ(clock->columns[1].attribute, "Offset");
  EXPECT_EQ(clock->columns[1].offset, 4u);
  EXPECT_EQ(clock->columns[1].kind, ColumnKind::kSigned);
  const TableLayout* names = catalog.Find("NAMES");
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->columns.size(), 2u);
  EXPECT_EQ(names->columns[0].attribute, "Label");
  EXPECT_EQ(names->columns[1].offset, 8u);
  EXPECT_EQ(names->size, 24u);

  // The application carries over to the next file, the table does not.
  AttributeCatalog more;
  ASSERT_TRUE(more.AddFile(kTwoTables, &error)) << error;
  EXPECT_TRUE(more.AddFile("tabl THIRD\nname T.A\ncolu A\ntype char\nleng 2\n", &error)) << error;
  EXPECT_EQ(more.Find("THIRD")->application, "QRM");
  EXPECT_FALSE(more.AddFile("name T.B\ncolu B\ntype char\nleng 2\n", &error));
  EXPECT_NE(error.find("of no table"), std::string::npos) << error;
}

TEST(AttributeCatalog, RefusesColumnsItCannotLayOut) {
  const struct {
    const char* entry;
    const char* why;
  } cases[] = {
      {"name G.A\ncolu A\nleng 4\n", "type \"\""},
      {"name G.A\ncolu A\ntype float\nleng 4\n", "type \"float\""},
      {"name G.A\ncolu A\ntype char\n", "width \"\""},
      {"name G.A\ncolu A\ntype char\nleng 0\n", "width \"0\""},
      {"name G.A\ncolu A\ntype char\nleng 32769\n", "width \"32769\""},
      {"name G.A\ncolu A\ntype char\nleng 12x\n", "width \"12x\""},
      {"name G.A\ncolu A\ntype ulong\nleng 2\n", "4 bytes wide"},
      {"name G.A\ncolu A\ntype timestamp\nleng 13\n", "16 characters wide"},
  };
  for (const auto& c : cases) {
    AttributeCatalog catalog;
    std::string error;
    EXPECT_FALSE(catalog.AddFile(std::string("tabl T\n") + c.entry, &error)) << c.entry;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.entry << " gave " << error;
  }
}

// A row of the two columns of table CLOCK and the two of NAMES, as one layout.
TableLayout Layout() {
  TableLayout t{"QRM", "MIXED", "Mixed", {}, 0};
  auto add = [&t](const char* name, ColumnKind kind, uint32_t length) {
    t.columns.push_back({name, name, kind, t.size, length});
    t.size += length;
  };
  add("Count", ColumnKind::kUnsigned, 4);
  add("Delta", ColumnKind::kSigned, 4);
  add("Name", ColumnKind::kText, 8);
  add("Note", ColumnKind::kText, 12);
  add("Stamp", ColumnKind::kTimestamp, 16);
  return t;
}

std::vector<uint8_t> Row(bool little_endian, const char* name, const char* note, const char* stamp) {
  std::vector<uint8_t> row(44, 0);
  const uint8_t count[4] = {0x00, 0x01, 0x02, 0x03};    // 66051 big-endian
  const uint8_t delta[4] = {0xFF, 0xFF, 0xFF, 0xFE};    // -2 big-endian
  for (int i = 0; i < 4; ++i) {
    row[little_endian ? 3 - i : i] = count[i];
    row[4 + (little_endian ? 3 - i : i)] = delta[i];
  }
  memcpy(row.data() + 8, name, strnlen(name, 8));
  memcpy(row.data() + 16, note, strnlen(note, 12));
  memcpy(row.data() + 28, stamp, strnlen(stamp, 16));
  return row;
}

TEST(DecodeRow, ShowsEachColumnByItsType) {
  const struct {
    bool little_endian;
    const char* name;
    const char* note;
    const char* stamp;
    const char* shown;
  } cases[] = {
      {true, "RUNAGENT", "  two words ", "1261218003512000",
       "Count=66051 Delta=-2 Name=RUNAGENT Note=\"two words\" Stamp=\"2026-12-18 00:35:12\""},
      {false, "RUNAGENT", "  two words ", "1261218003512000",
       "Count=66051 Delta=-2 Name=RUNAGENT Note=\"two words\" Stamp=\"2026-12-18 00:35:12\""},
      {true, "Y   ", "", "0991231235959123",
       "Count=66051 Delta=-2 Name=Y Note=\"\" Stamp=\"1999-12-31 23:59:59.123\""},
      {true, "a\"b", "tab\there", "not a stamp",
       "Count=66051 Delta=-2 Name=\"a\\\"b\" Note=\"tab\\x09here\" Stamp=\"not a stamp\""},
  };
  TableLayout layout = Layout();
  for (const auto& c : cases) {
    std::vector<uint8_t> row = Row(c.little_endian, c.name, c.note, c.stamp);
    EXPECT_EQ(DecodeRow(layout, row.data(), row.size(), c.little_endian), c.shown);
  }
  // A row shorter than the layout shows the columns it holds.
  std::vector<uint8_t> row = Row(true, "N", "", "");
  EXPECT_EQ(DecodeRow(layout, row.data(), 10, true), "Count=66051 Delta=-2");
}

TEST(RowReport, DecodesKnownTablesAndTimesTheSamples) {
  AttributeCatalog catalog;
  std::string error;
  ASSERT_TRUE(catalog.AddFile(kTwoTables, &error)) << error;
  RowReport report(&catalog, false);
  using Clock = RowReport::Clock;
  auto t0 = Clock::time_point() + std::chrono::hours(1);
  auto at = [t0](int ms) { return t0 + std::chrono::milliseconds(ms); };
  report.Expect(1001, "Seconds", "CLOCK", 5000, t0);
  report.Expect(1002, "Names", "NAMES", 0, t0);

  uint8_t clock[8] = {7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(report.Rows(1001, clock, 8, 1, true, at(20)), "DECODED 0 CLOCK Seconds=7 Offset=-1\n");
  // Due one interval after the sample before: delays 20, 40, 10 and 0 ms.
  report.Rows(1001, clock, 8, 1, true, at(5060));
  report.Rows(1001, clock, 8, 1, true, at(10070));
  // Padding of up to two bytes is still the table's row; more is not.
  EXPECT_EQ(report.Rows(1001, clock, 8, 1, true, at(15070)).rfind("DECODED 0 CLOCK", 0), 0u);
  uint8_t wide[11] = {};
  EXPECT_EQ(report.Rows(1002, wide, 11, 1, true, at(30)), "ROW 0 0000000000000000000000\n");
  // A request the double does not know, and every row in hexadecimal as well.
  EXPECT_EQ(report.Rows(77, clock, 4, 2, true, at(40)), "ROW 0 07000000\nROW 1 ffffffff\n");
  RowReport both(&catalog, true);
  both.Expect(5, "S", "CLOCK", 0, t0);
  EXPECT_EQ(both.Rows(5, clock, 8, 1, true, t0), "DECODED 0 CLOCK Seconds=7 Offset=-1\nROW 0 07000000ffffffff\n");

  EXPECT_EQ(report.Summary(),
            "SUMMARY situation=\"Seconds\" table=CLOCK proxy=1001 samples=4 rows=4 delay_median_ms=15 "
            "delay_max_ms=40\n"
            "SUMMARY situation=\"Names\" table=NAMES proxy=1002 samples=1 rows=1\n");
  report.Forget(1002);
  EXPECT_EQ(report.Summary().find("Names"), std::string::npos);
}

}  // namespace
}  // namespace monitor
