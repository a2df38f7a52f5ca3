// QOP1_HTTPRequest and QOP1_SoapRequest against a scripted loopback server on a thread of the test.
// The server writes with MSG_NOSIGNAL: the client hangs up on it on purpose.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "qop/qop1.h"
#include "qtest/free_port.h"

namespace {

// Runs the two request calls against a one-connection server on its own thread, which reads the
// request and then answers, stays silent, dribbles or floods. Each test builds a ScriptedServer,
// posts from the test's thread and examines the Outcome: status, response and time taken. The
// server's destructor raises the stop flag that its loops poll, then joins the thread, so a silent
// or dribbling server does not outlive its test. The last test compares the process's listening
// sockets before and after a request.
enum class Mode { kAnswer, kServerError, kSilent, kTrickle, kFlood };

// Reads one request (head and Content-Length body), then behaves as the mode says.
class ScriptedServer {
 public:
  // The socket is bound before the thread starts, so url() has its port as soon as the constructor
  // returns.
  explicit ScriptedServer(Mode mode) : mode_(mode) {
    listener_ = qtest::BindLoopback(SOCK_STREAM, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters: the flag lets the thread leave its loops, the join waits until it has, and
  // only then is the descriptor it polls closed.
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    close(listener_.fd);
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(listener_.port) + "///malvo/soap";
  }
  // Read this only after an answer has come back: the server thread fills the text without a lock,
  // and finishes doing so before it answers.
  std::string request() const { return request_; }

 private:
  void Serve() {
    pollfd waiting{listener_.fd, POLLIN, 0};
    // Waits in slices of 50 ms so that the thread sees the stop flag even when no client connects.
    while (!stop_ && poll(&waiting, 1, 50) == 0) {
    }
    if (stop_) return;
    int peer = accept(listener_.fd, nullptr, nullptr);
    if (peer < 0) return;
    ReadRequest(peer);
    Answer(peer);
    close(peer);
  }
  void ReadRequest(int peer) {
    char piece[4096];
    // npos stands for a length not yet known; no request is that long, so reading goes on until
    // the head is complete.
    size_t wanted = std::string::npos;
    for (;;) {
      size_t end = request_.find("\r\n\r\n");
      if (end != std::string::npos && wanted == std::string::npos) {
        size_t at = request_.find("Content-Length: ");
        if (at == std::string::npos) at = request_.find("content-length: ");
        // The total is the head, its 4-byte blank-line ending and the body; 16 is the length of
        // "Content-Length: ". With the ending found at 200 and a body of 24, reading stops at 228
        // bytes. Without the field the body counts as empty.
        wanted = end + 4 + (at != std::string::npos ? std::stoul(request_.substr(at + 16)) : 0);
      }
      if (request_.size() >= wanted) return;
      pollfd readable{peer, POLLIN, 0};
      // A client that stalls for 3 s ends the reading, and the server goes on with what it has.
      if (poll(&readable, 1, 3000) <= 0) return;
      ssize_t got = read(peer, piece, sizeof piece);
      if (got <= 0) return;
      request_.append(piece, static_cast<size_t>(got));
    }
  }
  void Send(int peer, const std::string& text) {
    (void)!send(peer, text.data(), text.size(), MSG_NOSIGNAL);
  }
  void Answer(int peer) {
    const std::string ok = "<SOAP-ENV:Envelope>answer</SOAP-ENV:Envelope>";
    switch (mode_) {
      case Mode::kAnswer:
        Send(peer, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(ok.size()) +
                       "\r\nConnection: close\r\n\r\n" + ok);
        break;
      case Mode::kServerError:
        Send(peer,
             "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n"
             "Connection: close\r\n\r\nfault");
        break;
      case Mode::kSilent:
        WaitForStop(peer);
        break;
      case Mode::kTrickle:
        // At one byte per 200 ms the promised 100000 bytes would take over five hours. Every
        // single wait is short, so a limit on each read would not end this; only a total deadline
        // does. The declared length does not exceed the answer cap either.
        Send(peer, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        // The send fails once the client has hung up, which ends the loop before the flag is set.
        while (!stop_ && send(peer, "x", 1, MSG_NOSIGNAL) == 1)
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        break;
      case Mode::kFlood: {
        Send(peer, "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n");
        std::string chunk(8192, 'y');
        // 25 chunks of 8192 make 204800 bytes, enough to fill the declared 200000 and about twice
        // the cap.
        for (int i = 0; i < 25 && !stop_; ++i) Send(peer, chunk);
        WaitForStop(peer);
        break;
      }
    }
  }
  // Holds the connection open, discarding input, until the test ends or the client closes. The
  // client thus has to give up by itself and not because the peer hung up.
  void WaitForStop(int peer) {
    char sink[256];
    while (!stop_) {
      pollfd readable{peer, POLLIN, 0};
      if (poll(&readable, 1, 50) > 0 && read(peer, sink, sizeof sink) <= 0) return;
    }
  }

  Mode mode_;
  qtest::LoopbackSocket listener_;
  std::atomic<bool> stop_{false};
  std::string request_;
  std::thread thread_;
};

// The status starts at -1 so that a call never made cannot pass for success. The response comes
// from malloc and is freed here; pass an Outcome by pointer, since a copy would free it twice.
struct Outcome {
  int status = -1;
  char* response = nullptr;
  double seconds = 0;
  ~Outcome() { std::free(response); }
};

// Which entry posts: the plain POST, or the SOAP one (its SOAPAction header besides).
enum class Entry { kHttp, kSoap };

// Timed with the steady clock, so a change of the system time cannot upset the deadline checks.
void Post(const std::string& url, const std::string& body, Outcome* outcome,
          const QOP_HTTPOptions* options = nullptr, Entry entry = Entry::kHttp) {
  int unused = 0;
  auto started = std::chrono::steady_clock::now();
  const auto length = static_cast<uint32_t>(body.size());
  outcome->status = entry == Entry::kSoap ? QOP1_SoapRequest(url.c_str(), body.c_str(), length,
                                                             &outcome->response, options)
                                          : QOP1_HTTPRequest(url.c_str(), body.c_str(), length,
                                                             &outcome->response, &unused, options);
  outcome->seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Inodes of the process's sockets that listen, over IPv4 and IPv6.
std::set<std::string> ListeningSocketsOfThisProcess() {
  std::set<std::string> own;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(fds)) {
      // readlink writes no NUL, so the last byte is left out of its reach and stays zero.
      char target[64] = {};
      std::string path = std::string("/proc/self/fd/") + entry->d_name;
      // A socket's link reads like "socket:[12345]": 8 characters go in front and 1 behind, so
      // size 14 less 9 leaves the 5 digits of the inode.
      if (readlink(path.c_str(), target, sizeof target - 1) > 0 &&
          std::string(target).rfind("socket:[", 0) == 0)
        own.insert(std::string(target).substr(8, std::string(target).size() - 9));
    }
    closedir(fds);
  }
  std::set<std::string> listening;
  // These tables list the sockets of the whole network namespace, so they are matched against the
  // inodes this process holds.
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    // The first line holds the column titles.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      // 0A is the kernel's hexadecimal code for the LISTEN state.
      if (state == "0A" && own.count(inode) != 0) listening.insert(inode);
    }
  }
  return listening;
}

TEST(QopHttpRequest, AnswersOfAnyStatusComeBackWholeAndTheBodyIsPosted) {
  struct Case {
    Mode mode;
    const char* body;
  } cases[] = {{Mode::kAnswer, "<SOAP-ENV:Envelope>answer</SOAP-ENV:Envelope>"},
               {Mode::kServerError, "fault"}};
  for (const Case& c : cases)
    for (Entry entry : {Entry::kHttp, Entry::kSoap}) {
      // A new server for each request, as each serves one connection.
      ScriptedServer server(c.mode);
      Outcome outcome;
      Post(server.url(), "<JQ_Export>x</JQ_Export>", &outcome, nullptr, entry);
      EXPECT_EQ(outcome.status, 0);
      ASSERT_NE(outcome.response, nullptr);
      EXPECT_STREQ(outcome.response, c.body);
      std::string request = server.request();
      // The three slashes of the URL must reach the peer unmerged.
      EXPECT_EQ(request.rfind("POST ///malvo/soap HTTP/1.1\r\n", 0), 0u) << request;
      EXPECT_NE(request.find("\r\n\r\n<JQ_Export>x</JQ_Export>"), std::string::npos) << request;
      EXPECT_NE(request.find("Content-Length: 24\r\n"), std::string::npos) << request;
      EXPECT_NE(request.find("Content-Type: text/xml"), std::string::npos) << request;
      // Header names in any case.
      std::string lower = request;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // Comparing the two truths checks both ways: the SOAP entry must send the header, and the
      // plain one must not.
      EXPECT_EQ(entry == Entry::kSoap, lower.find("\r\nsoapaction: \"\"\r\n") != std::string::npos)
          << request;
    }
}

// A peer that says nothing, or dribbles its answer, is given up within the total deadline
// (QOP_REQUESTTIMEOUT is 1 s for this program); an answer over QWB_MAXRESPONSE (100000
// bytes here) and a refused connection fail at once. None leaves a response.
TEST(QopHttpRequest, HostilePeersFailWithinTheDeadline) {
  struct Case {
    const char* name;
    Mode mode;
  } cases[] = {{"silent", Mode::kSilent}, {"trickle", Mode::kTrickle}, {"flood", Mode::kFlood}};
  for (const Case& c : cases)
    for (Entry entry : {Entry::kHttp, Entry::kSoap}) {
      SCOPED_TRACE(c.name);
      ScriptedServer server(c.mode);
      Outcome outcome;
      Post(server.url(), "<a/>", &outcome, nullptr, entry);
      EXPECT_NE(outcome.status, 0);
      EXPECT_EQ(outcome.response, nullptr);
      // The bound leaves room over the 1 s deadline for a slow machine.
      EXPECT_LT(outcome.seconds, 3.0);
    }
  // Binding and closing yields a port number on which nothing listens, so the connection is
  // refused.
  qtest::LoopbackSocket closed = qtest::BindLoopback(SOCK_STREAM, 0);
  std::string refused = "http://127.0.0.1:" + std::to_string(closed.port) + "///malvo/soap";
  close(closed.fd);
  Outcome outcome;
  Post(refused, "<a/>", &outcome);
  EXPECT_NE(outcome.status, 0);
  EXPECT_EQ(outcome.response, nullptr);
  EXPECT_LT(outcome.seconds, 3.0);
}

// The options block's time-out takes the place of the setting.
TEST(QopHttpRequest, TheOptionsBlockGivesTheDeadline) {
  ScriptedServer server(Mode::kSilent);
  QOP_HTTPOptions options{2};
  Outcome outcome;
  Post(server.url(), "<a/>", &outcome, &options);
  EXPECT_NE(outcome.status, 0);
  // Over 1.5 s shows that the block's 2 s applied and not the program's setting of 1 s.
  EXPECT_GT(outcome.seconds, 1.5);
  EXPECT_LT(outcome.seconds, 4.0);
}

TEST(QopHttpRequest, NoListeningSocketIsOpened) {
  ScriptedServer server(Mode::kAnswer);
  // The scripted server's own listener belongs to this process and is in both sets, so the check
  // is for equality and not for an empty set.
  std::set<std::string> before = ListeningSocketsOfThisProcess();
  Outcome outcome;
  Post(server.url(), "<a/>", &outcome);
  EXPECT_EQ(outcome.status, 0);
  // Gives a listener opened late, on another thread, time to appear.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ListeningSocketsOfThisProcess(), before);
}

}  // namespace
