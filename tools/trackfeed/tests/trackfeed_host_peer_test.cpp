// trackfeed end to end: the data provider program starts it from its client list (with the
// launch token), a situation on Epoch filtered by FAMUUID and REPUUID receives the rows of
// the script double, a Packet_References situation filtered by CONCAT receives rows whose
// last value is "1", and stopping the program makes trackfeed run its end script.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/monitor_report.h"
#include "qtest/monitored_host.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

namespace fs = std::filesystem;

const std::string kFamuuid = "0123456789abcdef0123456789abcdef-fam";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

void Script(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0700);
}

class TrackfeedHost : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::NamedDirectory("trackfeed_host", true);
    const std::string fixtures =
        std::string(std::getenv("QUENDAL_SOURCE_DIR")) + "/tools/trackfeed/tests/fixtures/";
    std::string definition = ReadAll(fixtures + "agent.xml");
    definition.replace(definition.find("COMMAND"), 7, TRACKFEED);
    WriteFile(dir_ + "/agent.xml", definition);
    WriteFile(dir_ + "/kvx.atr", ReadAll(fixtures + "kvx.atr"));
    const std::string scripts = dir_ + "/mudarn6/";
    const std::string cache = dir_ + "/product/var/cache/global_monitor/";
    fs::create_directories(scripts);
    fs::create_directories(cache);
    Script(scripts + "get_one_epoch", "printf '%s;%s;7;s1;s2;s3;ta;tb;tc\\n' \"$2\" \"$3\" > \"" +
                                          cache + "epochdp$1.log\"\n");
    Script(scripts + "get_epoch", "exit 1\n");
    Script(scripts + "list_one_pkt", "c=$(cat \"" + cache +
                                         "pktref$1.log\")\n"
                                         "printf '%s;pk;k;1;o;2;d;a;b;c;r;w\\n' \"$c\" > \"" +
                                         cache + "pktref$1.log\"\n");
    Script(scripts + "end_collector", "echo ended > \"" + dir_ + "/end_collector.ran\"\n");
    setenv("QUENDAL_REGISTRY_DB", (dir_ + "/registry.db").c_str(), 1);
    QREG_HKEY key = nullptr;
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\LUDRIN\\VAULTANE\\2.0", &key), 0);
    const std::string home = dir_ + "/product";
    ASSERT_EQ(QREG_SetValue(key, "ProductHome", QREG_SZ, home.c_str(),
                            static_cast<uint32_t>(home.size() + 1)),
              0);
    QREG_CloseKey(key);

    std::string port;
    hub_ = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-attributes", dir_}, {},
                                     qtest::NamedDirectory("trackfeed_host_hub", true), &port);
    ASSERT_NE(hub_, nullptr) << "the double found no free port to serve on";
    node_ = "GNXVLX:VX";
    std::vector<std::string> env = {"AGENT_REF_FILE=" + dir_ + "/agent.xml",
                                    "VEXO_HOSTNAME=GNXVLX",
                                    "VEXO_IP_PORT=0",
                                    "VEXO_RECONNECT_WAIT=1",
                                    "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]",
                                    "JQ_MALVODIRECT=Y",
                                    "GNX_DP_CACHE_TTL=1",
                                    "QUENDAL_REGISTRY_DB=" + dir_ + "/registry.db",
                                    "QFN_RAS1=ERROR (COMP:VLX ALL)",
                                    "QFN_TRACE_FILE=" + dir_ + "/trace.log",
                                    "QUENDAL_HOME=" + dir_};
    host_ =
        std::make_unique<qtest::ChildProcess>(std::vector<std::string>{GNXHOST, "TEST"}, env, dir_);
    ASSERT_NE("", qtest::WaitUntilConnected(*hub_)) << hub_->seen();
  }
  void TearDown() override {
    if (host_ != nullptr) {
      kill(host_->pid(), SIGTERM);
      host_->Finish(60);
    }
    if (hub_ != nullptr) hub_->Send("quit");
  }

  // The rows of a situation's samples, until count came.
  std::vector<std::string> SituationRows(const std::string& command, size_t count) {
    std::string started = qtest::StartSituation(*hub_, command);
    EXPECT_NE("", started) << hub_->seen();
    std::string proxy = qtest::Field(started, "proxy");
    std::vector<std::string> rows;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    bool reading = false;
    while (rows.size() < count && std::chrono::steady_clock::now() < until) {
      std::string line = hub_->ReadLine(5);
      if (line.rfind("SAMPLE ", 0) == 0)
        reading = qtest::Field(line, "proxy") == proxy;
      else if (line.rfind("DECODED ", 0) == 0 && reading)
        rows.push_back(line);
    }
    hub_->Send("stop " + proxy);
    hub_->WaitFor("HALTED", 30);
    return rows;
  }

  std::string dir_, node_;
  std::unique_ptr<qtest::ChildProcess> hub_, host_;
};

TEST_F(TrackfeedHost, SituationsGetTheScriptsRowsAndAStopRunsTheEndScript) {
  // Registered once an Epoch_All report gets its row (get_epoch ends with 1: the status-one
  // row); a situation started before would find no client to tell its filter.
  std::vector<std::string> all;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (all.empty() && std::chrono::steady_clock::now() < until) {
    all = qtest::SendReport(*hub_, "report " + node_ + " KVXAGENT KVXEAL -", 40).rows;
    if (all.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_EQ(all.size(), 1u) << hub_->seen();
  EXPECT_EQ("2", qtest::QuotedField(all[0], "FLAG")) << all[0];

  std::vector<std::string> epoch =
      SituationRows("start " + node_ + " EPOSIT KVXAGENT KVXEPO 1000 - FAMUUID:EQ:" + kFamuuid +
                        " REPUUID:EQ:rep7",
                    1);
  ASSERT_FALSE(epoch.empty()) << hub_->seen() << ReadAll(dir_ + "/trace.log");
  EXPECT_EQ(kFamuuid, qtest::QuotedField(epoch[0], "FAMUUID")) << epoch[0];
  EXPECT_EQ("rep7", qtest::QuotedField(epoch[0], "REPUUID")) << epoch[0];
  EXPECT_EQ("tc", qtest::QuotedField(epoch[0], "TEXTC")) << epoch[0];

  std::vector<std::string> packets =
      SituationRows("start " + node_ + " PKTSIT KVXAGENT KVXPKT 1000 - CONCAT:EQ:pk-concat-9", 1);
  ASSERT_FALSE(packets.empty()) << hub_->seen() << ReadAll(dir_ + "/trace.log");
  EXPECT_EQ("pk-concat-9", qtest::QuotedField(packets[0], "CONCAT")) << packets[0];
  EXPECT_EQ("1", qtest::QuotedField(packets[0], "SOURCE")) << packets[0];

  kill(host_->pid(), SIGTERM);
  EXPECT_EQ(0, host_->Finish(60)) << "a clean stop";
  host_.reset();
  // trackfeed traces its last line once the end script has ended, after the script made
  // its file.
  auto ended = [&] {
    return fs::exists(dir_ + "/end_collector.ran") &&
           ReadAll(dir_ + "/trace.log").find("Out of the loop!") != std::string::npos;
  };
  until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(fs::exists(dir_ + "/end_collector.ran")) << ReadAll(dir_ + "/trace.log");
  EXPECT_NE(ReadAll(dir_ + "/trace.log").find("Out of the loop!"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir_ + "/product/var/cache/global_monitor")) << "cache files are gone";
}

}  // namespace
