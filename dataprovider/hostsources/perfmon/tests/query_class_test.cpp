// Performance counter groups of this machine: rows, keys, the asterisk instance and the
// status codes.
#include "gnxhost_perfmon/query_class.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "gnxhost_perfmon/index_dictionary.h"
#include "gnxhost_perfmon/perfmon_globals.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "perfmon_fixture.h"

namespace gnxhost {
namespace {

using perfmon_test::CounterAttribute;
using perfmon_test::NamedProcesses;
using perfmon_test::Rows;

// Runs QueryClass against this machine's own performance counters and checks row names, values and
// the pair of object status and error code. Most tests build their group here, where the counters
// are added before start(), then call collectData and read the outcome with Rows. The raw counter
// pointers are handed to addQuery and not deleted by the tests. Others get a group from parsed XML
// through the global class list, or use the short constructor and add counters by name without
// start().
std::unique_ptr<QueryClass> Group(const char* object, const char* instance,
                                  std::vector<QueryClassMetric*> counters,
                                  const char* group = "PERF") {
  auto query =
      std::make_unique<QueryClass>("APP", group, object, instance, true, &localIndexDictionary());
  for (QueryClassMetric* counter : counters) query->addQuery(counter);
  query->start();
  return query;
}

TEST(PerfmonQueryClassTest, TheElementBuildsAGroupWhoseRowsAreTheInstances) {
  ConfigXMLParser dispatcher;
  parseAgentDefinition(
      "<perfmon app=\"APP\" ag=\"CPUS\" class=\"Processor\" instance=\"*\" showInstance=\"true\">"
      "<metric name=\"Busy\" metricName=\"% Processor Time\" type=\"NUMERIC_DATA\"/>"
      "<metric name=\"User\" metricName=\"% User Time\" type=\"NUMERIC_DATA\"/>"
      "<metric name=\"Twice\" formula=\"Busy*2\" type=\"NUMERIC_DATA\"/>"
      "</perfmon>",
      &dispatcher);
  EXPECT_EQ(dispatcher.fatalMessage(), "");
  // The parser leaves the group in the global list under its ag name. The cast gives null if the
  // name is missing or belongs to another kind of source, so it is checked before use.
  auto* query = dynamic_cast<QueryClass*>(globalQueryClassList().getClientClass("CPUS"));
  ASSERT_NE(query, nullptr);
  query->start();
  EXPECT_EQ(query->getNumCounters(), 2) << "a computed attribute gets no counter";
  EXPECT_EQ(query->getNumSuccessful(), 2);
  EXPECT_TRUE(query->doResultsReturnInstName());
  EXPECT_EQ(query->getPerfErrorCode(), kPerfNoInstancesReturned) << "no rows yet";
  // Processor time is a rate and needs two raw samples. The pause gives them an interval to differ
  // over; after one collection the value would be a 32-bit 0 and fail the isNumber64 check.
  query->collectData(nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  query->collectData(nullptr);
  auto rows = Rows(*query);
  // At least one processor and the total. The checks on the first and last row also fix the order
  // in which instances are returned.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows.front().name, "0");
  EXPECT_EQ(rows.back().name, "_Total");
  for (const auto& row : rows) {
    const ResultMetric* busy = row.value("Busy");
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isNumber64()) << row.name;
    EXPECT_GE(busy->getMetricValue64(), 0);
    EXPECT_LE(busy->getMetricValue64(), 100);
  }
  EXPECT_EQ(query->getPerfErrorCode(), kPerfObjectActive);
  EXPECT_EQ(query->getPerfObjectStatus(), 0);
  // The list is shared by the whole program, so it is emptied for later tests. The query pointer
  // must not be used after this.
  deleteGlobalQueryClasses();
}

// With "ID Process" as key the rows are named by process identifier, so processes of the
// same name stay apart; without it they share their name.
TEST(PerfmonQueryClassTest, IdProcessKeepsSameNamedProcessesApart) {
  NamedProcesses twins("pmtwin", 2);
  ASSERT_TRUE(twins.started());
  auto keyed = Group("Process", "pmtwin",
                     {CounterAttribute("ID Process", true), CounterAttribute("Working Set"),
                      CounterAttribute("Creating Process ID")});
  keyed->collectData(nullptr);
  std::set<std::string> names;
  for (const auto& row : Rows(*keyed)) {
    names.insert(row.name);
    // The name is the key's value as decimal text: process 4321 gives a row named "4321".
    EXPECT_EQ(std::to_string(row.value("ID Process")->getMetricValue64()), row.name);
    EXPECT_EQ(row.value("Creating Process ID")->getMetricValue64(), getpid());
    EXPECT_GT(row.value("Working Set")->getMetricValue64(), 0);
  }
  EXPECT_EQ(names, (std::set<std::string>{std::to_string(twins[0].pid()),
                                          std::to_string(twins[1].pid())}));

  // The same counter without the key flag: the rows fall back to the instance name, and only the
  // differing values show that they are two processes.
  auto plain = Group("Process", "pmtwin", {CounterAttribute("ID Process")});
  plain->collectData(nullptr);
  auto rows = Rows(*plain);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "pmtwin");
  EXPECT_EQ(rows[1].name, "pmtwin");
  EXPECT_NE(rows[0].value("ID Process")->getMetricValue64(),
            rows[1].value("ID Process")->getMetricValue64());
}

// Two instances of one name pair with the previous collection's entries in turn.
TEST(PerfmonQueryClassTest, EachSameNamedInstancePairsWithItsOwnPreviousEntry) {
  NamedProcesses twins("pmpair", 2);
  auto group = Group("Process", "pmpair", {CounterAttribute("Page Faults/sec")});
  group->collectData(nullptr);  // the names of this collection become the previous ones
  group->collectData(nullptr);
  // Each successful call uses up one previous entry of that name, so the order of these lines
  // matters: two processes give 0 and 1, and the third call finds none left. A name that was not
  // collected gives -1 at once.
  EXPECT_EQ(group->getOldIndex("pmpair"), 0);
  EXPECT_EQ(group->getOldIndex("pmpair"), 1);
  EXPECT_EQ(group->getOldIndex("pmpair"), -1);
  EXPECT_EQ(group->getOldIndex("other"), -1);
}

TEST(PerfmonQueryClassTest, StatusCodes) {
  // The object is not in the dictionary: stopped from the start.
  auto unknown = Group("NoSuchObject", "*", {CounterAttribute("ID Process")});
  // The failure is known before any collection. Collecting anyway is allowed and leaves the group
  // without rows.
  EXPECT_TRUE(unknown->isPermanentlyFailed());
  EXPECT_EQ(unknown->getPerfObjectStatus(), 1);
  EXPECT_EQ(unknown->getPerfErrorCode(), kPerfObjectNotFound);
  unknown->collectData(nullptr);
  EXPECT_EQ(unknown->getResultInstanceCount(), 0);
  // The count includes the attribute offered to the failed group, even though it can never be
  // read.
  EXPECT_EQ(unknown->getNumCounters(), 1);

  // Ten counters, none of which exists: status 1, code 3 from the first collection on.
  std::vector<QueryClassMetric*> bogus;
  for (int i = 0; i < 10; ++i)
    bogus.push_back(CounterAttribute(("Bogus " + std::to_string(i)).c_str()));
  auto none = Group("Process", "*", bogus);
  // Refused counters alone do not fail the group at start: the status is still 0 here, and the
  // collection below turns it into 1.
  EXPECT_EQ(none->getNumSuccessful(), 0);
  EXPECT_EQ(none->getPerfErrorCode(), kPerfNoInstancesReturned) << "status 0 and no rows";
  none->collectData(nullptr);
  EXPECT_EQ(none->getPerfObjectStatus(), 1);
  EXPECT_EQ(none->getPerfErrorCode(), kPerfCounterNotFound);
  EXPECT_TRUE(none->isPermanentlyFailed());

  // A counter PDH refuses only gives zeros.
  auto mixed =
      Group("Process", "*", {CounterAttribute("ID Process", true), CounterAttribute("Bogus")});
  mixed->collectData(nullptr);
  auto rows = Rows(*mixed);
  ASSERT_FALSE(rows.empty());
  // One working counter keeps the group active. The refused one still has a value in the row, a
  // 32-bit 0.
  EXPECT_EQ(rows[0].value("Bogus")->getMetricValue(), 0);
  EXPECT_EQ(mixed->getPerfErrorCode(), kPerfObjectActive);

  // No instance: PDH_NO_DATA, code 10.
  auto absent = Group("Process", "no-such-process", {CounterAttribute("ID Process")});
  // The object and counter exist and only the process is missing, so the status stays 0, unlike
  // the two failed groups above.
  absent->collectData(nullptr);
  EXPECT_EQ(absent->getResultInstanceCount(), 0);
  EXPECT_EQ(absent->getPerfObjectStatus(), 0);
  EXPECT_EQ(absent->getPerfErrorCode(), kPerfNoInstancesReturned);
}

// A process that appears after an empty collection gives rows, and the group is active
// again instead of still reporting that nothing was returned.
TEST(PerfmonQueryClassTest, AnInstanceThatAppearsClearsCode10) {
  // The group is built and collected while no such process runs, and the same object is used again
  // below, so the code has to change within a living group.
  auto group = Group("Process", "pmlate", {CounterAttribute("ID Process", true)});
  group->collectData(nullptr);
  EXPECT_EQ(group->getPerfErrorCode(), kPerfNoInstancesReturned);
  NamedProcesses late("pmlate", 1);
  ASSERT_TRUE(late.started());
  group->collectData(nullptr);
  auto rows = Rows(*group);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, std::to_string(late[0].pid()));
  EXPECT_EQ(group->getPerfErrorCode(), kPerfObjectActive);
}

TEST(PerfmonQueryClassTest, AddingToAFailedGroupDropsTheAttribute) {
  auto unknown = Group("NoSuchObject", "*", {});
  unknown->addQuery(CounterAttribute("ID Process"));
  unknown->addQuery("Working Set", false);
  // Both ways of adding are counted as counters, 2 in all, yet neither attribute is kept, so the
  // metric count stays 0.
  EXPECT_EQ(unknown->getNumCounters(), 2);
  EXPECT_EQ(unknown->getMetricCount(), 0);
}

// The one instance of an object without instances is named "*"; it is dropped when the
// table has a NAME attribute, unless the setting lets it through.
void AsteriskCase(bool setting, size_t expected_rows) {
  if (setting) setenv("GNX_DP_PERFMON_ASTERISK_IS_VALID_INSTANCE", "TRUE", 1);
  auto meta = std::make_unique<AttributeGroupMeta>("APP", "MEMNAMED");
  std::vector<std::unique_ptr<AttributeDescription>> columns;
  columns.push_back(std::make_unique<AttributeDescription>(AttributeDescription{"NAME"}));
  meta->updateColumns(std::move(columns));
  // Registered under the name that the next group is given, and before that group is built, so
  // that the group can find the NAME column.
  putAttributeGroupMeta("MEMNAMED", std::move(meta));
  auto named = Group("Memory", "*", {CounterAttribute("Available Bytes")}, "MEMNAMED");
  named->collectData(nullptr);
  EXPECT_EQ(named->getResultInstanceCount(), static_cast<int32_t>(expected_rows));
  // No columns are registered for this name, so the "*" row is expected whatever the setting.
  auto plain = Group("Memory", "*", {CounterAttribute("Available Bytes")}, "MEMPLAIN");
  plain->collectData(nullptr);
  auto rows = Rows(*plain);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "*");
  EXPECT_GT(rows[0].value("Available Bytes")->getMetricValue64(), 0);
  // The table is program-wide; clearing it lets the next call register its own entry.
  clearAttributeGroupMetaTable();
}

// This case needs the environment variable unset, and AsteriskCase leaves it set after a true
// call, so within one process it has to run before the next one.
TEST(PerfmonQueryClassTest, TheAsteriskInstanceIsDroppedForANamedTable) { AsteriskCase(false, 0); }
TEST(PerfmonQueryClassTest, TheAsteriskSettingKeepsIt) { AsteriskCase(true, 1); }

// The availability source's process query: nine counters added at once, first sample
// taken by its user.
TEST(PerfmonQueryClassTest, TheProcessQueryOfTheAvailabilitySource) {
  QueryClass query("Process", &localIndexDictionary());
  // Only the first element names std::pair. The element type, a pair of const char* and bool, is
  // deduced from it, and the other braces convert to that type.
  for (auto [name, key] : {std::pair{"ID Process", true},
                           {"Virtual Bytes", false},
                           {"Page Faults/sec", false},
                           {"Working Set", false},
                           {"Thread Count", false},
                           {"% Privileged Time", false},
                           {"% User Time", false},
                           {"% Processor Time", false},
                           {"Creating Process ID", false}})
    query.addQuery(name, key);
  // No start() was called: with this constructor the counters are added to the query as addQuery
  // runs.
  EXPECT_EQ(query.getNumSuccessful(), 9);
  // Both names are compared letter for letter with what the class returns, so changing either text
  // there breaks these checks.
  EXPECT_STREQ(query.getApplicationName(), "INGORED");
  EXPECT_STREQ(query.getAttributeGroup(), "IGNORED");
  // Takes the first raw sample, so that the per-second and percentage counters have a previous
  // value when collectData runs.
  query.initCollectData();
  query.collectData(nullptr);
  bool found = false;
  for (const auto& row : Rows(query)) {
    // Rows are named by process identifier because "ID Process" is the key. Every other process is
    // skipped, and found makes the test fail if no row matched and the checks below never ran.
    if (row.name != std::to_string(getpid())) continue;
    found = true;
    EXPECT_EQ(row.instance->getActualMetricCount(), 9);
    EXPECT_GE(row.value("Thread Count")->getMetricValue64(), 1);
    EXPECT_GT(row.value("Virtual Bytes")->getMetricValue64(), 0);
  }
  EXPECT_TRUE(found) << "this process has a row under its pid";

  QueryClass unknown("NoSuchObject", &localIndexDictionary());
  // The short constructor looks the object up itself, so the code is set before any counter is
  // added, and the one added next is dropped.
  EXPECT_EQ(unknown.getPerfErrorCode(), kPerfObjectNotFound);
  unknown.addQuery("ID Process", true);
  EXPECT_EQ(unknown.getMetricCount(), 0);
}

}  // namespace
}  // namespace gnxhost
