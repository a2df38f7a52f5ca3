// Hostile callers of the agent: a server on another address (127.0.0.2) that knows the
// agent's port may not manage its situations (only the server it registered with and the
// servers it sends rows to itself (SENDTO() may), and a flood of requests whose callbacks
// go to closed ports does not keep the agent from ending on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "callback_flood.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

using qtest::Field;

constexpr const char* kNotAuthorised = "0x1c010018";

// A monitoring-server double on a loopback port chosen here.
std::unique_ptr<qtest::ChildProcess> StartDouble(const std::string& name, const std::string& dir,
                                                 std::string* port) {
  return qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-name", name}, {}, dir, port);
}

// A double that listens and calls from 127.0.0.2: its sockets bind there.
std::unique_ptr<qtest::ChildProcess> StartStranger(const std::string& dir, std::string* port) {
  auto hub = std::make_unique<qtest::ChildProcess>(
      std::vector<std::string>{QGN_MONITOR_DOUBLE, "-name", "STRANGER"},
      std::vector<std::string>{"QTRB_INTERFACELIST=!127.0.0.2"}, dir);
  std::string ready = hub->WaitFor("READY", 10);
  if (ready.empty()) return nullptr;
  *port = Field(ready, "port");
  return hub;
}

// The next line of hub that starts with prefix and belongs to request proxy, or "".
std::string WaitForRequest(qtest::ChildProcess& hub, const std::string& prefix,
                           const std::string& proxy, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    std::string line = hub.ReadLine(1);
    if (line.rfind(prefix, 0) == 0 && Field(line, "proxy") == proxy) return line;
  }
  return "";
}

TEST(AgentCallers, OnlyItsServerAndItsSendtoServersManageIt) {
  const std::string dir = qtest::NamedDirectory("caller_peer", true);
  std::string homePort;
  auto home = StartDouble("HUB_HOME", dir, &homePort);
  ASSERT_TRUE(home != nullptr);
  std::string strangerPort;
  auto stranger = StartStranger(dir, &strangerPort);
  ASSERT_TRUE(stranger != nullptr) << "a double on 127.0.0.2 could not start";

  qtest::ChildProcess agent({QGN_AGENT},
                            {"VEXO_HOSTNAME=CALLNODE", "VEXO_IP_PORT=0",
                             "JQ_MALVOLIST=ip.udp:127.0.0.1[" + homePort + "]", "JQ_MALVODIRECT=Y"},
                            dir);
  std::string reg = home->WaitFor("REGISTER", 30);
  ASSERT_NE("", reg) << home->seen();
  ASSERT_NE("", home->WaitFor("HEARTBEAT", 30)) << home->seen();
  std::string agentPort = Field(reg, "port");

  // The registered server starts a situation.
  home->Send("start CALLNODE AtHome * LOCALTIME 1000 -");
  std::string started = home->WaitFor("STARTED");
  ASSERT_EQ("0x00000000", Field(started, "status")) << home->seen();
  const std::string proxy = Field(started, "proxy"), agentId = Field(started, "agent");

  // The stranger may neither start, nor stop the home server's situation, nor exchange
  // the request list.
  stranger->Send("agent CALLNODE 127.0.0.1 " + agentPort);
  ASSERT_NE("", stranger->WaitFor("AGENT")) << stranger->seen();
  struct Order {
    const char* command;
    const char* answer;
  } orders[] = {
      {"start CALLNODE Intruder * LOCALTIME 1000 -", "STARTED"},
      {"start0 CALLNODE Intruder * LOCALTIME 1000 \"*IF *VALUE LOCALTIME.HOURS *GE 0\"", "STARTED"},
      {"compare CALLNODE", "COMPARED"},
  };
  for (const Order& o : orders) {
    stranger->Send(o.command);
    std::string answer = stranger->WaitFor(o.answer, 30);
    EXPECT_EQ(kNotAuthorised, Field(answer, "status")) << o.command << "\n" << stranger->seen();
  }
  stranger->Send("halt CALLNODE " + proxy + " " + agentId);
  std::string halted = stranger->WaitFor("HALTED", 30);
  EXPECT_EQ(kNotAuthorised, Field(halted, "status")) << stranger->seen();
  // The situation still runs: its rows keep coming to its server.
  EXPECT_NE("", WaitForRequest(*home, "SAMPLE", proxy, 20)) << home->seen();
  EXPECT_EQ(std::string::npos, home->seen().find("STOPPED node=\"CALLNODE\" proxy=" + proxy + " "));

  std::ifstream log(dir + "/CALLNODE.LG0", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  for (const char* operation : {"Situation start", "Situation stop", "Request list"})
    EXPECT_NE(std::string::npos, text.find(std::string(operation) + " from ip:#127.0.0.2 refused"))
        << operation << "\n"
        << text;

  // A server the agent sends a situation's rows to (SENDTO() may manage it too. The
  // agent names that server with its own server's host, so it runs beside the home one.
  std::string otherPort;
  auto other = StartDouble("HUB_OTHER", dir, &otherPort);
  ASSERT_TRUE(other != nullptr);
  home->Send("start CALLNODE Elsewhere * LOCALTIME 1000 SENDTO(ip.udp:127.0.0.1[" + otherPort +
             "])");
  std::string far = home->WaitFor("STARTED");
  ASSERT_EQ("0x00000000", Field(far, "status")) << home->seen();
  ASSERT_NE("", WaitForRequest(*other, "SAMPLE", Field(far, "proxy"), 20)) << other->seen();
  other->Send("agent CALLNODE 127.0.0.1 " + agentPort);
  ASSERT_NE("", other->WaitFor("AGENT")) << other->seen();
  other->Send("start CALLNODE FromSendto * LOCALTIME 1000 -");
  std::string accepted = other->WaitFor("STARTED", 30);
  EXPECT_EQ("0x00000000", Field(accepted, "status")) << other->seen();
}

TEST(AgentCallers, SigtermEndsTheAgentWhileCallbacksWait) {
  const std::string dir = qtest::NamedDirectory("caller_peer_stop", true);
  std::string homePort;
  auto home = StartDouble("HUB_HOME", dir, &homePort);
  ASSERT_TRUE(home != nullptr);
  qtest::ChildProcess agent({QGN_AGENT},
                            {"VEXO_HOSTNAME=STOPNODE", "VEXO_IP_PORT=0",
                             "JQ_MALVOLIST=ip.udp:127.0.0.1[" + homePort + "]", "JQ_MALVODIRECT=Y"},
                            dir);
  std::string reg = home->WaitFor("REGISTER", 30);
  ASSERT_NE("", reg) << home->seen();
  ASSERT_NE("", home->WaitFor("HEARTBEAT", 30)) << home->seen();
  uint32_t agentPort = static_cast<uint32_t>(std::stoul(Field(reg, "port")));
  ASSERT_EQ(30, rpcpeer::Flood(agentPort, 30, true));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto start = std::chrono::steady_clock::now();
  agent.Signal(SIGTERM);
  int code = agent.Finish(20);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_NE(-1, code) << "the agent did not end by itself";
  EXPECT_LT(seconds, 5.0);
}

}  // namespace
