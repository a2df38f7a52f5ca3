// A case with its own event-log store, registry and catalogue directory, and an
// event-log group whose event rows are captured as they are sent.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_eventlog/win_log_query_class.h"
#include "gnxhost_eventlog/win_log_query_list.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_results/results_manager.h"
#include "qevtlog/event_sources.h"
#include "qevtlog/event_store.h"
#include "qtest/case_directory.h"

namespace gnxhost::eventlog_test {

// One event row as the group sent it.
struct Row {
  std::string log, source, category, message, time;
  int32_t type = -1, id = -1;
};

// Takes the event rows where the join layer is offered them.
class RowCapture : public ResultsNeighbours {
 public:
  void offerToJoins(ResultsManager&, ResultInstance* row) override {
    auto text = [&](const char* name) -> std::string {
      ResultMetric* value = row->getResultMetric(name);
      if (!value) return "<missing>";
      if (value->getUTF8StringData()) return value->getUTF8StringData()->getUTF8Value();
      return value->getStringValue() ? value->getStringValue() : "";
    };
    auto number = [&](const char* name) {
      ResultMetric* value = row->getResultMetric(name);
      return value ? value->getMetricValue() : -1;
    };
    rows.push_back({text("Log_Name"), text("Event_Source"), text("Event_Category"), text("Message"),
                    text("Time_Generated"), number("Event_Type"), number("Event_ID")});
  }
  std::vector<Row> rows;
};

class EventLogSourceCase : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::NamedDirectory("eventlog", true);
    std::filesystem::create_directories(dir_ + "/messages");
    setenv("QUENDAL_EVENTLOG_DIR", dir_.c_str(), 1);
    setenv("QUENDAL_REGISTRY_DB", (dir_ + "/registry.db").c_str(), 1);
    setenv("QUENDAL_HOME", dir_.c_str(), 1);
    setenv("QUENDAL_EVENTLOG_SYSLOG", "NONE", 1);
    setenv("TZ", "UTC", 1);
    tzset();
    for (const char* name : {"QUENDAL_EVENTLOG_MAX_SIZE", "QUENDAL_EVENTLOG_NEW_SERVICE",
                             "GNX_NT_EVENT_LOG_GET_ALL_ENTRIES_FIRST_TIME"})
      unsetenv(name);
  }

  // Writes a catalogue file under messages/ and gives its path as a source registers it.
  std::string Catalogue(const std::string& name, const std::string& messages) {
    std::ofstream(dir_ + "/messages/" + name) << "QEVTCAT 1\n" << messages;
    return "%QUENDAL_HOME%\\messages\\" + name;
  }

  // A group whose rows go to capture_.
  std::unique_ptr<WinLogQueryList> Group() {
    auto group = std::make_unique<WinLogQueryList>("APP", "Event_Log");
    group->setNeighbours(&capture_);
    return group;
  }
  WinLogQueryClass* AddLog(WinLogQueryList& group, const char* log, bool get_all = true,
                           int32_t catch_up = 0) {
    auto made = std::make_unique<WinLogQueryClass>(log, get_all, catch_up, &group);
    WinLogQueryClass* kept = made.get();
    group.addWinLogQuery(std::move(made));
    return kept;
  }
  // One collection; the rows it sent.
  std::vector<Row> Collect(WinLogQueryList& group) {
    capture_.rows.clear();
    group.collectData(nullptr);
    return capture_.rows;
  }
  static qevt::NewEvent Event(const std::string& log, const std::string& source, uint32_t id,
                              std::vector<std::string> strings = {}, uint16_t category = 0) {
    qevt::NewEvent event;
    event.log = log;
    event.source = source;
    event.event_id = id;
    event.strings = std::move(strings);
    event.category = category;
    return event;
  }
  static void Write(const qevt::NewEvent& event) { ASSERT_EQ(0u, qevt::WriteEvent(event)); }

  std::string dir_;
  RowCapture capture_;
};

}  // namespace gnxhost::eventlog_test
