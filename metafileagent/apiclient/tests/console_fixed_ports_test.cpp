// The console's own ports 7700 and 7701, in a network namespace of the test's own (the
// test is started by unshare, so it fails when no namespace can be had).
#include <gtest/gtest.h>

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
