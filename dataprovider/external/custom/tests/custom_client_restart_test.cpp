// With GNX_CPS_LISTENTIME=2 a started client that never registers is restarted by the
// connection check until its maximum. Ending it sends SIGTERM to its process group, then
// SIGKILL when it ignores that, and reaps it: neither the program nor its helper stays.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>

#include "custom_peer_fixture.h"

namespace gnxhost::testing {
namespace {

bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(CustomClientRestart, AStubbornClientIsEndedWithItsGroupAndReaped) {
  std::string dir = qtest::NamedDirectory("restart", true);
  std::string script = dir + "/client.sh";
  WriteFile(script,
            "#!/bin/sh\ntrap '' TERM\nsleep 300 &\necho $! > " + dir + "/helper.$$\nwait\n");
  chmod(script.c_str(), 0700);
  ConfigXMLParser dispatcher;
  parseAgentDefinition(
      "<agent><custom_provider_client_list><custom_provider_client name=\"c\">"
      "<executable value=\"" +
          script +
          "\" restart_count=\"1\"/>"
          "</custom_provider_client></custom_provider_client_list>"
          "<custom app=\"A\" ag=\"G\" client_name=\"c\"/></agent>",
      &dispatcher);
  auto* query =
      dynamic_cast<CustomQueryClass*>(Utilities::getClientClassList()->getClientClass("G"));
  ASSERT_NE(nullptr, query);
  query->start();
  CustomProviderServer* server = CustomProviderServer::getCPS();
  const pid_t first = server->clientPid("c");
  ASSERT_GT(first, 0);
  std::string helper_file = dir + "/helper." + std::to_string(first);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ReadLine(helper_file).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(ReadLine(helper_file).empty());
  const pid_t helper = std::stoi(ReadLine(helper_file));

  until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server->restartCount("c") < 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(1, server->restartCount("c"));
  EXPECT_TRUE(Gone(first)) << "ended despite ignoring SIGTERM, and reaped";
  // The group's SIGKILL has been sent, but a loaded machine may take a moment to run the
  // helper to its end; the server reaps only its own child.
  auto helperEnded = [helper] {
    return Gone(helper) ||
           ReadLine("/proc/" + std::to_string(helper) + "/stat").find(" Z ") != std::string::npos;
  };
  until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!helperEnded() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(helperEnded()) << "its helper went with its process group";
  const pid_t second = server->clientPid("c");
  EXPECT_GT(second, 0);
  EXPECT_NE(first, second);
  // At its maximum the client is left alone.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(1, server->restartCount("c"));
  EXPECT_EQ(second, server->clientPid("c"));
  kill(-second, SIGKILL);
  deleteGlobalQueryClasses();
}

}  // namespace
}  // namespace gnxhost::testing
