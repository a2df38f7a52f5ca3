// The deploy service in a hosting agent, driven over RPC by the monitoring-server double:
// a START request answers 0 at once and its outcome arrives as a status event after the
// installer tool's double ran; tasks run in order; a server on 127.0.0.2 is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/monitor_report.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

namespace fs = std::filesystem;
using qtest::Field;
using qtest::QuotedField;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The index-th decoded row of a table that the request proxy received. Rows are looked for
// in everything the double printed so far, so a row that came while the test waited for
// another line (a start, say) is still found.
std::string DecodedRow(qtest::ChildProcess& hub, const std::string& proxy, const std::string& table,
                       int seconds, size_t index = 0) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    std::istringstream lines(hub.seen());
    bool ours = false;
    size_t found = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("SAMPLE ", 0) == 0) ours = Field(line, "proxy") == proxy;
      if (ours && line.rfind("DECODED ", 0) == 0 &&
          line.find(" " + table + " ") != std::string::npos && found++ == index)
        return line;
    }
    if (std::chrono::steady_clock::now() >= until) return "";
    hub.ReadLine(1);
  }
}

class DeployHost : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::NamedDirectory("deploy_host_peer", true);
    home_ = fs::path(dir_) / "home";
    fs::create_directories(home_ / "INSTALLMOVANTA" / "Batch");
    fs::create_directories(fs::path(dir_) / "depot");
    fs::copy_file(QVRCLI_DOUBLE, home_ / "INSTALLMOVANTA" / "Batch" / "qvrcli");
    hub_ = qtest::StartOnFreeUdpPort(
        {QGN_MONITOR_DOUBLE, "-name", "HUB", "-attributes", ATTRLIB_DIR}, {}, dir_, &hubPort_);
    ASSERT_TRUE(hub_ != nullptr) << "the monitoring-server double did not start";
  }

  std::unique_ptr<qtest::ChildProcess> StartHost(const std::string& exitCode,
                                                 const std::string& trace = "ERROR") {
    auto host = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{DEPLOY_HOST},
        std::vector<std::string>{"VEXO_HOSTNAME=DEPNODE", "VEXO_IP_PORT=0",
                                 "JQ_MALVOLIST=ip.udp:127.0.0.1[" + hubPort_ + "]",
                                 "JQ_MALVODIRECT=Y", "QUENDAL_HOME=" + home_.string(),
                                 "MOVANTADEPLOY_AGENTDEPOT=" + dir_ + "/depot",
                                 "QVRCLI_DOUBLE_LOG=" + dir_ + "/qvrcli.log",
                                 "QVRCLI_DOUBLE_EXIT=" + exitCode, "QPL_TEST_HOST_SHORT_PAUSES=Y",
                                 "QFN_RAS1=" + trace, "QFN_TRACE_FILE=" + dir_ + "/trace.log"},
        dir_);
    reg_ = hub_->WaitFor("REGISTER", 30);
    EXPECT_NE("", reg_) << hub_->seen();
    EXPECT_NE("", hub_->WaitFor("HEARTBEAT", 30)) << hub_->seen();
    return host;
  }

  // Starts a situation and gives its proxy id.
  std::string Start(const std::string& command) {
    const std::string started = qtest::StartSituation(*hub_, command);
    EXPECT_EQ("0x00000000", Field(started, "status")) << command << "\n" << hub_->seen();
    return Field(started, "proxy");
  }

  // Sends a request to the deploy service and gives its decoded answer row, or "".
  std::string Request(const std::string& command) {
    const qtest::ReportRows report = qtest::SendReport(*hub_, command);
    EXPECT_EQ("0x00000000", report.status()) << command << "\n" << hub_->seen();
    for (const std::string& row : report.rows)
      if (row.rfind("DECODED ", 0) == 0 && row.find(" QNHREQT ") != std::string::npos) return row;
    return "";
  }

  std::string dir_, hubPort_, reg_;
  fs::path home_;
  std::unique_ptr<qtest::ChildProcess> hub_;
};

TEST_F(DeployHost, StartRequestsRunTheToolInOrderAndReportTheirOutcome) {
  auto host = StartHost("0");
  const std::string watch = Start("event DEPNODE Status QPL QNHDYST 0 -");
  const std::string transid(84, 'X');  // longer than a predicate entry holds: a filter plan
  const std::string answer =
      Request("report DEPNODE QPL QNHREQT - COMMAND:EQ:START TRANSID:EQ:" + transid +
              " PRODUCT:EQ:xx OPTIONAL:EQ:INSTANCE TARGETMSN:EQ:inst1");
  EXPECT_EQ(Field(answer, "Return_Code"), "0") << hub_->seen();
  EXPECT_EQ(Field(answer, "Transaction_ID"), transid);
  Request("report DEPNODE QPL QNHREQT - COMMAND:EQ:RESTART TRANSID:EQ:T2 PRODUCT:EQ:yy");
  std::string status = DecodedRow(*hub_, watch, "QNHDYST", 30);
  EXPECT_EQ(Field(status, "Transaction_ID"), transid) << hub_->seen();
  EXPECT_EQ(Field(status, "Return_Code"), "0");
  EXPECT_EQ(Field(status, "Target_MSN"), "inst1");
  status = DecodedRow(*hub_, watch, "QNHDYST", 30, 1);
  EXPECT_EQ(Field(status, "Transaction_ID"), "T2") << hub_->seen();
  EXPECT_EQ(ReadAll(dir_ + "/qvrcli.log"),
            "[-launchprobe][-aqxx][-iinst1] mark=\n"
            "[-haltprobe][-aqyy] mark=\n"
            "[-launchprobe][-aqyy] mark=\n");
}

TEST_F(DeployHost, AFailingToolGivesItsCodeAndCommandLine) {
  auto host = StartHost("3");
  const std::string watch = Start("event DEPNODE Status QPL QNHDYST 0 -");
  Request(
      "report DEPNODE QPL QNHREQT - COMMAND:EQ:START TRANSID:EQ:T1 PRODUCT:EQ:xx "
      "OPTIONAL:EQ:INSTANCE TARGETMSN:EQ:inst1");
  const std::string status = DecodedRow(*hub_, watch, "QNHDYST", 30);
  EXPECT_EQ(Field(status, "Return_Code"), "1024") << hub_->seen();
  EXPECT_EQ(Field(status, "Message_ID"), "QPL1024E");
  EXPECT_EQ(
      QuotedField(status, "Message_Parameters"),
      (home_ / "INSTALLMOVANTA" / "Batch" / "qvrcli").string() + "  -launchprobe -aqxx -iinst1");
}

TEST_F(DeployHost, ADeployRequestFromAnotherServerIsRefused) {
  auto host = StartHost("0");
  const std::string agentPort = Field(reg_, "port");
  auto stranger = std::make_unique<qtest::ChildProcess>(
      std::vector<std::string>{QGN_MONITOR_DOUBLE, "-name", "STRANGER"},
      std::vector<std::string>{"QTRB_INTERFACELIST=!127.0.0.2"}, dir_);
  const std::string ready = stranger->WaitFor("READY", 10);
  ASSERT_NE("", ready) << "a double on 127.0.0.2 could not start";
  stranger->Send("agent DEPNODE 127.0.0.1 " + agentPort);
  ASSERT_NE("", stranger->WaitFor("AGENT")) << stranger->seen();
  const qtest::ReportRows refused = qtest::SendReport(
      *stranger, "report DEPNODE QPL QNHREQT - COMMAND:EQ:START TRANSID:EQ:T1 PRODUCT:EQ:xx");
  EXPECT_EQ(refused.status(), "0x1c010018") << stranger->seen();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(ReadAll(dir_ + "/qvrcli.log"), "") << "nothing ran";
  const std::string trace = ReadAll(dir_ + "/trace.log");
  const size_t refusal = trace.find("Deploy request from ");
  ASSERT_NE(refusal, std::string::npos) << trace;
  EXPECT_NE(trace.substr(refusal, 80).find("127.0.0.2"), std::string::npos) << "the caller named";
}

TEST_F(DeployHost, APasswordInTheContextReachesNoFile) {
  // Every trace class of the deploy service; the other components at their error class
  // (their packet and filter dumps at full trace show request values as they came).
  auto host = StartHost("0", "ERROR (COMP:QPL ALL)");
  const std::string secret = "s3cr3t-deploy-pw";
  // As long as the column: the double sends it in a filter plan's literal pool.
  const std::string context = "INSTANCE=a PASSWORD=" + secret + " " + std::string(3072 - 37, 'c');
  // A configuration stream with a password field; the row goes back to the server as the
  // request gave it, but no trace, log or other file of the run may hold it.
  const std::string answer = Request(
      "report DEPNODE QPL QNHREQT - COMMAND:EQ:SETCONFIG TRANSID:EQ:T1 PRODUCT:EQ:xx "
      "\"CONTEXT:EQ:" +
      context + "\"");
  ASSERT_NE(answer.find(secret), std::string::npos) << "the value reached the agent\n"
                                                    << hub_->seen();
  hub_->Send("quit");
  hub_->WaitFor("DONE", 10);
  host.reset();
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(ReadAll(entry.path()).find(secret), std::string::npos) << entry.path();
  }
  EXPECT_GT(files, 1u) << "the run wrote its trace and log";
  EXPECT_GT(ReadAll(dir_ + "/trace.log").size(), 0u);
}

// Secrets in every spelling the suite counts as secret, in an install command whose child
// fails printing secrets of its own and in a configuration stream: no
// trace, log, depot file or status row of the run holds one (the answer row echoes the request to
// its server).
TEST_F(DeployHost, SecretsOfEverySpellingReachNoFileOrStatusRow) {
  auto host = StartHost("0", "ERROR (COMP:QPL ALL)");
  const std::vector<std::string> secrets = {"ctx-secret-1",   "ctx-secret-2",  "ctx secret 3",
                                            "ctx-secret-4",   "ctx-secret-5",  "child-secret-6",
                                            "child-secret-7", "child-secret-8"};
  const std::string entries = "PASSWORD=" + secrets[0] + " password=" + secrets[1] + " Pswd='" +
                              secrets[2] + "' TOKEN=" + secrets[3] + " SECRET=" + secrets[4];
  const std::string watch = Start("event DEPNODE Status QPL QNHDYST 0 -");
  // Named as the patch program, so that its exit code fails the task and the command
  // reaches RETMSGPARM.
  Request(
      "report DEPNODE QPL QNHREQT - COMMAND:EQ:INSTALL TRANSID:EQ:T1 PRODUCT:EQ:xx "
      "VERSION:EQ:1 \"CONTEXT:EQ:/bin/sh -c 'echo password=" +
      secrets[5] + " TOKEN=" + secrets[6] + "; echo \\\"SECRET=" + secrets[7] +
      "\\\" >&2; exit 3' movantapatch " + entries + "\"");
  Request(
      "report DEPNODE QPL QNHREQT - COMMAND:EQ:SETCONFIG TRANSID:EQ:T2 PRODUCT:EQ:xx "
      "\"CONTEXT:EQ:INSTANCE=a " +
      entries + "\"");
  const std::string status = DecodedRow(*hub_, watch, "QNHDYST", 30);
  EXPECT_EQ(Field(status, "Return_Code"), "1031") << hub_->seen();
  EXPECT_NE(QuotedField(status, "Message_Parameters").find("movantapatch"), std::string::npos)
      << status;
  const std::string second = DecodedRow(*hub_, watch, "QNHDYST", 30, 1);
  EXPECT_NE(second, "") << hub_->seen();
  hub_->Send("quit");
  hub_->WaitFor("DONE", 10);
  host.reset();
  for (const std::string& row : {status, second})
    for (const std::string& secret : secrets)
      EXPECT_EQ(row.find(secret), std::string::npos) << secret << " in " << row;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string text = ReadAll(entry.path());
    for (const std::string& secret : secrets)
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << entry.path();
  }
  EXPECT_GT(files, 1u);
  const std::string trace = ReadAll(dir_ + "/trace.log");
  EXPECT_NE(trace.find("Bad return code (3)"), std::string::npos)
      << "the child's output was traced";
}

}  // namespace
