// Files into the depot of a hosting agent over the deploy interface, sent by the
// monitoring-server double: copies identical in every sender representation, callers
// other than the agent's server refused, and the calls as a capture shows them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

namespace fs = std::filesystem;
using qtest::Field;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Output(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  return output;
}

bool HaveTool(const char* name) {
  return system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Every file below dir.
std::vector<std::string> Files(const fs::path& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    files.push_back(entry.path().string());
  return files;
}

class DeployTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::NamedDirectory("deploy_transfer_peer", true);
    home_ = fs::path(dir_) / "home";
    depot_ = fs::path(dir_) / "depot";
    fs::create_directories(home_ / "MUDARN6");
    fs::create_directories(depot_);
    // 1 MB of random bytes, every byte value among them.
    std::mt19937 random(93);
    std::string data(1 << 20, '\0');
    for (char& c : data) c = static_cast<char>(random());
    source_ = dir_ + "/source.bin";
    std::ofstream(source_, std::ios::binary) << data;
  }

  // A monitoring-server double; on 127.0.0.2 it serves on a port the transport picks.
  std::unique_ptr<qtest::ChildProcess> Double(const std::string& name, const std::string& sender,
                                              const std::string& address, std::string* port) {
    std::vector<std::string> arguments{QGN_MONITOR_DOUBLE, "-name", name, "-sender", sender};
    if (address == "127.0.0.1") {
      auto peer = qtest::StartOnFreeUdpPort(arguments, {}, dir_, port);
      EXPECT_NE(peer, nullptr) << name << " did not start";
      return peer;
    }
    auto peer = std::make_unique<qtest::ChildProcess>(
        arguments, std::vector<std::string>{"QTRB_INTERFACELIST=!" + address}, dir_);
    const std::string ready = peer->WaitFor("READY", 10);
    EXPECT_NE(ready, "") << name << " could not serve on " << address;
    *port = Field(ready, "port");
    return peer;
  }

  // The hosting agent, registered with the server at address:port; gives its RPC port.
  std::string StartHost(qtest::ChildProcess& hub, const std::string& address,
                        const std::string& port) {
    host_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{DEPLOY_HOST},
        std::vector<std::string>{"VEXO_HOSTNAME=DEPNODE", "VEXO_IP_PORT=0",
                                 "JQ_MALVOLIST=ip.udp:" + address + "[" + port + "]",
                                 "JQ_MALVODIRECT=Y", "QUENDAL_HOME=" + home_.string(),
                                 "MOVANTADEPLOY_AGENTDEPOT=" + depot_.string(),
                                 "QPL_TEST_HOST_SHORT_PAUSES=Y", "QFN_RAS1=ERROR",
                                 "QFN_TRACE_FILE=" + dir_ + "/trace.log"},
        dir_);
    const std::string registration = hub.WaitFor("REGISTER", 30);
    EXPECT_NE(registration, "") << hub.seen();
    return Field(registration, "port");
  }

  // Sends the source file with chunks chunks a call; the DEPLOYED or ERROR line.
  static std::string Deploy(qtest::ChildProcess& server, const std::string& destination,
                            const std::string& source, int chunks = 16) {
    server.Send("deploy DEPNODE " + source + " " + destination + " " + std::to_string(chunks));
    for (;;) {
      const std::string line = server.ReadLine(60);
      if (line.empty() || line.rfind("DEPLOYED", 0) == 0 || line.rfind("ERROR", 0) == 0)
        return line;
    }
  }

  static void KnowAgent(qtest::ChildProcess& server, const std::string& agentPort) {
    server.Send("agent DEPNODE 127.0.0.1 " + agentPort);
    ASSERT_NE(server.WaitFor("AGENT"), "") << server.seen();
  }

  std::string dir_, source_;
  fs::path home_, depot_;
  std::unique_ptr<qtest::ChildProcess> host_;
};

TEST_F(DeployTransfer, CopiesAreIdenticalFromEverySenderRepresentation) {
  ASSERT_TRUE(HaveTool("cmp")) << "needs cmp";
  std::string hubPort;
  auto hub = Double("HUB", "le", "127.0.0.1", &hubPort);
  ASSERT_NE(hub, nullptr);
  const std::string agentPort = StartHost(*hub, "127.0.0.1", hubPort);
  ASSERT_NE(agentPort, "");
  // The server's host may speak with any representation; the two others are doubles on
  // it that know the agent without its registration.
  struct Sender {
    const char* sender;
    const char* copy;
  };
  for (const Sender& s : {Sender{"le", "copies/le.bin"}, Sender{"be", "copies\\be.bin"},
                          Sender{"ebcdic", "/copies/ebcdic.bin"}}) {
    SCOPED_TRACE(s.sender);
    std::unique_ptr<qtest::ChildProcess> other;
    qtest::ChildProcess* server = hub.get();
    if (std::string(s.sender) != "le") {
      std::string port;
      other = Double(std::string("SERVER_") + s.sender, s.sender, "127.0.0.1", &port);
      ASSERT_NE(other, nullptr);
      KnowAgent(*other, agentPort);
      server = other.get();
    }
    const std::string done = Deploy(*server, s.copy, source_);
    EXPECT_EQ(Field(done, "status"), "0") << done << "\n" << server->seen();
    EXPECT_EQ(Field(done, "calls"), "16") << done;
    EXPECT_EQ(Field(done, "bytes"), std::to_string(1 << 20));
  }
  for (const char* copy : {"le.bin", "be.bin", "ebcdic.bin"}) {
    const fs::path path = depot_ / "copies" / copy;
    EXPECT_EQ(system(("cmp -s " + source_ + " " + path.string()).c_str()), 0) << path;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
}

TEST_F(DeployTransfer, SendersAtOnceEachGetTheirOwnFileWhole) {
  ASSERT_TRUE(HaveTool("cmp")) << "needs cmp";
  std::string hubPort;
  auto hub = Double("HUB", "le", "127.0.0.1", &hubPort);
  ASSERT_NE(hub, nullptr);
  const std::string agentPort = StartHost(*hub, "127.0.0.1", hubPort);
  ASSERT_NE(agentPort, "");
  // Four servers' doubles of this host flood the interface with one-chunk calls at once.
  std::vector<std::unique_ptr<qtest::ChildProcess>> senders;
  for (int i = 0; i < 4; ++i) {
    std::string port;
    senders.push_back(Double("FLOOD" + std::to_string(i), i % 2 ? "be" : "le", "127.0.0.1", &port));
    ASSERT_NE(senders.back(), nullptr);
    KnowAgent(*senders.back(), agentPort);
  }
  for (size_t i = 0; i < senders.size(); ++i)
    senders[i]->Send("deploy DEPNODE " + source_ + " flood/" + std::to_string(i) + ".bin 1");
  for (size_t i = 0; i < senders.size(); ++i) {
    const std::string done = senders[i]->WaitFor("DEPLOYED", 120);
    EXPECT_EQ(Field(done, "status"), "0") << senders[i]->seen();
    EXPECT_EQ(Field(done, "calls"), "256");
    const fs::path copy = depot_ / "flood" / (std::to_string(i) + ".bin");
    EXPECT_EQ(system(("cmp -s " + source_ + " " + copy.string()).c_str()), 0) << copy;
  }
}

TEST_F(DeployTransfer, OnlyTheAgentsServerMayWriteIntoTheDepot) {
  // The agent's server on 127.0.0.1; a double on 127.0.0.2 that knows the agent.
  std::string hubPort;
  auto hub = Double("HUB", "le", "127.0.0.1", &hubPort);
  ASSERT_NE(hub, nullptr);
  const std::string agentPort = StartHost(*hub, "127.0.0.1", hubPort);
  ASSERT_NE(agentPort, "");
  std::string strangerPort;
  auto stranger = Double("STRANGER", "le", "127.0.0.2", &strangerPort);
  ASSERT_NE(stranger, nullptr);
  KnowAgent(*stranger, agentPort);
  const std::string refused = Deploy(*stranger, "bundles/evil.bin", source_);
  EXPECT_EQ(Field(refused, "fault"), "0x1c010018") << refused << "\n" << stranger->seen();
  EXPECT_EQ(Files(depot_), std::vector<std::string>()) << "nothing was written";
  const std::string trace = ReadAll(dir_ + "/trace.log");
  const size_t refusal = trace.find("Deploy file transfer from ");
  ASSERT_NE(refusal, std::string::npos) << trace;
  EXPECT_NE(trace.substr(refusal, 80).find("127.0.0.2"), std::string::npos) << "the caller named";
}

TEST_F(DeployTransfer, ALocalProcessIsRefusedWhenTheServerIsElsewhere) {
  // The agent's server on 127.0.0.2; a process of this host on 127.0.0.1.
  std::string hubPort;
  auto hub = Double("HUB", "le", "127.0.0.2", &hubPort);
  ASSERT_NE(hub, nullptr);
  const std::string agentPort = StartHost(*hub, "127.0.0.2", hubPort);
  ASSERT_NE(agentPort, "");
  std::string localPort;
  auto local = Double("LOCAL", "le", "127.0.0.1", &localPort);
  ASSERT_NE(local, nullptr);
  KnowAgent(*local, agentPort);
  const std::string refused = Deploy(*local, "MUDARN6/qplrunner", source_);
  EXPECT_EQ(Field(refused, "fault"), "0x1c010018") << refused << "\n" << local->seen();
  EXPECT_EQ(Files(depot_), std::vector<std::string>()) << "nothing was written";
  // The server itself still may.
  const std::string done = Deploy(*hub, "bundles/ok.bin", source_);
  EXPECT_EQ(Field(done, "status"), "0") << done << "\n" << hub->seen();
  EXPECT_EQ(ReadAll(depot_ / "bundles" / "ok.bin"), ReadAll(source_));
}

TEST_F(DeployTransfer, ACaptureDecodesAsTheDeployInterfaceWithoutMalformedItems) {
  ASSERT_TRUE(HaveTool("tshark") && HaveTool("dumpcap") && geteuid() == 0)
      << "needs tshark, dumpcap and the right to capture";
  std::string hubPort;
  auto hub = Double("HUB", "le", "127.0.0.1", &hubPort);
  ASSERT_NE(hub, nullptr);
  const std::string agentPort = StartHost(*hub, "127.0.0.1", hubPort);
  ASSERT_NE(agentPort, "");
  const std::string capture = dir_ + "/deploy.pcap";
  qtest::ChildProcess dumpcap({"/usr/bin/dumpcap", "-q", "-i", "lo", "-f", "udp port " + agentPort,
                               "-a", "duration:60", "-w", capture});
  bool capturing = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !capturing && std::chrono::steady_clock::now() < until;) {
    struct stat info {};
    capturing = stat(capture.c_str(), &info) == 0 && info.st_size > 0;
    if (!capturing) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(capturing) << "dumpcap did not start";
  // One small call: two chunks in one request.
  const std::string small = dir_ + "/small.bin";
  std::ofstream(small, std::ios::binary) << std::string(5000, 's');
  const std::string done = Deploy(*hub, "small.bin", small, 2);
  EXPECT_EQ(Field(done, "status"), "0") << done;
  // Connectionless DCE/RPC is found by tshark's heuristic dissector, tried before the port
  // table: an ephemeral port of a run may be one tshark gives another protocol.
  const std::string tshark = "tshark -o udp.try_heuristic_first:TRUE -r " + capture;
  const std::string requests = tshark +
                               " -Y 'dcerpc.pkt_type == 0' -T fields -E separator=, "
                               "-e dcerpc.dg_if_id -e dcerpc.dg_if_ver -e dcerpc.opnum "
                               "2>/dev/null";
  const std::string request = "b1fb0fb3-03c4-0000-0200-000935183d00,1,0\n";
  // dumpcap drops what it has not written when it stops: it stops once the file holds the
  // request, or at the deadline.
  std::string fields;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       (fields = Output(requests)).find(request) == std::string::npos &&
       std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  dumpcap.Signal(SIGTERM);
  dumpcap.Finish(10);
  fields = Output(requests);
  EXPECT_NE(fields.find(request), std::string::npos) << fields;
  const std::string malformed = Output(tshark + " -Y _ws.malformed 2>/dev/null");
  EXPECT_EQ(malformed, "") << "malformed items";
  EXPECT_NE(Output(tshark + " 2>/dev/null"), "") << "the capture holds the calls";
}

}  // namespace
