// A child running past TIMEOUT (1 s in this test's environment) is ended with its whole
// process group, a grandchild that holds the pipes included.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <string>

#include "qpl/process.h"
#include "qpl/util.h"

namespace {

using QPL::String;

// Running, as /proc shows it: a zombie waiting for its reaper has ended.
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

TEST(QplProcessTimeout, TheWholeGroupIsEndedAtTheTimeOut) {
  QPL::Process process(String("true"));
  EXPECT_EQ(process.timeoutMilliseconds(), 1000);

  auto begin = std::chrono::steady_clock::now();
  int code = 0;
  String out, err;
  // The grandchild sleeps in the background holding both pipes; the child waits for it.
  bool ok = QPL::Util::runCommand(String("/bin/sh -c 'sleep 5 & echo $!; echo $$; wait'"), code, out, err,
                                  String(), false);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_FALSE(ok);
  EXPECT_EQ(code, QPL::Process::kTimedOutExitCode);
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 4.0);
  std::string pids = static_cast<const char*>(out.c_str());
  pid_t grandchild = std::atoi(pids.c_str());
  pid_t child = std::atoi(pids.substr(pids.find('\n') + 1).c_str());
  ASSERT_GT(grandchild, 0) << pids;
  ASSERT_GT(child, 0) << pids;
  // The group was killed with SIGKILL; its members are gone (the grandchild reaped by init).
  for (int i = 0; i < 100 && Alive(grandchild); ++i) usleep(20000);
  EXPECT_FALSE(Alive(child));
  EXPECT_FALSE(Alive(grandchild));
}

}  // namespace
