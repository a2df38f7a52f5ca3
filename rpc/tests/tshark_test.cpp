// A call captured on loopback decodes as connectionless DCE/RPC with the
// header fields the runtime sent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "loopback_server.h"
#include "qtest/child_process.h"

namespace {

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  return output;
}

TEST(RpcWire, TsharkDecodesConnectionlessDceRpc) {
  if (system("command -v tshark >/dev/null 2>&1 && command -v dumpcap >/dev/null 2>&1") != 0 ||
      geteuid() != 0)
    GTEST_FAIL() << "needs tshark, dumpcap and the right to capture";
  LoopbackServer server;
  std::string port = std::to_string(server.port());
  std::string root = getenv("QUENDAL_TEST_ROOT") ? getenv("QUENDAL_TEST_ROOT") : "/tmp";
  system(("mkdir -p " + root).c_str());
  std::string file = root + "/rpc_" + port + ".pcap";
  qtest::ChildProcess capture({"/usr/bin/dumpcap", "-q", "-i", "lo", "-f", "udp port " + port, "-c", "2",
                               "-a", "duration:20", "-w", file});
  // dumpcap writes the file's header once it captures, filter set.
  bool capturing = false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!capturing && std::chrono::steady_clock::now() < until) {
    struct stat info {};
    capturing = stat(file.c_str(), &info) == 0 && info.st_size > 0;
    if (!capturing) usleep(100000);
  }
  ASSERT_TRUE(capturing) << "dumpcap did not start";
  Handle h(server.Bind());
  std::vector<uint8_t> reply;
  ASSERT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(10), &reply, QRP_SAR_IDEMPOTENT));
  ASSERT_EQ(0, capture.Finish(20));
  // Connectionless DCE/RPC is found on UDP by tshark's heuristic dissector, tried before
  // the port table: an ephemeral port of a run may be one tshark gives another protocol.
  std::string fields = RunCommand("tshark -r " + file +
                                  " -o udp.try_heuristic_first:TRUE"
                                  " -T fields -E separator=, -e dcerpc.ver -e dcerpc.pkt_type "
                                  "-e dcerpc.dg_seqnum -e dcerpc.opnum -e dcerpc.dg_if_id "
                                  "-e dcerpc.dg_frag_len 2>/dev/null");
  // Request then response, version 4, sequence 1, operation 0, the echo
  // interface and the 10-byte body.
  EXPECT_NE(std::string::npos,
            fields.find("4,0,1,0,0badcafe-0001-0000-0d00-000102030405,10\n")) << fields;
  EXPECT_NE(std::string::npos,
            fields.find("4,2,1,0,0badcafe-0001-0000-0d00-000102030405,10\n")) << fields;
  remove(file.c_str());
}

}  // namespace
