// Automation groups from an agent process reporting for two subnodes, with situations the
// monitoring-server double starts on the local-time table, one row per subnode each sample:
// the options to run only for the first row and only on a state change apply per subnode.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

using qtest::Field;

// How often each line stands in the file.
std::map<std::string, int> Lines(const std::string& path) {
  std::map<std::string, int> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) ++lines[line];
  return lines;
}

int Total(const std::map<std::string, int>& lines) {
  int n = 0;
  for (const auto& [line, count] : lines) n += count;
  return n;
}

TEST(AutomationGroupsPeer, OptionsApplyPerSubnode) {
  const std::string dir = qtest::NamedDirectory("autogroup_peer", true);
  std::string port;
  auto hub = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-name", "HUB_GROUPS"}, {}, dir, &port);
  ASSERT_TRUE(hub != nullptr);
  qtest::ChildProcess agent({QGN_SUBNODE_AGENT},
                            {"VEXO_HOSTNAME=SUBNODER", "VEXO_IP_PORT=0",
                             "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]", "JQ_MALVODIRECT=Y"},
                            dir);
  ASSERT_NE("", hub->WaitFor("SUBNODES", 30)) << hub->seen();
  // Per request, only the first row would run: per subnode, each subnode's row does, at
  // every sample. On a state change: once per subnode, at the first sample.
  const char* situations[][2] = {
      {"FirstRow",
       "SUBNODES(SUBA,SUBB) AUTO(CMD(echo %LOCALTIME.ORIGINNODE >> first.txt) ASOPT(NY))"},
      {"OnChange",
       "SUBNODES(SUBA,SUBB) AUTO(CMD(echo %LOCALTIME.ORIGINNODE >> change.txt) ASOPT(YN))"},
  };
  for (const auto& s : situations) {
    hub->Send(std::string("start SUBNODER ") + s[0] + " * LOCALTIME 1000 \"" + s[1] + "\"");
    ASSERT_EQ("0x00000000", Field(hub->WaitFor("STARTED", 30), "status")) << hub->seen();
  }
  // Four samples of the first situation: the second has had three at least.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Total(Lines(dir + "/first.txt")) < 8 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::map<std::string, int> first = Lines(dir + "/first.txt");
  ASSERT_GE(Total(first), 8) << "the first situation's commands did not run four times";
  ASSERT_EQ(2u, first.size()) << "a line per subnode";
  EXPECT_LE(std::abs(first["SUBA"] - first["SUBB"]), 1) << "each subnode at every sample";
  EXPECT_EQ((std::map<std::string, int>{{"SUBA", 1}, {"SUBB", 1}}), Lines(dir + "/change.txt"));
  agent.Signal(SIGTERM);
  agent.Finish(20);
}

}  // namespace
