// Agent commands and the start-up configuration with a real agent process and the
// monitoring-server double on loopback: commands from the agent's own server act, the
// same from a server on 127.0.0.2, or from another local user on the server's address
// (commands and take-action situations), are refused; a stand-alone agent replays its start-up
// file; the file keeps no client key in the clear.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

using qtest::Field;

constexpr const char* kNotAuthorised = "0x1c010018";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WaitUntil(const std::function<bool()>& done, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

std::unique_ptr<qtest::ChildProcess> StartDouble(const std::string& name, const std::string& dir,
                                                 std::string* port) {
  return qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-name", name}, {}, dir, port);
}

// A double that listens and calls from 127.0.0.2.
std::unique_ptr<qtest::ChildProcess> StartStranger(const std::string& dir, std::string* port) {
  auto hub = std::make_unique<qtest::ChildProcess>(
      std::vector<std::string>{QGN_MONITOR_DOUBLE, "-name", "STRANGER"},
      std::vector<std::string>{"QTRB_INTERFACELIST=!127.0.0.2"}, dir);
  std::string ready = hub->WaitFor("READY", 10);
  if (ready.empty()) return nullptr;
  *port = Field(ready, "port");
  return hub;
}

// A double on the agent's server's address, run as nobody: a local user who is not the
// server's.
std::unique_ptr<qtest::ChildProcess> StartImpostor(const std::string& dir) {
  auto hub = std::make_unique<qtest::ChildProcess>(
      std::vector<std::string>{"/usr/bin/setpriv", "--reuid", "nobody", "--regid", "nogroup",
                               "--clear-groups", QGN_MONITOR_DOUBLE, "-name", "IMPOSTOR"},
      std::vector<std::string>{}, dir);
  return hub->WaitFor("READY", 10).empty() ? nullptr : std::move(hub);
}

// The status of an agent command sent as a start on QGNCOMMAND.
std::string Command(qtest::ChildProcess& hub, const std::string& text) {
  hub.Send("start CMDNODE Command * QGNCOMMAND 0 \"" + text + "\"");
  return Field(hub.WaitFor("STARTED", 30), "status");
}

TEST(AgentCommandsPeer, OnlyTheAgentsServerGivesCommands) {
  const std::string dir = qtest::NamedDirectory("commands_peer", true);
  std::string homePort;
  auto home = StartDouble("HUB_HOME", dir, &homePort);
  ASSERT_TRUE(home != nullptr);
  std::string strangerPort;
  auto stranger = StartStranger(dir, &strangerPort);
  ASSERT_TRUE(stranger != nullptr) << "a double on 127.0.0.2 could not start";

  qtest::ChildProcess agent(
      {QGN_AGENT},
      {"VEXO_HOSTNAME=CMDNODE", "VEXO_IP_PORT=0", "JQ_MALVOLIST=ip.udp:127.0.0.1[" + homePort + "]",
       "JQ_MALVODIRECT=Y", "VEXO_CONFIGMGR=Y", "VEXO_CONFIGFILE=" + dir + "/cmd.str",
       "QFN_RAS1=ERROR (COMP:QGN ALL)", "QFN_TRACE_FILE=" + dir + "/trace.log"},
      dir);
  std::string reg = home->WaitFor("REGISTER", 30);
  ASSERT_NE("", reg) << home->seen();
  ASSERT_NE("", home->WaitFor("HEARTBEAT", 30)) << home->seen();
  const std::string agentPort = Field(reg, "port");

  // A kept situation (CFG() with a client key) for CFG(STOP(.
  home->Send("start CMDNODE Kept * LOCALTIME 1000 \"CFG() AUTO(CMD(true)) IK2(very-secret-pw)\"");
  ASSERT_EQ("0x00000000", Field(home->WaitFor("STARTED"), "status")) << home->seen();

  EXPECT_EQ("0x00000000", Command(*home, "SUBNODESTS")) << home->seen();
  EXPECT_EQ("0x00000000", Command(*home, "WFILE(FN(written.txt) TLEN(5) OTXT(hello world))"));
  EXPECT_EQ(ReadText(dir + "/written.txt"), "hello\n");
  EXPECT_EQ("0x00000000", Command(*home, "QYS_LOC(ip.pipe:#127.0.0.1[63358])"));
  EXPECT_EQ("0x00000000", Command(*home, "CFG(STOP(Kept))"));
  EXPECT_EQ("0x00000002", Command(*home, "CFG(STOP(Kept))")) << "already stopped";

  // The same from a server the agent is not connected to.
  stranger->Send("agent CMDNODE 127.0.0.1 " + agentPort);
  ASSERT_NE("", stranger->WaitFor("AGENT")) << stranger->seen();
  for (const char* command :
       {"WFILE(FN(stranger.txt) TLEN(1) OTXT(x))", "CFG(START(Kept))", "SW(HUB_STRANGER)"}) {
    EXPECT_EQ(kNotAuthorised, Command(*stranger, command)) << command << "\n" << stranger->seen();
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/stranger.txt"));

  // The file is private and holds the key only enciphered (or not at all).
  struct stat info {};
  ASSERT_EQ(stat((dir + "/cmd.str").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadText(dir + "/cmd.str").find("very-secret-pw"), std::string::npos);

  // SW( restarts the connection: the agent registers again. The double prints the
  // command's STARTED line when the agent's reply comes back, which may be after the new
  // registration: both lines are awaited, in either order, within one deadline.
  home->Send("start CMDNODE Command * QGNCOMMAND 0 \"SW(HUB_HOME)\"");
  std::string switched;
  bool registered = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((switched.empty() || !registered) && std::chrono::steady_clock::now() < deadline) {
    std::string line = home->ReadLine(5);
    if (line.rfind("STARTED", 0) == 0 && switched.empty()) switched = Field(line, "status");
    if (line.rfind("REGISTER", 0) == 0) registered = true;
  }
  EXPECT_EQ("0x00000000", switched) << home->seen();
  EXPECT_TRUE(registered) << home->seen();
  agent.Signal(SIGTERM);
  agent.Finish(20);
  const std::string trace = ReadText(dir + "/trace.log");
  EXPECT_NE(trace.find("IK2(********)"), std::string::npos) << "the start was traced, masked";
  EXPECT_EQ(trace.find("very-secret-pw"), std::string::npos);
}

TEST(AgentCommandsPeer, ALocalUserOnTheServersAddressGivesNoCommand) {
  ASSERT_EQ(geteuid(), 0u) << "the impostor runs as nobody through setpriv, which needs root";
  const std::string dir = qtest::NamedDirectory("commands_impostor", true);
  std::string homePort;
  auto home = StartDouble("HUB_HOME", dir, &homePort);
  ASSERT_TRUE(home != nullptr);
  auto impostor = StartImpostor(dir);
  ASSERT_TRUE(impostor != nullptr) << "a double run as nobody could not start";
  qtest::ChildProcess agent(
      {QGN_AGENT},
      {"VEXO_HOSTNAME=CMDNODE", "VEXO_IP_PORT=0", "JQ_MALVOLIST=ip.udp:127.0.0.1[" + homePort + "]",
       "JQ_MALVODIRECT=Y", "QFN_RAS1=ERROR", "QFN_TRACE_FILE=" + dir + "/trace.log"},
      dir);
  const std::string reg = home->WaitFor("REGISTER", 30);
  ASSERT_NE("", reg) << home->seen();
  ASSERT_NE("", home->WaitFor("HEARTBEAT", 30)) << home->seen();

  impostor->Send("agent CMDNODE 127.0.0.1 " + Field(reg, "port"));
  ASSERT_NE("", impostor->WaitFor("AGENT")) << impostor->seen();
  EXPECT_EQ(kNotAuthorised, Command(*impostor, "WFILE(FN(impostor.txt) TLEN(1) OTXT(x))"))
      << impostor->seen();
  EXPECT_FALSE(std::filesystem::exists(dir + "/impostor.txt"));
  // Nor does it start a situation whose take-action runs a command.
  impostor->Send("start CMDNODE Act * LOCALTIME 1000 \"AUTO(CMD(touch " + dir +
                 "/impostor-action))\"");
  EXPECT_EQ(kNotAuthorised, Field(impostor->WaitFor("STARTED", 30), "status")) << impostor->seen();
  // The server itself, on the same address, still acts.
  EXPECT_EQ("0x00000000", Command(*home, "WFILE(FN(home.txt) TLEN(4) OTXT(home))"));
  EXPECT_EQ(ReadText(dir + "/home.txt"), "home\n");
  home->Send("start CMDNODE Act * LOCALTIME 1000 \"AUTO(CMD(touch " + dir + "/home-action))\"");
  EXPECT_EQ("0x00000000", Field(home->WaitFor("STARTED", 30), "status")) << home->seen();
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir + "/home-action"); }, 30));
  EXPECT_FALSE(std::filesystem::exists(dir + "/impostor-action"));
  agent.Signal(SIGTERM);
  agent.Finish(20);
  const std::string trace = ReadText(dir + "/trace.log");
  const size_t refusal = trace.find("Agent command from ");
  ASSERT_NE(refusal, std::string::npos) << trace;
  EXPECT_NE(trace.substr(refusal, 100).find("127.0.0.1 port "), std::string::npos)
      << "the caller named";
}

TEST(AgentCommandsPeer, StandAloneAgentReplaysItsStartupFile) {
  const std::string dir = qtest::NamedDirectory("commands_standalone", true);
  const std::string marker = dir + "/replayed";
  // First run, with a server: a kept take-action situation goes to the file.
  {
    std::string homePort;
    auto home = StartDouble("HUB_KEEP", dir, &homePort);
    ASSERT_TRUE(home != nullptr);
    qtest::ChildProcess agent(
        {QGN_AGENT},
        {"VEXO_HOSTNAME=KEEPNODE", "VEXO_IP_PORT=0",
         "JQ_MALVOLIST=ip.udp:127.0.0.1[" + homePort + "]", "JQ_MALVODIRECT=Y", "VEXO_CONFIGMGR=Y",
         "VEXO_CONFIGFILE=" + dir + "/keep.str"},
        dir);
    ASSERT_NE("", home->WaitFor("HEARTBEAT", 30)) << home->seen();
    home->Send("start KEEPNODE Replay * LOCALTIME 1000 \"CFG() AUTO(CMD(touch " + marker + "))\"");
    ASSERT_EQ("0x00000000", Field(home->WaitFor("STARTED"), "status")) << home->seen();
    agent.Signal(SIGTERM);
    agent.Finish(20);
  }
  std::filesystem::remove(marker);
  ASSERT_TRUE(std::filesystem::exists(dir + "/keep.str"));
  // Second run, without any server: the file's situation runs by itself.
  qtest::ChildProcess alone(
      {QGN_AGENT},
      {"VEXO_HOSTNAME=KEEPNODE", "VEXO_IP_PORT=0", "VEXO_CONFIGFILE=" + dir + "/keep.str"}, dir);
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(marker); }, 30))
      << "the replayed take-action situation did not run";
  alone.Signal(SIGTERM);
  alone.Finish(20);
}

}  // namespace
