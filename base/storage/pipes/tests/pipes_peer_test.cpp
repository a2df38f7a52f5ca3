// Message pipes against socat, a real outside peer speaking SOCK_SEQPACKET (type=5).
// The cases that run a side as another user need root, and fail saying so without it.
#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "pipe_fixture.h"

namespace pipe_test {
namespace {

using namespace std::chrono_literals;

bool HaveSocat() { return access("/usr/bin/socat", X_OK) == 0; }

// Runs argv (argv[0] a full path), stdin from input; the exit code, and what it wrote to
// standard output and standard error into output.
int RunProgram(const std::vector<std::string>& argv, const std::string& input = "",
               std::string* output = nullptr) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[1]);
    close(out[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) ADD_FAILURE() << "write";
  close(in[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::vector<std::string> kAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

std::vector<std::string> Socat(const std::vector<std::string>& prefix, const std::string& address) {
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(), {"/usr/bin/socat", "-", address});
  return argv;
}

TEST_F(PipeTest, ANulTerminatedMessageFromSocatIsReceived) {
  ASSERT_TRUE(HaveSocat()) << "socat is missing (scripts/packages.txt)";
  MALVOMSG_Pipe* pipe = nullptr;
  ASSERT_EQ(MALVOMSG_CreatePipe("SOCAT", 64, &pipe), MALVOMSG_OK);
  std::thread peer([this] {
    EXPECT_EQ(RunProgram(Socat({}, "UNIX-CONNECT:" + SocketOf("SOCAT") + ",type=5"),
                         std::string("from socat") + '\0'),
              0);
  });
  const Received received = ReceiveOne(pipe, 64);
  peer.join();
  EXPECT_EQ(received.status, MALVOMSG_OK);
  EXPECT_EQ(received.text, "from socat");
  MALVOMSG_RemovePipe(pipe);
}

TEST_F(PipeTest, SentBytesArriveWithTheirNulAtASocatListener) {
  ASSERT_TRUE(HaveSocat()) << "socat is missing (scripts/packages.txt)";
  const std::string socket = SocketOf("LISTENER");  // makes the private directory too
  const std::string file = root_ + "/received";
  const pid_t listener = fork();
  if (listener == 0) {
    execl("/usr/bin/socat", "socat", "-u", ("UNIX-LISTEN:" + socket + ",type=5").c_str(),
          ("CREATE:" + file).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 300 && access(socket.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(MALVOMSG_Send("LISTENER", 64, "to socat"), MALVOMSG_OK);
  int status = 0;
  waitpid(listener, &status, 0);
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string("to socat") + '\0');
}

TEST_F(PipeTest, SocatAsAnotherUserCannotReachTheSocket) {
  ASSERT_TRUE(HaveSocat()) << "socat is missing (scripts/packages.txt)";
  if (geteuid() != 0) FAIL() << "running socat as another user needs root";
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);  // only the private directory stands in the way
  MALVOMSG_Pipe* pipe = nullptr;
  ASSERT_EQ(MALVOMSG_CreatePipe("REFUSED", 64, &pipe), MALVOMSG_OK);
  EXPECT_NE(RunProgram(Socat(kAsNobody, "UNIX-CONNECT:" + SocketOf("REFUSED") + ",type=5"),
                       std::string("SHUTDOWN") + '\0'),
            0);
  std::thread good([] { EXPECT_EQ(MALVOMSG_Send("REFUSED", 64, "mine"), MALVOMSG_OK); });
  EXPECT_EQ(ReceiveOne(pipe, 64).text, "mine");
  good.join();
  MALVOMSG_RemovePipe(pipe);
}

TEST_F(PipeTest, SocatAsRootIsDroppedByAMonitorOfAnotherUser) {
  ASSERT_TRUE(HaveSocat()) << "socat is missing (scripts/packages.txt)";
  if (geteuid() != 0) FAIL() << "running the pipe's owner as another user needs root";
  const char* probe = std::getenv("PIPE_MONITOR_PROBE");
  ASSERT_NE(probe, nullptr);
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(chown(runtime_.c_str(), 65534, 65534), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t owner = fork();
  if (owner == 0) {
    dup2(out[1], 1);
    close(out[0]);
    std::vector<std::string> argv = kAsNobody;
    argv.insert(argv.end(), {probe, "monitor", "GUARD", "20"});
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  char line[64] = {};
  ASSERT_GT(read(out[0], line, sizeof line - 1), 0);
  ASSERT_STREQ(line, "monitoring\n");
  // Root may not ask for the path (the directory is not its own): it is made here alike.
  const std::string socket =
      qbsmem::SocketFile(runtime_ + "/quendal-pipes", "\\\\.\\PIPE\\" + work_ + "\\GUARD");
  ASSERT_EQ(access(socket.c_str(), F_OK), 0) << socket;
  const std::string address = "UNIX-CONNECT:" + socket + ",type=5";
  const std::string shutdown = std::string("SHUTDOWN") + '\0';
  // Root passes the directory's permissions and is dropped by the peer check (socat may
  // then see its write cut off, but its connect succeeds).
  std::string said;
  RunProgram(Socat({}, address), shutdown, &said);
  EXPECT_EQ(said.find("connect("), std::string::npos) << said;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(waitpid(owner, nullptr, WNOHANG), 0) << "root's SHUTDOWN ended the monitor";
  EXPECT_EQ(RunProgram(Socat(kAsNobody, address), shutdown), 0);  // the owner's own
  int status = 0;
  waitpid(owner, &status, 0);
  close(out[0]);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the owner's SHUTDOWN did not end the monitor";
}

}  // namespace
}  // namespace pipe_test
