// With every trace level on, in this process and in its echo peer, a message that holds a
// password goes over ip.pipe, ip.udp and ip.tcp and back. The trace files of both
// processes show that the packets were traced, with their lengths, and nowhere the
// password: neither as text nor as the hex bytes of a dump.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "own_network.h"
#include "pipe_client.h"
#include "qtest/child_process.h"

PIPE_TEST_OWN_NETWORK();

using namespace pipe_test;
using qtest::ChildProcess;

namespace {

// Longer than a dump line (16 bytes), so that a dump of it would show whole pieces.
const std::string kSecret = "S3cret-Passw0rd-Trace-Probe-4711-Zq";
const std::string kMessage = "LOGON user=monitor password=" + kSecret + ";end";

// A trace directory made before the first trace line: the settings are read once.
const std::string& trace_directory() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/qtr-trace-secrets.XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "");
  }();
  return directory;
}

[[maybe_unused]] const bool trace_on = [] {
  if (trace_directory().empty()) return false;
  return setenv("QFN_RAS1", ("ALL >" + trace_directory() + "/self.log").c_str(), 1) == 0;
}();

// The pieces of the secret a trace could show: every 12-character piece as text (a dump
// line's text column holds 16), and every 4 bytes as a dump's hex group.
std::vector<std::string> telltales() {
  std::vector<std::string> pieces;
  for (size_t at = 0; at + 12 <= kSecret.size(); ++at) pieces.push_back(kSecret.substr(at, 12));
  for (size_t at = 0; at + 4 <= kSecret.size(); ++at) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", static_cast<uint8_t>(kSecret[at]),
                  static_cast<uint8_t>(kSecret[at + 1]), static_cast<uint8_t>(kSecret[at + 2]),
                  static_cast<uint8_t>(kSecret[at + 3]));
    pieces.push_back(hex);
  }
  return pieces;
}

// Sends the message on a new circuit to `address` and expects it back.
void echo_over(const std::string& address) {
  auto target = address_of(address);
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0),
            QTR1_STC_OK)
      << address;
  ASSERT_EQ(QTR1_Send(circuit, kMessage.data(), static_cast<uint32_t>(kMessage.size())),
            QTR1_STC_OK)
      << address;
  std::string reply;
  EXPECT_EQ(receive_on(circuit, &reply), QTR1_STC_OK) << address;
  EXPECT_EQ(reply, kMessage) << address;
  QTR1_Send(circuit, "quit", 4);
  QTR1_Abandon(circuit);
  QTR1_Drop(circuit);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Peer {
  const char* name;
  const char* protseq;
  const char* scheme;
};

TEST(TransportTraceSecrets, NoTraceFileShowsAPayloadsPassword) {
  REQUIRE_OWN_NETWORK();
  ASSERT_TRUE(trace_on) << "no trace directory";
  const Peer peers[] = {
      {"pipe", "0x22", "ip.pipe"},
      {"udp", "0x02", "ip.udp"},
      {"tcp", "0x12", "ip.tcp"},
  };
  for (const Peer& peer : peers) {
    SCOPED_TRACE(peer.scheme);
    const std::string endpoint = peer.scheme == std::string("ip.pipe") ? "1918" : "0";
    ChildProcess echo({PIPE_ECHO, endpoint, "30", peer.protseq},
                      {"QFN_RAS1=ALL >" + trace_directory() + "/echo_" + peer.name + ".log"});
    const std::string ready = echo.ReadLine();
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
    echo_over(std::string(peer.scheme) + ":#127.0.0.1[" + ready.substr(6) + "]");
    EXPECT_EQ(echo.Finish(), 0);
  }

  size_t files = 0;
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(trace_directory())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string text = read_file(entry.path());
    for (const std::string& piece : telltales())
      EXPECT_EQ(text.find(piece), std::string::npos)
          << entry.path() << " shows \"" << piece << "\" of the password";
    all += text;
  }
  EXPECT_EQ(files, 4u) << "this process and three echo processes write a trace";
  // The packets were traced, by their lengths.
  const std::string length = std::to_string(kMessage.size()) + " bytes, payload of ";
  EXPECT_NE(all.find("Inbound packet"), std::string::npos);
  EXPECT_NE(all.find("from pipe"), std::string::npos);
  EXPECT_NE(all.find("outbound pipe buffer"), std::string::npos);
  EXPECT_NE(all.find(length), std::string::npos);
  std::filesystem::remove_all(trace_directory());
}

}  // namespace
