// The client library end to end: the data provider program starts a client on the library
// (tests/peers/cpci) with eight answering threads; the registration with its launch token is
// accepted, a situation at the monitoring-server double receives the client's rows, a
// take-action returns the client's code and output lines, and the token is in nothing the
// run wrote.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/hex_fixture.h"
#include "qtest/monitor_report.h"
#include "qtest/monitored_host.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

// The data provider's agent definition (its client's command left as COMMAND) and the
// attribute file of the custom-provider tests.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(std::getenv("QUENDAL_SOURCE_DIR")) + "/tests/fixtures/custom_host/" +
                   name);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr const char* kCommand =
    "CLIENT --group Custom --row c1,1 --row c2,2 --threads 8 --task-rc 3 --output first "
    "--output second --pidfile DIR/client.pid --token-digest DIR/token.digest";

// Where the status table's return code and output columns lie in its rows (the agent's
// byte order).
constexpr size_t kReturnCodeAt = 116, kOutputAt = 192, kOutputWidth = 64;

// The bytes of a "ROW <n> <hex>" line.
std::string RowText(const std::string& line) {
  const std::vector<uint8_t> bytes = qtest::ParseFixture(line.substr(line.rfind(' ') + 1));
  return std::string(bytes.begin(), bytes.end());
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string Digest(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The files under dir that hold a run of hexadecimal digits of the token's length whose
// digest is the token's.
std::vector<std::string> FilesHoldingToken(const std::string& dir, const std::string& digest,
                                           size_t* files_read) {
  std::vector<std::string> holding;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    ++*files_read;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 0; i + 32 <= bytes.size(); ++i) {
      size_t n = 0;
      while (i + n < bytes.size() && IsHex(bytes[i + n])) ++n;
      // Every 32-digit window of a run, in case the token stands beside other digits.
      for (size_t k = 0; n >= 32 && k + 32 <= n; ++k)
        if (Digest(bytes.substr(i + k, 32)) == digest) holding.push_back(entry.path().string());
      i += n;
    }
  }
  return holding;
}

class CpciLibraryHost : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::NamedDirectory("cpci_library_host", true);
    std::string command = kCommand;
    Replace(command, "CLIENT", CPCI_LIBRARY_CLIENT);
    Replace(command, "DIR", dir_);
    std::string definition = Fixture("agent.xml");
    Replace(definition, "COMMAND", command);
    WriteFile(dir_ + "/agent.xml", definition);
    WriteFile(dir_ + "/kxd.atr", Fixture("kxd.atr"));
    std::string port;
    hub_ = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-attributes", dir_}, {},
                                     qtest::NamedDirectory("cpci_library_host_hub", true), &port);
    ASSERT_NE(hub_, nullptr) << "the double found no free port to serve on";
    node_ = "GNXLIB:XD";
    // The library traces everything it may at every level, into a file of the run.
    std::vector<std::string> env = {"AGENT_REF_FILE=" + dir_ + "/agent.xml",
                                    "VEXO_HOSTNAME=GNXLIB",
                                    "VEXO_IP_PORT=0",
                                    "VEXO_RECONNECT_WAIT=1",
                                    "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]",
                                    "JQ_MALVODIRECT=Y",
                                    "GNX_DP_CACHE_TTL=1",
                                    "QFN_RAS1=ERROR (COMP:CPCI ALL)",
                                    "QFN_TRACE_FILE=" + dir_ + "/trace.log",
                                    "QUENDAL_HOME=" + dir_};
    host_ =
        std::make_unique<qtest::ChildProcess>(std::vector<std::string>{GNXHOST, "TEST"}, env, dir_);
    ASSERT_NE("", qtest::WaitUntilConnected(*hub_)) << hub_->seen();
  }
  void TearDown() override {
    if (host_ != nullptr) {
      kill(host_->pid(), SIGTERM);
      EXPECT_EQ(0, host_->Finish(60)) << "a clean stop";
    }
    if (hub_ != nullptr) hub_->Send("quit");
    std::string pid = FirstLine(dir_ + "/client.pid");
    if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
  }

  std::vector<std::string> Names(const std::vector<std::string>& rows) {
    std::vector<std::string> names;
    for (const std::string& r : rows) names.push_back(qtest::QuotedField(r, "Name"));
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> NamesOnceServed(int seconds = 40) {
    std::vector<std::string> names;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (names.empty() && std::chrono::steady_clock::now() < until) {
      names = Names(qtest::SendReport(*hub_, "report " + node_ + " KXDAGENT KXDCUS -", 40).rows);
      if (names.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return names;
  }

  std::string dir_, node_;
  std::unique_ptr<qtest::ChildProcess> hub_, host_;
};

TEST_F(CpciLibraryHost, StartedClientServesRowsAndTasksAndItsTokenStaysSecret) {
  // Rows come only once the host took the registration: it refuses one of a started
  // client's groups without that client's token.
  EXPECT_EQ((std::vector<std::string>{"c1", "c2"}), NamesOnceServed()) << hub_->seen();
  std::string started =
      qtest::StartSituation(*hub_, "start " + node_ + " LIBSIT KXDAGENT KXDCUS 1000 - Count:GE:0");
  ASSERT_NE("", started) << hub_->seen();
  std::string proxy = qtest::Field(started, "proxy");
  std::vector<std::string> situation_rows;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool reading = false;
  while (situation_rows.size() < 2 && std::chrono::steady_clock::now() < until) {
    std::string line = hub_->ReadLine(5);
    if (line.rfind("SAMPLE ", 0) == 0)
      reading = qtest::Field(line, "proxy") == proxy;
    else if ((line.rfind("DECODED ", 0) == 0 || line.rfind("ROW ", 0) == 0) && reading)
      situation_rows.push_back(line);
  }
  EXPECT_EQ((std::vector<std::string>{"c1", "c2"}), Names(situation_rows)) << hub_->seen();
  hub_->Send("stop " + proxy);
  hub_->WaitFor("HALTED", 30);

  // Reports at once from several requests: the client's eight threads answer side by side.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ((std::vector<std::string>{"c1", "c2"}), NamesOnceServed()) << "report " << i;

  std::string tasks = qtest::Field(
      qtest::StartSituation(*hub_, "event " + node_ + " TASKS KXDAGENT KXDTAS 0 - TSKTYPE:EQ:1"),
      "proxy");
  ASSERT_NE("", tasks) << hub_->seen();
  hub_->Send("report " + node_ + " QRM CLACTRMT - \"CLCMD:EQ:SHOWIT now\"");
  std::string answer, sample;
  std::vector<std::string> outputs, codes;
  until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while ((answer.empty() || outputs.size() < 2) && std::chrono::steady_clock::now() < until) {
    std::string line = hub_->ReadLine(5);
    if (line.rfind("SAMPLE ", 0) == 0) sample = qtest::Field(line, "proxy");
    if (line.rfind("DECODED ", 0) == 0 && line.find(" CLACTRMT ") != std::string::npos)
      answer = line;
    if (sample != tasks) continue;
    // A status row, as the double decoded it or else as the agent sent it.
    if (line.rfind("DECODED ", 0) == 0) {
      outputs.push_back(qtest::QuotedField(line, "Output"));
      codes.push_back(qtest::QuotedField(line, "ReturnCode"));
    } else if (line.rfind("ROW ", 0) == 0) {
      const std::string row = RowText(line);
      if (row.size() < kOutputAt + kOutputWidth) continue;
      outputs.push_back(Trimmed(row.substr(kOutputAt, kOutputWidth)));
      int32_t code = 0;
      std::memcpy(&code, row.data() + kReturnCodeAt, sizeof code);
      codes.push_back(std::to_string(code));
    }
  }
  ASSERT_NE("", answer) << hub_->seen();
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), outputs) << hub_->seen();
  EXPECT_EQ((std::vector<std::string>{"3", "3"}), codes) << hub_->seen();

  // The token: in no file of the run, the trace among them.
  const std::string digest = FirstLine(dir_ + "/token.digest");
  ASSERT_EQ(16u, digest.size()) << "the client was started with a launch token";
  kill(host_->pid(), SIGTERM);
  EXPECT_EQ(0, host_->Finish(60));
  host_.reset();
  size_t files_read = 0;
  EXPECT_EQ(std::vector<std::string>{}, FilesHoldingToken(dir_, digest, &files_read));
  EXPECT_GT(files_read, 3u);
  std::ifstream trace(dir_ + "/trace.log");
  std::string trace_text((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
  EXPECT_NE(trace_text.find("Connect successful for socket"), std::string::npos)
      << "the library's trace reached the file";
  EXPECT_EQ(trace_text.find("parse error"), std::string::npos) << "only whole messages";
}

}  // namespace
