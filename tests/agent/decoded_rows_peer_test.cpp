// The monitoring-server double reads the shipped attribute files and shows the agent's rows
// column by column: the local-time row agrees with the clock, the node-status row with the
// agent's settings, and the agent sends its own attribute file when asked for its
// self-description.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/report_line.h"

namespace {

std::string Format(time_t t, const char* format) {
  tm parts{};
  localtime_r(&t, &parts);
  char text[64];
  strftime(text, sizeof text, format, &parts);
  return text;
}

// The agent and the double, the double reading the shipped attribute files.
class DecodedRows : public testing::Test {
 protected:
  void SetUp() override {
    hub_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QGN_MONITOR_DOUBLE, "-name", "DECODEHUB", "-attributes", QUENDAL_ATTRLIB},
        std::vector<std::string>{}, qtest::NamedDirectory("decoded_rows_hub", true));
    std::string ready = hub_->WaitFor("READY");
    ASSERT_NE("", ready) << hub_->seen();
    agent_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QGN_AGENT},
        std::vector<std::string>{"JQ_MALVOLIST=ip.udp:127.0.0.1[" + qtest::Field(ready, "port") + "]",
                                 "JQ_MALVODIRECT=Y", "VEXO_IP_PORT=0", "VEXO_HOSTNAME=DECODENODE",
                                 "VEXO_RECONNECT_WAIT=1", "VEXO_HEARTBEAT=7",
                                 std::string("VEXO_DYNDESCR=PATH:") + QUENDAL_ATTRLIB},
        qtest::NamedDirectory("decoded_rows_agent", true));
    registration_ = hub_->WaitFor("REGISTER", 30);
    ASSERT_NE("", registration_) << hub_->seen();
    // The double reports the registration when the call arrives; the agent takes starts
    // once it has the reply, and its first heartbeat follows that.
    ASSERT_NE("", hub_->WaitFor("HEARTBEAT", 30)) << hub_->seen();
  }
  void TearDown() override { hub_->Send("quit"); }

  // The first `want` decoded rows on table of a situation's sample (not the heartbeat's).
  std::vector<std::string> NextRows(const std::string& table, size_t want = 1) {
    std::vector<std::string> rows;
    bool ours = false;
    while (rows.size() < want) {
      std::string line = hub_->ReadLine();
      if (line.empty()) break;
      if (line.rfind("SAMPLE ", 0) == 0 || line.rfind("HEARTBEAT ", 0) == 0)
        ours = line.rfind("SAMPLE ", 0) == 0;
      else if (ours && line.rfind("DECODED ", 0) == 0 && line.find(" " + table + " ") != std::string::npos)
        rows.push_back(line);
    }
    return rows;
  }

  std::unique_ptr<qtest::ChildProcess> hub_, agent_;
  std::string registration_;
};

TEST_F(DecodedRows, LocalTimeRowAgreesWithTheClock) {
  time_t before = time(nullptr);
  hub_->Send("start DECODENODE Clock * LOCALTIME 60000 -");
  std::vector<std::string> rows = NextRows("LOCALTIME");
  time_t after = time(nullptr);
  ASSERT_EQ(rows.size(), 1u) << hub_->seen();
  const std::string& row = rows[0];

  // The second the agent read lies between the start and the row's arrival.
  time_t read = before;
  while (read <= after &&
         Format(read, "%Y-%m-%d %H:%M:%S") != qtest::QuotedField(row, "System_Time"))
    ++read;
  ASSERT_LE(read, after) << "System_Time " << qtest::QuotedField(row, "System_Time")
                         << " is not between the start and the arrival: " << row;
  const struct {
    const char* column;
    const char* format;
  } fields[] = {{"Seconds", "%S"},    {"Minutes", "%M"},    {"Hours", "%H"},       {"Day_Of_Month", "%d"},
                {"Month", "%m"},      {"Year", "%y"},       {"Day_Name", "%a"},
                {"Month_Name", "%b"}, {"Date", "%y%m%d"},   {"Time", "%H%M%S"},    {"Time_Text", "%a %b %e %H:%M:%S %Y"}};
  for (const auto& f : fields)
    EXPECT_EQ(qtest::QuotedField(row, f.column), Format(read, f.format))
        << f.column << " in " << row;
  tm parts{};
  localtime_r(&read, &parts);
  char weekday[3], yearday[4];
  snprintf(weekday, sizeof weekday, "%02d", parts.tm_wday + 1);  // Sunday is 01
  snprintf(yearday, sizeof yearday, "%03d", parts.tm_yday);      // 1 January is 000
  EXPECT_EQ(qtest::QuotedField(row, "Day_Of_Week"), weekday) << row;
  EXPECT_EQ(qtest::QuotedField(row, "Day_Of_Year"), yearday) << row;
  EXPECT_EQ(qtest::QuotedField(row, "Origin_Node"), "DECODENODE") << row;
  EXPECT_EQ(qtest::QuotedField(row, "Kill_Delay"), "0") << row;
}

TEST_F(DecodedRows, NodeStatusRowCarriesTheAgentSettings) {
  hub_->Send("start DECODENODE Status * RNODESTS 60000 -");
  std::vector<std::string> rows = NextRows("RNODESTS");
  ASSERT_EQ(rows.size(), 1u) << hub_->seen();
  const std::string& row = rows[0];
  const struct {
    const char* column;
    const char* value;
  } expected[] = {
      {"Sample_Number", "1"}, {"Node", "DECODENODE"},     {"Node_Type", "V"},       {"Online", ""},
      {"Node_Up", "Y"},       {"Version", "06.20.00"},    {"Expiry_Time", "*INT: 7"},  // VEXO_HEARTBEAT
  };
  for (const auto& e : expected)
    EXPECT_EQ(qtest::QuotedField(row, e.column), e.value) << e.column << " in " << row;
  EXPECT_EQ(qtest::QuotedField(row, "Affinities"), qtest::QuotedField(registration_, "affinity"))
      << row;
  EXPECT_EQ(qtest::QuotedField(row, "Timestamp").size(), 19u) << "a date and a time: " << row;
}

TEST_F(DecodedRows, AgentSendsItsOwnAttributeFile) {
  EXPECT_NE(std::stoul(qtest::Field(registration_, "caps"), nullptr, 16) & 0x400, 0u)
      << "self-defining: " << registration_;
  std::ifstream file(std::string(QUENDAL_ATTRLIB) + "/qrm.atr");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  hub_->Send("report DECODENODE QRM RMTFILE - RMTFILE:EQ:*ATTR:QRM");
  std::vector<std::string> rows = NextRows("RMTFILE", lines.size());
  ASSERT_EQ(rows.size(), lines.size()) << hub_->seen();
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(qtest::QuotedField(rows[i], "File_Row"), lines[i]) << rows[i];
    EXPECT_EQ(qtest::QuotedField(rows[i], "File_Request"), "*ATTR:QRM") << rows[i];
  }
}

}  // namespace
