// The agent services in an agent process against the monitoring-server double: history
// written by a situation and read back through READHIST, and the capability autonomous
// operation adds to the registration.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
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

std::string TestDir(const std::string& name) {
  return qtest::NamedDirectory("services_peer_" + name, true);
}

struct Connected {
  std::unique_ptr<qtest::ChildProcess> hub;
  std::unique_ptr<qtest::ChildProcess> agent;
  std::string registration;
  std::string port;
};

Connected Start(const std::string& node, std::vector<std::string> env, const std::string& dir) {
  Connected c;
  std::string port;
  c.hub =
      qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-hex"}, {}, TestDir(node + "_hub"), &port);
  if (c.hub == nullptr) return c;
  env.insert(env.end(), {"VEXO_IP_PORT=0", "VEXO_HOSTNAME=" + node, "JQ_MALVODIRECT=Y",
                         "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]"});
  c.agent = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{QGN_AGENT}, env, dir);
  c.registration = c.hub->WaitFor("REGISTER", 30);
  return c;
}

// What came of a demand request: its rows in hexadecimal, or the status it stopped with.
struct Outcome {
  bool stopped = false;
  std::string status;
  std::vector<std::string> rows;
};

// Reads the double's report of the next started request to its first sample or its stop
// (the sample may come before the double reports the start).
Outcome NextOutcome(qtest::ChildProcess* hub) {
  // SAMPLE (with its rows) and STOPPED reports that came before STARTED, by proxy.
  std::map<std::string, Outcome> early;
  std::string proxy;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string line = hub->ReadLine(30);
    if (line.empty()) break;
    if (line.rfind("STARTED", 0) == 0 && proxy.empty()) {
      proxy = Field(line, "proxy");
      auto found = early.find(proxy);
      if (found != early.end()) return found->second;
      continue;
    }
    bool sample = line.rfind("SAMPLE", 0) == 0;
    bool stop = line.rfind("STOPPED", 0) == 0;
    if (!sample && !stop) continue;
    Outcome outcome;
    if (stop) {
      outcome.stopped = true;
      outcome.status = Field(line, "status");
    } else {
      int count = std::stoi(Field(line, "rows"));
      for (int i = 0; i < count; ++i) {
        std::string row = hub->WaitFor("ROW", 10);
        outcome.rows.push_back(row.substr(row.rfind(' ') + 1));
      }
    }
    const std::string of = Field(line, "proxy");
    if (proxy.empty()) {
      early.emplace(of, outcome);  // the first report of each request counts
      continue;
    }
    if (of == proxy) return outcome;
  }
  return Outcome{};
}

std::string Hex(const std::string& text) {
  std::string hex;
  char digits[3];
  for (unsigned char c : text) {
    snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  return hex;
}

TEST(AgentServicesPeer, ReadhistReturnsTheHistoryTheAgentWrote) {
  std::string dir = TestDir("readhist_agent");
  Connected c = Start("RHNODE", {"VEXO_HIST_DIR=" + dir}, dir);
  ASSERT_NE(c.hub, nullptr);
  ASSERT_NE(c.registration, "") << c.hub->seen();
  // A history situation writes the local time table's rows once a second.
  c.hub->Send("start RHNODE HistSit QRM LOCALTIME 1000 HIST(RETAIN(24))");
  ASSERT_NE(c.hub->WaitFor("STARTED", 30), "") << c.hub->seen();
  const std::filesystem::path history = std::filesystem::path(dir) / "LOCALTIME";
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end &&
         (!std::filesystem::exists(history) || std::filesystem::file_size(history) < 3 * 128))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(std::filesystem::exists(history)) << c.hub->seen();

  struct Case {
    const char* instructions;
    bool rows;        // rows of this node come back
    uint32_t status;  // else the request stops with this status
  };
  const Case cases[] = {
      {"\"HISTREAD(TABLE(LOCALTIME) COLS(ORIGINNODE:0,SYSTIME:32))\"", true, 0},
      {"\"HISTREAD(TABLE(LOCALTIME) COLS(ORIGINNODE:0)) NLDIST()\"", true, 0},
      {"\"HISTREAD(TABLE(../x) COLS(ORIGINNODE:0))\"", false, 1},
      {"\"HISTREAD(TABLE(ABCDEFGHIJKLM) COLS(ORIGINNODE:0))\"", false, 1},
  };
  for (const Case& k : cases) {
    c.hub->Send(std::string("report RHNODE QRM READHIST ") + k.instructions);
    Outcome outcome = NextOutcome(c.hub.get());
    if (k.rows) {
      EXPECT_FALSE(outcome.stopped) << k.instructions << ": stopped " << outcome.status;
      ASSERT_GE(outcome.rows.size(), 3u) << k.instructions << c.hub->seen();
      const std::string origin = Hex(std::string("RHNODE") + std::string(26, ' '));
      for (const std::string& row : outcome.rows)
        EXPECT_EQ(row.substr(0, 64), origin) << k.instructions;
    } else {
      ASSERT_TRUE(outcome.stopped) << k.instructions << c.hub->seen();
      char status[16];
      snprintf(status, sizeof status, "0x%08x", k.status);
      EXPECT_EQ(outcome.status, status) << k.instructions;
    }
  }
}

TEST(AgentServicesPeer, AutonomousOperationIsAnnouncedInTheRegistration) {
  struct Case {
    const char* setting;
    bool announced;
  };
  const Case cases[] = {{"NOVEM_AUTONOMOUS_MODE=1,3,N", true},
                        {"NOVEM_AUTONOMOUS_MODE=0,0,N", false}};
  for (const Case& k : cases) {
    std::string dir = TestDir(k.announced ? "auto_on" : "auto_off");
    Connected c = Start(k.announced ? "AUTON" : "AUTOFF", {k.setting}, dir);
    ASSERT_NE(c.hub, nullptr);
    ASSERT_NE(c.registration, "") << c.hub->seen();
    unsigned long caps = std::stoul(Field(c.registration, "caps"), nullptr, 16);
    EXPECT_EQ((caps & 0x4000) != 0, k.announced) << k.setting << ": " << c.registration;
  }
}

}  // namespace
