// The console's own ports 7700 and 7701, in a network namespace of the test's own (the
// test is started by unshare, so it fails when no namespace can be had), and the port
// setting that names them or another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "api_double.h"
#include "qavclient/qavclient.h"

namespace {

using qavtest::Answer;
using qavtest::ApiDouble;

TEST(ConsoleFixedPorts, ATimeOutSwitchesBetweenTheTwoPorts) {
  int status = -1;
  {
    ApiDouble console(7700);
    console.script({{Answer::Kind::kReply, "99", 1, {"0 up"}}});
    EXPECT_EQ(dp_Ping(&status), 1);
    EXPECT_EQ(status, 0) << "99 then 0 on the default port";
    console.set_fallback({Answer::Kind::kSilence, "", 1});
    EXPECT_EQ(dp_Ping(&status), 0);
    EXPECT_EQ(status, 11) << "silence on 7700, nothing on 7701";
    EXPECT_EQ(console.console_commands().size(), 2u) << "the second attempt went to 7701";
  }
  ApiDouble other(7701);
  EXPECT_EQ(dp_Ping(&status), 1) << "the next call starts on 7701";
  EXPECT_EQ(other.console_commands(), std::vector<std::string>{"PING"});
}

}  // namespace

namespace {

// Run with QAVP_DPCONSOLE_PORT=9000: both attempts go to 9000, and so does the next call.
TEST(ConsoleSetPort, ATimeOutKeepsASetPort) {
  ApiDouble console(9000);
  console.set_fallback({Answer::Kind::kSilence, "", 1});
  int status = -1;
  EXPECT_EQ(dp_Ping(&status), 0);
  EXPECT_EQ(status, 11);
  EXPECT_EQ(console.console_commands().size(), 2u);
  console.set_fallback({Answer::Kind::kReply, "0", 1});
  EXPECT_EQ(dp_Ping(&status), 1);
  EXPECT_EQ(console.console_commands().size(), 3u);
}

}  // namespace

namespace {

// Run with a QAVP_DPCONSOLE_PORT that is no port ("abc", "70000") and the verbose log in a
// file (QAVP_API_VERBOSE=Y>path): the setting is refused once, with a line in the log, and
// every call goes to the default port.
TEST(ConsoleRefusedPort, ASettingThatIsNoPortGivesTheDefaultOnce) {
  const char* setting = std::getenv("QAVP_DPCONSOLE_PORT");
  const char* verbose = std::getenv("QAVP_API_VERBOSE");
  ASSERT_NE(setting, nullptr);
  ASSERT_TRUE(verbose != nullptr && std::strchr(verbose, '>') != nullptr);
  ApiDouble console(7700);
  console.set_fallback({Answer::Kind::kReply, "0", 1});
  int status = -1;
  EXPECT_EQ(dp_Ping(&status), 1);
  EXPECT_EQ(dp_Ping(&status), 1);
  EXPECT_EQ(console.console_commands(), (std::vector<std::string>{"PING", "PING"}));
  std::ifstream file(std::strchr(verbose, '>') + 1);
  ASSERT_TRUE(file) << "the verbose log was not written";
  std::string line;
  int refusals = 0;
  while (std::getline(file, line))
    if (line.find("setting QAVP_DPCONSOLE_PORT=" + std::string(setting) + " refused") !=
        std::string::npos)
      ++refusals;
  EXPECT_EQ(refusals, 1);
}

}  // namespace
