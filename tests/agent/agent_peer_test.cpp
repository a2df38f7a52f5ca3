// The agent program against the monitoring-server double on loopback: found directly
// and through brokers, registered, heartbeating, running situations the double starts,
// and reconnecting when the double comes back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

std::string TestDir(const std::string& name) {
  return qtest::NamedDirectory("agent_peer_" + name, false);
}

// The working directory an agent starts in, emptied first: the agent keeps the situations
// it was given there and starts them again, so what an earlier run left would change the
// exchanges with the double.
std::string FreshDir(const std::string& name) {
  return qtest::NamedDirectory("agent_peer_" + name, true);
}

uint16_t FreeUdpPort() { return qtest::FreeLoopbackPort(SOCK_DGRAM); }

std::string PortOf(const std::string& ready) {
  size_t at = ready.find("port=");
  if (at == std::string::npos) return "";
  return ready.substr(at + 5, ready.find(' ', at) == std::string::npos
                                  ? std::string::npos
                                  : ready.find(' ', at) - at - 5);
}

// Agent settings common to every scenario: its own node name, a dynamic listen port,
// quick retries and a private working directory for its logs.
std::vector<std::string> AgentEnv(const std::string& node, std::vector<std::string> more) {
  std::vector<std::string> env = {"VEXO_HOSTNAME=" + node, "VEXO_IP_PORT=0",
                                  "VEXO_RECONNECT_WAIT=1", "VEXO_MAX_RECONNECT_TRIES=5"};
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

using qtest::Field;

std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string ReadLogs(const std::string& dir) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

// How the agent finds the double.
struct Route {
  const char* name;
  bool broker;  // the double hosts the brokers
  // Agent settings for the double's port.
  std::vector<std::string> (*settings)(const std::string& port);
};

const Route kRoutes[] = {
    {"Direct", false,
     [](const std::string& port) {
       return std::vector<std::string>{"JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]",
                                       "JQ_MALVODIRECT=Y"};
     }},
    {"ListThroughLocalBroker", true,
     [](const std::string& port) {
       return std::vector<std::string>{"JQ_MALVOLIST= ; ip.udp:127.0.0.1[" + port + "] ;"};
     }},
    {"GlobalBrokerByCellName", true,
     [](const std::string& port) {
       return std::vector<std::string>{"QRP_GLBLIST=ip.udp:127.0.0.1[" + port + "]",
                                       "VEXO_CELL_NAME=HUB_EAST  "};
     }},
    // Server names match without regard to case.
    {"GlobalBrokerByCellNameInOtherCase", true,
     [](const std::string& port) {
       return std::vector<std::string>{"QRP_GLBLIST=ip.udp:127.0.0.1[" + port + "]",
                                       "VEXO_CELL_NAME=hub_East"};
     }},
};

class AgentFoundBy : public testing::TestWithParam<Route> {};

TEST_P(AgentFoundBy, RegistersAndSendsItsHeartbeat) {
  const Route& route = GetParam();
  // A broker port chosen here may be taken meanwhile: the double then ends at once and
  // another port is tried.
  std::unique_ptr<qtest::ChildProcess> hub;
  std::string port, ready, tried;
  for (int attempt = 0; attempt < 5 && ready.empty(); ++attempt) {
    std::vector<std::string> hubArgs = {QGN_MONITOR_DOUBLE, "-name", "HUB_EAST"};
    std::vector<std::string> hubEnv;
    port.clear();
    if (route.broker) {
      port = std::to_string(FreeUdpPort());
      std::string site = "ip.udp:127.0.0.1[" + port + "]";
      hubArgs.push_back("-broker");
      hubEnv = {"QRP_LLBLIST=" + site, "QRP_GLBLIST=" + site};
    }
    hub = std::make_unique<qtest::ChildProcess>(hubArgs, hubEnv,
                                                TestDir(std::string(route.name) + "_hub"));
    ready = hub->WaitFor("READY");
    if (ready.empty()) {
      tried += "port " + port + ": " + hub->seen();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  ASSERT_NE("", ready) << tried;
  if (port.empty()) port = PortOf(ready);

  std::string node = std::string("NODE_") + route.name;
  node.resize(std::min<size_t>(node.size(), 30));
  qtest::ChildProcess agent({QGN_AGENT}, AgentEnv(node, route.settings(port)),
                            FreshDir(route.name));
  std::string reg = hub->WaitFor("REGISTER", 30);
  ASSERT_NE("", reg) << hub->seen();
  EXPECT_EQ("8", Field(reg, "op"));
  EXPECT_EQ("\"" + node + "\"", Field(reg, "node"));
  EXPECT_EQ("620", Field(reg, "level"));
  EXPECT_NE("0", Field(reg, "port"));
  unsigned long caps = strtoul(Field(reg, "caps").c_str(), nullptr, 16);
  EXPECT_EQ(0xB7u, caps & 0xB7u) << reg;  // the start-up capabilities
  EXPECT_EQ("00010000", Field(reg, "work"));

  // The heartbeat request the agent started by itself sends its node-status row.
  std::string beat = hub->WaitFor("HEARTBEAT", 30);
  ASSERT_NE("", beat) << hub->seen();
  EXPECT_EQ(Field(reg, "heartbeat"), Field(beat, "proxy"));
  EXPECT_EQ("1", Field(beat, "rows"));
  std::string row = hub->ReadLine();
  EXPECT_NE(std::string::npos, row.find(Hex(node))) << row;
}

INSTANTIATE_TEST_SUITE_P(Routes, AgentFoundBy, testing::ValuesIn(kRoutes),
                         [](const testing::TestParamInfo<Route>& info) {
                           return std::string(info.param.name);
                         });

// A started agent on a double at a fixed port, found directly. The agent
// refuses the server's requests until the answer to its registration reached
// it; the server learns that from the first row of the agent's heartbeat.
struct Connected {
  std::string port;
  std::unique_ptr<qtest::ChildProcess> hub;
  std::unique_ptr<qtest::ChildProcess> agent;

  explicit Connected(const std::string& node, std::vector<std::string> hubArgs = {},
                     std::vector<std::string> more = {}, const char* program = QGN_AGENT) {
    hubArgs.insert(hubArgs.begin(), QGN_MONITOR_DOUBLE);
    hub = qtest::StartOnFreeUdpPort(hubArgs, {}, TestDir("hub_" + node), &port);
    if (hub == nullptr) {
      ADD_FAILURE() << "the double found no free port to serve on";
      hub = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{"true"});
    }
    more.push_back("JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]");
    more.push_back("JQ_MALVODIRECT=Y");
    agent = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{program},
                                                  AgentEnv(node, more), FreshDir(node));
  }
  // The double again on the same port, as a server that comes back.
  void StartHub() {
    hub = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QGN_MONITOR_DOUBLE, "-port", port}, std::vector<std::string>{},
        TestDir("hub_" + port));
  }
};

TEST(AgentSituations, RowsArriveThresholdsFilterAndStopEnds) {
  Connected c("SITNODE");
  ASSERT_NE("", c.hub->WaitFor("REGISTER", 30)) << c.hub->seen();
  // The double reports a registration before it replies: the agent is connected once its
  // heartbeat rows come, and only then takes starts.
  ASSERT_NE("", c.hub->WaitFor("HEARTBEAT", 30)) << c.hub->seen();
  // Two situations on the local-time table: one whose threshold holds for every row,
  // one whose threshold never holds.
  c.hub->Send("start SITNODE Every * LOCALTIME 1000 - ORIGINNODE:EQ:SITNODE");
  c.hub->Send("start SITNODE Never * LOCALTIME 1000 - MONTHNUM:EQ:99");
  std::string first = c.hub->WaitFor("STARTED");
  std::string second = c.hub->WaitFor("STARTED");
  ASSERT_EQ("0x00000000", Field(first, "status")) << c.hub->seen();
  ASSERT_EQ("0x00000000", Field(second, "status"));
  std::string every = Field(first, "proxy"), never = Field(second, "proxy");

  int rows = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    std::string line = c.hub->ReadLine(1);
    if (line.rfind("SAMPLE", 0) != 0) continue;
    // The situation that never holds reports at most its empty first sample.
    if (Field(line, "proxy") == never)
      EXPECT_EQ("0", Field(line, "rows")) << "the threshold let a row through: " << line;
    if (Field(line, "proxy") == every) {
      ++rows;
      std::string row = c.hub->ReadLine();
      EXPECT_NE(std::string::npos, row.find(Hex("SITNODE"))) << row;
      EXPECT_EQ("112", Field(line, "rowsize"));
    }
  }
  EXPECT_GE(rows, 2) << c.hub->seen();

  // After the stop no row of that situation comes any more, except from a pass that was
  // already under way when the stop arrived: its sample may still be on its way.
  c.hub->Send("stop " + every);
  std::string halted = c.hub->WaitFor("HALTED", 60);
  EXPECT_EQ("0x00000000", Field(halted, "status")) << c.hub->seen();
  int late = 0;
  until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    std::string line = c.hub->ReadLine(1);
    if (line.rfind("SAMPLE", 0) == 0 && Field(line, "proxy") == every) ++late;
  }
  EXPECT_LE(late, 1) << "the stopped situation is still sampled\n" << c.hub->seen();
}

// Servers of each byte order and character set: the thresholds of every operator, a
// raw-value threshold and instructions with a UTF-8 literal reach the agent's real
// converters, and the rows that arrive are those that pass, as from this host's kind.
struct Sender {
  const char* mode;  // the double's -sender
  const char* node;
};
const Sender kSenders[] = {{"le", "LE_SENDER"}, {"be", "BE_SENDER"}, {"ebcdic", "EB_SENDER"}};

class AgentServedBy : public testing::TestWithParam<Sender> {};

TEST_P(AgentServedBy, ThresholdsAndInstructionsHoldAsFromALocalServer) {
  const Sender& sender = GetParam();
  const std::string node = sender.node;
  Connected c(node, {"-sender", sender.mode});
  ASSERT_NE("", c.hub->WaitFor("REGISTER", 30)) << c.hub->seen();
  ASSERT_NE("", c.hub->WaitFor("HEARTBEAT", 30)) << c.hub->seen();

  // ORIGINNODE holds the node name, blank-padded; text compares.
  struct Situation {
    const char* name;
    std::string threshold;
    bool holds;
  };
  const Situation situations[] = {
      {"Eq", "ORIGINNODE:EQ:" + node, true},     {"Ne", "ORIGINNODE:NE:OTHER", true},
      {"Ge", "ORIGINNODE:GE:" + node, true},     {"Le", "ORIGINNODE:LE:" + node, true},
      {"Lt", "ORIGINNODE:LT:ZZZ", true},         {"Gt", "ORIGINNODE:GT:AAA", true},
      {"EqNot", "ORIGINNODE:EQ:NOSUCH", false},  {"GtNot", "ORIGINNODE:GT:ZZZ", false},
      {"Raw", "ORIGINNODE:RAWEQ:" + node, true}, {"RawNot", "ORIGINNODE:RAWNE:" + node, false},
  };
  std::map<std::string, const Situation*> byProxy;
  for (const Situation& s : situations) {
    c.hub->Send(std::string("start ") + node + " " + s.name + " * LOCALTIME 1000 - " + s.threshold);
    std::string started = c.hub->WaitFor("STARTED");
    ASSERT_EQ("0x00000000", Field(started, "status")) << s.name << "\n" << c.hub->seen();
    byProxy[Field(started, "proxy")] = &s;
  }
  // A command in a UTF-8 literal: only the text around it is in the sender's set.
  std::string dir = FreshDir(std::string("literal_") + sender.mode);
  std::string command = "touch " + dir + "/\xC3\xA9t\xC3\xA9_mark";
  std::string literal = "N\\\"" + command + "\\\"";
  c.hub->Send("start " + node + " Literal * LOCALTIME 1000 \"AUTO(CMD(" + literal + ") CLEN(" +
              std::to_string(command.size() + 3) + ") ASOPT(NN))\"");
  ASSERT_EQ("0x00000000", Field(c.hub->WaitFor("STARTED"), "status")) << c.hub->seen();

  std::map<std::string, int> rows;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  while (std::chrono::steady_clock::now() < until) {
    std::string line = c.hub->ReadLine(1);
    if (line.rfind("SAMPLE", 0) != 0 || byProxy.count(Field(line, "proxy")) == 0) continue;
    rows[Field(line, "proxy")] += atoi(Field(line, "rows").c_str());
  }
  for (const auto& [proxy, s] : byProxy) {
    if (s->holds)
      EXPECT_GE(rows[proxy], 1) << s->name << " " << s->threshold;
    else
      EXPECT_EQ(0, rows[proxy]) << s->name << " " << s->threshold;
  }
  EXPECT_TRUE(std::filesystem::exists(dir + "/\xC3\xA9t\xC3\xA9_mark")) << c.hub->seen();
  // A stop in the sender's representation finds its request.
  std::string proxy = byProxy.begin()->first;
  c.hub->Send("stop " + proxy);
  EXPECT_EQ("0x00000000", Field(c.hub->WaitFor("HALTED", 30), "status")) << c.hub->seen();
}

INSTANTIATE_TEST_SUITE_P(Senders, AgentServedBy, testing::ValuesIn(kSenders),
                         [](const testing::TestParamInfo<Sender>& info) {
                           return std::string(info.param.mode);
                         });

// The threshold-override plug-in named by VEXO_THRESHOLDS replaces the thresholds of the
// situations its file names; the others keep their own.
TEST(AgentThresholdPlugin, OverridesTheThresholdsOfNamedSituations) {
  const std::string node = "PLUGNODE";
  std::string dir = FreshDir("plugin_file");
  std::string file = dir + "/overrides.txt";
  // Operator 2 (NE): the row's ORIGINNODE is never NOSUCH, so the overridden one holds.
  std::ofstream(file) << "Opened ORIGINNODE 2 NOSUCH\n";
  Connected c(node, {},
              {"VEXO_THRESHOLDS=" + file, std::string("QUENDAL_LIB_DIR=") + QGN_PLUGIN_DIR});
  ASSERT_NE("", c.hub->WaitFor("REGISTER", 30)) << c.hub->seen();
  ASSERT_NE("", c.hub->WaitFor("HEARTBEAT", 30)) << c.hub->seen();
  std::map<std::string, std::string> situation;  // proxy -> name
  for (const char* name : {"Opened", "Kept"}) {
    c.hub->Send(std::string("start ") + node + " " + name +
                " * LOCALTIME 1000 - ORIGINNODE:EQ:NOSUCH");
    std::string started = c.hub->WaitFor("STARTED");
    ASSERT_EQ("0x00000000", Field(started, "status")) << c.hub->seen();
    situation[Field(started, "proxy")] = name;
  }
  std::map<std::string, int> rows;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    std::string line = c.hub->ReadLine(1);
    if (line.rfind("SAMPLE", 0) != 0 || situation.count(Field(line, "proxy")) == 0) continue;
    rows[situation[Field(line, "proxy")]] += atoi(Field(line, "rows").c_str());
  }
  EXPECT_GE(rows["Opened"], 1) << c.hub->seen();
  EXPECT_EQ(0, rows["Kept"]);
}

TEST(AgentSituations, UnknownTableIsRefused) {
  Connected c("NOTABLE");
  ASSERT_NE("", c.hub->WaitFor("REGISTER", 30));
  ASSERT_NE("", c.hub->WaitFor("HEARTBEAT", 30)) << c.hub->seen();
  c.hub->Send("start NOTABLE Lost * NOSUCHTAB 1000 -");
  EXPECT_EQ("0x210101f8", Field(c.hub->WaitFor("STARTED"), "status")) << c.hub->seen();
}

TEST(AgentReconnect, ReRegistersWithARestartedServer) {
  Connected c("RECONN");
  std::string reg = c.hub->WaitFor("REGISTER", 30);
  ASSERT_NE("", reg);
  ASSERT_NE("", c.hub->WaitFor("HEARTBEAT", 30)) << c.hub->seen();
  c.hub->Send("start RECONN Tick * LOCALTIME 1000 -");
  ASSERT_NE("", c.hub->WaitFor("SAMPLE")) << c.hub->seen();
  c.hub->Finish(0);  // the server goes away; the next sends fail

  // Another process may take the port meanwhile; the new server then ends at once.
  std::string ready;
  for (int attempt = 0; attempt < 10 && ready.empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    c.StartHub();
    ready = c.hub->WaitFor("READY", 5);
  }
  ASSERT_NE("", ready) << "port " << c.port << " stayed taken";
  std::string again = c.hub->WaitFor("REGISTER", 90);
  ASSERT_NE("", again) << c.hub->seen();
  EXPECT_EQ("\"RECONN\"", Field(again, "node"));
  // The new server's heartbeat request is started and its rows come.
  std::string beat = c.hub->WaitFor("HEARTBEAT", 30);
  EXPECT_EQ(Field(again, "heartbeat"), Field(beat, "proxy")) << c.hub->seen();
  // The new server reaches the agent's interface: its request-list comparison is answered.
  c.hub->Send("compare RECONN");
  EXPECT_EQ("COMPARED node=\"RECONN\" count=0 status=0x00000000", c.hub->WaitFor("COMPARED"))
      << c.hub->seen();
}

TEST(AgentRegistration, OlderServerAndDynamicAffinity) {
  struct Case {
    const char* node;
    std::vector<std::string> hubArgs;
    const char* program;   // the plain agent, or one whose loader sets a dynamic affinity
    const char* op;        // the operation the double saw
    const char* logEntry;  // expected in the agent's operations log
    bool connects;         // whether the agent takes the server
  } cases[] = {
      {"OLDHUB", {"-old"}, QGN_AGENT, "0", "QGNREG000", true},
      // A server older than the agent cannot carry a dynamic affinity: refused, and the
      // older registration is not tried.
      {"DYNOLD", {"-version", "610"}, QGN_DYNAMIC_AGENT, "8", "QGNREG005", false},
  };
  for (const Case& k : cases) {
    Connected c(k.node, k.hubArgs, {}, k.program);
    std::string reg = c.hub->WaitFor("REGISTER", 30);
    ASSERT_NE("", reg) << k.node << c.hub->seen();
    EXPECT_EQ(k.op, Field(reg, "op")) << k.node;
    if (!k.connects) EXPECT_EQ(0u, Field(reg, "affinity").find("\"%QUENDAL.DYNAMIC")) << reg;
    std::string log;
    for (int i = 0; i < 50 && log.find(k.logEntry) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      log = ReadLogs(TestDir(k.node));
    }
    EXPECT_NE(std::string::npos, log.find(k.logEntry)) << k.node << "\n" << log;
    // A refused registration is no connection: no heartbeat request is started.
    if (!k.connects) {
      EXPECT_EQ(std::string::npos, log.find("QGNREG000")) << log;
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (std::chrono::steady_clock::now() < until) {
        std::string line = c.hub->ReadLine(1);
        EXPECT_NE(0u, line.rfind("HEARTBEAT", 0)) << c.hub->seen();
      }
    }
  }
}

TEST(AgentShutdown, EndsOnSignalAndLogsTheServerEnd) {
  Connected c("STOPNODE");
  ASSERT_NE("", c.hub->WaitFor("REGISTER", 30));
  kill(c.agent->pid(), SIGTERM);
  EXPECT_EQ(0, c.agent->Finish(20));
  EXPECT_NE(std::string::npos, ReadLogs(TestDir("STOPNODE")).find("QGNRMN000"));
}

}  // namespace

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[512];
  while (fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
  pclose(pipe);
  return out;
}

// The agent's registration and sample calls as a protocol analyser sees them on the wire.
TEST(AgentOnTheWire, RegistrationAndSamplesAreConnectionlessCalls) {
  if (Shell("command -v tshark").empty()) GTEST_FAIL() << "tshark is not installed";
  Connected c("WIRENODE", {}, {});
  // The agent may already be registered before the capture runs: it is restarted below.
  c.agent.reset();
  std::string dir = TestDir("WIRENODE_capture");
  std::string file = dir + "/calls.pcapng";
  std::filesystem::remove(file);
  qtest::ChildProcess capture({"tshark", "-q", "-i", "lo", "-f", "udp port " + c.port, "-w", file});
  for (int i = 0;
       i < 100 && !(std::filesystem::exists(file) && std::filesystem::file_size(file) > 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!std::filesystem::exists(file)) GTEST_FAIL() << "no capture on the loopback interface";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  c.agent = std::make_unique<qtest::ChildProcess>(
      std::vector<std::string>{QGN_AGENT},
      AgentEnv("WIRENODE", {"JQ_MALVOLIST=ip.udp:127.0.0.1[" + c.port + "]", "JQ_MALVODIRECT=Y"}),
      TestDir("WIRENODE"));
  ASSERT_NE("", c.hub->WaitFor("HEARTBEAT", 30)) << c.hub->seen();

  // Version 4 is the connectionless protocol; type 0 a request, 2 a response. It is found
  // by tshark's heuristic dissector, tried before the port table: an ephemeral port of a
  // run may be one tshark gives another protocol.
  const std::string decode = "tshark -o udp.try_heuristic_first:TRUE -r " + file +
                             " -Y dcerpc -T fields -e dcerpc.ver -e dcerpc.pkt_type "
                             "-e dcerpc.opnum -e dcerpc.dg_if_id 2>/dev/null";
  const char* kServer = "6f21c4ad-7f33-0000-02c6-d2230c000000";
  const std::string sample = std::string("4\t0\t2\t") + kServer;
  auto calls = [&decode] {
    std::set<std::string> seen;
    std::istringstream lines(Shell(decode));
    for (std::string line; std::getline(lines, line);) seen.insert(line);
    return seen;
  };
  // The capture drops what it has not written when it stops: it stops once the file holds
  // a sample, or at the deadline.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       calls().count(sample) == 0 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(capture.pid(), SIGINT);
  capture.Finish(10);

  const std::set<std::string> seen = calls();
  std::string fields;
  for (const std::string& line : seen) fields += line + "\n";
  EXPECT_EQ(1u, seen.count(std::string("4\t0\t8\t") + kServer)) << fields;  // registration
  EXPECT_EQ(1u, seen.count(std::string("4\t2\t8\t") + kServer)) << fields;  // its reply
  EXPECT_EQ(1u, seen.count(sample)) << fields;                              // a sample
}

}  // namespace
