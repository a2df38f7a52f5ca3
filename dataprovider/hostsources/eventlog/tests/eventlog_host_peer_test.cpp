// The host program with an event_log_list group, through the monitoring-server double: of
// three records written while a situation runs on the event table, the one the group's
// rules accept reaches the situation as one event row, formatted with its source's
// catalogue; a collection that finds no new record shows code 10 in the status table.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qevtlog/event_sources.h"
#include "qevtlog/event_store.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

// The event table has no time stamp column of its own: origin node, then the group's
// attributes.
constexpr const char* kDefinition = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"
        affinity="%XDAGENT.SYMBOLIC" internalAgentVersion="3"/>
  <metadata>
    <ag name="Event_Log" table="KXDEVT" pure="true">
      <attr name="Log_Name" type="1" size="52"/><attr name="Event_Source" type="1" size="52"/>
      <attr name="Event_Type" type="0" size="4"/><attr name="Event_ID" type="0" size="4"/>
      <attr name="Event_Category" type="1" size="52"/><attr name="Message" type="1" size="2000"/>
      <attr name="Time_Generated" type="1" size="16"/>
    </ag>
    <ag name="Performance_Object_Status" table="KXDPOS">
      <attr name="TIMESTAMP" type="1" size="16"/>
      <attr name="ATTRGRP" type="1" size="100"/><attr name="OBJNAME" type="1" size="100"/>
      <attr name="OBJTYPE" type="0" size="4"/><attr name="OBJSTTS" type="0" size="4"/>
      <attr name="ERRCODE" type="0" size="4"/>
    </ag>
  </metadata>
  <event_log_list>
    <event_log name="Application">
      <source name="Disk Watcher"/>
      <event_type type="Error"/>
    </event_log>
  </event_log_list>
</agent>
)";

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
    "name Event.Time\ncolu TIMEGEN\ntype char\nleng 16\nentr\n"
    "tabl KXDPOS\n"
    "name Status.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Status.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Status.Group\ncolu ATTRGRP\ntype char\nleng 100\nentr\n"
    "name Status.Object\ncolu OBJNAME\ntype char\nleng 100\nentr\n"
    "name Status.Type\ncolu OBJTYPE\ntype long\nleng 4\nentr\n"
    "name Status.State\ncolu OBJSTTS\ntype long\nleng 4\nentr\n"
    "name Status.Error\ncolu ERRCODE\ntype long\nleng 4\n";

class EventLogHost : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::NamedDirectory("eventlog_host", true);
    std::ofstream(dir_ + "/agent.xml") << kDefinition;
    std::ofstream(dir_ + "/kxd.atr") << kAttributes;
    std::ofstream(dir_ + "/disk.cat")
        << "QEVTCAT 1\n1 None\n2 Disk\n4000 Disk %1 is full (%2 free)\n";
    // The test writes into the store the host reads, with the same registry.
    setenv("QUENDAL_EVENTLOG_DIR", dir_.c_str(), 1);
    setenv("QUENDAL_REGISTRY_DB", (dir_ + "/registry.db").c_str(), 1);
    setenv("QUENDAL_EVENTLOG_SYSLOG", "NONE", 1);
    ASSERT_EQ(0, qevt::RegisterEventSourceInRegistry({"Application", "Disk Watcher",
                                                      "%QUENDAL_HOME%/disk.cat",
                                                      "%QUENDAL_HOME%/disk.cat", 2}));
    Write("Disk Watcher", qevt::EVENTLOG_ERROR_TYPE,
          {"/before", "0%"});  // before the group: never reported

    std::string port;
    hub_ = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-attributes", dir_}, {},
                                     qtest::NamedDirectory("eventlog_host_hub", true), &port);
    ASSERT_NE(hub_, nullptr) << "the double found no free port to serve on";
    host_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{GNXHOST, "TEST"},
        std::vector<std::string>{
            "AGENT_REF_FILE=" + dir_ + "/agent.xml", "VEXO_HOSTNAME=GNXEVT", "VEXO_IP_PORT=0",
            "VEXO_RECONNECT_WAIT=1", "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]",
            "JQ_MALVODIRECT=Y", "GNX_DP_CACHE_TTL=1", "GNX_Event_Log_REFRESH_INTERVAL=2",
            "GNX_NT_EVENT_LOG_GET_ALL_ENTRIES_FIRST_TIME=N", "QUENDAL_HOME=" + dir_},
        dir_);
    ASSERT_NE("", hub_->WaitFor("REGISTER", 30)) << hub_->seen();
  }
  void TearDown() override {
    if (host_ != nullptr) {
      kill(host_->pid(), SIGTERM);
      EXPECT_EQ(0, host_->Finish(30)) << "a clean stop";
    }
    if (hub_ != nullptr) hub_->Send("quit");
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
  std::string StatusError() {
    hub_->Send("report " + node_ + " KXDAGENT KXDPOS -");
    std::string error;
    bool reading = false;
    size_t expected = 0, seen = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until && !(reading && seen >= expected)) {
      std::string line = hub_->ReadLine(20);
      if (line.empty()) break;
      if (line.rfind("SAMPLE ", 0) == 0 && !reading) {
        reading = true;
        expected = std::stoul(qtest::Field(line, "rows"));
      } else if (reading && line.rfind("DECODED ", 0) == 0) {
        ++seen;
        if (qtest::QuotedField(line, "Group") == "Event_Log")
          error = qtest::QuotedField(line, "Error");
      } else if (line.rfind("DECODED ", 0) == 0 || line.rfind("ROW ", 0) == 0) {
        rows_of_other_samples_.push_back(line);
      }
    }
    return error;
  }

  std::string node_ = "GNXEVT:XD", dir_;
  std::unique_ptr<qtest::ChildProcess> hub_, host_;
  std::vector<std::string> rows_of_other_samples_;
};

TEST_F(EventLogHost, OneMatchingRecordReachesTheSituationAndAnIdleCollectionShowsCode10) {
  hub_->Send("event " + node_ + " DISKFULL KXDAGENT KXDEVT 0 - Event_Type:GE:0");
  std::string started = hub_->WaitFor("STARTED", 30);
  ASSERT_NE("", started) << hub_->seen();
  const std::string proxy = qtest::Field(started, "proxy");

  Write("Other Source", qevt::EVENTLOG_ERROR_TYPE, {"/x", "1%"});    // another source
  Write("Disk Watcher", qevt::EVENTLOG_WARNING_TYPE, {"/y", "2%"});  // another type
  Write("Disk Watcher", qevt::EVENTLOG_ERROR_TYPE, {"/var", "3%"});  // the one

  std::vector<std::string> rows;
  std::string sample;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (rows.empty() && std::chrono::steady_clock::now() < until) {
    std::string line = hub_->ReadLine(5);
    if (line.rfind("SAMPLE ", 0) == 0) sample = qtest::Field(line, "proxy");
    if (sample == proxy && (line.rfind("DECODED ", 0) == 0 || line.rfind("ROW ", 0) == 0))
      rows.push_back(line);
  }
  ASSERT_EQ(1u, rows.size()) << hub_->seen();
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
  EXPECT_EQ("10", error) << hub_->seen();

  // Nothing more reached the situation meanwhile.
  for (const std::string& line : rows_of_other_samples_)
    ADD_FAILURE() << "another event row: " << line;
  hub_->Send("stop " + proxy);
}

}  // namespace
