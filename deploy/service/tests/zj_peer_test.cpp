// The metafile agent's configuration in a hosting agent, driven by the monitoring-server
// double: a metafile sent into the depot over the deploy interface, then a SETCONFIG
// request naming it; the console program's double records what it was asked.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

namespace fs = std::filesystem;
using qtest::Field;
using qtest::QuotedField;

// A file that cannot be opened reads as "", the same as an empty one, so comparing with "" also
// holds when the file was never made. Binary mode keeps every byte, line ends included.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test works in one directory tree and with one monitoring-server double, hub_, both made by
// SetUp. The host is started by the test itself, since the files it is to find under agents_ must
// be written first.
class DeployHostZj : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::NamedDirectory("deploy_zj_peer", true);
    home_ = fs::path(dir_) / "home";
    agents_ = home_ / "MUDARN6";
    // The trailing slash matters: tests append a bare file name to depot_, and the same string is
    // handed to the host as its depot.
    depot_ = dir_ + "/depot/";
    for (const fs::path& directory : {agents_, home_ / "INSTALLMOVANTA" / "Batch", fs::path(depot_),
                                      Meta(), fs::path(dir_) / "work", fs::path(dir_) / "rb"})
      fs::create_directories(directory);
    // copy_file throws if the target exists, so the tree must not still hold a double from an
    // earlier run.
    fs::copy_file(QAVPCON_DOUBLE, agents_ / "qavpcon");
    fs::copy_file(QVRCLI_DOUBLE, home_ / "INSTALLMOVANTA" / "Batch" / "qvrcli");
    // The port picked here is stored in hubPort_, which StartHost writes into the host's
    // environment, so the hub has to come first.
    hub_ = qtest::StartOnFreeUdpPort(
        {QGN_MONITOR_DOUBLE, "-name", "HUB", "-attributes", ATTRLIB_DIR}, {}, dir_, &hubPort_);
    // A fatal failure in SetUp keeps the test body from running, so the helpers may use hub_
    // without checking it.
    ASSERT_TRUE(hub_ != nullptr) << "the monitoring-server double did not start";
  }

  fs::path Meta() const { return fs::path(dir_) / "meta"; }

  // Returns once the hub has reported the host's registration and a heartbeat, so commands sent
  // afterwards have an agent to go to. A missed wait is recorded as a failure but the host is
  // still returned. The caller owns the process.
  std::unique_ptr<qtest::ChildProcess> StartHost(const std::string& trace = "ERROR") {
    const std::vector<std::string> env{"VEXO_HOSTNAME=DEPNODE",
                                       "VEXO_IP_PORT=0",
                                       "JQ_MALVOLIST=ip.udp:127.0.0.1[" + hubPort_ + "]",
                                       "JQ_MALVODIRECT=Y",
                                       "QUENDAL_HOME=" + home_.string(),
                                       "MOVANTADEPLOY_AGENTDEPOT=" + depot_,
                                       "QVRCLI_DOUBLE_LOG=" + dir_ + "/qvrcli.log",
                                       "QPL_TEST_HOST_SHORT_PAUSES=Y",
                                       "QFN_RAS1=" + trace,
                                       "QFN_TRACE_FILE=" + dir_ + "/trace.log"};
    auto host =
        std::make_unique<qtest::ChildProcess>(std::vector<std::string>{DEPLOY_HOST}, env, dir_);
    EXPECT_NE(hub_->WaitFor("REGISTER", 30), "") << hub_->seen();
    EXPECT_NE(hub_->WaitFor("HEARTBEAT", 30), "") << hub_->seen();
    return host;
  }

  // Sends one command and waits for its STARTED line. The proxy returned is the key by which
  // DecodedRow tells this request's samples from those of others.
  std::string Start(const std::string& command) {
    hub_->Send(command);
    const std::string started = hub_->WaitFor("STARTED", 30);
    EXPECT_EQ(Field(started, "status"), "0x00000000") << command << "\n" << hub_->seen();
    return Field(started, "proxy");
  }

  // The first decoded row of table that request proxy received, or "".
  std::string DecodedRow(const std::string& proxy, const std::string& table, int seconds) {
    // Each round scans everything the hub has printed so far, so a row that came before the call
    // is found too. The deadline is tested after the scan, so even 0 seconds gives one full look.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      std::istringstream lines(hub_->seen());
      // A DECODED line is matched through the SAMPLE line above it. With SAMPLE proxy=A, DECODED,
      // SAMPLE proxy=B, DECODED, a search for B passes over the first row and returns the second.
      bool ours = false;
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("SAMPLE ", 0) == 0) ours = Field(line, "proxy") == proxy;
        // The spaces around the name keep a table from matching inside a longer word.
        if (ours && line.rfind("DECODED ", 0) == 0 &&
            line.find(" " + table + " ") != std::string::npos)
          return line;
      }
      if (std::chrono::steady_clock::now() >= until) return "";
      hub_->ReadLine(1);
    }
  }

  std::string dir_, hubPort_, depot_;
  fs::path home_, agents_;
  std::unique_ptr<qtest::ChildProcess> hub_;
};

TEST_F(DeployHostZj, AMetafileSentIntoTheDepotIsImported) {
  const std::string metafile = "//APPL zjapp\n//NAME t1 K 3600\n//SOURCE FILE /var/log/x.log\n";
  // The temporary stream is closed at the end of the statement, so the bytes are on file before
  // the deploy command names it.
  std::ofstream(dir_ + "/zjapp.mdl", std::ios::binary) << metafile;
  // The file name ends in inst1, the first part of TARGETMSN below. The quoted first value and the
  // CR LF line ends are deliberate input: the paths expected later contain neither quotes nor a
  // CR.
  std::ofstream(agents_ / "qavenv_inst1", std::ios::binary)
      << "QAVP_META_PATH='" << Meta().string() << "'\r\nQAV_WORK_PATH=" << dir_
      << "/work\r\nQAVP_RB_PATH=" << dir_ << "/rb\r\nQAVA_STARTUP_DP=ASFS\r\n";
  std::ofstream(agents_ / "qavpcon.type") << "FILE\n";
  auto host = StartHost();
  hub_->Send("deploy DEPNODE " + dir_ + "/zjapp.mdl zjapp.mdl");
  const std::string sent = hub_->WaitFor("DEPLOYED", 30);
  ASSERT_EQ(Field(sent, "status"), "0") << hub_->seen();
  ASSERT_EQ(ReadAll(depot_ + "zjapp.mdl"), metafile);

  // The event request is started before SETCONFIG so that the status row is not produced while
  // nobody watches. The two requests have separate proxies, so the reply row and the status row
  // are looked up independently.
  const std::string watch = Start("event DEPNODE Status QPL QNHDYST 0 -");
  const std::string request = Start(
      "report DEPNODE QPL QNHREQT - COMMAND:EQ:SETCONFIG TRANSID:EQ:ZJ1 PRODUCT:EQ:av "
      "ZJCONFIG:EQ:zjapp.mdl TARGETMSN:EQ:inst1:myhost:ZJ CONTEXT:EQ:PORT=1920,RESTART=Y");
  EXPECT_EQ(Field(DecodedRow(request, "QNHREQT", 30), "Return_Code"), "0") << hub_->seen();
  const std::string status = DecodedRow(watch, "QNHDYST", 30);
  EXPECT_EQ(Field(status, "Transaction_ID"), "ZJ1") << hub_->seen();
  EXPECT_EQ(Field(status, "Return_Code"), "0") << hub_->seen();

  EXPECT_EQ(ReadAll(Meta() / "zjapp.mdl"), metafile);
  const std::string path = (Meta() / "zjapp.mdl").string();
  std::istringstream record(ReadAll(agents_ / "qavpcon.record"));
  std::vector<std::string> runs;
  for (std::string line; std::getline(record, line);) {
    // Keeps what precedes the first space, so "[DELETE][/d/zjapp.mdl] X=1" becomes
    // "[DELETE][/d/zjapp.mdl]". This needs a test path without spaces. The rest of the line is
    // searched for the port that came in through CONTEXT.
    runs.push_back(line.substr(0, line.find(' ')));
    EXPECT_NE(line.find(" QAVP_DPCONSOLE_PORT=1920"), std::string::npos) << line;
  }
  // The comparison covers order and number as well: the type is asked first, then the old metafile
  // is deleted, then the new one imported, with no further run.
  EXPECT_EQ(runs, (std::vector<std::string>{"[getdptype][" + path + "]", "[DELETE][" + path + "]",
                                            "[IMPORT][" + path + "]"}));
  EXPECT_EQ(ReadAll(dir_ + "/qvrcli.log"), "") << "FILE is served by ASFS: no restart";
}

// The options of a SETCONFIG may carry secret entries: the configuration task's traces
// show them masked, and no file of the run holds them in any case.
TEST_F(DeployHostZj, SecretEntriesInTheOptionsReachNoFile) {
  std::ofstream(dir_ + "/zjapp.mdl", std::ios::binary) << "//APPL zjapp\n";
  std::ofstream(agents_ / "qavenv_inst1", std::ios::binary)
      << "QAVP_META_PATH='" << Meta().string() << "'\r\nQAV_WORK_PATH=" << dir_
      << "/work\r\nQAVP_RB_PATH=" << dir_ << "/rb\r\nQAVA_STARTUP_DP=ASFS\r\n";
  std::ofstream(agents_ / "qavpcon.type") << "FILE\n";
  // Full tracing of this component is what makes the test meaningful: with less, the secrets could
  // be missing merely because the options were never traced.
  auto host = StartHost("ERROR (COMP:QPL ALL)");
  hub_->Send("deploy DEPNODE " + dir_ + "/zjapp.mdl zjapp.mdl");
  ASSERT_EQ(Field(hub_->WaitFor("DEPLOYED", 30), "status"), "0") << hub_->seen();
  const std::string watch = Start("event DEPNODE Status QPL QNHDYST 0 -");
  // The two secret keys differ in case on purpose, and the trace is expected to show the first in
  // upper case. The request's own proxy is not needed, as the status row tells that the task ran.
  Start(
      "report DEPNODE QPL QNHREQT - COMMAND:EQ:SETCONFIG TRANSID:EQ:ZJ2 PRODUCT:EQ:av "
      "ZJCONFIG:EQ:zjapp.mdl TARGETMSN:EQ:inst1:myhost:ZJ "
      "\"CONTEXT:EQ:PORT=1920,password=zj-secret-1,Secret=zj-secret-2\"");
  EXPECT_EQ(Field(DecodedRow(watch, "QNHDYST", 30), "Transaction_ID"), "ZJ2") << hub_->seen();
  // The hub is told to quit and the host is let go before the files are read, so the scan comes
  // after the run.
  hub_->Send("quit");
  hub_->WaitFor("DONE", 10);
  host.reset();
  const std::string trace = ReadAll(dir_ + "/trace.log");
  EXPECT_NE(trace.find("PASSWORD=********"), std::string::npos) << "the options were traced";
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    if (!entry.is_regular_file()) continue;
    const std::string text = ReadAll(entry.path());
    // Each secret is also sought in upper case, since the traced options appear upper-cased and a
    // search for the sent spelling alone would miss a leak there.
    for (const char* secret : {"zj-secret-1", "ZJ-SECRET-1", "zj-secret-2", "ZJ-SECRET-2"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << entry.path();
  }
}

}  // namespace
