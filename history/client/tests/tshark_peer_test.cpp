// An export captured on loopback decodes as connectionless DCE/RPC: the export interface's
// operations in the order 3, 5, 1..., the status callback's 0, then 2.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The requests of the capture, interface and operation, in capture order; a repeat of
// the one before (a retransmission or a further fragment) counts once. Connectionless
// DCE/RPC is found by tshark's heuristic dissector, tried before the UDP port table: an
// ephemeral port of a run may be one that tshark gives to another protocol.
std::vector<std::string> Requests(const std::string& file) {
  std::string fields = RunCommand("tshark -r " + file +
                                  " -o udp.try_heuristic_first:TRUE"
                                  " -Y 'dcerpc.pkt_type == 0' -T fields -E separator=,"
                                  " -e dcerpc.dg_if_id -e dcerpc.opnum 2>/dev/null");
  std::vector<std::string> calls;
  std::istringstream in(fields);
  for (std::string line; std::getline(in, line);) {
    if (!calls.empty() && calls.back() == line) continue;
    calls.push_back(line);
  }
  return calls;
}

const std::string kExportIf = "865fc14a-0000-0000-020a-09fe31000000";
const std::string kCallbackIf = "865fc6b3-0000-0000-020a-09fe31000000";

TEST_F(HistoryPeerTest, TsharkDecodesTheExportAndItsCallback) {
  ASSERT_EQ(0, system("command -v tshark >/dev/null 2>&1")) << "needs tshark";
  ASSERT_EQ(0, access("/usr/bin/dumpcap", X_OK)) << "needs dumpcap";
  ASSERT_EQ(0u, geteuid()) << "needs the right to capture on loopback";
  std::string route = StartDouble();
  std::string notifyPort = notify_.substr(notify_.find('[') + 1, notify_.find(']') - notify_.find('[') - 1);
  std::string file = dir_ + "/export.pcap";
  qtest::ChildProcess capture({"/usr/bin/dumpcap", "-q", "-i", "lo", "-f",
                               "udp port " + std::to_string(port_) + " or udp port " + notifyPort,
                               "-a", "duration:90", "-w", file});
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
  // dumpcap writes what it reads as it reads it, but drops what it has not read yet when
  // it stops: it stops once the file holds the last request.
  const std::string destroy = kExportIf + ",2";
  std::vector<std::string> calls;
  until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    calls = Requests(file);
    if (std::find(calls.begin(), calls.end(), destroy) != calls.end() ||
        std::chrono::steady_clock::now() > until)
      break;
    usleep(100000);
  }
  capture.Signal(SIGINT);
  capture.Finish(20, SIGINT);
  EXPECT_EQ((std::vector<std::string>{kExportIf + ",3", kExportIf + ",5", kExportIf + ",1",
                                      kCallbackIf + ",0", destroy}),
            Requests(file));
}

}  // namespace
}  // namespace qyslink_test
