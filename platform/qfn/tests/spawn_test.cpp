// The child-process starter against real programs (sh, id, cat, pwd).
#include "qfn/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) read = fds[0], write = fds[1];
  }
  ~Pipe() {
    closeWrite();
    if (read >= 0) ::close(read);
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  std::string drain() {
    closeWrite();
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(read, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(n));
    return text;
  }
};

qfn::SpawnRequest Shell(const std::string& script) {
  qfn::SpawnRequest request;
  request.program = "/bin/sh";
  request.argv = {"sh", "-c", script};
  request.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  return request;
}

int32_t Finish(const qfn::SpawnedProcess& child) {
  int error = 0;
  int32_t code = qfn::WaitForExitCode(child.pid, &error);
  EXPECT_EQ(error, 0);
  return code;
}

TEST(SpawnTest, StandardDescriptorsAreSeparate) {
  Pipe in, out, err;
  qfn::SpawnRequest request =
      Shell("read line; echo \"out:$line\"; echo \"err:$line\" >&2; exit 3");
  request.stdinFd = in.read;
  request.stdoutFd = out.write;
  request.stderrFd = err.write;
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  ASSERT_EQ(child.error, 0);
  ASSERT_EQ(::write(in.write, "hello\n", 6), 6);
  in.closeWrite();
  EXPECT_EQ(out.drain(), "out:hello\n");
  EXPECT_EQ(err.drain(), "err:hello\n");
  EXPECT_EQ(Finish(child), 3);
}

TEST(SpawnTest, MissingDescriptorsAreDevNullAndNoOtherDescriptorIsInherited) {
  Pipe out;
  int stray = ::open("/dev/null", O_RDONLY);  // inheritable, yet the child must not hold it
  ASSERT_GE(stray, 0);
  qfn::SpawnRequest request = Shell("cat; ls /proc/self/fd | sort -n | tr '\\n' ' '");
  request.stdoutFd = out.write;
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  ASSERT_EQ(child.error, 0);
  std::string listed = out.drain();
  ::close(stray);
  EXPECT_EQ(Finish(child), 0);
  // 0 to 2 and the descriptor ls opens for its listing.
  EXPECT_EQ(listed, "0 1 2 3 ");
}

TEST(SpawnTest, DescriptorsAlreadyAtStandardNumbersArePlacedWithoutClobbering) {
  // The output pipe sits at 0 in the child's view of the host: swap stdin's number in.
  Pipe out;
  int savedStdin = dup(0);
  ASSERT_GE(savedStdin, 0);
  ASSERT_EQ(dup2(out.write, 0), 0);
  qfn::SpawnRequest request = Shell("echo to-out; echo to-err >&2");
  request.stdoutFd = 0;
  request.stderrFd = 0;
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  dup2(savedStdin, 0);
  ::close(savedStdin);
  ASSERT_EQ(child.error, 0);
  EXPECT_EQ(out.drain(), "to-out\nto-err\n");
  EXPECT_EQ(Finish(child), 0);
}

TEST(SpawnTest, EnvironmentWorkingDirectoryAndProcessGroup) {
  Pipe out;
  std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("spawn_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  qfn::SpawnRequest request = Shell("echo \"$ONLY|$HOME|$(pwd)\"; ps -o pgid= -p $$ | tr -d ' '");
  request.environment = std::vector<std::string>{"ONLY=this", "PATH=/usr/bin:/bin"};
  request.workingDirectory = directory.string();
  request.stdoutFd = out.write;
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  ASSERT_EQ(child.error, 0);
  std::string text = out.drain();
  EXPECT_EQ(Finish(child), 0);
  EXPECT_EQ(text, "this||" + directory.string() + "\n" + std::to_string(child.pid) + "\n");
  std::filesystem::remove_all(directory);
}

TEST(SpawnTest, SharedProcessGroupWhenNotAskedForOne) {
  Pipe out;
  qfn::SpawnRequest request = Shell("ps -o pgid= -p $$ | tr -d ' '");
  request.ownProcessGroup = false;
  request.stdoutFd = out.write;
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  ASSERT_EQ(child.error, 0);
  EXPECT_EQ(out.drain(), std::to_string(getpgrp()) + "\n");
  EXPECT_EQ(Finish(child), 0);
}

TEST(SpawnTest, AnOwnSessionLeadsItsGroupAndSession) {
  Pipe out;
  qfn::SpawnRequest request = Shell("ps -o sid=,pgid= -p $$ | tr -s ' ' | sed 's/^ //'");
  request.ownSession = true;
  request.stdoutFd = out.write;
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  ASSERT_EQ(child.error, 0);
  EXPECT_EQ(out.drain(), std::to_string(child.pid) + " " + std::to_string(child.pid) + "\n");
  EXPECT_EQ(Finish(child), 0);
}

TEST(SpawnTest, SignalEndsWithItsNumberAndSigpipeIsDefaultInTheChild) {
  signal(SIGPIPE, SIG_IGN);
  Pipe out;
  qfn::SpawnRequest request = Shell("kill -TERM $$");
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  ASSERT_EQ(child.error, 0);
  EXPECT_EQ(Finish(child), 128 + SIGTERM);
  // yes writes into a closed pipe: SIGPIPE ends it although the host ignores it.
  request = Shell("yes");
  request.stdoutFd = out.write;
  child = qfn::SpawnProcess(request);
  ASSERT_EQ(child.error, 0);
  out.closeWrite();
  ::close(out.read);
  out.read = -1;
  EXPECT_EQ(Finish(child), 128 + SIGPIPE);
  signal(SIGPIPE, SIG_DFL);
}

// Runs as another user: needs root, which the test run has; without it the case fails.
TEST(SpawnTest, RunsAsAnotherUserWithItsGroups) {
  ASSERT_EQ(geteuid(), 0u) << "starting a child as another user needs root";
  passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr) << "no user nobody on this system";
  Pipe out;
  qfn::SpawnRequest request = Shell("id -u; id -g; id -G");
  request.user = qfn::SpawnUser{nobody->pw_uid, nobody->pw_gid, {nobody->pw_gid}};
  request.stdoutFd = out.write;
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  ASSERT_EQ(child.error, 0);
  std::string gid = std::to_string(nobody->pw_gid);
  EXPECT_EQ(out.drain(), std::to_string(nobody->pw_uid) + "\n" + gid + "\n" + gid + "\n");
  EXPECT_EQ(Finish(child), 0);
}

TEST(SpawnTest, StartFailuresGiveTheSystemsErrorOnBothPaths) {
  std::filesystem::path plain =
      std::filesystem::temp_directory_path() / ("spawn_plain_" + std::to_string(getpid()));
  std::ofstream(plain) << "not executable\n";
  ::chmod(plain.c_str(), 0644);
  struct Case {
    std::string program;
    std::string directory;
    int error;
  } cases[] = {{"/nonexistent/program", "", ENOENT},
               {plain.string(), "", EACCES},
               {"/bin/true", "/nonexistent", ENOENT}};
  for (bool asUser : {false, true}) {
    for (const Case& c : cases) {
      qfn::SpawnRequest request;
      request.program = c.program;
      request.workingDirectory = c.directory;
      if (asUser) request.user = qfn::SpawnUser{getuid(), getgid(), {getgid()}};
      qfn::SpawnedProcess child = qfn::SpawnProcess(request);
      EXPECT_EQ(child.error, c.error) << c.program << " as user " << asUser;
      EXPECT_EQ(child.pid, -1);
    }
  }
  std::filesystem::remove(plain);
}

TEST(SpawnTest, FindProgramWalksTheSearchPath) {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("spawn_find_" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "a");
  std::filesystem::create_directories(root / "b");
  std::ofstream(root / "a" / "tool") << "#!/bin/sh\n";
  ::chmod((root / "a" / "tool").c_str(), 0644);
  std::ofstream(root / "b" / "tool") << "#!/bin/sh\n";
  ::chmod((root / "b" / "tool").c_str(), 0755);
  std::string a = (root / "a").string(), b = (root / "b").string();
  struct Case {
    std::string name, path, found;
    int error;
  } cases[] = {
      {"tool", a + ":" + b, (root / "b" / "tool").string(), 0},  // not executable in a: skipped
      {"tool", a, "", EACCES},
      {"missing", a + ":" + b, "", ENOENT},
      {"./relative/x", a, "./relative/x", 0},  // a name with "/" is taken as it is
      {"", a, "", ENOENT},
  };
  for (const Case& c : cases) {
    int error = -1;
    EXPECT_EQ(qfn::FindProgram(c.name, c.path, &error), c.found) << c.name << " in " << c.path;
    EXPECT_EQ(error, c.error) << c.name << " in " << c.path;
  }
  std::filesystem::remove_all(root);
}

TEST(SpawnTest, PollExitCodeSeesARunningChild) {
  qfn::SpawnRequest request = Shell("sleep 0.3");
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  ASSERT_EQ(child.error, 0);
  int error = 0;
  EXPECT_FALSE(qfn::PollExitCode(child.pid, &error).has_value());
  EXPECT_EQ(Finish(child), 0);
  EXPECT_EQ(qfn::PollExitCode(child.pid, &error), -1);
  EXPECT_EQ(error, ECHILD);
}

TEST(SpawnTest, WaitWithinEndsTheWholeGroupOfAChildPastItsTime) {
  // The child ignores SIGTERM: SIGKILL ends it after the grace time.
  qfn::SpawnRequest slow = Shell("trap '' TERM; sleep 30");
  qfn::SpawnedProcess child = qfn::SpawnProcess(slow);
  ASSERT_EQ(child.error, 0);
  int error = -1;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(qfn::WaitForExitCodeWithin(child.pid, std::chrono::milliseconds(200), &error,
                                          std::chrono::milliseconds(200)));
  EXPECT_EQ(error, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(qfn::PollExitCode(child.pid, &error), -1);
  EXPECT_EQ(error, ECHILD);
  qfn::SpawnedProcess quick = qfn::SpawnProcess(Shell("exit 7"));
  EXPECT_EQ(qfn::WaitForExitCodeWithin(quick.pid, std::chrono::seconds(10), &error), 7);
}

}  // namespace
