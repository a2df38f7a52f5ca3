// Senders that break the rules: no NUL, too long, silent, trickling, flooding, another user.
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "pipe_fixture.h"

namespace pipe_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST_F(PipeTest, BrokenMessagesAnswerEightWithinTheDeadline) {
  struct Case {
    const char* what;
    std::vector<std::string> datagrams;  // what the raw client sends
    bool closes;                         // then closes (else stays connected, silent)
    int32_t status;
    std::string text;
  } const cases[] = {
      {"no NUL, then gone", {"abc"}, true, MALVOMSG_FAILED, ""},
      {"fills the room without NUL", {"abcdefgh"}, false, MALVOMSG_FAILED, ""},
      {"a datagram longer than the room",
       {std::string("abcdefghij") + '\0'},
       false,
       MALVOMSG_FAILED,
       ""},
      {"silent", {}, false, MALVOMSG_FAILED, ""},
      {"trickled in pieces", {"ab", "cd", std::string("e") + '\0'}, false, MALVOMSG_OK, "abcde"},
      {"an empty message", {std::string(1, '\0')}, false, MALVOMSG_OK, ""},
  };
  MALVOMSG_Pipe* pipe = nullptr;
  // The room of 8 gives the cases their meaning: "abcdefgh" fills it with no NUL, the 11-byte
  // datagram exceeds it, and the trickled pieces take 2 + 2 + 2 = 6 bytes, of which 5 are text.
  ASSERT_EQ(MALVOMSG_CreatePipe("HOSTILE", 8, &pipe), MALVOMSG_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One thread can play both sides, because the connection and its datagrams wait in the kernel
    // until the receive below accepts them.
    const int client = Connect("HOSTILE");
    ASSERT_GE(client, 0);
    for (const std::string& datagram : c.datagrams)
      ASSERT_EQ(send(client, datagram.data(), datagram.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(datagram.size()));
    // Datagrams already sent stay readable after the close, so the reader gets "abc" first and the
    // end of the connection after it.
    if (c.closes) close(client);
    const auto start = Clock::now();
    const Received received = ReceiveOne(pipe, 8);
    EXPECT_LT(Clock::now() - start, 3s);  // the silent sender holds it one deadline at most
    EXPECT_EQ(received.status, c.status);
    // A failed receive leaves its length at 0, so the text is empty even when some bytes had
    // arrived.
    EXPECT_EQ(received.text, c.text);
    if (!c.closes) close(client);
    // The pipe still serves the next sender.
    std::thread good([] { EXPECT_EQ(MALVOMSG_Send("HOSTILE", 8, "next"), MALVOMSG_OK); });
    const Received next = ReceiveOne(pipe, 8);
    good.join();
    EXPECT_EQ(next.text, "next");
  }
  MALVOMSG_RemovePipe(pipe);
}

TEST_F(PipeTest, AFloodOfSendersIsServedOneAtATimeAndNoSenderHangs) {
  MALVOMSG_Pipe* pipe = nullptr;
  ASSERT_EQ(MALVOMSG_CreatePipe("FLOOD", 32, &pipe), MALVOMSG_OK);
  std::atomic<int> received{0};
  std::thread receiver([&] {
    for (;;) {
      const Received r = ReceiveOne(pipe, 32);
      // Tested before the count, so that STOP itself is not counted as one of the flood's
      // messages.
      if (r.text == "STOP") return;
      if (r.status == MALVOMSG_OK) ++received;
    }
  });
  // Sends of one process are serialised; the flood comes from many processes.
  constexpr int kSenders = 24;
  std::vector<pid_t> children;
  const char* probe = std::getenv("PIPE_MONITOR_PROBE");
  ASSERT_NE(probe, nullptr);
  for (int i = 0; i < kSenders; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      // The probe inherits the current directory and XDG_RUNTIME_DIR, and so works out the same
      // socket file as this process.
      execl(probe, probe, "send", "FLOOD", "flood", static_cast<char*>(nullptr));
      // _exit, not exit: the child holds a copy of the process block, whose destructor would shut
      // down the shared listener and unlink the parent's socket files.
      _exit(127);
    }
    children.push_back(child);
  }
  int sent = 0;
  const auto start = Clock::now();
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const int answer = WEXITSTATUS(status);
    // NO_PIPE is a fair answer under load: with the short backlog full, a sender gives up after
    // two connect attempts of about a second each. The children wait side by side, so these times
    // do not add up to the limit below.
    EXPECT_TRUE(answer == MALVOMSG_OK || answer == MALVOMSG_NO_PIPE) << answer;
    sent += answer == MALVOMSG_OK;
  }
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_GT(sent, 0);
  while (MALVOMSG_Send("FLOOD", 32, "STOP") != MALVOMSG_OK) std::this_thread::sleep_for(10ms);
  receiver.join();
  // Every child had exited before STOP was sent, so their connections stood ahead of it in the
  // queue and were counted before the receiver returned.
  EXPECT_EQ(received.load(), sent);
  MALVOMSG_RemovePipe(pipe);
}

// Runs body in a child process with the given user; its exit code.
int AsUser(uid_t user, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first, since a process that has given up root may no longer change it. 99
    // sets a failed switch apart from the body's own answers.
    if (setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0) _exit(99);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PipeTest, AnotherUserCannotReachThePipe) {
  if (geteuid() != 0) FAIL() << "running a sender as another user needs root";
  MALVOMSG_Pipe* pipe = nullptr;
  ASSERT_EQ(MALVOMSG_CreatePipe("OWNED", 32, &pipe), MALVOMSG_OK);
  // Worked out before the switch of user: PlaceOf run as user 65534 cannot get into this directory
  // and would leave the socket empty.
  const std::string socket = SocketOf("OWNED");
  // Exactly 1 is expected, so a failed switch of user (99) or a killed child (-1) does not pass
  // for a refused connect.
  EXPECT_EQ(AsUser(65534,
                   [&socket] {
                     int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
                     sockaddr_un address{};
                     address.sun_family = AF_UNIX;
                     std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
                     return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
                                ? 0
                                : 1;
                   }),
            1);  // the directory's permissions stop it
  // A send by the pipe's own user shows that the pipe is live, so the failed connect above was not
  // due to a missing listener.
  std::thread good([] { EXPECT_EQ(MALVOMSG_Send("OWNED", 32, "mine"), MALVOMSG_OK); });
  EXPECT_EQ(ReceiveOne(pipe, 32).text, "mine");
  good.join();
  MALVOMSG_RemovePipe(pipe);
}

TEST_F(PipeTest, ASenderOfAnotherUserIsDroppedBeforeItIsRead) {
  if (geteuid() != 0) FAIL() << "running the pipe's owner as another user needs root";
  // The owner is user 65534; root passes the directory's permissions but not the peer check.
  ASSERT_EQ(chown(runtime_.c_str(), 65534, 65534), 0);
  // mkdtemp made root_ with mode 0700; user 65534 has to pass through it to reach its runtime
  // directory.
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t owner = fork();
  if (owner == 0) {
    close(ready[0]);
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(99);
    alarm(20);  // never outlives a failed test
    MALVOMSG_Pipe* pipe = nullptr;
    if (MALVOMSG_CreatePipe("GUARDED", 32, &pipe) != MALVOMSG_OK) _exit(98);
    const std::string socket = SocketOf("GUARDED");  // root cannot ask: not its directory
    // Written only after the pipe exists, so the path also tells the parent that the listener is
    // ready.
    if (write(ready[1], socket.c_str(), socket.size()) < 0) _exit(97);
    close(ready[1]);
    // One call is enough: the accept loop closes a foreign connection and goes on waiting, so the
    // first reception is already the owner's message.
    const Received first = ReceiveOne(pipe, 32);
    _exit(first.status == MALVOMSG_OK && first.text == "owner's" ? 0 : 1);
  }
  // With the parent's write end closed, an owner that exits early makes the read return 0 and the
  // assertion fail instead of blocking.
  close(ready[1]);
  char path[256] = {};
  ASSERT_GT(read(ready[0], path, sizeof path - 1), 0);
  close(ready[0]);
  // Connected before the owner's sender starts, so it stands first in the queue and would be the
  // message received if the peer check let it through.
  const int intruder = ConnectTo(path);
  ASSERT_GE(intruder, 0);
  const std::string shutdown = std::string("SHUTDOWN") + '\0';
  // The result is left unchecked because the owner may already have closed this connection;
  // MSG_NOSIGNAL turns the SIGPIPE that could follow into an error.
  send(intruder, shutdown.data(), shutdown.size(), MSG_NOSIGNAL);
  EXPECT_EQ(AsUser(65534, [] { return MALVOMSG_Send("GUARDED", 32, "owner's"); }), 0);
  int status = 0;
  waitpid(owner, &status, 0);
  close(intruder);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the owner received the intruder's message";
}

// A connection of the monitor's own user that stays silent or sends what is no message
// (no NUL, too long, "SHUTDOWN" cut short) is dropped after its deadline: the monitor
// neither ends nor runs its SHUTDOWN entry, and serves the next message.
TEST_F(PipeTest, AMonitorDropsSilentAndBrokenConnectionsAndServesOn) {
  std::atomic<int> status{0};
  std::atomic<int> shutdown{0};
  // The monitor thread keeps the pointer to this table and to the counters, so they have to stay
  // alive until it has ended; the wait for NO_PIPE at the end of the test sees to that.
  const MALVOMSG_Entry table[] = {
      {"STATUS", [](void* c) { ++*static_cast<std::atomic<int>*>(c); }, &status},
      {"SHUTDOWN", [](void* c) { ++*static_cast<std::atomic<int>*>(c); }, &shutdown},
      {nullptr, nullptr, nullptr},
  };
  ASSERT_EQ(MALVOMSG_MonitorPipe("GUARDED", 16, table), MALVOMSG_OK);
  const struct {
    const char* what;
    std::vector<std::string> datagrams;
    bool closes;
  } cases[] = {
      {"silent", {}, false},
      {"SHUTDOWN without its NUL, then gone", {"SHUTDOWN"}, true},
      {"SHUTDOWN trickled without its NUL", {"SHUT", "DOWN"}, false},
      {"longer than the room", {std::string(20, 'S') + '\0'}, false},
  };
  // Counts across all cases: after the third one, status has to be 3.
  int served = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int client = Connect("GUARDED");
    ASSERT_GE(client, 0);
    for (const std::string& datagram : c.datagrams)
      send(client, datagram.data(), datagram.size(), MSG_NOSIGNAL);
    if (c.closes) close(client);
    const auto start = Clock::now();
    // The next sender waits behind the broken one for its deadline at most.
    ASSERT_EQ(MALVOMSG_Send("GUARDED", 16, "STATUS"), MALVOMSG_OK);
    ++served;
    // The send returns once its message is queued, perhaps before the monitor has accepted it, so
    // the count is polled for up to 300 x 10 ms = 3 s.
    for (int i = 0; i < 300 && status < served; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(status, served) << "the monitor serves on";
    EXPECT_LT(Clock::now() - start, 3s);
    // The monitor takes connections in order, so once STATUS has been counted the broken one
    // before it has been dealt with.
    EXPECT_EQ(shutdown, 0) << "no SHUTDOWN ran";
    if (!c.closes) close(client);
  }
  ASSERT_EQ(MALVOMSG_Send("GUARDED", 16, "SHUTDOWN"), MALVOMSG_OK);
  for (int i = 0; i < 300 && shutdown == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(shutdown, 1) << "the owner's SHUTDOWN is taken";
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    // A STATUS may still be queued between the SHUTDOWN and the removal of the pipe, and then
    // answers OK unread; hence the repeated tries until the socket file is gone.
    gone = MALVOMSG_Send("GUARDED", 16, "STATUS") == MALVOMSG_NO_PIPE;
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "the monitor ended at its SHUTDOWN";
}

}  // namespace
}  // namespace pipe_test
