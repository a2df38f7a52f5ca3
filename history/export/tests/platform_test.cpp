// Registry keys, the event log and the SQL text base as the framework uses them.
#include "qys/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qtest/trace_capture.h"
#include "qys/base.h"
#include "qys/email.h"
#include "qys/warehouse_base.h"
#include "test_support.h"

namespace {

class QysPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qys_test::CaseDirectory();
    setenv("QUENDAL_REGISTRY_DB", (dir_ / "registry.db").c_str(), 1);
    setenv("QUENDAL_EVENTLOG_DIR", dir_.c_str(), 1);
    setenv("QUENDAL_EVENTLOG_SYSLOG", "NONE", 1);
  }
  std::filesystem::path dir_;
};

TEST_F(QysPlatformTest, RegistryValuesSetQueryAndDelete) {
  const char* key = "SOFTWARE\\Quendal\\QYS\\Ver610\\Primary\\Environment";
  {
    Registry missing(QREG_HKEY_LOCAL_MACHINE, key, QYS_REG_READ, nullptr);
    EXPECT_FALSE(missing.isOpen());
  }
  Registry created(QREG_HKEY_LOCAL_MACHINE, key, QYS_REG_FULL | QYS_REG_CREATE_IF_MISSING, nullptr);
  ASSERT_TRUE(created.isOpen());
  ASSERT_EQ(0, created.setValue("SMTPSERVER", "mail.example.test", 18));
  ASSERT_EQ(0, created.setValue("Count", 3u));
  char value[64] = {};
  uint32_t length = sizeof value;
  ASSERT_EQ(0, created.queryValue("smtpserver", value, &length, nullptr));
  EXPECT_STREQ("mail.example.test", value);
  EXPECT_EQ(0, created.setValue("SMTPSERVER", nullptr, 0));  // length 0 deletes
  length = sizeof value;
  EXPECT_EQ(4, created.queryValue("SMTPSERVER", value, &length, nullptr));
}

TEST_F(QysPlatformTest, MailDefaultsComeFromTheRegistry) {
  {
    Registry key(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Quendal\\QYS\\Ver610\\Primary\\Environment", QYS_REG_CREATE,
                 nullptr);
    ASSERT_EQ(0, key.setValue("SMTPSERVER", "relay.example.test", 19));
  }
  JQEMailExporter mail(nullptr);
  const char* to[] = {"ops@example.test"};
  ASSERT_EQ(0u, mail.specifyTarget(nullptr, to, 1, nullptr, nullptr, nullptr, false));
  EXPECT_EQ("relay.example.test", mail.server());
  EXPECT_FALSE(mail.originator().empty());  // the built-in default
  ASSERT_EQ(0u, mail.specifyTarget("given.example.test", to, 1, "me@example.test", nullptr, nullptr, false));
  EXPECT_EQ("given.example.test", mail.server());
  EXPECT_EQ("me@example.test", mail.originator());
}

TEST_F(QysPlatformTest, ErrorsReachTheEventLog) {
  ASSERT_EQ(0, initEventLog());
  JQExporterBase base;
  base.setError(JQX_HistoryIOError, JQX_Error, "readHistoryFile", 42, "History file I/O error");
  termEventLog();
  std::ifstream in(dir_ / "Application.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(std::string::npos, text.str().find("JQX_HistoryIOError")) << text.str();
  EXPECT_NE(std::string::npos, text.str().find("History file I/O error")) << text.str();
}

// A log that does not wrap and is full: 6, the warning once on standard output and the
// store's own error in the trace; from then on reports are not tried. A report the store
// refuses for another reason gives 7 with that reason's error.
TEST_F(QysPlatformTest, AFullEventLogIsToldOnceAndGivesSix) {
  setenv("QUENDAL_EVENTLOG_MAX_SIZE", "4096", 1);
  setenv("QUENDAL_EVENTLOG_WRAP", "N", 1);
  qtest::TraceCapture trace("ERROR");
  JQEventLog log("Sarvik Warehouse Proxy");
  const std::string text(300, 'x');
  const char* strings[] = {text.c_str()};
  std::vector<const char*> tooMany(300, "s");
  EXPECT_EQ(7, log.reportEvent(QYS_EVENT_ERROR_TEXT, 1, static_cast<uint16_t>(tooMany.size()),
                               tooMany.data()));
  EXPECT_TRUE(trace.Has("ReportEvent failed - status = 87")) << trace.Text();
  testing::internal::CaptureStdout();
  int result = 0;
  int written = 0;
  while (written < 100 && (result = log.reportEvent(QYS_EVENT_ERROR_TEXT, 1, 1, strings)) == 0)
    ++written;
  EXPECT_EQ(6, result);
  const auto before = std::filesystem::file_size(dir_ / "Application.log");
  EXPECT_EQ(6, log.reportEvent(QYS_EVENT_ERROR_TEXT, 1, 1, strings));
  EXPECT_EQ(6, JQEventLog::formatReportEvent(&log, QYS_EVENT_ERROR_TEXT, 1, "%s", "again"));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_GT(written, 0);
  EXPECT_EQ("Warning!  Event Log is Full.  Error reporting disabled\n", printed);
  EXPECT_EQ(1, trace.Count("ReportEvent failed - status = 1502")) << trace.Text();
  EXPECT_EQ(before, std::filesystem::file_size(dir_ / "Application.log"));
  unsetenv("QUENDAL_EVENTLOG_MAX_SIZE");
  unsetenv("QUENDAL_EVENTLOG_WRAP");
}

TEST_F(QysPlatformTest, RoutedMailFieldsAreBoundsChecked) {
  JQExporterParameters parameters;
  JQEMailExporter mail(&parameters);
  auto field = [](std::vector<uint8_t>* out, int32_t length, const char* text) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(static_cast<uint32_t>(length) >> (8 * i)));
    out->insert(out->end(), text, text + std::strlen(text));  // the length word may lie
  };
  std::vector<uint8_t> good;
  field(&good, 9, "mail.test");
  field(&good, 0, "");
  field(&good, 2, "Hi");
  field(&good, -1, "");
  field(&good, 10, "0x00100000");
  ASSERT_EQ(0u, mail.extractRouteParameters(good.data(), good.size()));
  EXPECT_EQ("mail.test", mail.server());
  EXPECT_EQ(QYS_OPT_KEEP_ALL_ROWS, parameters.getOptions());
  // A length running past the request, or a request cut short, is refused.
  std::vector<uint8_t> overlong;
  field(&overlong, 1000, "");
  EXPECT_EQ(static_cast<JQXCode>(JQX_InvalidParameterFormat), mail.extractRouteParameters(overlong.data(), overlong.size()));
  EXPECT_EQ(static_cast<JQXCode>(JQX_InvalidParameterFormat), mail.extractRouteParameters(good.data(), 6));
}

TEST_F(QysPlatformTest, LineBreaksInMailHeaderFieldsAreRefused) {
  JQEMailExporter mail(nullptr);
  ASSERT_EQ(0u, mail.initInstance());
  const char* good[] = {"ops@example.test"};
  const char* bad[] = {"ops@example.test\r\nRCPT TO:evil@example.test"};
  struct {
    const char* const* to;
    const char* from;
    const char* subject;
  } cases[] = {
      {bad, "quendal@example.test", "s"},
      {good, "quendal@example.test\nBcc: evil@example.test", "s"},
      {good, "quendal@example.test", "Hello\r\nBcc: evil@example.test"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<JQXCode>(JQX_InvalidParameter),
              mail.specifyTarget("127.0.0.1:1", c.to, 1, c.from, c.subject, "m", false));
}

TEST(QysWarehouseBaseTest, BlankQuoteCharacterWritesNothing) {
  JQSQL sql;
  char text[4] = {};
  EXPECT_EQ(text, sql.appendQuoteChar(text));
  sql.setQuoteChar('"');
  EXPECT_EQ(text + 1, sql.appendQuoteChar(text));
  EXPECT_EQ('"', text[0]);
}

}  // namespace
