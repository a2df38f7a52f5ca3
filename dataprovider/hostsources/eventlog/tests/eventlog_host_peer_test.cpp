// The host program with an event_log_list group, through the monitoring-server double: of
// three records written while a situation runs on the event table, the one the group's
// rules accept reaches the situation as one event row, formatted with its source's
// catalogue; a collection that finds no new record shows code 10 in the status table.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qevtlog/event_sources.h"
#include "qevtlog/event_store.h"
#include "qtest/case_directory.h"
#include "qtest/monitor_report.h"
#include "qtest/monitored_host.h"
#include "qtest/report_line.h"

namespace {

// The event table has no time stamp column of its own: origin node, then the group's
// attributes.
const std::string kDefinition = qtest::AgentDefinition(
    R"(    <ag name="Event_Log" table="KXDEVT" pure="true">
      <attr name="Log_Name" type="1" size="52"/><attr name="Event_Source" type="1" size="52"/>
      <attr name="Event_Type" type="0" size="4"/><attr name="Event_ID" type="0" size="4"/>
      <attr name="Event_Category" type="1" size="52"/><attr name="Message" type="1" size="2000"/>
      <attr name="Time_Generated" type="1" size="16"/>
    </ag>
)",
    R"(  <event_log_list>
    <event_log name="Application">
      <source name="Disk Watcher"/>
      <event_type type="Error"/>
    </event_log>
  </event_log_list>
)");

constexpr const char* kAttributes =
    "appl KXDAGENT\n"
    "tabl KXDEVT\n"
    "name Event.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Event.Log\ncolu LOGNAME\ntype char\nleng 52\nentr\n"
    "name Event.Source\ncolu EVTSRC\ntype char\nleng 52\nentr\n"
    "name Event.Type\ncolu EVTTYPE\ntype long\nleng 4\nentr\n"
    "name Event.Id\ncolu EVTID\ntype long\nleng 4\nentr\n"
    "name Event.Category\ncolu EVTCAT\ntype char\nleng 52\nentr\n"
    "name Event.Message\ncolu MESSAGE\ntype char\nleng 2000\nentr\n"
    "name Event.Time\ncolu TIMEGEN\ntype char\nleng 16\nentr\n";

class EventLogHost : public testing::Test {
 protected:
  void SetUp() override {
    // The store, registry and catalogue the host reads; the test writes into them too.
    home_ = qtest::NamedDirectory("eventlog_host_home", true);
    std::ofstream(home_ + "/disk.cat")
        << "QEVTCAT 1\n1 None\n2 Disk\n4000 Disk %1 is full (%2 free)\n";
    setenv("QUENDAL_EVENTLOG_DIR", home_.c_str(), 1);
    setenv("QUENDAL_REGISTRY_DB", (home_ + "/registry.db").c_str(), 1);
    setenv("QUENDAL_EVENTLOG_SYSLOG", "NONE", 1);
    ASSERT_EQ(0, qevt::RegisterEventSourceInRegistry({"Application", "Disk Watcher",
                                                      "%QUENDAL_HOME%/disk.cat",
                                                      "%QUENDAL_HOME%/disk.cat", 2}));
    Write("Disk Watcher", qevt::EVENTLOG_ERROR_TYPE,
          {"/before", "0%"});  // before the group: never reported

    host_ = std::make_unique<qtest::MonitoredHost>(
        QGN_MONITOR_DOUBLE, GNXHOST, "eventlog_host", kDefinition,
        std::string(kAttributes) + qtest::kStatusTableAttributes, "GNXEVT",
        std::vector<std::string>{"GNX_DP_CACHE_TTL=1", "GNX_Event_Log_REFRESH_INTERVAL=2",
                                 "GNX_NT_EVENT_LOG_GET_ALL_ENTRIES_FIRST_TIME=N",
                                 "QUENDAL_HOME=" + home_});
    ASSERT_EQ("", host_->error()) << host_->hub().seen();
  }
  void TearDown() override {
    if (host_ != nullptr) {
      EXPECT_EQ(0, host_->Stop()) << "a clean stop";
    }
  }

  static void Write(const std::string& source, uint16_t type, std::vector<std::string> strings) {
    qevt::NewEvent event;
    event.source = source;
    event.event_type = type;
    event.event_id = 4000;
    event.category = 2;
    event.strings = std::move(strings);
    ASSERT_EQ(0u, qevt::WriteEvent(event));
  }

  // The event group's error code in one report on the status table ("" when not seen).
  // The rows of other samples read meanwhile are kept.
  std::string StatusError() {
    qtest::ReportRows report =
        qtest::SendReport(hub(), "report " + host_->node() + " KXDAGENT KXDPOS -", 20);
    for (const auto& [proxy, rows] : report.others)
      rows_of_other_samples_.insert(rows_of_other_samples_.end(), rows.begin(), rows.end());
    std::string error;
    for (const std::string& row : report.rows)
      if (row.rfind("DECODED ", 0) == 0 && qtest::QuotedField(row, "Group") == "Event_Log")
        error = qtest::QuotedField(row, "Error");
    return error;
  }

  qtest::ChildProcess& hub() { return host_->hub(); }

  std::string home_;
  std::unique_ptr<qtest::MonitoredHost> host_;
  std::vector<std::string> rows_of_other_samples_;
};

TEST_F(EventLogHost, OneMatchingRecordReachesTheSituationAndAnIdleCollectionShowsCode10) {
  std::string started = qtest::StartSituation(
      hub(), "event " + host_->node() + " DISKFULL KXDAGENT KXDEVT 0 - Event_Type:GE:0");
  ASSERT_NE("", started) << hub().seen();
  const std::string proxy = qtest::Field(started, "proxy");

  Write("Other Source", qevt::EVENTLOG_ERROR_TYPE, {"/x", "1%"});    // another source
  Write("Disk Watcher", qevt::EVENTLOG_WARNING_TYPE, {"/y", "2%"});  // another type
  Write("Disk Watcher", qevt::EVENTLOG_ERROR_TYPE, {"/var", "3%"});  // the one

  std::vector<std::string> rows;
  std::string sample;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (rows.empty() && std::chrono::steady_clock::now() < until) {
    std::string line = hub().ReadLine(5);
    if (line.rfind("SAMPLE ", 0) == 0) sample = qtest::Field(line, "proxy");
    if (sample == proxy && (line.rfind("DECODED ", 0) == 0 || line.rfind("ROW ", 0) == 0))
      rows.push_back(line);
  }
  ASSERT_EQ(1u, rows.size()) << hub().seen();
  ASSERT_EQ(0u, rows[0].rfind("DECODED ", 0)) << rows[0];
  EXPECT_EQ("Disk /var is full (3% free)", qtest::QuotedField(rows[0], "Message"));
  EXPECT_EQ("Disk Watcher", qtest::QuotedField(rows[0], "Source"));
  EXPECT_EQ("Application", qtest::QuotedField(rows[0], "Log"));
  EXPECT_EQ("Disk", qtest::QuotedField(rows[0], "Category"));
  EXPECT_EQ("0", qtest::QuotedField(rows[0], "Type"));
  EXPECT_EQ("4000", qtest::QuotedField(rows[0], "Id"));
  EXPECT_EQ(16u, qtest::QuotedField(rows[0], "Time").size());

  // Collections go on every two seconds and find nothing new: code 10.
  std::string error;
  until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((error = StatusError()) != "10" && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ("10", error) << hub().seen();

  // Nothing more reached the situation meanwhile.
  for (const std::string& line : rows_of_other_samples_)
    ADD_FAILURE() << "another event row: " << line;
  hub().Send("stop " + proxy);
}

}  // namespace
