// The library's number settings through its exported calls: a text that is no number in
// its range is refused with one verbose line, however often it is read, and the default
// used. The server port is read for every handle's socket, so one process goes through
// its table (in a network namespace, for the fixed ports); the waits are read once per
// process, so each of their values runs in a process of its own (QAVCLIENT_WAIT_REFUSED
// says whether the value given is to be refused).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "api_double.h"
#include "qavclient/qavclient.h"
#include "qtest/network_namespace.h"

namespace {

using qavtest::Answer;
using qavtest::ApiDouble;

// The verbose output goes to a file of the test's own, named before the first call.
std::string VerboseLogPath(const std::string& name) {
  const char* root = std::getenv("QUENDAL_TEST_ROOT");
  return std::string(root != nullptr ? root : ".") + "/" + name;
}

int CountLines(const std::string& path, const std::string& text) {
  std::ifstream file(path);
  int count = 0;
  for (std::string line; std::getline(file, line);)
    if (line.find(text) != std::string::npos) ++count;
  return count;
}

TEST(ServerPortSetting, ATextThatIsNoPortGoesToTheDefaultPortAndIsRefusedOnce) {
  qtest::NetworkNamespace isolated("apiport");
  ASSERT_TRUE(isolated.ok()) << isolated.error();
  qtest::EnterNetworkNamespace inside(isolated);
  ASSERT_TRUE(inside.entered());
  const std::string log = VerboseLogPath("server_port.log");
  ASSERT_EQ(::setenv("QAVP_API_VERBOSE", ("Y>" + log).c_str(), 1), 0);
  int status = -1;
  const struct {
    const char* text;  // null: unset
    int port;          // where the requests go
    bool refused;
  } cases[] = {{nullptr, 7600, false}, {"", 7600, false},         {"abc", 7600, true},
               {"70000", 7600, true},  {"0", 7600, true},         {"-1", 7600, true},
               {"7601x", 7600, true},  {" 65535 ", 65535, false}, {"1", 1, false}};
  for (const auto& c : cases) {
    const std::string shown = c.text != nullptr ? c.text : "unset";
    SCOPED_TRACE(shown);
    ApiDouble server(0, static_cast<std::uint16_t>(c.port));
    server.set_fallback({Answer::Kind::kReply, "0 7", 1});
    if (c.text != nullptr)
      ::setenv("QAVP_API_DPAPI_PORT", c.text, 1);
    else
      ::unsetenv("QAVP_API_DPAPI_PORT");
    // Two handles: the setting is read for each one's socket, its refusal written once.
    for (int round = 0; round < 2; ++round) {
      DP_API_Handle* handle = dp_AllocateHandle(&status);
      ASSERT_NE(handle, nullptr);
      EXPECT_EQ(dp_BeginInput(handle, "app", "grp", &status), 1) << "status " << status;
      EXPECT_EQ(dp_FreeHandle(handle, &status), 1);
    }
    EXPECT_EQ(server.requests().size(), 2u);
    dp_WriteVerboseMessage("flush");
    EXPECT_EQ(CountLines(log, "setting QAVP_API_DPAPI_PORT=" + std::string(c.text ? c.text : "") +
                                  " refused (a number 1..65535), default 7600 used"),
              c.refused ? 1 : 0);
  }
}

// Run with QAVP_API_REQUEST_WAIT and QAVP_CONSOLE_COMMAND_WAIT set to one value: a reply
// that comes 20 ms late is still taken (a wait of 0 would miss it), and a refused value
// has its one line in the verbose output.
TEST(WaitSettings, ARefusedWaitKeepsTheDefaultAndALateReplyIsTaken) {
  const char* refused = std::getenv("QAVCLIENT_WAIT_REFUSED");
  const char* value = std::getenv("QAVP_API_REQUEST_WAIT");
  ASSERT_TRUE(refused != nullptr && value != nullptr) << "run through ctest";
  const std::string log = VerboseLogPath("waits.log");
  ASSERT_EQ(::setenv("QAVP_API_VERBOSE", ("Y>" + log).c_str(), 1), 0);
  ApiDouble server;
  ::setenv("QAVP_API_DPAPI_PORT", std::to_string(server.port()).c_str(), 1);
  ::setenv("QAVP_DPCONSOLE_PORT", std::to_string(server.console_port()).c_str(), 1);
  const Answer late{Answer::Kind::kReply, "", 0, {"0 7"}};
  server.script({late, late});
  int status = -1;
  DP_API_Handle* handle = dp_AllocateHandle(&status);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(dp_BeginInput(handle, "app", "grp", &status), 1) << "status " << status;
  EXPECT_EQ(dp_Ping(&status), 1) << "status " << status;
  EXPECT_EQ(server.console_commands().size(), 1u) << "answered at the first attempt";
  EXPECT_EQ(dp_FreeHandle(handle, &status), 1);
  const int lines = std::strcmp(refused, "1") == 0 ? 1 : 0;
  for (const char* name : {"QAVP_API_REQUEST_WAIT", "QAVP_CONSOLE_COMMAND_WAIT"}) {
    EXPECT_EQ(CountLines(log, std::string("setting ") + name + "=" + value +
                                  " refused (a number 1..86400), default 30 used"),
              lines)
        << name;
  }
}

}  // namespace
