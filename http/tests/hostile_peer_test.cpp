// The server against peers that try to make it hold memory, descriptors or time: each
// attack runs from raw sockets on loopback while curl asks for a page as a normal client
// would. The host's memory is read from /proc (VmRSS) and must stay within the bound the
// test states.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "qtest/test_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
using qwbtest::Curl;
using qwbtest::HostProcess;
using qwbtest::Reply;

// Resident memory of a process in bytes, 0 when it cannot be read.
uint64_t ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  return 0;
}

size_t OpenDescriptors(pid_t pid) {
  size_t count = 0;
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return 0;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

// A connected socket to the host, or -1; from the given loopback source address when one
// is named (the whole of 127.0.0.0/8 is this host), so that a test can be two peer hosts.
int Connect(uint16_t port, const char* source = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (source) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads what the peer sends until it closes or the time passes; closed tells which.
std::string ReadUntilClosed(int fd, double seconds, bool* closed) {
  std::string received;
  *closed = false;
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(left)) <= 0) break;
    char buffer[65536];
    ssize_t count = recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0) {
      *closed = true;
      break;
    }
    received.append(buffer, static_cast<size_t>(count));
  }
  return received;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

class HostilePeer : public ::testing::Test {
 protected:
  // Starts the host with these settings on top of the common ones.
  void Start(const std::vector<std::string>& settings) {
    dir_ = qtest::FreshDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::vector<std::string> environment = {
        "QWB_HOME=" + dir_, "QWB_CONFIG=" + dir_ + "/qwbcfg", "QWB_SERVICEPOINT=hostile",
        // The sanitizer keeps freed memory in quarantine; keep it small so that what the
        // server gives back shows in its resident size.
        "ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=8:allocator_release_to_os_interval_ms=100"};
    environment.insert(environment.end(), settings.begin(), settings.end());
    uint16_t well_known = 0;
    host_ = qwbtest::PrimaryHost(environment, &well_known);
    ASSERT_TRUE(host_ && host_->ready());
    port_ = host_->port();
    ASSERT_NE(port_, 0);
    base_ = "http://127.0.0.1:" + std::to_string(port_);
  }

  // A normal client's request during an attack: answered, and within a second.
  void ExpectServedPromptly(const char* during) {
    auto start = Clock::now();
    Reply reply = Curl(base_ + "/qwb/index.xml");
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(reply.status, 200) << during << ": " << reply.diagnostics;
    EXPECT_LT(seconds, 1.0) << during;
  }

  std::string dir_, base_;
  uint16_t port_ = 0;
  std::unique_ptr<HostProcess> host_;
};

constexpr uint64_t kMiB = 1024 * 1024;

// One connection pipelines requests as fast as it can and reads nothing: the server stops
// reading it once its unanswered requests reach the bound, so the sender is held by its
// own socket. When it finally reads, every request it sent is answered.
TEST_F(HostilePeer, PipelinedFloodThatNeverReadsIsHeldToItsBound) {
  ASSERT_NO_FATAL_FAILURE(Start({"QWB_MAXPIPELINE=16", "QWB_MAXOUTPUT=65536", "QWB_IDLETIMEOUT=60"}));
  uint64_t before = ResidentBytes(host_->pid());
  ASSERT_GT(before, 0u);
  int fd = Connect(port_);
  ASSERT_GE(fd, 0);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const std::string request = "GET /qwb/index.xml HTTP/1.1\r\nHost: x\r\n\r\n";
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += request;
  uint64_t sent = 0;
  auto start = Clock::now();
  auto last_progress = start;
  // Send for up to 8 s; stop once the server has not taken a byte for a second.
  while (Clock::now() - start < std::chrono::seconds(8) && Clock::now() - last_progress < std::chrono::seconds(1)) {
    size_t offset = sent % burst.size();
    ssize_t count = send(fd, burst.data() + offset, burst.size() - offset, MSG_NOSIGNAL);
    if (count > 0) {
      sent += static_cast<uint64_t>(count);
      last_progress = Clock::now();
      continue;
    }
    pollfd waiting{fd, POLLOUT, 0};
    poll(&waiting, 1, 50);
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(8)) << "the server kept reading, " << sent << " bytes";
  ExpectServedPromptly("pipelined flood");
  uint64_t during = ResidentBytes(host_->pid());
  EXPECT_LT(during, before + 48 * kMiB) << "before " << before << ", during " << during << ", sent " << sent;

  // Now read: the server resumes, hundreds of times over, and answers in order. (Every
  // request sent would take long to answer under the sanitizers: a few thousand show it.)
  uint64_t expected = std::min<uint64_t>(sent / request.size(), 3000);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const std::string status = "HTTP/1.1 200 ";
  std::string carry;  // the end of what was read, where a status line may be cut in two
  uint64_t answered = 0;
  auto deadline = Clock::now() + std::chrono::seconds(15);
  while (answered < expected && Clock::now() < deadline) {
    bool closed = false;
    std::string piece = carry + ReadUntilClosed(fd, 0.5, &closed);
    answered += Count(piece, status);
    carry = piece.size() < status.size() ? piece : piece.substr(piece.size() - status.size() + 1);
    if (closed) break;
  }
  close(fd);
  EXPECT_GE(answered, expected);
  EXPECT_LT(ResidentBytes(host_->pid()), before + 48 * kMiB);
}

// Connections that send nothing, a partial head, or only white space are closed after the
// idle time-out; a partial head is answered 408 first.
TEST_F(HostilePeer, IdleConnectionsAreClosedAfterTheTimeOut) {
  ASSERT_NO_FATAL_FAILURE(Start({"QWB_IDLETIMEOUT=1"}));
  struct Case {
    const char* name;
    std::string bytes;
    const char* answer;  // prefix of what the server sends before closing
  } cases[] = {
      {"nothing", "", ""},
      {"partial head", "GET /qwb/index.xml HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 408 "},
      {"white space", "\r\n\r\n \t ", "HTTP/1.1 408 "},
      {"keep-alive after a request", "GET /qwb/index.xml HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 "},
  };
  std::vector<int> sockets;
  for (const Case& c : cases) {
    for (int i = 0; i < 5; ++i) {
      int fd = Connect(port_);
      ASSERT_GE(fd, 0);
      if (!c.bytes.empty()) send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
      sockets.push_back(fd);
    }
  }
  ExpectServedPromptly("idle connections");
  size_t index = 0;
  for (const Case& c : cases) {
    for (int i = 0; i < 5; ++i, ++index) {
      bool closed = false;
      std::string reply = ReadUntilClosed(sockets[index], 6, &closed);
      EXPECT_TRUE(closed) << c.name;
      EXPECT_EQ(reply.rfind(c.answer, 0), 0u) << c.name << ": " << reply;
      close(sockets[index]);
    }
  }
}

// Connections past the limit are refused with 503; once the idle ones time out the server
// takes new ones again.
TEST_F(HostilePeer, ConnectionsPastTheLimitAreRefused) {
  ASSERT_NO_FATAL_FAILURE(
      Start({"QWB_MAXCONNECTIONS=40", "QWB_MAXPEERCONNECTIONS=40", "QWB_IDLETIMEOUT=2"}));
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  usleep(300 * 1000);  // the listener takes them on
  bool closed = false;
  int extra = Connect(port_);
  ASSERT_GE(extra, 0);
  std::string refused = ReadUntilClosed(extra, 3, &closed);
  close(extra);
  EXPECT_TRUE(closed);
  EXPECT_EQ(refused.rfind("HTTP/1.1 503 ", 0), 0u) << refused;
  for (int fd : idle) {
    ReadUntilClosed(fd, 6, &closed);
    EXPECT_TRUE(closed);
    close(fd);
  }
  ExpectServedPromptly("after the idle connections timed out");
}

// One peer host opens every connection slot and keeps each busy with one header byte a
// second, well within the idle time-out. It gets its share of the slots (a tenth of
// QWB_MAXCONNECTIONS by default), the rest is refused with 503, and each head it does get
// is answered 408 once QWB_HEADTIMEOUT has passed since its first byte: a client on
// another address is served throughout.
TEST_F(HostilePeer, TricklingHostCannotKeepOthersOut) {
  ASSERT_NO_FATAL_FAILURE(
      Start({"QWB_MAXCONNECTIONS=40", "QWB_IDLETIMEOUT=3", "QWB_HEADTIMEOUT=4"}));
  struct Trickler {
    int fd;
    std::string received;
    double answered_after = -1;  // seconds from the first byte to the server's answer
  };
  std::vector<Trickler> tricklers;
  for (int i = 0; i < 40; ++i) {
    int fd = Connect(port_, "127.0.0.2");
    ASSERT_GE(fd, 0) << "no connection from 127.0.0.2";
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    tricklers.push_back({fd, "", -1});
  }
  const std::string head = "GET /qwb/index.xml HTTP/1.1\r\nHost: x\r\nX-Slow: ";
  auto start = Clock::now();
  bool served_during = false;
  for (int second = 0; second < 8; ++second) {
    for (Trickler& t : tricklers) {
      char byte = head[static_cast<size_t>(second) % head.size()];
      if (t.answered_after < 0) send(t.fd, &byte, 1, MSG_NOSIGNAL);
    }
    auto until = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < until) {
      for (Trickler& t : tricklers) {
        char buffer[512];
        ssize_t count = recv(t.fd, buffer, sizeof buffer, 0);
        if (count > 0) t.received.append(buffer, static_cast<size_t>(count));
        if (count >= 0 && t.answered_after < 0)
          t.answered_after = std::chrono::duration<double>(Clock::now() - start).count();
      }
      usleep(20 * 1000);
    }
    if (second == 2) {
      ExpectServedPromptly("one host trickling heads on every slot");
      served_during = true;
    }
  }
  ASSERT_TRUE(served_during);
  size_t refused = 0, timed_out = 0;
  double latest = 0;
  for (Trickler& t : tricklers) {
    if (t.received.rfind("HTTP/1.1 503 ", 0) == 0) ++refused;
    if (t.received.rfind("HTTP/1.1 408 ", 0) == 0) {
      ++timed_out;
      latest = std::max(latest, t.answered_after);
    }
    close(t.fd);
  }
  std::printf(
      "trickling host: %zu of 40 connections held, %zu refused with 503; heads answered 408 "
      "after at most %.1f s\n",
      timed_out, refused, latest);
  EXPECT_EQ(timed_out, 4u);
  EXPECT_EQ(refused, 36u);
  EXPECT_LT(latest, 6.5);
}

// A hundred and fifty connections, more than one poll of the listen takes, each trickling a
// head one byte a second while a silent one sits beside them: every trickled head is
// answered 408 once QWB_HEADTIMEOUT has passed since its first byte, none is refused, the
// silent one is closed after the idle time-out, and a client on another address is served
// throughout.
TEST_F(HostilePeer, ManyTricklingConnectionsAreEachTimedOut) {
  ASSERT_NO_FATAL_FAILURE(Start({"QWB_MAXCONNECTIONS=400", "QWB_MAXPEERCONNECTIONS=200",
                                 "QWB_IDLETIMEOUT=3", "QWB_HEADTIMEOUT=4"}));
  constexpr int kTricklers = 150;
  std::vector<int> tricklers;
  std::vector<std::string> received(kTricklers);
  std::vector<double> answered_after(kTricklers, -1);
  for (int i = 0; i < kTricklers; ++i) {
    int fd = Connect(port_, "127.0.0.2");
    ASSERT_GE(fd, 0) << "no connection from 127.0.0.2";
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    tricklers.push_back(fd);
  }
  int silent = Connect(port_, "127.0.0.3");
  ASSERT_GE(silent, 0);
  const std::string head = "GET /qwb/index.xml HTTP/1.1\r\nHost: x\r\nX-Slow: ";
  auto start = Clock::now();
  for (int second = 0; second < 8; ++second) {
    for (int i = 0; i < kTricklers; ++i) {
      char byte = head[static_cast<size_t>(second) % head.size()];
      if (answered_after[i] < 0) send(tricklers[i], &byte, 1, MSG_NOSIGNAL);
    }
    auto until = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < until) {
      for (int i = 0; i < kTricklers; ++i) {
        char buffer[512];
        ssize_t count = recv(tricklers[i], buffer, sizeof buffer, 0);
        if (count > 0) received[i].append(buffer, static_cast<size_t>(count));
        if (count >= 0 && answered_after[i] < 0)
          answered_after[i] = std::chrono::duration<double>(Clock::now() - start).count();
      }
      usleep(20 * 1000);
    }
    if (second == 2) ExpectServedPromptly("150 connections trickling heads");
  }
  size_t timed_out = 0;
  double earliest = 1e9, latest = 0;
  for (int i = 0; i < kTricklers; ++i) {
    if (received[i].rfind("HTTP/1.1 408 ", 0) == 0) {
      ++timed_out;
      earliest = std::min(earliest, answered_after[i]);
      latest = std::max(latest, answered_after[i]);
    }
    close(tricklers[i]);
  }
  std::printf("%zu of %d trickled heads answered 408, after %.1f to %.1f s\n", timed_out,
              kTricklers, earliest, latest);
  EXPECT_EQ(timed_out, static_cast<size_t>(kTricklers));
  EXPECT_GT(earliest, 3.5) << "no head is cut before its time-out";
  EXPECT_LT(latest, 6.5);
  bool closed = false;
  ReadUntilClosed(silent, 1, &closed);
  EXPECT_TRUE(closed) << "the silent connection outlived the idle time-out";
  close(silent);
  ExpectServedPromptly("after the tricklers");
}

// With the process's descriptors used up by idle peers, accepting fails; the listener stays
// and takes connections again as descriptors come back, and no connection is left behind
// once its peer has gone.
TEST_F(HostilePeer, ListenerSurvivesRunningOutOfDescriptors) {
  ASSERT_NO_FATAL_FAILURE(Start({"QWB_IDLETIMEOUT=2"}));
  pid_t pid = host_->pid();
  size_t baseline = OpenDescriptors(pid);
  ASSERT_GT(baseline, 0u);
  rlimit limit{baseline + 30, baseline + 30};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0) << "cannot limit the host's descriptors";
  std::vector<int> sockets;
  for (int i = 0; i < 80; ++i) {
    int fd = Connect(port_);  // the kernel's backlog takes what the host cannot accept
    if (fd >= 0) sockets.push_back(fd);
  }
  usleep(500 * 1000);
  EXPECT_GE(OpenDescriptors(pid), baseline + 25) << "the attack did not use up the descriptors";
  for (int fd : sockets) close(fd);
  // The host closes what its peers closed and serves again.
  bool served = false;
  for (int attempt = 0; attempt < 40 && !served; ++attempt) {
    Reply reply = Curl("-m 2 " + base_ + "/qwb/index.xml");
    served = reply.status == 200;
    if (!served) usleep(250 * 1000);
  }
  EXPECT_TRUE(served);
  for (int attempt = 0; attempt < 40 && OpenDescriptors(pid) > baseline + 2; ++attempt) usleep(250 * 1000);
  EXPECT_LE(OpenDescriptors(pid), baseline + 2);
  ExpectServedPromptly("after running out of descriptors");
}

// A large file to a reader that reads nothing is read from disk as the connection drains,
// not buffered whole; a file past 4 GiB is announced with its full length.
TEST_F(HostilePeer, FileServiceStreamsAndAnnouncesSixtyFourBitLengths) {
  ASSERT_NO_FATAL_FAILURE(Start({"QWB_MAXOUTPUT=65536", "QWB_IDLETIMEOUT=3"}));
  uint64_t before = ResidentBytes(host_->pid());
  // Sparse files: the size is there, the disk space is not.
  std::string big = dir_ + "/big.tab";
  std::string huge = dir_ + "/huge.tab";
  qwbtest::WriteFile(big, "");
  qwbtest::WriteFile(huge, "");
  ASSERT_EQ(truncate(big.c_str(), 512 * kMiB), 0);
  ASSERT_EQ(truncate(huge.c_str(), 4 * 1024 * kMiB + 5), 0);

  std::vector<int> readers;
  for (int i = 0; i < 4; ++i) {
    int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    std::string request = "GET /qwb/lib/big.tab HTTP/1.1\r\nHost: x\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    readers.push_back(fd);
  }
  usleep(1500 * 1000);
  ExpectServedPromptly("readers that read nothing");
  uint64_t during = ResidentBytes(host_->pid());
  EXPECT_LT(during, before + 48 * kMiB) << "before " << before << ", during " << during;
  // A reader that reads nothing is given up after the idle time-out.
  for (int fd : readers) {
    bool closed = false;
    char byte;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto deadline = Clock::now() + std::chrono::seconds(15);
    while (!closed && Clock::now() < deadline) {
      ReadUntilClosed(fd, 0.2, &closed);
      if (!closed && recv(fd, &byte, 0, MSG_PEEK) == 0) closed = true;
    }
    EXPECT_TRUE(closed);
    close(fd);
  }

  Reply head = Curl("-I " + base_ + "/qwb/lib/huge.tab");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(qwbtest::Header(head.head, "Content-Length"), std::to_string(4 * 1024 * kMiB + 5));
  EXPECT_LT(ResidentBytes(host_->pid()), before + 48 * kMiB);
}

// Request entities held at once are bounded for the whole process, not only per request.
TEST_F(HostilePeer, EntitiesHeldAtOnceStayWithinTheProcessBudget) {
  ASSERT_NO_FATAL_FAILURE(Start({"QWB_ENTITYBUDGET=4194304", "QWB_MAXENTITY=3145728", "QWB_IDLETIMEOUT=30"}));
  // Two uploads of 3 MiB that never finish: the second passes the 4 MiB budget.
  std::string part(3 * kMiB - 1, 'u');
  std::string head = "POST /demo/echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(3 * kMiB) + "\r\n\r\n";
  int first = Connect(port_);
  ASSERT_GE(first, 0);
  send(first, (head + part).data(), head.size() + part.size(), MSG_NOSIGNAL);
  usleep(1000 * 1000);  // the server reads the first upload before the second begins
  int second = Connect(port_);
  ASSERT_GE(second, 0);
  send(second, (head + part).data(), head.size() + part.size(), MSG_NOSIGNAL);
  bool closed = false;
  std::string reply = ReadUntilClosed(second, 5, &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(reply.rfind("HTTP/1.1 503 ", 0), 0u) << reply;
  ExpectServedPromptly("uploads holding the entity budget");
  // The first finishes and is answered: its bytes were within the budget.
  send(first, "u", 1, MSG_NOSIGNAL);
  std::string echoed = ReadUntilClosed(first, 3, &closed);
  EXPECT_EQ(echoed.rfind("HTTP/1.1 200 ", 0), 0u) << echoed.substr(0, 200);
  close(first);
  close(second);
}

// A proxied request to an upstream that accepts and answers nothing ends after the proxy's
// own time-out, and holds no thread that other requests wait for meanwhile.
TEST_F(HostilePeer, SilentUpstreamIsGivenUpAfterTheProxyTimeOut) {
  ASSERT_NO_FATAL_FAILURE(Start({"QWB_PROXYTIMEOUT=2"}));
  // The kernel completes connections to a listening socket that never accepts.
  int upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(upstream, 16), 0);
  getsockname(upstream, reinterpret_cast<sockaddr*>(&address), &length);
  std::string silent = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/nothing";
  std::vector<std::thread> proxied;
  std::vector<Reply> replies(4);
  std::vector<double> seconds(4);
  for (size_t i = 0; i < replies.size(); ++i)
    proxied.emplace_back([&, i] {
      auto start = Clock::now();
      replies[i] = Curl("-m 20 -x " + base_ + " " + silent);
      seconds[i] = std::chrono::duration<double>(Clock::now() - start).count();
    });
  usleep(500 * 1000);
  ExpectServedPromptly("proxied requests waiting on a silent upstream");
  for (std::thread& thread : proxied) thread.join();
  for (size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i].status, 502) << replies[i].head << replies[i].diagnostics;
    EXPECT_LT(seconds[i], 6.0);
  }
  close(upstream);
}

}  // namespace
