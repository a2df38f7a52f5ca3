// The host program with two log_monitor groups fed by the fake metafile engine, through
// the monitoring-server double: the sampled group answers a report with the rows of each
// source, the pure-event group's rows reach a situation as they arrive, and a source that
// goes offline has lost its rows at the next report while the status table shows
// FILE_OFFLINE. The test commands the engine inside the host through its control socket.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_engine_remote.h"
#include "qtest/monitored_host.h"
#include "qtest/report_line.h"

namespace {

// The //NAME of each text carries its group's name: the engine reports rows under it.
const std::string kDefinition = qtest::AgentDefinition(
    R"(    <ag name="Log_Lines" table="KXDLOG">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Source" type="1" size="32"/>
      <attr name="Message" type="1" size="64"/><attr name="Code" type="0" size="4"/>
    </ag>
    <ag name="Log_Events" table="KXDLEV" pure="true">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="File" type="1" size="256"/>
      <attr name="Message" type="1" size="64"/>
      <attr name="Severity" type="0" size="4"/>
    </ag>
)",
    R"(  <log_monitor app="KXDAGENT" ag="Log_Lines" sourceMapAttr="Source">
    <mdl_stream>//APPL KXD
//NAME Log_Lines S 300 @Lines of the application logs
//SOURCE FILE 'LOGDIR/app1.log'
//SOURCE FILE 'LOGDIR/app2.log'
//ATTRIBUTES ';'
Message (GetString) D 64 @Message
Code (GetNumber) C 999999 @Code
</mdl_stream>
    <metric name="Source" metricName="Source" type="STRING_DATA" visible="true"/>
    <metric name="Message" metricName="Message" type="STRING_DATA" visible="true"/>
    <metric name="Code" metricName="Code" type="NUMERIC_DATA" visible="true"/>
  </log_monitor>
  <log_monitor app="KXDAGENT" ag="Log_Events" sourceDescMapAttr="File">
    <mdl_stream>//APPL KXD
//NAME Log_Events E @Events of the application logs
//SOURCE FILE 'LOGDIR/events.log'
//ATTRIBUTES ';'
Message (GetString) D 64 @Message
Severity (GetNumber) C 9 @Severity
</mdl_stream>
    <metric name="File" metricName="File" type="STRING_DATA" visible="true"/>
    <metric name="Message" metricName="Message" type="STRING_DATA" visible="true"/>
    <metric name="Severity" metricName="Severity" type="NUMERIC_DATA" visible="true"/>
  </log_monitor>
)");

constexpr const char* kAttributes =
    "appl KXDAGENT\n"
    "tabl KXDLOG\n"
    "name Lines.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Lines.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Lines.Source\ncolu SOURCE\ntype char\nleng 32\nentr\n"
    "name Lines.Message\ncolu MESSAGE\ntype char\nleng 64\nentr\n"
    "name Lines.Code\ncolu CODE\ntype long\nleng 4\nentr\n"
    "tabl KXDLEV\n"
    "name Events.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Events.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Events.File\ncolu FILE\ntype char\nleng 256\nentr\n"
    "name Events.Message\ncolu MESSAGE\ntype char\nleng 64\nentr\n"
    "name Events.Severity\ncolu SEVERITY\ntype long\nleng 4\nentr\n";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A host program running an agent definition, with the reports and status rows a test
// reads from it.
class LogMonitorHostBase : public testing::Test {
 protected:
  void StartHost(const std::string& name, const std::string& definition,
                 std::vector<std::string> environment) {
    logDir_ = qtest::NamedDirectory("logs", true);
    host_ = std::make_unique<qtest::MonitoredHost>(
        QGN_MONITOR_DOUBLE, GNXHOST, name, Replaced(definition, "LOGDIR", logDir_),
        std::string(kAttributes) + qtest::kStatusTableAttributes, "GNXLOG", std::move(environment));
    ASSERT_EQ("", host_->error());
  }
  void StopHost() {
    if (host_) {
      EXPECT_EQ(0, host_->Stop()) << "a clean stop";
    }
  }

  // "source:message:code" of each row of one report on the sampled table, sorted.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const std::string& row : host_->Report("KXDAGENT", "KXDLOG"))
      lines.push_back(qtest::QuotedField(row, "Source") + ":" + qtest::QuotedField(row, "Message") +
                      ":" + qtest::QuotedField(row, "Code"));
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  // Reports until the sampled table shows what is expected or 30 seconds have passed.
  std::vector<std::string> LinesOnceThey(const std::vector<std::string>& expected) {
    std::vector<std::string> lines;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((lines = Lines()) != expected && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return lines;
  }
  // "type:state:error" of a group in one report on the status table.
  std::string StatusOf(const std::string& group) {
    for (const std::string& row : host_->Report("KXDAGENT", "KXDPOS"))
      if (qtest::QuotedField(row, "Group") == group)
        return qtest::QuotedField(row, "Type") + ":" + qtest::QuotedField(row, "State") + ":" +
               qtest::QuotedField(row, "Error");
    return "";
  }
  // Starts the situation on the event table and returns its proxy.
  std::string StartSituation() {
    qtest::ChildProcess& hub = host_->hub();
    hub.Send("event " + host_->node() + " LOGEVT KXDAGENT KXDLEV 0 - Severity:GE:2");
    std::string started = hub.WaitFor("STARTED", 30);
    EXPECT_NE("", started) << hub.seen();
    return qtest::Field(started, "proxy");
  }
  // The decoded rows of the situation until the first one or 30 seconds.
  std::vector<std::string> SituationRows(const std::string& proxy) {
    qtest::ChildProcess& hub = host_->hub();
    std::vector<std::string> rows;
    std::string sample;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (rows.empty() && std::chrono::steady_clock::now() < until) {
      std::string line = hub.ReadLine(5);
      if (line.rfind("SAMPLE ", 0) == 0) sample = qtest::Field(line, "proxy");
      if (sample == proxy && line.rfind("DECODED ", 0) == 0) rows.push_back(line);
    }
    return rows;
  }

  std::string logDir_;
  std::unique_ptr<qtest::MonitoredHost> host_;
};

class LogMonitorHost : public LogMonitorHostBase {
 protected:
  void SetUp() override {
    // A short directory: a UNIX socket path holds at most 107 characters.
    char control[] = "/tmp/lmhost-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(control));
    controlDir_ = control;
    StartHost("log_monitor_host", kDefinition,
              {"GNX_DP_CACHE_TTL=1", "QUENDAL_LIB_DIR=" LOG_MONITOR_FAKE_ENGINE_DIR,
               "FAKE_ENGINE_CONTROL=" + controlDir_ + "/engine"});
    if (HasFatalFailure()) return;
    engine_ = std::make_unique<fake_engine::RemoteEngine>(controlDir_ + "/engine", 30);
    ASSERT_TRUE(engine_->connected()) << "the engine inside the host listens\n"
                                      << host_->hub().seen();
    // Both groups have handed their text to the engine once it has two.
    std::string loads;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((loads = engine_->Ask("loads")) != "ok 2" && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ("ok 2", loads);
    ASSERT_EQ("ok 1", engine_->Ask("count\tQAVP_StartCommonProvider")) << "one shared provider";
  }
  void TearDown() override {
    engine_.reset();
    StopHost();
    std::filesystem::remove_all(controlDir_);
  }

  void Row(const std::string& table, const std::string& source, const std::string& description,
           const std::string& pairs) {
    EXPECT_EQ("ok 0", engine_->Ask("row\tKXD\t" + table + "\t" + source + "\t" + description +
                                   "\t" + pairs));
  }
  void Status(const std::string& table, const std::string& source, int status) {
    EXPECT_EQ("ok 0", engine_->Ask("status\tKXD\t" + table + "\t" + source + "\t" +
                                   std::to_string(status)));
  }

  std::string controlDir_;
  std::unique_ptr<fake_engine::RemoteEngine> engine_;
};

TEST_F(LogMonitorHost, SampledRowsAnswerReportsAndAnOfflineSourceLosesThem) {
  Status("Log_Lines", "app1", 1);
  Status("Log_Lines", "app2", 1);
  Row("Log_Lines", "app1", logDir_ + "/app1.log", "Message=disk full\tCode=7");
  Row("Log_Lines", "app1", logDir_ + "/app1.log", "Message=disk ok\tCode=0");
  Row("Log_Lines", "app2", logDir_ + "/app2.log", "Message=started\tCode=1");
  const std::vector<std::string> both = {"app1:disk full:7", "app1:disk ok:0", "app2:started:1"};
  EXPECT_EQ(both, LinesOnceThey(both)) << host_->hub().seen();
  EXPECT_EQ("11:0:0", StatusOf("Log_Lines")) << "the log monitor's type, active, no error";

  Status("Log_Lines", "app1", 0);
  const std::vector<std::string> second = {"app2:started:1"};
  EXPECT_EQ(second, LinesOnceThey(second)) << host_->hub().seen();
  EXPECT_EQ("11:1:23", StatusOf("Log_Lines")) << "FILE_OFFLINE";
}

TEST_F(LogMonitorHost, PureEventRowsReachASituation) {
  const std::string proxy = StartSituation();
  ASSERT_NE("", proxy);
  Row("Log_Events", "events", logDir_ + "/events.log", "Message=low\tSeverity=1");
  Row("Log_Events", "events", logDir_ + "/events.log", "Message=disk failed\tSeverity=3");
  std::vector<std::string> rows = SituationRows(proxy);
  ASSERT_EQ(1u, rows.size()) << "only the event above the threshold\n" << host_->hub().seen();
  EXPECT_EQ("disk failed", qtest::QuotedField(rows[0], "Message"));
  EXPECT_EQ("3", qtest::QuotedField(rows[0], "Severity"));
  EXPECT_EQ(logDir_ + "/events.log", qtest::QuotedField(rows[0], "File"))
      << "the description of the source goes into the mapped attribute";
  host_->hub().Send("stop " + proxy);
}

// The same groups on the real engine (libkxdudp.so, the build's link to libxdpudp.so),
// each with its own //APPL, watching real files the test appends to.
// Each file source is named, so that each keeps a sample of its own.
std::string RealDefinition() {
  std::string text = kDefinition;
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"//APPL KXD\n//NAME Log_Lines", "//APPL KXDL\n//NAME Log_Lines"},
           {"//APPL KXD\n//NAME Log_Events", "//APPL KXDE\n//NAME Log_Events"},
           {"app1.log'", "app1.log' MANAGEDSYSTEMNAME=app1"},
           {"app2.log'", "app2.log' MANAGEDSYSTEMNAME=app2"},
           {"events.log'", "events.log' MANAGEDSYSTEMNAME=events"},
           {" (GetString)", ""},
           {" (GetNumber)", ""}})
    text = Replaced(text, from, to);
  return text;
}

class LogMonitorRealEngineHost : public LogMonitorHostBase {
 protected:
  void SetUp() override {
    std::string work = qtest::NamedDirectory("work", true);
    std::string logs = qtest::NamedDirectory("logs", true);
    for (const char* name : {"app1.log", "app2.log", "events.log"})
      std::ofstream(logs + "/" + name) << "start;0\n";
    StartHost(
        "log_monitor_real_host", RealDefinition(),
        {"GNX_DP_CACHE_TTL=1", "QUENDAL_LIB_DIR=" ENGINE_LIB_DIR, "QAVP_RB_PATH=" ENGINE_RB_DIR,
         "QAV_WORK_PATH=" + work + "/", "QAV_DP_HOSTNAME=lmhost", "QAV_USE_DOMAIN_NAME=N"});
  }
  void TearDown() override { StopHost(); }

  void Append(const std::string& name, const std::string& text) {
    std::ofstream(logDir_ + "/" + name, std::ios::app) << text;
  }
  // Appends numbered "ready" lines to the source's file until a report shows one of its
  // own (the engine watches the file from then on), then reports until the last one
  // appended is there too: every line of the file has reached the group.
  bool Watching(const std::string& source) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int appended = 0;
    bool watched = false;
    while (std::chrono::steady_clock::now() < until) {
      if (!watched) Append(source + ".log", "ready;" + std::to_string(++appended) + "\n");
      for (const std::string& line : Lines()) {
        if (line.rfind(source + ":ready:", 0) != 0) continue;
        watched = true;
        if (line == source + ":ready:" + std::to_string(appended)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }
};

TEST_F(LogMonitorRealEngineHost, SampledRowsAnswerReportsAndADeletedFileLosesThem) {
  ASSERT_TRUE(Watching("app1")) << host_->hub().seen();
  ASSERT_TRUE(Watching("app2")) << host_->hub().seen();
  // A source's rows that come 2 seconds or more after its last one begin a new sample, and
  // the last ones came before the report that showed them.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Append("app1.log", "disk full;7\ndisk ok;0\n");
  Append("app2.log", "started;1\n");
  const std::vector<std::string> both = {"app1:disk full:7", "app1:disk ok:0", "app2:started:1"};
  EXPECT_EQ(both, LinesOnceThey(both)) << host_->hub().seen();
  EXPECT_EQ("11:0:0", StatusOf("Log_Lines")) << "the log monitor's type, active, no error";

  std::filesystem::remove(logDir_ + "/app2.log");
  const std::vector<std::string> second = {"app1:disk full:7", "app1:disk ok:0"};
  EXPECT_EQ(second, LinesOnceThey(second)) << host_->hub().seen();
  EXPECT_EQ("11:1:23", StatusOf("Log_Lines")) << "FILE_OFFLINE";
}

TEST_F(LogMonitorRealEngineHost, EventLinesReachASituation) {
  const std::string proxy = StartSituation();
  ASSERT_NE("", proxy);
  // Lines below the threshold until the group is active: the engine watches the file.
  std::string status;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((status = StatusOf("Log_Events")) != "11:0:0" &&
         std::chrono::steady_clock::now() < until) {
    Append("events.log", "ready;0\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ASSERT_EQ("11:0:0", status) << host_->hub().seen();
  Append("events.log", "low;1\ndisk failed;3\n");
  std::vector<std::string> rows = SituationRows(proxy);
  ASSERT_EQ(1u, rows.size()) << "only the event above the threshold\n" << host_->hub().seen();
  EXPECT_EQ("disk failed", qtest::QuotedField(rows[0], "Message"));
  EXPECT_EQ("3", qtest::QuotedField(rows[0], "Severity"));
  host_->hub().Send("stop " + proxy);
}

}  // namespace
