// The path dialogue on a pseudo-terminal, as an operator answers it: an ip socket to the
// double gives the version lines and a remote command; "n" asks for a node name; "sna"
// has no driver here. Each read waits for its prompt within a deadline.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "driver_peers.h"

namespace {

using qlbtool_test::DriverPeers;

class PtySession {
 public:
  PtySession(const std::vector<std::string>& environment) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) entries.push_back(*e);
    entries.insert(entries.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(QLBTOOL_PROGRAM), nullptr};
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
  }
  ~PtySession() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }

  // Reads until text has come (true) or seconds have passed.
  bool Expect(const std::string& text, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (seen_.find(text, from_) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) return false;
      seen_.append(chunk, static_cast<size_t>(n));
    }
    from_ = seen_.find(text, from_) + text.size();
    return true;
  }
  void Answer(const std::string& line) {
    const std::string text = line + "\n";
    if (write(master_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return;
  }
  // The exit status once the program ended within seconds, 128 + the signal when one ended
  // it, else -1.
  int Status(int seconds = 30) {
    // A deadline on the clock: once the program has closed its terminal the poll answers
    // at once (hang-up), and a count of polls would run out before a slowed program ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      char chunk[4096];
      pollfd p{master_, POLLIN, 0};
      ssize_t n = 0;
      if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN) != 0) n = read(master_, chunk, sizeof chunk);
      if (n > 0)
        seen_.append(chunk, static_cast<size_t>(n));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  const std::string& seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string seen_;
  size_t from_ = 0;
};

const char* const kFamilyPrompt = "Enter RPX Address Family or \"Node\" (default: *HUB):";

TEST(Dialogue, AnIpSocketShowsTheVersionsAndTakesARemoteCommand) {
  DriverPeers peers("le");
  ASSERT_TRUE(peers.ready()) << peers.why();
  PtySession session(peers.environment());
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.Expect("To terminate the program at any time, enter \"end\""))
      << session.seen();
  ASSERT_TRUE(session.Expect(kFamilyPrompt)) << session.seen();
  session.Answer("ip");
  ASSERT_TRUE(session.Expect("Enter RPX Host Name (default: #127.0.0.1 ):")) << session.seen();
  session.Answer("#127.0.0.1");
  ASSERT_TRUE(session.Expect("Enter RPX Server Port Number (eg. 1024, ....):")) << session.seen();
  session.Answer(peers.port());
  ASSERT_TRUE(session.Expect("Path text:\r\n\r\nRPX:{SOCKET=ip:#127.0.0.1[" + peers.port() +
                             "]} JQ/DS:{SERVER=SRVR01 USER=LBTOOL}"))
      << session.seen();
  ASSERT_TRUE(session.Expect("Server    Version: 121 ")) << session.seen();
  ASSERT_TRUE(session.Expect("Requester Version: ")) << session.seen();
  ASSERT_TRUE(session.Expect("Enter SQL member name (or \"end\" to quit) ... ")) << session.seen();
  session.Answer("/SYNTAX: X");
  ASSERT_TRUE(session.Expect("Command to be executed: \"X\"")) << session.seen();
  ASSERT_TRUE(session.Expect("Enter SQL member name (or \"end\" to quit) ... ")) << session.seen();
  session.Answer("end");
  EXPECT_EQ(0, session.Status()) << session.seen();
}

TEST(Dialogue, NAsksForANodeAndSnaIsUnavailable) {
  {
    PtySession session({});
    ASSERT_TRUE(session.Expect(kFamilyPrompt)) << session.seen();
    session.Answer("n");
    ASSERT_TRUE(session.Expect("Enter Node Name (default: *HUB ):")) << session.seen();
    session.Answer("end");
    EXPECT_EQ(0, session.Status()) << session.seen();
  }
  {
    PtySession session({});
    ASSERT_TRUE(session.Expect(kFamilyPrompt)) << session.seen();
    session.Answer("sna");
    // The RPC layer here knows no SNA family.
    ASSERT_TRUE(session.Expect("Invalid or unavailable address family sna entered."))
        << session.seen();
    EXPECT_EQ(0, session.Status()) << session.seen();
  }
  {
    // The end of input ends the dialogue as "end" does.
    PtySession session({});
    ASSERT_TRUE(session.Expect(kFamilyPrompt)) << session.seen();
    session.Answer("ip");
    ASSERT_TRUE(session.Expect("Enter RPX Host Name")) << session.seen();
    session.Answer("\x04");
    EXPECT_EQ(0, session.Status()) << session.seen();
  }
}

}  // namespace
