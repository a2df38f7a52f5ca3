// The SSH connector against servers that stall it, with the time limits at small values
// (this program's environment): SSH_CONNECT_TIMEOUT=2, SSH_RUN_TIMEOUT=3 and
// GNX_DP_COMMAND_OUTPUT_MAX=65536. Each stalling server (tests/peers/ssh) stalls the first
// connection only and relays the later ones to a real sshd, so the run after a stalled one
// shows whether the connector recovers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_ssh/ssh_connector.h"
#include "qtest/child_process.h"
#include "qtest/sshd_peer.h"
#include "qtest/test_directory.h"

namespace gnxhost {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class SshdHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::FreshDirectory("sshd-hostile");
    qtest::SshdOptions options;
    options.directory = dir_;
    options.library_name = "libtstssh.so";
    options.client_passphrase = kPassphrase;
    options.config_lines =
        "UsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
        "PubkeyAuthentication yes\n";
    ASSERT_EQ(sshd_.Start(options), "");
    sshd_.SetConnectorSettings();
    setenv("SSH_PASSWORD", kPassphrase, 1);
    setenv("SSH_FINGERPRINT", sshd_.FingerprintSetting().c_str(), 1);
  }
  void TearDown() override { sshd_.Stop(5); }

  static std::string Run(SshConnector& connector, const std::string& command, int32_t* result) {
    StringBuffer line(command.c_str());
    char* output = nullptr;
    *result = connector.executeScript(line, &output);
    std::string text = output ? output : "";
    std::free(output);
    return text;
  }

  static constexpr const char* kPassphrase = "key-phrase";
  std::string dir_;
  qtest::SshdPeer sshd_;
};

// Silent, banner only, dripping lines before the banner, an endless banner line: each run
// ends with the handshake's code within the connect time-out (the library refuses the
// endless line sooner), and the next run of the same connector goes through.
TEST_F(SshdHostile, StallingServersEndInTheConnectTimeOut) {
  for (const char* mode : {"silent", "banner", "drip", "endless"}) {
    SCOPED_TRACE(mode);
    qtest::ChildProcess server({"python3", STALLING_SSHD, mode, std::to_string(sshd_.port())}, {});
    std::string line = server.WaitFor("PORT ");
    ASSERT_GT(line.size(), 5u) << "the stalling server did not start";
    std::string port = line.substr(5);
    setenv("SSH_PORT", port.c_str(), 1);
    SshConnector connector("TST");
    ASSERT_EQ(connector.getStatus(), 0);
    int32_t result = -1;
    auto started = Clock::now();
    Run(connector, "printf 'ok\\n'", &result);
    double seconds = SecondsSince(started);
    std::printf("%s server: the run ended after %.2f s with code %d\n", mode, seconds, result);
    EXPECT_EQ(result, PORT_OPEN_FAILED);
    EXPECT_LT(seconds, 4.0);
    EXPECT_EQ(Run(connector, "printf 'ok\\n'", &result), "ok\r\n");
    EXPECT_EQ(result, 0);
    server.CloseInput();
    server.Finish(5);
  }
}

// A command that keeps writing is cut at the run time-out; the connection is dropped and
// the next run connects afresh. Another thread's run, waiting for its turn meanwhile, is
// served once the cut run has let go.
TEST_F(SshdHostile, RunThatNeverEndsIsCutAtTheRunTimeOut) {
  SshConnector connector("TST");
  int32_t result = -1;
  EXPECT_EQ(Run(connector, "printf 'warm\\n'", &result), "warm\r\n");
  auto started = Clock::now();
  double waited = 0;
  std::thread second([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int32_t next = -1;
    std::string text = Run(connector, "printf 'next\\n'", &next);
    waited = SecondsSince(started);
    EXPECT_EQ(text, "next\r\n");
    EXPECT_EQ(next, 0);
  });
  Run(connector, "while :; do echo x; sleep 0.2; done", &result);
  double seconds = SecondsSince(started);
  second.join();
  std::printf("dripping command cut after %.2f s (code %d); the waiting run ended after %.2f s\n",
              seconds, result, waited);
  EXPECT_EQ(result, TIMEOUT);
  EXPECT_GE(seconds, 2.9);
  EXPECT_LT(seconds, 4.5);
  EXPECT_LT(waited, 8.0);
}

// Output beyond GNX_DP_COMMAND_OUTPUT_MAX fails the run without growing past the cap; the
// output up to the cap is not a result and the connector goes on working.
TEST_F(SshdHostile, RemoteOutputIsCutAtTheCommandOutputCap) {
  ASSERT_EQ(CommandOutputLimit(), 65536);
  SshConnector connector("TST");
  int32_t result = -1;
  struct Case {
    long bytes;
    int32_t code;
  } cases[] = {{60000, 0}, {300L * 1024 * 1024, RESPONSE_TOO_BIG}, {1000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto started = Clock::now();
    std::string text =
        Run(connector, "head -c " + std::to_string(c.bytes) + " /dev/zero | tr '\\0' x", &result);
    std::printf("%ld bytes of output: code %d, %zu bytes kept, %.2f s\n", c.bytes, result,
                text.size(), SecondsSince(started));
    EXPECT_EQ(result, c.code);
    EXPECT_LT(text.size(), 65536u);
    if (c.code == 0) EXPECT_EQ(text.size(), static_cast<size_t>(c.bytes));
  }
}

}  // namespace
}  // namespace gnxhost
