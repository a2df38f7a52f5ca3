// The trackfeed program itself against the server double: what it says on its console when
// it cannot connect, and its memory under a minute of messages it must skip.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpci_server_double.h"
#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"

namespace {

// The program with its standard error on the child's standard output.
std::vector<std::string> WithErrorsOnOutput() {
  return {"/bin/sh", "-c", "exec \"$0\" 2>&1", TRACKFEED};
}

TEST(TrackfeedProgram, SaysOnItsConsoleWhyItCouldNotConnect) {
  // Bound, so that no other test takes the port, and not listening: connects are refused.
  qtest::LoopbackSocket bound = qtest::BindLoopback(SOCK_STREAM, 0);
  ASSERT_GE(bound.fd, 0);
  const std::string closed = std::to_string(bound.port);
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    int code;
    std::string says;
  } cases[] = {
      {"unset", {}, 255, "trackfeed: CP_PORT is not set"},
      {"not a port",
       {"CP_PORT=70000"},
       255,
       "trackfeed: CP_PORT \"70000\" is not a port from 1 to 65535"},
      {"nobody listening",
       {"CP_PORT=" + closed},
       254,
       "trackfeed: no custom-provider server answered on 127.0.0.1 port " + closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> environment = c.environment;
    if (environment.empty()) unsetenv("CP_PORT");
    qtest::ChildProcess program(WithErrorsOnOutput(), environment);
    std::string output;
    ASSERT_TRUE(program.Exchange("", &output, 60)) << "it did not end within a minute";
    EXPECT_EQ(program.Finish(5), c.code);
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
  }
  ::close(bound.fd);
}

// Resident memory of a process in kB, from /proc; -1 when it cannot be read.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// A minute of data requests for a group trackfeed never registered, each with 25,000
// filter entries: every one is skipped, and what it brought goes with it.
TEST(TrackfeedProgram, SkippedMessagesForAMinuteLeaveItsMemoryFlat) {
  const std::string dir = qtest::NamedDirectory("flood", true);
  std::filesystem::create_directories(dir + "/mudarn6");
  std::filesystem::create_directories(dir + "/product/var/cache/global_monitor");
  setenv("QUENDAL_REGISTRY_DB", (dir + "/registry.db").c_str(), 1);
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\LUDRIN\\VAULTANE\\2.0", &key), 0);
  const std::string home = dir + "/product";
  ASSERT_EQ(QREG_SetValue(key, "ProductHome", QREG_SZ, home.c_str(),
                          static_cast<uint32_t>(home.size() + 1)),
            0);
  QREG_CloseKey(key);
  cpci_double::ServerDouble server;
  ASSERT_TRUE(server.ok());
  // Under the address sanitizer freed memory waits in a quarantine before it is used again;
  // a small one lets the figures show what the program keeps.
  std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  qtest::ChildProcess program({TRACKFEED},
                              {"CP_PORT=" + std::to_string(server.port()), "QUENDAL_HOME=" + dir,
                               "ASAN_OPTIONS=" + sanitizer + ":quarantine_size_mb=8"});
  ASSERT_TRUE(server.accept(20000));
  ASSERT_NE(server.readLine(20000), "");
  const timeval stuck{10, 0};  // a program that stops reading fails the send
  setsockopt(server.client(), SOL_SOCKET, SO_SNDTIMEO, &stuck, sizeof stuck);

  std::vector<cpci_double::Filter> filters(25000, {"NAME", "value", ""});
  const std::string message = cpci_double::DataRequest("1", "Unregistered", "1", filters);
  ASSERT_LT(message.size(), 1u << 20) << "under the client's message cap";
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  long baseline = -1, last = -1;
  int sent = 0;
  for (int second = 10; second <= 60; second += 10) {
    while (Clock::now() < start + std::chrono::seconds(second)) {
      ASSERT_TRUE(server.send(message)) << "trackfeed stopped reading after " << sent;
      ++sent;
    }
    last = ResidentKb(program.pid());
    ASSERT_GT(last, 0) << "trackfeed is gone after " << second << " s";
    if (baseline < 0) baseline = last;
    std::printf("trackfeed after %2d s: %d messages skipped, resident %ld kB\n", second, sent,
                last);
  }
  EXPECT_LT(last - baseline, 16 * 1024) << "grew from " << baseline << " kB to " << last << " kB";
  // Still serving: an Epoch request before any start notice is answered with code 6.
  ASSERT_TRUE(server.send(cpci_double::DataRequest("2", "Epoch")));
  EXPECT_EQ(server.readLine(60000),
            "<dataResponse id=\"2\"><attrGroup name=\"Epoch\"><error "
            "rc=\"6\"/></attrGroup></dataResponse>\n");
  ASSERT_TRUE(server.send(cpci_double::Shutdown()));
  EXPECT_EQ(program.Finish(30), 0);
}

}  // namespace
