// The historical exporter's options and its warehouse location, without a proxy.
#include "qgn/historical_exporter.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "agent_test.h"
#include "export_outcome_log.h"
#include "qgn/oplog.h"
#include "qgn/warehouse_options.h"
#include "qyslink/qyslink.h"

namespace agenttest {
namespace {

// Requests built here go through a real table and its dispatcher, so the options are tested as
// parsed from a request's instruction text; no warehouse proxy is started.
class Exporter : public AgentFixture {
 protected:
  void SetUp() override {
    setenv("VEXO_HIST_DIR", TestDir("histexport").c_str(), 1);
    AgentFixture::SetUp();
    // The fixture is rebuilt for each test, but the static initialiser runs once per process, so
    // EXPTAB is registered only once and later tests reuse the same manager. Neither the manager
    // nor its source is ever deleted.
    static FakeManager* table = [] {
      auto* manager = new FakeManager("APP", "EXPTAB", new FakeSource());
      TableManager::RegisterWithManager(manager);
      return manager;
    }();
    table_ = table;
  }
  // AddRequest leaves the new request's handle in the context, and UseHandle turns it into a
  // pointer that holds a use of the request. Each caller therefore ends with Drop().
  vexo* Make(const char* instructions) {
    StartDetail d = Detail(IntfInterval, 60000, "XSIT", instructions);
    ContextInfo context{1, 0};
    EXPECT_EQ(table_->AddRequest(std::move(d), &context), 0);
    return vexo::UseHandle(context.agentRequestId);
  }
  FakeManager* table_ = nullptr;
};

TEST_F(Exporter, TriggerAndParmsFromTheWarehouseOption) {
  struct Case {
    const char* instructions;
    const char* debug;  // QYS_EXPORT_DEBUG, null: unset
    uint32_t trigger;
    const char* parms;  // null: none kept
  };
  // Without a readable TRIGGER option the trigger stays at 0x7fffffff, while one that is present
  // but negative or not numeric becomes 0. The debug value "Y" lowers the trigger from 5 to 1 but
  // leaves the kept option text at TRIGGER(5); "n" changes nothing.
  const Case cases[] = {
      {"HIST() WAREHOUSE(TRIGGER(5))", nullptr, 5, "TRIGGER(5)"},
      {"HIST() WAREHOUSE(TRIGGER(5))", "n", 5, "TRIGGER(5)"},
      {"HIST() WAREHOUSE(TRIGGER(5))", "Y", 1, "TRIGGER(5)"},
      {"HIST() WAREHOUSE(LOCATION(x))", nullptr, 0x7fffffff, "LOCATION(x)"},
      {"HIST() WAREHOUSE()", nullptr, 0x7fffffff, ""},
      {"HIST() WAREHOUSE(TRIGGER(0))", nullptr, 0, "TRIGGER(0)"},          // no upload
      {"HIST() WAREHOUSE(TRIGGER(often))", nullptr, 0, "TRIGGER(often)"},  // not a number
      {"HIST() WAREHOUSE(TRIGGER(-3))", nullptr, 0, "TRIGGER(-3)"},
      {"HIST() WAREHOUSE(TRIGGER(7)", nullptr, 0x7fffffff, nullptr},  // unclosed: parse ends
      {"HIST() WAREHOUSE", nullptr, 0x7fffffff, nullptr},
  };
  for (const Case& c : cases) {
    // The environment outlasts a case, so a null entry has to remove the value an earlier case
    // set.
    if (c.debug != nullptr)
      setenv("QYS_EXPORT_DEBUG", c.debug, 1);
    else
      unsetenv("QYS_EXPORT_DEBUG");
    vexo* r = Make(c.instructions);
    auto* exporter = dynamic_cast<HistoricalExporter*>(r->Dispatcher());
    ASSERT_NE(exporter, nullptr) << c.instructions;
    EXPECT_EQ(exporter->RolloffTrigger(), c.trigger) << c.instructions;
    // For other triggers the starting count depends on the second in which the request was made,
    // so only the zero trigger has a fixed value to check.
    if (c.trigger == 0) {
      EXPECT_EQ(exporter->RolloffCounter(), 0u) << c.instructions;
    }
    if (c.parms == nullptr)
      EXPECT_EQ(exporter->WarehouseParms(), nullptr) << c.instructions;
    else
      EXPECT_STREQ(exporter->WarehouseParms(), c.parms) << c.instructions;
    EXPECT_EQ(exporter->ExportOptions(), 0u) << "not stand-alone";
    r->Drop();
  }
  unsetenv("QYS_EXPORT_DEBUG");
}

// Tables that start in successive seconds begin their trigger count at different phases, so
// that their uploads spread over the trigger's samples instead of coming all at once; a
// table started one whole trigger later is in step with the first again.
TEST(WarehouseOptions, StartsSpreadOverTheTrigger) {
  constexpr uint32_t kTrigger = 5;
  std::vector<uint32_t> phases;
  // The start time is passed in, so no clock is involved: seconds 1000 to 1004 cover one whole
  // trigger of 5.
  for (int64_t now = 1000; now < 1000 + kTrigger; ++now) {
    WarehouseOptions options;
    ASSERT_EQ(ParseWarehouseOptions("(TRIGGER(5))", now, &options), 0);
    ASSERT_EQ(options.trigger, kTrigger);
    phases.push_back(options.counter);
  }
  // Sorting leaves open which second gets which phase; only that the five differ and fill 0 to 4
  // is required.
  std::vector<uint32_t> sorted = phases;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<uint32_t>{0, 1, 2, 3, 4})) << "one table per phase";
  WarehouseOptions later;
  // Second 1005 is one trigger after 1000, so its count must equal the first one collected.
  ASSERT_EQ(ParseWarehouseOptions("(TRIGGER(5))", 1000 + kTrigger, &later), 0);
  EXPECT_EQ(later.counter, phases.front());
}

// The first cast rules out the exporter; the second shows that history is still being written by
// the ordinary dispatcher.
TEST_F(Exporter, HistoryWithoutWarehouseStaysPlainHistory) {
  vexo* r = Make("HIST(RETAIN(1))");
  EXPECT_EQ(dynamic_cast<HistoricalExporter*>(r->Dispatcher()), nullptr);
  EXPECT_NE(dynamic_cast<HistoricalDispatch*>(r->Dispatcher()), nullptr);
  r->Drop();
}

// The location is static state, so the steps run in order and each starts from what the one before
// left behind. A refused value shows as the previous location still standing.
TEST(WarehouseLocation, SetKeepsOnlyValidChanges) {
  struct Step {
    std::string location;
    const char* set;  // null: pass a null pointer
    std::string after;
  };
  // These strings sit on either side of the length limit. The steps keep raw pointers into them,
  // so they must outlive the table.
  const std::string longest(199, 'w');
  const std::string tooLong(200, 'w');
  const Step steps[] = {
      {"first", "ip:127.0.0.1[6000]", "ip:127.0.0.1[6000]"},
      {"same again", "ip:127.0.0.1[6000]", "ip:127.0.0.1[6000]"},
      {"empty", "", "ip:127.0.0.1[6000]"},
      {"null", nullptr, "ip:127.0.0.1[6000]"},
      {"199 characters", longest.c_str(), longest},
      {"200 characters refused", tooLong.c_str(), longest},
      {"changed", "ip:127.0.0.1[6001]", "ip:127.0.0.1[6001]"},
  };
  for (const Step& s : steps) {
    HistoricalExporter::SetNewWarehouseAddress(s.set);
    EXPECT_EQ(HistoricalExporter::WarehouseLocation(), s.after) << s.location;
  }
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// Rereads the whole log and returns the text of the export records in file order. The identifier
// fills columns 16 to 24 and the text starts at 26; the length test comes first so that neither
// access runs past a short line.
std::vector<std::string> ExportRecords() {
  std::ifstream in(primary_logfile);
  std::vector<std::string> records;
  for (std::string line; std::getline(in, line);)
    if (line.size() > 26 && line.compare(16, 9, "QGNHEX000") == 0)
      records.push_back(Field(line.data(), 26, 255));
  return records;
}

// A failing table is logged once with its status and why, again only after one of its
// exports has succeeded; tables are told apart.
TEST_F(Exporter, FailedExportsReachTheOperationsLogOncePerTable) {
  struct Step {
    const char* table;
    uint32_t status;
    const char* logged;  // the record this outcome adds, null: none
  };
  // UPLTAB's second 53 and its 8 stay silent because the table is already marked as failing, even
  // though the status changed. Its 0 ends that, the in-progress status adds nothing, and the next
  // 8 is logged again. DSKTAB's last 52 stays silent because UPLTAB's success does not count for
  // it.
  const Step steps[] = {
      {"UPLTAB", 53,
       "Warehouse export of table UPLTAB (APP) failed, status 53: the warehouse proxy did not "
       "answer in time"},
      {"UPLTAB", 53, nullptr},
      {"UPLTAB", 8, nullptr},
      {"DSKTAB", 52,
       "Warehouse export of table DSKTAB (APP) failed, status 52: the table's attribute files were "
       "not found (ATTRLIB)"},
      {"UPLTAB", 0, nullptr},
      {"UPLTAB", QYS_STATUS_EXPORT_IN_PROGRESS, nullptr},
      {"UPLTAB", 8,
       "Warehouse export of table UPLTAB (APP) failed, status 8: the warehouse proxy could not be "
       "reached"},
      {"DSKTAB", 52, nullptr},
  };
  Vexo_create_probe_log();
  // Records already in the log become the baseline, so only what the steps add is judged.
  std::vector<std::string> expected = ExportRecords();
  for (const Step& step : steps) {
    qgn_histexport::NoteExportOutcome("APP", step.table, step.status);
    if (step.logged != nullptr) expected.push_back(step.logged);
    // Comparing the full list after every step catches an unwanted record as well as a missing or
    // misworded one.
    EXPECT_EQ(ExportRecords(), expected) << step.table << " " << step.status;
  }
}

}  // namespace
}  // namespace agenttest
