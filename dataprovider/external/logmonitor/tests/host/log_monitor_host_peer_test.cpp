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

class LogMonitorHost : public testing::Test {
 protected:
  void SetUp() override {
    // A short directory: a UNIX socket path holds at most 107 characters.
    char control[] = "/tmp/lmhost-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(control));
    controlDir_ = control;
    logDir_ = qtest::NamedDirectory("logs", true);
    host_ = std::make_unique<qtest::MonitoredHost>(
        QGN_MONITOR_DOUBLE, GNXHOST, "log_monitor_host", Replaced(kDefinition, "LOGDIR", logDir_),
        std::string(kAttributes) + qtest::kStatusTableAttributes, "GNXLOG",
        std::vector<std::string>{"GNX_DP_CACHE_TTL=1",
                                 "QUENDAL_LIB_DIR=" LOG_MONITOR_FAKE_ENGINE_DIR,
                                 "FAKE_ENGINE_CONTROL=" + controlDir_ + "/engine"});
    ASSERT_EQ("", host_->error());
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
    if (host_) {
      EXPECT_EQ(0, host_->Stop()) << "a clean stop";
    }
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

  std::string controlDir_, logDir_;
  std::unique_ptr<qtest::MonitoredHost> host_;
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
  qtest::ChildProcess& hub = host_->hub();
  hub.Send("event " + host_->node() + " LOGEVT KXDAGENT KXDLEV 0 - Severity:GE:2");
  std::string started = hub.WaitFor("STARTED", 30);
  ASSERT_NE("", started) << hub.seen();
  const std::string proxy = qtest::Field(started, "proxy");

  Row("Log_Events", "events", logDir_ + "/events.log", "Message=low\tSeverity=1");
  Row("Log_Events", "events", logDir_ + "/events.log", "Message=disk failed\tSeverity=3");

  std::vector<std::string> rows;
  std::string sample;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (rows.empty() && std::chrono::steady_clock::now() < until) {
    std::string line = hub.ReadLine(5);
    if (line.rfind("SAMPLE ", 0) == 0) sample = qtest::Field(line, "proxy");
    if (sample == proxy && line.rfind("DECODED ", 0) == 0) rows.push_back(line);
  }
  ASSERT_EQ(1u, rows.size()) << "only the event above the threshold\n" << hub.seen();
  EXPECT_EQ("disk failed", qtest::QuotedField(rows[0], "Message"));
  EXPECT_EQ("3", qtest::QuotedField(rows[0], "Severity"));
  EXPECT_EQ(logDir_ + "/events.log", qtest::QuotedField(rows[0], "File"))
      << "the description of the source goes into the mapped attribute";
  hub.Send("stop " + proxy);
}

}  // namespace
