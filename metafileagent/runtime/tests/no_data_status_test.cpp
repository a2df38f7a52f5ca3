// No-data status reports: records merged per node in arrival order, lists cut into rows
// of six tables with the report's control values, and the limits of names and lists.
#include "xdpudp/no_data_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using xdpudp::NoDataRow;

// Feeds table names into the no-data status queue and checks the rows that come out. Records are
// queued first, then merged into one list per node, and the lists are cut into rows; the helper
// does the last two steps with a check that calls each node ready. The lists outlive a report, so
// a second call builds on the first, and the fixture empties them around each test. Row order
// follows the first arrival of each node.
std::vector<NoDataRow> Report() {
  xdpudp::MergeNoDataRecords();
  return xdpudp::NoDataReportRows([] { return true; });
}

class NoDataStatus : public ::testing::Test {
 protected:
  // Lists and local domain are kept outside the fixture, so both are reset here; a domain left
  // from another test would shorten node names.
  void SetUp() override {
    QAVP_ReleaseNoDataStatusArray();
    xdpudp::SetNoDataLocalDomain(nullptr);
  }
  void TearDown() override { QAVP_ReleaseNoDataStatusArray(); }
};

TEST_F(NoDataStatus, EightTablesOfOneNodeAreTwoRows) {
  // Eight tables at six to a row give one full row, T1 to T6, and a second with T7 and T8.
  for (int t = 1; t <= 8; ++t)
    QAVP_EnqueueNoDataStatus("node1", "agent1", ("T" + std::to_string(t)).c_str(), 0);
  auto rows = Report();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].tables, "T1,  T2,  T3,  T4,  T5,  T6");
  EXPECT_EQ(rows[0].control, xdpudp::kNoDataMiddleRow) << "one node: its first row is not 1";
  EXPECT_EQ(rows[1].tables, "T7,  T8");
  EXPECT_EQ(rows[1].control, xdpudp::kNoDataLastRow);
  EXPECT_EQ(rows[0].node, "node1");
  EXPECT_EQ(rows[0].second, "agent1");
}

// In the last case node a has seven tables and takes two rows, b and c take one each: four rows,
// so first, middle, middle, last. The first-row value appears only when the report covers more
// than one node.
TEST_F(NoDataStatus, ControlValuesOfTheReport) {
  const struct {
    std::vector<std::pair<std::string, int>> nodesAndTables;
    std::vector<int> controls;
  } cases[] = {
      {{{"a", 1}}, {xdpudp::kNoDataOnlyRow}},
      {{{"a", 1}, {"b", 1}}, {xdpudp::kNoDataFirstRow, xdpudp::kNoDataLastRow}},
      {{{"a", 7}, {"b", 1}, {"c", 2}},
       {xdpudp::kNoDataFirstRow, xdpudp::kNoDataMiddleRow, xdpudp::kNoDataMiddleRow,
        xdpudp::kNoDataLastRow}},
  };
  for (const auto& c : cases) {
    // Without this the nodes of the previous case would still be listed and add rows to this one.
    QAVP_ReleaseNoDataStatusArray();
    for (const auto& [node, tables] : c.nodesAndTables)
      for (int t = 0; t < tables; ++t)
        QAVP_EnqueueNoDataStatus(node.c_str(), "s", ("T" + std::to_string(t)).c_str(), 0);
    std::vector<int> controls;
    for (const NoDataRow& row : Report()) controls.push_back(row.control);
    EXPECT_EQ(controls, c.controls) << c.nodesAndTables.size() << " nodes";
  }
}

// The last argument is 0 to add a table and 1 to remove it. For node n the first interval adds
// KEEP and GONE, ignores the second KEEP and takes GONE out, which leaves KEEP alone.
TEST_F(NoDataStatus, RecordsOfANodeApplyInArrivalOrderAndDuplicatesCountOnce) {
  QAVP_EnqueueNoDataStatus("n", "s", "KEEP", 0);
  QAVP_EnqueueNoDataStatus("other", "s", "X", 0);
  QAVP_EnqueueNoDataStatus("n", "s", "GONE", 0);
  QAVP_EnqueueNoDataStatus("n", "s", "KEEP", 0);
  QAVP_EnqueueNoDataStatus("n", "s", "GONE", 1);  // added and removed in one interval
  auto rows = Report();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].node, "n");
  EXPECT_EQ(rows[0].tables, "KEEP");
  // Back in a later interval, then removed again in the next.
  QAVP_EnqueueNoDataStatus("n", "s", "GONE", 0);
  // KEEP is still there from the first report, and the returning table is put at the end of the
  // list.
  EXPECT_EQ(Report()[0].tables, "KEEP,  GONE");
  QAVP_EnqueueNoDataStatus("n", "s", "KEEP", 1);
  QAVP_EnqueueNoDataStatus("n", "s", "GONE", 1);
  rows = Report();
  ASSERT_EQ(rows.size(), 1u) << "an empty list yields no rows";
  EXPECT_EQ(rows[0].node, "other");
}

TEST_F(NoDataStatus, NamesAreCutToTheirFieldsAndTheDomainIsDropped) {
  xdpudp::SetNoDataLocalDomain("example.org");
  std::string longName(80, 'n');
  std::string longTable(40, 't');
  QAVP_EnqueueNoDataStatus("host.example.org", "s", "A", 0);
  QAVP_EnqueueNoDataStatus(longName.c_str(), longName.c_str(), longTable.c_str(), 0);
  QAVP_EnqueueNoDataStatus(nullptr, "s", "A", 0);  // refused
  auto rows = Report();
  // Three calls but two rows: the record with the null node leaves no trace in the report.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].node, "host");
  EXPECT_EQ(rows[1].node, std::string(64, 'n'));
  EXPECT_EQ(rows[1].second, std::string(64, 'n'));
  EXPECT_EQ(rows[1].tables, std::string(31, 't'));
}

TEST_F(NoDataStatus, AFullListRefusesMoreAndANodeNotReadyIsSkipped) {
  // 30 characters + ",  " per table: 124 tables fill 4,092 of the 4,096.
  std::vector<std::string> names;
  for (int t = 0; t < 130; ++t) {
    std::string name = std::to_string(1000 + t) + std::string(26, 'x');
    QAVP_EnqueueNoDataStatus("n", "s", name.c_str(), 0);
    names.push_back(name);
  }
  auto rows = Report();
  size_t listed = 0;
  // A row with n tables holds n - 1 commas, hence the 1 added per row; 124 tables make twenty rows
  // of six and one of four.
  for (const NoDataRow& row : rows)
    listed += static_cast<size_t>(std::count(row.tables.begin(), row.tables.end(), ',')) + 1;
  EXPECT_EQ(listed, 124u);
  // Counting from 0, entry 124 is the first name that no longer fits: 125 times 33 characters
  // would be 4,125.
  EXPECT_EQ(rows.back().tables.find(names[124]), std::string::npos);
  EXPECT_TRUE(xdpudp::NoDataReportRows([] { return false; }).empty());
}

}  // namespace
