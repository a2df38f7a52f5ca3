// The agent program's persisted situations against the monitoring-server double: after a
// lost server and after the agent's own restart, the agent sends its list, the double
// asks for the situations, and the agent runs them again under the double's new numbers.
// A take-action situation's secrets reach neither a file of the run nor a row.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qbscore/cry.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

std::string TestDir(const std::string& name) {
  return qtest::NamedDirectory("persist_peer_" + name, true);
}

using qtest::Field;

// A double on a port of its own, an agent with its own situation directory that finds
// the double directly.
struct Scenario {
  std::string node;
  std::string dir;
  std::string port = std::to_string(qtest::FreeLoopbackPort(SOCK_DGRAM));
  std::unique_ptr<qtest::ChildProcess> hub;
  std::unique_ptr<qtest::ChildProcess> agent;

  explicit Scenario(const std::string& name) : node(name), dir(TestDir(name)) {
    std::filesystem::create_directories(dir + "/situations");
  }
  // Starts the double; another process may have taken the port meanwhile, then the
  // double ends at once and the start is tried again.
  bool StartHub(std::vector<std::string> options = {}) {
    std::vector<std::string> args = {QGN_MONITOR_DOUBLE, "-port", port};
    args.insert(args.end(), options.begin(), options.end());
    for (int attempt = 0; attempt < 10; ++attempt) {
      hub = std::make_unique<qtest::ChildProcess>(args, std::vector<std::string>{}, dir);
      if (!hub->WaitFor("READY", 5).empty()) return true;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return false;
  }
  void StartAgent(std::vector<std::string> extra = {}) {
    std::vector<std::string> env = {"VEXO_HOSTNAME=" + node,
                                    "VEXO_IP_PORT=0",
                                    "VEXO_RECONNECT_WAIT=1",
                                    "VEXO_MAX_RECONNECT_TRIES=5",
                                    "VEXO_SIT_PATH=" + dir + "/situations",
                                    "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]",
                                    "JQ_MALVODIRECT=Y"};
    env.insert(env.end(), extra.begin(), extra.end());
    agent = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{QGN_AGENT}, env, dir);
  }
  std::string SituationFile() const { return dir + "/situations/psit_" + node + ".str"; }

  // The double starts a situation on the local-time table; its server number once its
  // rows came.
  // The double reports a registration before the agent has taken the reply; a start
  // that comes first finds the agent not yet connected and is tried again.
  // Without rows the start alone is awaited and its server number is not returned.
  std::string StartSituation(const std::string& name, const std::string& instructions = "",
                             bool rows = true) {
    std::string started;
    for (int attempt = 0; attempt < 20; ++attempt) {
      hub->Send("start " + node + " " + name + " * LOCALTIME 1000 \"" + instructions + "\"");
      started = hub->WaitFor("STARTED");
      if (Field(started, "status") != "0x210101fa") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ("0x00000000", Field(started, "status")) << hub->seen();
    std::string proxy = Field(started, "proxy");
    if (!rows) return std::string();
    EXPECT_TRUE(RowsCome(proxy)) << hub->seen();
    return proxy;
  }
  // Whether a sample of that server number arrives.
  bool RowsCome(const std::string& proxy, int seconds = 20) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      std::string line = hub->ReadLine(1);
      if (line.rfind("SAMPLE", 0) == 0 && Field(line, "proxy") == proxy) return true;
    }
    return false;
  }
  // After a registration that reports one persisted situation: the list, the double's
  // compare, the agent's acknowledgement with its new request; the new server number.
  // The acknowledgement may come before the double reports its compare call's return.
  std::string ExchangeRestartsTheSituation(const std::string& name) {
    std::string reg = hub->WaitFor("REGISTER", 90);
    EXPECT_EQ("1", Field(reg, "situations")) << hub->seen();
    std::string list, listed, compared, asked, ack, acked;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((list.empty() || compared.empty() || ack.empty()) &&
           std::chrono::steady_clock::now() < until) {
      std::string line = hub->ReadLine(1);
      // Each report and its ENTRY lines are printed together.
      if (line.rfind("REQUESTLIST", 0) == 0) list = line, listed = hub->ReadLine();
      if (line.rfind("COMPARED", 0) == 0) compared = line, asked = hub->ReadLine();
      if (line.rfind("ACK", 0) == 0) ack = line, acked = hub->ReadLine();
    }
    EXPECT_EQ("1", Field(list, "count")) << hub->seen();
    EXPECT_EQ("\"" + name + "\"", Field(listed, "situation")) << listed;
    EXPECT_EQ("0", Field(listed, "proxy")) << listed;
    EXPECT_EQ("\"LOCALTIME\"", Field(listed, "table")) << listed;
    EXPECT_EQ("0x00000000", Field(compared, "status")) << hub->seen();
    std::string proxy = Field(asked, "proxy");
    EXPECT_EQ("1", Field(asked, "state")) << asked;
    EXPECT_EQ("1", Field(ack, "count")) << hub->seen();
    EXPECT_EQ(proxy, Field(acked, "proxy")) << acked;
    EXPECT_NE("0", Field(acked, "agent")) << acked;
    EXPECT_NE("", Field(acked, "agent")) << acked;
    return proxy;
  }
};

TEST(AgentPersistedSituations, RestartedServerGetsTheSituationBack) {
  Scenario s("PSITSRV");
  ASSERT_TRUE(s.StartHub());
  s.StartAgent();
  std::string reg = s.hub->WaitFor("REGISTER", 30);
  ASSERT_NE("", reg) << s.hub->seen();
  EXPECT_EQ("0", Field(reg, "situations"));
  std::string first = s.StartSituation("Keep_Me");
  ASSERT_NE("", first) << s.hub->seen();
  EXPECT_TRUE(std::filesystem::exists(s.SituationFile()));

  s.hub->Finish(0);  // the server goes away; the agent's next sends fail
  // Long enough for a sample (one a second) to find no server: a server that is back at
  // once would take the samples and the agent would see nothing amiss.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(s.StartHub()) << "port " << s.port << " stayed taken";
  std::string again = s.ExchangeRestartsTheSituation("Keep_Me");
  ASSERT_NE("", again);
  // The restarted situation's rows come under the new server's number, and the double
  // can stop it by that number.
  EXPECT_TRUE(s.RowsCome(again)) << s.hub->seen();
  s.hub->Send("stop " + again);
  EXPECT_EQ("0x00000000", Field(s.hub->WaitFor("HALTED", 30), "status")) << s.hub->seen();
}

TEST(AgentPersistedSituations, RestartedAgentSendsItsListAtTheFirstRegistration) {
  Scenario s("PSITAGT");
  ASSERT_TRUE(s.StartHub());
  s.StartAgent();
  ASSERT_NE("", s.hub->WaitFor("REGISTER", 30)) << s.hub->seen();
  std::string first = s.StartSituation("Survive");
  ASSERT_NE("", first) << s.hub->seen();
  s.agent->Finish(0);  // ended at once, as by a crash

  s.StartAgent();  // the same node and situation file
  std::string again = s.ExchangeRestartsTheSituation("Survive");
  ASSERT_NE("", again);
  EXPECT_TRUE(s.RowsCome(again)) << s.hub->seen();
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string UpperHex(const std::string& text) {
  std::string hex;
  char pair[3];
  for (unsigned char c : text) {
    std::snprintf(pair, sizeof pair, "%02X", c);
    hex += pair;
  }
  return hex;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A take-action situation whose command and client key hold secrets, traced at every level
// with FLOW and the automation dumps on, beside a plain situation whose rows the server
// receives; the agent is restarted and reads its situation file back. The situation file
// and the start-up configuration file keep the secrets enciphered, and no file the run
// wrote, no row the server received, shows either.
TEST(AgentPersistedSituations, TakeActionSecretsStayOutOfEveryFileAndRow) {
  Scenario s("PSITSEC");
  const std::string keys = s.dir + "/keys";
  std::filesystem::create_directories(keys);
  setenv("KEYFILE_DIR", keys.c_str(), 1);
  std::vector<unsigned char> key(32, 0x5A);
  ASSERT_EQ(CRY_SetKey("AES256", key.data(), 32), 0);
  const std::string secrets[] = {"Act10nCmdS3cretVal", "Cl1entK3yS3cretVal"};
  const std::string instructions =
      "AUTO(CMD(true PASSWORD=" + secrets[0] + ") ASOPT(NN)) IK1(ops) IK2(" + secrets[1] + ")";
  const std::vector<std::string> traced = {
      "KEYFILE_DIR=" + keys, "QFN_RAS1=ALL (COMP:QGN ALL FLOW)",
      "QFN_TRACE_FILE=" + s.dir + "/trace.log", "NOVEM_DUMP_DATA=Y",
      // Every start kept in the start-up configuration file too.
      "VEXO_CONFIGMGR=Y", "VEXO_RECORD=Y", "VEXO_CONFIGFILE=" + s.dir + "/startup.str"};
  ASSERT_TRUE(s.StartHub({"-hex"}));
  s.StartAgent(traced);
  ASSERT_NE("", s.hub->WaitFor("REGISTER", 30)) << s.hub->seen();
  // The command runs on the agent's samples; the server gets no rows of it.
  s.StartSituation("Act_Secret", instructions, false);
  ASSERT_NE("", s.StartSituation("Rows")) << s.hub->seen();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::string file = ReadText(s.SituationFile());
  EXPECT_NE(file.find("CMD({AES256:keyfile:a}"), std::string::npos);
  EXPECT_NE(file.find("IK2({AES256:keyfile:a}"), std::string::npos);
  EXPECT_NE(ReadText(s.dir + "/startup.str").find("CMD({AES256:keyfile:a}"), std::string::npos);
  s.agent->Finish(0);

  s.StartAgent(traced);
  EXPECT_EQ("2", Field(s.hub->WaitFor("REGISTER", 90), "situations")) << s.hub->seen();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  s.agent->Signal(SIGTERM);
  s.agent->Finish(20);
  s.hub->Finish(0);

  int searched = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(s.dir)) {
    if (!entry.is_regular_file()) continue;
    ++searched;
    const std::string text = ReadText(entry.path());
    for (const std::string& secret : secrets)
      EXPECT_EQ(text.find(secret), std::string::npos) << entry.path() << " shows " << secret;
  }
  EXPECT_GE(searched, 4)
      << "the situation file, the start-up file, the trace and the operations log at least";
  EXPECT_NE(ReadText(s.dir + "/trace.log").find("PASSWORD=********"), std::string::npos)
      << "the command was traced, masked";
  // The rows as the server received them, in hexadecimal.
  const std::string seen = Upper(s.hub->seen());
  size_t rows = 0;
  for (size_t at = seen.find("ROW "); at != std::string::npos; at = seen.find("ROW ", at + 1)) {
    const std::string line = seen.substr(at, seen.find('\n', at) - at);
    ++rows;
    for (const std::string& secret : secrets)
      EXPECT_EQ(line.find(UpperHex(secret)), std::string::npos) << line;
  }
  EXPECT_GT(rows, 0u);
  unsetenv("KEYFILE_DIR");
}

// A server that knows only the older registration cannot take part in the exchange: the
// agent switches its persisted situations off, empties the file and stores no more.
TEST(AgentPersistedSituations, OlderServerSwitchesThemOff) {
  Scenario s("PSITOLD");
  ASSERT_TRUE(s.StartHub({"-old"}));
  s.StartAgent();
  std::string reg = s.hub->WaitFor("REGISTER", 30);
  ASSERT_EQ("0", Field(reg, "op")) << s.hub->seen();
  ASSERT_NE("", s.StartSituation("Not_Kept"));
  ASSERT_TRUE(std::filesystem::exists(s.SituationFile()));
  EXPECT_EQ(0u, std::filesystem::file_size(s.SituationFile()));
  std::ifstream log(s.dir + "/" + s.node + ".LG0", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos,
            text.find("Disabling persistent situation mgr, no Malvo support."))
      << text;
}

}  // namespace
