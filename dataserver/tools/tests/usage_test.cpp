// qlbtool --help and -? print the command line's usage and end, before anything is looked
// up: no broker is reachable here (the broker list names a port nothing listens on).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

#include "qtest/child_process.h"
#include "qtest/free_port.h"

namespace {

TEST(QlbtoolUsage, HelpAndQuestionMarkPrintTheUsageAtOnce) {
  const std::string nowhere =
      "QRP_LLBLIST=ip.udp:127.0.0.1[" + std::to_string(qtest::FreeLoopbackPort(SOCK_DGRAM)) + "]";
  for (const char* option : {"--help", "-?"}) {
    const auto start = std::chrono::steady_clock::now();
    qtest::ChildProcess tool({QLBTOOL_PROGRAM, option}, {nowhere});
    std::string output;
    EXPECT_TRUE(tool.Exchange("", &output, 20)) << option;
    EXPECT_EQ(0, tool.Finish(10)) << option;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(0u, output.rfind("usage: qlbtool [member [node]]\n", 0)) << option << ": " << output;
    EXPECT_NE(std::string::npos, output.find("/RPC SHUTDOWN")) << option;
    EXPECT_LT(seconds, 5.0) << option;
  }
}

}  // namespace
