/*
 * Checks the availability source from its column declarations through its row builders to the rows
 * it gives after an agent definition has been parsed. CollectingList supplies fixed process and
 * service rows, so the expected cells are known, while the functionality tests run their scripts
 * for real. Cells and Rows turn the results into texts that can be compared in one step. The
 * parsing tests set the list factory first, because the source is made while the definition is
 * parsed.
 */
#include "gnxhost_availability/availability_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/utf8_string.h"
#include "gnxhost_runtime/zj_client_class.h"

namespace gnxhost {
namespace {

// Stands in for the platform's collection: one row per process rule as the test sets
// it, one per service rule, then the functionality tests.
class CollectingList : public AvailabilityList {
 public:
  using AvailabilityList::AvailabilityList;
  // The component and name of each row come from the rule, the other figures are fixed. 3 GiB of
  // virtual size show up as 3072 and a working set of 5 MiB plus one byte as 5. The process ID is
  // the last argument here but column 9 of the row, counted from 0.
  void internalCollectData(void*) override {
    for (const auto& rule : processRules())
      addProcessRow(rule->getApplicationComponent(), rule->getProcessName(), "/opt/zq/bin/zqd",
                    "zqd -v", kRunning, 3LL * 1024 * 1024 * 1024, 12, 5 * 1048576 + 1, 4, 1, 2, 3,
                    4242);
    for (const auto& rule : serviceRules())
      addServiceRow(rule->getApplicationComponent(), rule->getServiceName(), kNotFound);
    collectAppPingData();
  }
};

// Has the plain function form that setAvailabilityListFactory takes, and hands the new list over
// to its caller.
std::unique_ptr<AvailabilityList> MakeCollectingList(const char* application) {
  return std::make_unique<CollectingList>(application);
}

// A row as texts, in attribute order.
std::vector<std::string> Cells(const ResultInstance& row) {
  std::vector<std::string> cells;
  for (ListCursor c = row.getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* value = static_cast<ResultMetric*>(c.getCurrentElement());
    // The kind has to be asked first, since text and number are read through different getters.
    // Numbers become decimal text, so that a whole row fits one vector of strings.
    if (value->isUTF8String())
      cells.push_back(value->getUTF8StringData()->getUTF8Value());
    else
      cells.push_back(std::to_string(value->getMetricValue()));
  }
  return cells;
}

std::vector<std::vector<std::string>> Rows(const AvailabilityList& list) {
  std::vector<std::vector<std::string>> rows;
  for (ListCursor c = list.getResultInstanceCursor(); c.hasMoreElements(); c.setToNext())
    rows.push_back(Cells(*static_cast<ResultInstance*>(c.getCurrentElement())));
  return rows;
}

// In the table type 1 goes with the text columns, each with a size of its own, and type 0 with the
// numbers of 4 bytes. The order matters as well: the other tests address cells by position, for
// example 5 for Virtual_Size and 7 for Working_Set_Size.
TEST(AvailabilityListTest, DeclaresSixteenAttributesKeyFirst) {
  CollectingList list("zqa");
  EXPECT_STREQ(list.getAttributeGroup(), "Availability");
  EXPECT_STREQ(list.getPerfObjectName(), "Availability");
  EXPECT_EQ(list.getObjectType(), 21);
  EXPECT_EQ(list.getPerfObjectStatus(), 0);
  EXPECT_EQ(list.getPerfErrorCode(), 0);
  struct Column {
    const char* name;
    int32_t type;
    int32_t size;
  } expected[] = {{"Application_Component", 1, 52},
                  {"Name", 1, 100},
                  {"Status", 0, 4},
                  {"Full_Name", 1, 1000},
                  {"Type", 0, 4},
                  {"Virtual_Size", 0, 4},
                  {"Page_Faults_per_Sec", 0, 4},
                  {"Working_Set_Size", 0, 4},
                  {"Thread_Count", 0, 4},
                  {"PID", 0, 4},
                  {"Percent_Privileged_Time", 0, 4},
                  {"Percent_User_Mode_Time", 0, 4},
                  {"Percent_Processor_Time", 0, 4},
                  {"Command_Line", 1, 1500},
                  {"Functionality_Test_Status", 0, 4},
                  {"Functionality_Test_Message", 1, 500}};
  // The loop below uses its counter as an index into the expected table, so a wrong count must
  // stop the test before it reads past the end.
  ASSERT_EQ(list.getMetricCount(), 16);
  int i = 0;
  for (ListCursor c = list.getMetricCursor(); c.hasMoreElements(); c.setToNext(), ++i) {
    auto* metric = static_cast<Metric*>(c.getCurrentElement());
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(metric->getName(), expected[i].name);
    EXPECT_STREQ(metric->getMetricName(), expected[i].name);
    EXPECT_EQ(metric->getRawMetricType(), expected[i].type);
    EXPECT_EQ(metric->getSize(), expected[i].size);
    // The component alone is the key, although several rows may carry the same one.
    EXPECT_EQ(metric->getIsKey(), i == 0);
  }
}

TEST(AvailabilityListTest, RowBuildersFillEveryColumn) {
  CollectingList list("zqa");
  // The working set is one byte short of 6 MiB and gives 5: megabytes are cut off, not rounded.
  list.addProcessRow("web", "zqd", "/opt/zq/bin/zqd", "zqd -v", AvailabilityList::kRunning,
                     3LL * 1024 * 1024 * 1024, 12, 5 * 1048576 + 1048575, 4, 1, 2, 3, 4242);
  // Byte counts beyond the 32-bit range still give their megabytes.
  list.addProcessRow("web", "zqd", nullptr, nullptr, AvailabilityList::kSampleIncomplete,
                     int64_t{5} << 40, 0, int64_t{1} << 33, 0, 0, 0, 0, 7);
  list.addServiceRow("db", "ZqSpooler", AvailabilityList::kNotFound);
  list.addFunctionalityTestRow("shop", "/opt/zq/check", AvailabilityList::kTestAvailable, 0,
                               "all good");
  list.addFunctionalityTestRow("shop", "/opt/zq/check", AvailabilityList::kUnknown, 2, nullptr);
  list.updateResults();
  // 5 << 40 bytes are 5 * 2^20 = 5242880 megabytes, and 1 << 33 bytes are 8192. A null text
  // becomes "NULL", while "N/A" fills the text columns that a kind of row does not have. Column 4
  // tells the kinds apart: 0 for a process, 1 for a service, 2 for a functionality test. Process
  // and service rows carry 1 as their test status, while test rows carry the code they were given.
  const std::vector<std::vector<std::string>> expected = {
      {"web", "zqd", "1", "/opt/zq/bin/zqd", "0", "3072", "12", "5", "4", "4242", "1", "2", "3",
       "zqd -v", "1", "N/A"},
      {"web", "zqd", "6", "NULL", "0", "5242880", "0", "8192", "0", "7", "0", "0", "0", "NULL", "1",
       "N/A"},
      {"db", "ZqSpooler", "0", "N/A", "1", "0", "0", "0", "0", "0", "0", "0", "0", "N/A", "1",
       "N/A"},
      {"shop", "/opt/zq/check", "4", "N/A", "2", "0", "0", "0", "0", "0", "0", "0", "0", "N/A", "0",
       "all good"},
      {"shop", "/opt/zq/check", "3", "N/A", "2", "0", "0", "0", "0", "0", "0", "0", "0", "N/A", "2",
       "NULL"},
  };
  EXPECT_EQ(Rows(list), expected);
}

TEST(AvailabilityListTest, ElementsMakeTheSourceAndItsRules) {
  // The factory must be in place before parsing: the first element that needs the source has it
  // made, and without a factory the elements are ignored.
  setAvailabilityListFactory(MakeCollectingList);
  EXPECT_EQ(availabilityList(), nullptr);
  ConfigXMLParser dispatcher;
  // The definition mixes in what has to be passed over: an rc ahead of the first app_ping, an
  // unknown element between the process rules, and a flag written "TRUE".
  parseAgentDefinition(R"(<agent>
  <app_ping_list>
    <rc rc="0" msg="no test yet" type="OK"/>
    <app_ping name="shop" script="/bin/sh -c 'exit 3'">
      <rc rc="0" msg="fine" type="OK"/>
      <rc rc="3" msg="degraded" type="WARNING"/>
    </app_ping>
    <app_ping name="cart" script="/bin/sh -c 'exit 0'">
      <rc rc="0" msg="fine" type="success"/>
    </app_ping>
  </app_ping_list>
  <process_list>
    <process name="web" procname="zqhttpd" matchfullname="true" fullname="/opt/zq" includeChildProcesses="true"/>
    <process name="web" procname="zqhttpd" matcharg="TRUE" arg="-x" childApplicationCompName="Helpers"/>
    <other name="ignored"/>
  </process_list>
  <service_list>
    <service name="db" service="ZqSpooler" fullnameIsDisplayname="true"/>
  </service_list>
</agent>)",
                       &dispatcher);
  EXPECT_EQ(dispatcher.fatalMessage(), "");
  AvailabilityList* list = availabilityList();
  ASSERT_NE(list, nullptr);
  // The source is registered among the global query classes, and list merely points to it. After
  // deleteGlobalQueryClasses at the end the pointer must not be used.
  EXPECT_EQ(globalQueryClassList().getClientClass("Availability"), list);
  EXPECT_STREQ(list->getApplicationName(), "") << "no appl element came before the rules";

  // The sizes are asserted, not just expected, because the lines after them index into the
  // vectors.
  ASSERT_EQ(list->functionalityTests().size(), 2u);
  EXPECT_EQ(list->functionalityTests()[0]->getReturnCodes().size(), 2u)
      << "an rc before any app_ping is ignored";
  EXPECT_EQ(list->functionalityTests()[1]->getReturnCodes().size(), 1u);

  ASSERT_EQ(list->processRules().size(), 2u);
  // Without a childApplicationCompName the name is made from the rule's own: "web" gives
  // "Subprocess of web". The second rule brings its own text and keeps it.
  EXPECT_STREQ(list->processRules()[0]->getChildApplicationCompName(), "Subprocess of web");
  EXPECT_TRUE(list->processRules()[0]->getIncludeChildProcesses());
  // The flag is written "true" here, so the path filter is active, and "/opt/zq" is found in the
  // full name.
  EXPECT_TRUE(list->processRules()[0]->isEqual("zqhttpd", "/opt/zq/bin/zqhttpd", ""));
  EXPECT_STREQ(list->processRules()[1]->getChildApplicationCompName(), "Helpers");
  EXPECT_TRUE(list->processRules()[1]->isEqual("zqhttpd", "", "zqhttpd -y"))
      << "a flag is set only by the exact text \"true\": no argument filter here";
  ASSERT_EQ(list->serviceRules().size(), 1u);
  EXPECT_TRUE(list->serviceRules()[0]->getFullnameIsDisplayname());
  EXPECT_STREQ(list->serviceRules()[0]->getChildApplicationCompName(), "Subprocess of db");

  // One collection: process rows, service rows, then the tests' rows. Two rules of one
  // component give two rows under the same key.
  list->collectData(nullptr);
  std::vector<std::vector<std::string>> rows = Rows(*list);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0][0], "web");
  EXPECT_EQ(rows[1][0], "web");
  EXPECT_EQ(rows[0][5], "3072");
  EXPECT_EQ(rows[0][7], "5");
  EXPECT_EQ(rows[2], (std::vector<std::string>{"db", "ZqSpooler", "0", "N/A", "1", "0", "0", "0",
                                               "0", "0", "0", "0", "0", "N/A", "1", "N/A"}));
  // Exit code 3 meets the WARNING rule of its own app_ping: status 5 for not available, then the
  // code and message of that rule.
  EXPECT_EQ(rows[3],
            (std::vector<std::string>{"shop", "/bin/sh -c 'exit 3'", "5", "N/A", "2", "0", "0", "0",
                                      "0", "0", "0", "0", "0", "N/A", "3", "degraded"}));
  // The type "success" counts as "OK" does: status 4 with code 0.
  EXPECT_EQ(rows[4],
            (std::vector<std::string>{"cart", "/bin/sh -c 'exit 0'", "4", "N/A", "2", "0", "0", "0",
                                      "0", "0", "0", "0", "0", "N/A", "0", "fine"}));
  deleteGlobalQueryClasses();
  EXPECT_EQ(availabilityList(), nullptr);
}

// No process or service rule is needed for the source to be made. The first script ends with 9,
// for which there is no rule, and the second cannot be started. Both rows show status 3 and code 2
// with the fixed message, so the 9 itself does not reach the row.
TEST(AvailabilityListTest, FunctionalityTestsAloneMakeTheSource) {
  setAvailabilityListFactory(MakeCollectingList);
  ConfigXMLParser dispatcher;
  parseAgentDefinition(R"(<agent><app_ping_list>
<app_ping name="shop" script="/bin/sh -c 'exit 9'"><rc rc="0" msg="fine" type="OK"/></app_ping>
<app_ping name="cart" script="/nonexistent/zqcheck"/>
</app_ping_list></agent>)",
                       &dispatcher);
  AvailabilityList* list = availabilityList();
  ASSERT_NE(list, nullptr);
  list->collectData(nullptr);
  const std::vector<std::vector<std::string>> expected = {
      {"shop", "/bin/sh -c 'exit 9'", "3", "N/A", "2", "0", "0", "0", "0", "0", "0", "0", "0",
       "N/A", "2", ApplicationPingListElement::kUnexpectedMessage},
      {"cart", "/nonexistent/zqcheck", "3", "N/A", "2", "0", "0", "0", "0", "0", "0", "0", "0",
       "N/A", "2", ApplicationPingListElement::kUnexpectedMessage},
  };
  EXPECT_EQ(Rows(*list), expected);
}

// A null factory means that no source can be made. Parsing must still get through the process
// rule, the app_ping and its nested rc without a fatal message.
TEST(AvailabilityListTest, WithoutACollectionTheElementsAreIgnored) {
  setAvailabilityListFactory(nullptr);
  ConfigXMLParser dispatcher;
  parseAgentDefinition(
      R"(<agent><process_list><process name="web" procname="zqhttpd"/></process_list>
<app_ping_list><app_ping name="shop" script="/bin/true"><rc rc="0" msg="m" type="OK"/></app_ping></app_ping_list></agent>)",
      &dispatcher);
  EXPECT_EQ(dispatcher.fatalMessage(), "");
  EXPECT_EQ(availabilityList(), nullptr);
}

}  // namespace
}  // namespace gnxhost
