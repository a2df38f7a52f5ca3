// Console requests against the stand-in's console socket at a free port, named by
// QAVP_DPCONSOLE_PORT; replies are awaited 1 second.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "api_double.h"
#include "qavclient/qavclient.h"

namespace {

using qavtest::Answer;
using qavtest::ApiDouble;

Answer reply(std::string text) { return {Answer::Kind::kReply, std::move(text), 1}; }
const Answer kSilence{Answer::Kind::kSilence, "", 1};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QAVP_DPCONSOLE_PORT", std::to_string(server.console_port()).c_str(), 1);
  }
  ApiDouble server;
  int status = -1;
};

TEST_F(ConsoleTest, PingWaitsThroughInterimRepliesAndKeepsTheParameter) {
  server.script({{Answer::Kind::kReply, "99 busy", 1, {"x junk", "0 alive extra"}}});
  char parameter[80] = "untouched";
  EXPECT_EQ(dp_CheckAPIserverStatus(&status, parameter), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::string(parameter), "alive");
  EXPECT_EQ(server.console_commands(), std::vector<std::string>{"PING"});

  // An oversized word is cut to the parameter's 80 bytes.
  server.script({reply("0 " + std::string(400, 'w'))});
  char roomy[512] = {};
  EXPECT_EQ(dp_CheckAPIserverStatus(&status, roomy), 1);
  EXPECT_EQ(std::string(roomy), std::string(79, 'w'));
  server.script({reply("7")});
  EXPECT_EQ(dp_Ping(&status), 0);
  EXPECT_EQ(status, 7);
}

TEST_F(ConsoleTest, SilenceAndForgedAnswersGiveTwoAttemptsOnTheSetPort) {
  for (Answer answer : {kSilence, Answer{Answer::Kind::kFromOtherPort, "0 x", 1}}) {
    server.script({answer, answer});
    std::size_t before = server.console_commands().size();
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(dp_Ping(&status), 0);
    EXPECT_EQ(status, 11);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(server.console_commands().size(), before + 2) << "both on the set port";
    char message[200] = {};
    dp_ShowMessage(11, message, sizeof message);
    EXPECT_EQ(std::string(message),
              "QAVPA11E API request timed out or API DP server inactive at "
              "127.0.0.1[" +
                  std::to_string(server.console_port()) + "]");
  }
  // A console that never stops saying "wait" is bounded by the attempt's deadline.
  server.script({{Answer::Kind::kReply, "99", 1, std::vector<std::string>(80, "99")}, kSilence});
  EXPECT_EQ(dp_Ping(&status), 0);
  EXPECT_EQ(status, 11);
}

TEST_F(ConsoleTest, DefineAndRedefineMapTheConsoleCodes) {
  struct Case {
    bool redefine;
    int accept;
    std::vector<std::string> replies;  // PING first
    std::vector<std::string> commands;
    int status;
  };
  const std::vector<std::string> ping = {"PING"};
  const Case cases[] = {
      {false, 0, {"0", "4"}, {"PING", "CHECK m"}, 30},
      {false, 0, {"0", "3", "0"}, {"PING", "CHECK m", "IMPORT m"}, 0},
      {false, 0, {"0", "3", "6"}, {"PING", "CHECK m", "IMPORT m"}, 33},
      {false, 1, {"0", "3", "6", "0"}, {"PING", "CHECK m", "IMPORT m", "ACCEPT m"}, 0},
      {false, 1, {"0", "3", "6", "6"}, {"PING", "CHECK m", "IMPORT m", "ACCEPT m"}, 33},
      {false, 0, {"0", "3", "8"}, {"PING", "CHECK m", "IMPORT m"}, 31},
      {false, 0, {"0", "3", "5"}, {"PING", "CHECK m", "IMPORT m"}, 32},
      {false, 0, {"1"}, {"PING"}, 10},
      {true, 0, {"0", "3"}, {"PING", "CHECK m"}, 34},
      {true, 0, {"0", "4", "0"}, {"PING", "CHECK m", "REFRESH m"}, 0},
      {true, 1, {"0", "4", "6", "0"}, {"PING", "CHECK m", "REFRESH m", "ACCEPT m"}, 0},
      {true, 0, {"0", "4", "6"}, {"PING", "CHECK m", "REFRESH m"}, 36},
      {true, 0, {"0", "4", "8"}, {"PING", "CHECK m", "REFRESH m"}, 35},
  };
  for (const Case& c : cases) {
    std::vector<Answer> answers;
    for (const std::string& text : c.replies) answers.push_back(reply(text + " "));
    server.script(answers);
    std::size_t before = server.console_commands().size();
    int got = -1;
    int result = c.redefine ? dp_Redefine("m", c.accept, &got) : dp_Define("m", c.accept, &got);
    std::string label = c.commands.back() + " -> " + c.replies.back();
    EXPECT_EQ(got, c.status) << label;
    EXPECT_EQ(result, c.status == 0 ? 1 : 0) << label;
    std::vector<std::string> sent = server.console_commands();
    EXPECT_EQ(std::vector<std::string>(sent.begin() + before, sent.end()), c.commands) << label;
  }
  EXPECT_EQ(dp_Redefine(nullptr, 0, &status), 0);
  EXPECT_EQ(status, 2);
  char message[100] = {};
  dp_ShowMessage(2, message, sizeof message);
  EXPECT_EQ(std::string(message), "QAVPA02E Input parameter is invalid NULL");
}

}  // namespace
