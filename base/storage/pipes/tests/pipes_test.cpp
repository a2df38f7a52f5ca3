// Message pipes: names and lengths, two processes of one directory, the private directory,
// the monitor and its table.
#include <fcntl.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "pipe_fixture.h"

namespace pipe_test {
namespace {

using namespace std::chrono_literals;

// A sender in a process of its own (the probe program), in directory (null: this one);
// its exit code is the status of its send.
int SendFromChild(const char* directory, const char* name, const char* message) {
  // Without the probe program the result is -2, which no exit code (0 to 255) can equal, so a
  // missing probe is not mistaken for a status of the send.
  const char* probe = std::getenv("PIPE_MONITOR_PROBE");
  if (!probe) return -2;
  const pid_t child = fork();
  if (child == 0) {
    // The directory changes in the child alone, so the test process stays where it is. Exit codes
    // 100 and 127 tell a failed chdir and a failed exec apart.
    if (directory && chdir(directory) != 0) _exit(100);
    execl(probe, probe, "send", name, message, static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves without running the exit handlers or flushing
    // the stdio buffers that fork copied from the test process.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PipeTest, TwoProcessesInOneDirectoryExchangeMessages) {
  MALVOMSG_Pipe* pipe = nullptr;
  ASSERT_EQ(MALVOMSG_CreatePipe("INBOX", 64, &pipe), MALVOMSG_OK);
  // The sending side gets a thread because SendFromChild blocks in waitpid, while this thread has
  // to be free to receive.
  std::thread sender([] { EXPECT_EQ(SendFromChild(nullptr, "INBOX", "hello there"), 0); });
  const Received received = ReceiveOne(pipe, 64);
  sender.join();
  EXPECT_EQ(received.status, MALVOMSG_OK);
  EXPECT_EQ(received.text, "hello there");
  // From another directory the name is another pipe.
  EXPECT_EQ(SendFromChild(root_.c_str(), "INBOX", "lost"), MALVOMSG_NO_PIPE);
  EXPECT_EQ(MALVOMSG_RemovePipe(pipe), MALVOMSG_OK);
  // A removed pipe answers like one that was never created.
  EXPECT_EQ(MALVOMSG_Send("INBOX", 64, "gone"), MALVOMSG_NO_PIPE);
}

TEST_F(PipeTest, NamesAndLengths) {
  MALVOMSG_Pipe* pipe = nullptr;
  // Ten characters are the limit of a name: the eleven here are refused by both calls, the ten of
  // TENCHARSXX below are taken.
  EXPECT_EQ(MALVOMSG_CreatePipe("ELEVENCHARS", 64, &pipe), MALVOMSG_TOO_LONG);
  EXPECT_EQ(MALVOMSG_Send("ELEVENCHARS", 64, "x"), MALVOMSG_TOO_LONG);
  ASSERT_EQ(MALVOMSG_CreatePipe("TENCHARSXX", 5, &pipe), MALVOMSG_OK);
  EXPECT_EQ(MALVOMSG_Send("TENCHARSXX", 4, "ABCD"), MALVOMSG_TOO_LONG);  // 5 bytes with its NUL
  // The send succeeds before anything receives, so the message waits in the pipe until ReceiveOne
  // fetches it.
  EXPECT_EQ(MALVOMSG_Send("TENCHARSXX", 5, "ABCD"), MALVOMSG_OK);
  const Received received = ReceiveOne(pipe, 5);
  EXPECT_EQ(received.status, MALVOMSG_OK);
  EXPECT_EQ(received.text, "ABCD");
  MALVOMSG_RemovePipe(pipe);
}

TEST_F(PipeTest, APathOver260BytesIsRefused) {
  std::string deep = work_;
  while (deep.size() < 270) deep += "/directory";
  // The loop adds 10 characters a turn and stops at 270 or more: a work_ of 20 characters takes 25
  // turns. The name LONG is short, so the refusals below can come only from the path.
  std::filesystem::create_directories(deep);
  ASSERT_EQ(chdir(deep.c_str()), 0);
  MALVOMSG_Pipe* pipe = nullptr;
  EXPECT_EQ(MALVOMSG_CreatePipe("LONG", 64, &pipe), MALVOMSG_TOO_LONG);
  EXPECT_EQ(MALVOMSG_Send("LONG", 64, "x"), MALVOMSG_TOO_LONG);
}

TEST_F(PipeTest, OneLiveInstancePerPipe) {
  MALVOMSG_Pipe* first = nullptr;
  MALVOMSG_Pipe* second = nullptr;
  ASSERT_EQ(MALVOMSG_CreatePipe("ONCE", 64, &first), MALVOMSG_OK);
  EXPECT_EQ(MALVOMSG_CreatePipe("ONCE", 64, &second), MALVOMSG_FAILED);
  // Another process of the user cannot take the name over either.
  const pid_t child = fork();
  // The child leaves through _exit with the status as its exit code, so it never goes on to run
  // the rest of the tests as a second copy of the program.
  if (child == 0) {
    MALVOMSG_Pipe* squatter = nullptr;
    _exit(MALVOMSG_CreatePipe("ONCE", 64, &squatter));
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), MALVOMSG_FAILED);
  ASSERT_EQ(MALVOMSG_RemovePipe(first), MALVOMSG_OK);
  // Removing the first instance frees the name for a new one in the same process.
  ASSERT_EQ(MALVOMSG_CreatePipe("ONCE", 64, &second), MALVOMSG_OK);
  MALVOMSG_RemovePipe(second);
}

TEST_F(PipeTest, TheDirectoryIsPrivate) {
  MALVOMSG_Pipe* pipe = nullptr;
  ASSERT_EQ(MALVOMSG_CreatePipe("PRIVATE", 64, &pipe), MALVOMSG_OK);
  struct stat made {};
  // lstat does not follow a symbolic link, so a link in place of the directory would fail the
  // S_ISDIR check.
  ASSERT_EQ(lstat((runtime_ + "/quendal-pipes").c_str(), &made), 0);
  EXPECT_TRUE(S_ISDIR(made.st_mode));
  EXPECT_EQ(made.st_mode & 0777, 0700u);
  MALVOMSG_RemovePipe(pipe);
}

TEST_F(PipeTest, PlantedDirectoriesAreRefused) {
  // FAIL also returns from the test, so nothing below runs without the rights that chown to
  // another user needs.
  if (geteuid() != 0) FAIL() << "planting a directory of another owner needs root";
  struct Case {
    const char* what;
    void (*plant)(const std::string& directory, const std::string& elsewhere);
  } const cases[] = {
      {"mode 0777",
       [](const std::string& d, const std::string&) {
         mkdir(d.c_str(), 0700);
         // The umask can take bits away from the mode given to mkdir but not from chmod, so the
         // wide mode is set in a second step.
         chmod(d.c_str(), 0777);
       }},
      {"another owner",
       [](const std::string& d, const std::string&) {
         // The mode is the accepted 0700, which leaves the owner as the one thing wrong with this
         // directory.
         mkdir(d.c_str(), 0700);
         if (chown(d.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
       }},
      {"a symbolic link",
       [](const std::string& d, const std::string& elsewhere) {
         // The target is a private directory of the right owner, so a check that followed the link
         // would find nothing to object to.
         mkdir(elsewhere.c_str(), 0700);
         if (symlink(elsewhere.c_str(), d.c_str()) != 0) ADD_FAILURE() << "symlink";
       }},
      {"a file", [](const std::string& d, const std::string&) { close(creat(d.c_str(), 0600)); }},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A runtime directory for each case keeps what one case planted out of the next.
    const std::string runtime = root_ + "/run" + std::to_string(++index);
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    c.plant(runtime + "/quendal-pipes", runtime + "/elsewhere");
    MALVOMSG_Pipe* pipe = nullptr;
    EXPECT_EQ(MALVOMSG_CreatePipe("PLANTED", 64, &pipe), MALVOMSG_FAILED);
    EXPECT_EQ(MALVOMSG_Send("PLANTED", 64, "x"), MALVOMSG_NO_PIPE);
    // Only the symbolic link case creates elsewhere; there it must still be empty, which shows
    // that nothing was made through the link. exists comes first because is_empty throws on a
    // missing path.
    EXPECT_TRUE(!std::filesystem::exists(runtime + "/elsewhere") ||
                std::filesystem::is_empty(runtime + "/elsewhere"));
  }
}

// Atomic because the entries run while the test's own thread polls the counts.
struct Counters {
  std::atomic<int> status{0}, shutdown{0};
};
void CountStatus(void* c) { ++static_cast<Counters*>(c)->status; }
void CountShutdown(void* c) { ++static_cast<Counters*>(c)->shutdown; }

// Polls for about 5 seconds at most (500 turns of 10 ms). The condition is evaluated once more for
// the result, so it must bear being called again after it has been true.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

TEST_F(PipeTest, MonitorCallsTheTableByReceivedLengthAndEndsAtShutdown) {
  Counters counters;
  // The entry with the null name ends the table. The callbacks write to counters, a local, so the
  // test must not return before the monitor has ended.
  const MALVOMSG_Entry table[] = {
      {"STATUS", &CountStatus, &counters},
      {"SHUTDOWN", &CountShutdown, &counters},
      {nullptr, nullptr, nullptr},
  };
  // The longest length a monitor takes is 256; 257 is refused.
  EXPECT_EQ(MALVOMSG_MonitorPipe("WATCHED", 257, table), MALVOMSG_TOO_LONG);
  ASSERT_EQ(MALVOMSG_MonitorPipe("WATCHED", 256, table), MALVOMSG_OK);
  struct Step {
    const char* message;
    int status;  // calls of the STATUS entry after it
  } const steps[] = {
      {"STATUS", 1},  {"ST", 2},  // the received length only: a prefix of the entry matches
      {"STATUSX", 2},             // longer than the entry: no match
      {"OTHER", 2},   {"STATUS", 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.message);
    ASSERT_EQ(MALVOMSG_Send("WATCHED", 256, step.message), MALVOMSG_OK);
    // A message goes through once the next send is accepted: the monitor receives one at a time.
    ASSERT_EQ(MALVOMSG_Send("WATCHED", 256, "OTHER"), MALVOMSG_OK);
    // The counts are running totals. For a message that must not match, the total is already
    // right, and the extra OTHER before this line gives a wrong call the time to show.
    EXPECT_TRUE(WaitFor([&] { return counters.status == step.status; }));
  }
  ASSERT_EQ(MALVOMSG_Send("WATCHED", 256, "SHUTDOWN"), MALVOMSG_OK);
  EXPECT_TRUE(WaitFor([&] { return counters.shutdown == 1; }));
  // Each poll sends a STATUS of its own until the pipe is gone. The final count of 3 thus also
  // shows that nothing sent after SHUTDOWN reached the table.
  EXPECT_TRUE(WaitFor([] { return MALVOMSG_Send("WATCHED", 256, "STATUS") == MALVOMSG_NO_PIPE; }));
  EXPECT_EQ(counters.status, 3);
}

}  // namespace
}  // namespace pipe_test
