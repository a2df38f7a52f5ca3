// An export captured on loopback decodes as connectionless DCE/RPC: the export interface's
// operations in the order 3, 5, 1..., the status callback's 0, then 2.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "peer_harness.h"

namespace qyslink_test {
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

TEST_F(HistoryPeerTest, TsharkDecodesTheExportAndItsCallback) {
  ASSERT_EQ(0, system("command -v tshark >/dev/null 2>&1")) << "needs tshark";
  ASSERT_EQ(0, access("/usr/bin/dumpcap", X_OK)) << "needs dumpcap";
  ASSERT_EQ(0u, geteuid()) << "needs the right to capture on loopback";
  std::string route = StartDouble();
  std::string notifyPort = notify_.substr(notify_.find('[') + 1, notify_.find(']') - notify_.find('[') - 1);
  std::string file = dir_ + "/export.pcap";
  qtest::ChildProcess capture({"/usr/bin/dumpcap", "-q", "-i", "lo", "-f",
                               "udp port " + std::to_string(port_) + " or udp port " + notifyPort,
                               "-a", "duration:30", "-w", file});
  bool capturing = false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!capturing && std::chrono::steady_clock::now() < until) {
    struct stat info {};
    capturing = stat(file.c_str(), &info) == 0 && info.st_size > 0;
    if (!capturing) usleep(100000);
  }
  ASSERT_TRUE(capturing) << "dumpcap did not start";
  EXPECT_EQ(0u, Export(route));
  LinesUntil("DESTROY");
  usleep(500000);  // the last packets reach the capture
  capture.Signal(SIGINT);
  capture.Finish(20, SIGINT);
  // Requests only: interface and operation, in capture order.
  std::string fields = RunCommand("tshark -r " + file + " -Y 'dcerpc.pkt_type == 0' -T fields -E separator=, "
                           "-e dcerpc.dg_if_id -e dcerpc.opnum 2>/dev/null");
  const std::string exportIf = "865fc14a-0000-0000-020a-09fe31000000";
  const std::string callbackIf = "865fc6b3-0000-0000-020a-09fe31000000";
  std::vector<std::string> calls;
  std::istringstream in(fields);
  for (std::string line; std::getline(in, line);) {
    if (!calls.empty() && calls.back() == line) continue;  // retransmissions and fragments
    calls.push_back(line);
  }
  EXPECT_EQ((std::vector<std::string>{exportIf + ",3", exportIf + ",5", exportIf + ",1", callbackIf + ",0",
                                      exportIf + ",2"}),
            calls)
      << fields;
}

}  // namespace
}  // namespace qyslink_test
