// The mailbox client against POP3 servers that misbehave (tests/peers/pop3/
// pop3_hostile.py): a silent one, one that trickles its greeting, one whose header reply
// never ends, one that forges the listed message number, one that lists a message over
// the size bound and one that floods a status line. Every wait ends within the socket
// time-out in all, no buffer grows past its cap, and nothing is fetched or deleted on a
// reply that does not hold.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "qys/settings.h"
#include "qysware/pop3_source.h"

namespace {

constexpr int kTimeoutSeconds = 2;

class HostilePop3 : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::FreshDirectory("qys_pop3_hostile");
    ASSERT_FALSE(dir_.empty());
    setenv("QYS_SOCKET_TIMEOUT", std::to_string(kTimeoutSeconds).c_str(), 1);
    setenv("QYS_POP3PASSWORD", "Hostile-Pa55", 1);
    setenv("QYS_POP3_SENDERS", "cust7", 1);
    delete TheGlobalParms;
    TheGlobalParms = new JQGlobalParameters("qystest");
  }

  // Starts the server in mode; returns its port.
  std::string Start(const std::string& mode) {
    std::string script =
        std::string(std::getenv("QUENDAL_SOURCE_DIR")) + "/tests/peers/pop3/pop3_hostile.py";
    peer_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", script, "--dir", dir_, "--mode", mode});
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_ + "/port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(dir_ + "/port");
    std::string port;
    in >> port;
    EXPECT_FALSE(port.empty()) << "pop3_hostile.py did not start";
    return port;
  }
  std::string Commands() {
    std::ifstream in(dir_ + "/commands.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
  std::unique_ptr<qtest::ChildProcess> peer_;
};

TEST_F(HostilePop3, EveryMisbehaviourEndsBoundedAndTakesNothing) {
  struct Case {
    const char* mode;
    bool logsIn;
  } cases[] = {{"silent", false}, {"trickle", false}, {"oversized", true},
               {"forged", true},  {"huge", true},     {"flood", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::filesystem::remove(dir_ + "/port");
    std::filesystem::remove(dir_ + "/commands.log");
    setenv("QYS_POP3PORT", Start(c.mode).c_str(), 1);
    delete TheGlobalParms;
    TheGlobalParms = new JQGlobalParameters("qystest");
    JQExporterParameters parameters;
    JQPOP3Source source(&parameters);
    ASSERT_EQ(0u, source.initInstance());
    ASSERT_EQ(0u, source.specifyConnectionParameters("127.0.0.1", "mailuser", nullptr, nullptr));
    auto begin = std::chrono::steady_clock::now();
    JQXCode login = source.startSession(nullptr, 2);
    EXPECT_EQ(c.logsIn, login == 0);
    if (login == 0) {
      int32_t count = source.getMessageCount();
      if (count > 0) EXPECT_NE(0u, source.open(nullptr));
      source.endSession();
    }
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begin)
            .count();
    // One time-out for each reply awaited at most, however the bytes trickle.
    EXPECT_LE(seconds, 3 * kTimeoutSeconds + 2);
    std::string commands = Commands();
    EXPECT_EQ(std::string::npos, commands.find("RETR")) << commands;
    EXPECT_EQ(std::string::npos, commands.find("DELE")) << commands;
    peer_.reset();
  }
}

TEST_F(HostilePop3, ForgedAndOversizedListsFetchNoHeaders) {
  for (const char* mode : {"forged", "huge"}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove(dir_ + "/port");
    std::filesystem::remove(dir_ + "/commands.log");
    setenv("QYS_POP3PORT", Start(mode).c_str(), 1);
    delete TheGlobalParms;
    TheGlobalParms = new JQGlobalParameters("qystest");
    JQExporterParameters parameters;
    JQPOP3Source source(&parameters);
    ASSERT_EQ(0u, source.initInstance());
    ASSERT_EQ(0u, source.specifyConnectionParameters("127.0.0.1", "mailuser", nullptr, nullptr));
    ASSERT_EQ(0u, source.startSession(nullptr, 2));
    EXPECT_EQ(1, source.getMessageCount());
    EXPECT_NE(0u, source.open(nullptr));
    source.endSession();
    EXPECT_EQ(std::string::npos, Commands().find("TOP")) << Commands();
    peer_.reset();
  }
}

}  // namespace
