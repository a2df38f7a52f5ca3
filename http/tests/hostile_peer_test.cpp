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
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "qtest/child_process.h"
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

// A literal IPv4 or IPv6 address and port as a socket address; its length, 0 when the text
// is no address.
socklen_t SocketAddress(const std::string& text, uint16_t port, sockaddr_storage* address) {
  *address = sockaddr_storage{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(address);
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    return sizeof *v4;
  }
  if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    return sizeof *v6;
  }
  return 0;
}

// A socket connected (or, without wait, connecting) from source to target:port, or -1.
int ConnectFrom(const std::string& source, const std::string& target, uint16_t port, bool wait) {
  sockaddr_storage from{}, to{};
  socklen_t to_length = SocketAddress(target, port, &to);
  if (to_length == 0) return -1;
  int fd = socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  socklen_t from_length = source.empty() ? 0 : SocketAddress(source, 0, &from);
  if (!source.empty() &&
      (from_length == 0 || bind(fd, reinterpret_cast<sockaddr*>(&from), from_length) != 0)) {
    close(fd);
    return -1;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), to_length) != 0 &&
      (wait || errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

// A connected socket to the host, or -1; from the given loopback source address when one
// is named (the whole of 127.0.0.0/8 is this host), so that a test can be two peer hosts.
int Connect(uint16_t port, const char* source = nullptr) {
  return ConnectFrom(source ? source : "", "127.0.0.1", port, true);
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
    std::vector<char> buffer(65536);
    ssize_t count = recv(fd, buffer.data(), buffer.size(), 0);
    if (count <= 0) {
      *closed = true;
      break;
    }
    received.append(buffer.data(), static_cast<size_t>(count));
  }
  return received;
}

// Reads what the server answers on each of the non-blocking sockets until the time: the
// bytes into received, and for each the seconds from since to its first answer or close
// into answered_after (left alone once set).
void CollectAnswers(const std::vector<int>& fds, Clock::time_point since, Clock::time_point until,
                    std::vector<std::string>* received, std::vector<double>* answered_after) {
  while (Clock::now() < until) {
    for (size_t i = 0; i < fds.size(); ++i) {
      char buffer[512];
      ssize_t count = recv(fds[i], buffer, sizeof buffer, 0);
      if (count > 0) (*received)[i].append(buffer, static_cast<size_t>(count));
      if (count >= 0 && (*answered_after)[i] < 0)
        (*answered_after)[i] = std::chrono::duration<double>(Clock::now() - since).count();
    }
    usleep(20 * 1000);
  }
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// Many small attackers: a number of connections from each of several source addresses,
// none of which sends anything; each one the server closes or refuses is opened again from
// its address (up to 500 a second), so that the attack holds every slot it can get.
class Flood {
 public:
  Flood(const std::vector<std::string>& sources, const std::string& target, uint16_t port,
        int per_source)
      : target_(target), port_(port) {
    for (const std::string& source : sources)
      for (int i = 0; i < per_source; ++i)
        connections_.push_back({source, ConnectFrom(source, target_, port_, false)});
    thread_ = std::thread([this] { Run(); });
  }
  ~Flood() {
    stop_ = true;
    thread_.join();
    for (const Attacker& attacker : connections_)
      if (attacker.fd >= 0) close(attacker.fd);
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  uint64_t reopened() const { return reopened_; }
  // Opens nothing more while paused, so that what the server refused is gone when its
  // connections are counted.
  void Pause(bool paused) { paused_ = paused; }

 private:
  struct Attacker {
    std::string source;
    int fd;
  };

  void Run() {
    std::vector<pollfd> waiting(connections_.size());
    while (!stop_) {
      auto next = Clock::now() + std::chrono::milliseconds(100);
      for (size_t i = 0; i < connections_.size(); ++i) waiting[i] = {connections_[i].fd, POLLIN, 0};
      poll(waiting.data(), waiting.size(), 100);
      int budget = paused_ ? 0 : 50;
      for (size_t i = 0; i < connections_.size(); ++i) {
        Attacker& attacker = connections_[i];
        if (attacker.fd >= 0 && (waiting[i].revents & (POLLIN | POLLHUP | POLLERR))) {
          char buffer[512];
          ssize_t count = recv(attacker.fd, buffer, sizeof buffer, 0);
          if (count > 0 || (count < 0 && errno == EAGAIN)) continue;
          close(attacker.fd);
          attacker.fd = -1;
        }
        if (attacker.fd < 0 && budget > 0) {
          --budget;
          attacker.fd = ConnectFrom(attacker.source, target_, port_, false);
          ++reopened_;
        }
      }
      std::this_thread::sleep_until(next);
    }
  }

  std::string target_;
  uint16_t port_;
  std::vector<Attacker> connections_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<uint64_t> reopened_{0};
  std::thread thread_;
};

// Request entities that come at a steady rate: a number of connections from each of several
// source addresses, each sending a POST head for a large entity and then bytes_per_tick of it
// every 100 ms, for ever; each one the server closes is opened again from its address (up to
// 50 every 100 ms), so that the attack holds every slot it can get. The target is the host's
// IPv4 loopback unless named.
class RatedBodies {
 public:
  RatedBodies(const std::vector<std::string>& sources, uint16_t port, int per_source,
              size_t bytes_per_tick, const std::string& target = "127.0.0.1")
      : target_(target), port_(port), bytes_per_tick_(bytes_per_tick) {
    for (const std::string& source : sources)
      for (int i = 0; i < per_source; ++i) bodies_.push_back({source, Open(source)});
    thread_ = std::thread([this] { Run(); });
  }
  ~RatedBodies() {
    stop_ = true;
    thread_.join();
    for (const Body& body : bodies_)
      if (body.fd >= 0) close(body.fd);
  }
  RatedBodies(const RatedBodies&) = delete;
  RatedBodies& operator=(const RatedBodies&) = delete;

  uint64_t reopened() const { return reopened_; }
  size_t open() const { return open_; }
  // Entities the server answered 503 (past a share or the budget, or shed for another's).
  uint64_t refused() const { return refused_; }

 private:
  struct Body {
    std::string source;
    int fd;
  };

  int Open(const std::string& source) {
    int fd = ConnectFrom(source, target_, port_, true);
    if (fd < 0) return -1;
    const std::string head =
        "POST /demo/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n";
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
  }

  void Run() {
    const std::string piece(bytes_per_tick_, 'r');
    while (!stop_) {
      auto next = Clock::now() + std::chrono::milliseconds(100);
      int budget = 50;
      size_t open = 0;
      for (Body& body : bodies_) {
        if (body.fd >= 0) {
          char buffer[512];
          ssize_t got = recv(body.fd, buffer, sizeof buffer, 0);
          bool gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
          if (!gone && send(body.fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0 &&
              errno != EAGAIN && errno != EWOULDBLOCK)
            gone = true;
          if (got > 0 &&
              std::string(buffer, static_cast<size_t>(got)).rfind("HTTP/1.1 503 ", 0) == 0)
            ++refused_;
          if (gone || got > 0) {  // an answer (503, 408) ends the entity as well
            close(body.fd);
            body.fd = -1;
          }
        }
        if (body.fd < 0 && budget > 0) {
          --budget;
          body.fd = Open(body.source);
          ++reopened_;
        }
        if (body.fd >= 0) ++open;
      }
      open_ = open;
      std::this_thread::sleep_until(next);
    }
  }

  std::string target_;
  uint16_t port_;
  size_t bytes_per_tick_;
  std::vector<Body> bodies_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> reopened_{0};
  std::atomic<uint64_t> refused_{0};
  std::atomic<size_t> open_{0};
  std::thread thread_;
};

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

  // A normal client's request during an attack: answered, and within a second. The time
  // it took, in seconds.
  double ExpectServedPromptly(const char* during, const std::string& base = "") {
    auto start = Clock::now();
    Reply reply = Curl("-g " + (base.empty() ? base_ : base) + "/qwb/index.xml");
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(reply.status, 200) << during << ": " << reply.diagnostics;
    EXPECT_LT(seconds, 1.0) << during;
    return reply.status == 200 ? seconds : -1;
  }

  // Seventeen normal requests, one after another, while an attack goes on; each must be
  // answered within a second. Prints how many were and the slowest.
  void ExpectSeventeenServed(const char* during, const std::string& base = "") {
    int answered = 0;
    double slowest = 0;
    for (int i = 0; i < 17; ++i) {
      double seconds = ExpectServedPromptly(during, base);
      if (seconds >= 0 && seconds < 1.0) ++answered;
      slowest = std::max(slowest, seconds);
      usleep(100 * 1000);
    }
    std::printf("%s: %d of 17 normal requests answered within a second, the slowest in %.2f s\n",
                during, answered, slowest);
  }

  // Seventeen normal GETs and seventeen normal POSTs (an upload of 100 KiB, echoed), one
  // after another, while an attack goes on; each must be answered within a second. Prints
  // how many were and the slowest.
  void ExpectGetsAndPostsServed(const char* during, const std::string& base = "") {
    const std::string upload(100 * 1024, 'n');
    WriteUpload(upload);
    int gets = 0, posts = 0;
    double slowest = 0;
    for (int i = 0; i < 17; ++i) {
      double seconds = ExpectServedPromptly(during, base);
      if (seconds >= 0 && seconds < 1.0) ++gets;
      slowest = std::max(slowest, seconds);
      auto posted = Clock::now();
      Reply reply = Curl("-g --data-binary @" + dir_ + "/upload " + (base.empty() ? base_ : base) +
                         "/demo/echo");
      seconds = std::chrono::duration<double>(Clock::now() - posted).count();
      EXPECT_EQ(reply.status, 200) << during << ": an upload: " << reply.diagnostics;
      EXPECT_EQ(reply.body.size(), upload.size()) << during;
      EXPECT_LT(seconds, 1.0) << during << ": an upload";
      if (reply.status == 200 && seconds < 1.0) ++posts;
      slowest = std::max(slowest, seconds);
      usleep(100 * 1000);
    }
    std::printf(
        "%s: %d of 17 GETs and %d of 17 POSTs answered within a second, the slowest in %.2f s\n",
        during, gets, posts, slowest);
  }

  // The connections of the flood the host holds, counted while the flood opens no more.
  size_t HeldBy(Flood* flood, size_t baseline) {
    flood->Pause(true);
    usleep(1000 * 1000);
    size_t held = OpenDescriptors(host_->pid()) - baseline;
    flood->Pause(false);
    return held;
  }

  void WriteUpload(const std::string& content) { qwbtest::WriteFile(dir_ + "/upload", content); }

  // Puts the test into a network namespace of its own whose loopback also holds the IPv6
  // addresses (each a /128), so that peers of other networks are this host.
  static void EnterNetworkWith(const std::vector<std::string>& addresses) {
    ASSERT_EQ(unshare(CLONE_NEWNET), 0)
        << "no network namespace of the test's own (it needs root): " << strerror(errno);
    ASSERT_EQ(system("ip link set lo up"), 0)
        << "ip (iproute2) cannot bring up the namespace's loopback";
    for (const std::string& address : addresses) {
      const std::string command = "ip -6 addr add " + address + "/128 dev lo nodad";
      ASSERT_EQ(system(command.c_str()), 0) << command;
    }
  }

  // The started host's IPv6 listener, 0 when it has none.
  uint16_t Ipv6Port() const {
    for (const qwbtest::ListenerInfo& info : host_->listeners())
      if (info.protseq == "ip6.tcp") return info.port;
    return 0;
  }

  // Where peers reach the started host: on its IPv4 loopback, or on ::1 (port 0 when it has
  // no IPv6 listener).
  struct Reach {
    std::string address;
    uint16_t port;
    std::string base;  // of its URLs
  };
  Reach ReachHost(bool ipv6) const {
    if (!ipv6) return {"127.0.0.1", port_, base_};
    const uint16_t port = Ipv6Port();
    return {"::1", port, "http://[::1]:" + std::to_string(port)};
  }

  std::string dir_, base_;
  uint16_t port_ = 0;
  std::unique_ptr<HostProcess> host_;
};

constexpr uint64_t kMiB = 1024 * 1024;

// A case run over IPv4 or over IPv6.
struct FamilyCase {
  const char* name;
  bool ipv6;
};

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

// A peer that goes on sending a request the server refused, as an upload client does until
// it reads the answer, whether the entity or the head was too large: the server reads and
// drops what comes, so the peer's sends after the answer do not fail, and it reads the
// answer and the end of the stream. One that never stops sending is cut once the server has
// lingered its while, and the server goes on serving.
TEST_F(HostilePeer, RefusedRequestsAreAnsweredToAPeerThatGoesOnSending) {
  ASSERT_NO_FATAL_FAILURE(Start({"QWB_MAXENTITY=65536"}));
  const std::string port = std::to_string(port_);
  struct Case {
    const char* kind;
    const char* answer;
  } cases[] = {
      {"length", "HTTP/1.1 413 Content Too Large"},
      {"head", "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> rest = qtest::RunProgram(
        {"python3", QWB_REFUSED_UPLOAD, "127.0.0.1", port, c.kind, "rest"}, "", 60);
    ASSERT_TRUE(rest.has_value()) << c.kind;
    EXPECT_EQ(*rest, "answer=" + std::string(c.answer) + "|sent=1048576|error=none\n") << c.kind;
  }
  std::optional<std::string> flood = qtest::RunProgram(
      {"python3", QWB_REFUSED_UPLOAD, "127.0.0.1", port, "length", "flood"}, "", 60);
  ASSERT_TRUE(flood.has_value());
  const std::string cut = "answer=HTTP/1.1 413 Content Too Large|error=";
  ASSERT_EQ(flood->rfind(cut, 0), 0u) << *flood;
  const std::string error = flood->substr(cut.size(), flood->find('|', cut.size()) - cut.size());
  EXPECT_TRUE(error == "ECONNRESET" || error == "EPIPE") << *flood;
  const double seconds = std::atof(flood->c_str() + flood->find("seconds=") + 8);
  EXPECT_LT(seconds, 15.0) << "the linger time is 5 s";
  std::printf("a peer flooding after its refusal was cut after %.1f s\n", seconds);
  ExpectServedPromptly("after the refusals");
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
    CollectAnswers(tricklers, start, Clock::now() + std::chrono::seconds(1), &received,
                   &answered_after);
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

// Ten source addresses, a hundred connections each, every one within the per-address share:
// together they would take every slot. A network (here 127.0.0.0/24) gets a fifth of the
// slots by default; when its share or the whole server is full, the connection silent the
// longest makes room for a new one, so that a normal client (from 127.0.0.1, in the same
// network) is answered within a second however fast the attackers come back.
TEST_F(HostilePeer, FloodFromTenAddressesLeavesNormalClientsServed) {
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    size_t held;  // connections the attack holds of the server
  };
  const Case cases[] = {
      {"ten addresses of one /24, its share by default", {}, 200},
      {"ten addresses holding every slot", {"QWB_MAXPREFIXCONNECTIONS=1000"}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Start(c.settings));
    size_t baseline = OpenDescriptors(host_->pid());
    std::vector<std::string> sources;
    for (int i = 2; i < 12; ++i) sources.push_back("127.0.0." + std::to_string(i));
    Flood flood(sources, "127.0.0.1", port_, 100);
    usleep(2000 * 1000);  // the server takes on what it lets in
    size_t held = HeldBy(&flood, baseline);
    std::printf("%s: the attack holds %zu connections of the host, reopened %llu\n", c.name, held,
                static_cast<unsigned long long>(flood.reopened()));
    EXPECT_GE(held, c.held * 9 / 10) << "the attack did not fill what it may";
    EXPECT_LE(held, c.held + 20) << "the network's share is not kept";
    ExpectSeventeenServed(c.name);
  }
}

// The same from one IPv6 /64: ten neighbours of ::1 (::2 to ::b), a hundred connections
// each, in a network namespace of the test's own where those addresses are this host's.
TEST_F(HostilePeer, FloodFromOneIpv6NetworkLeavesNormalClientsServed) {
  std::vector<std::string> sources;
  for (int i = 2; i < 12; ++i) {
    char text[16];
    snprintf(text, sizeof text, "::%x", i);
    sources.push_back(text);
  }
  ASSERT_NO_FATAL_FAILURE(EnterNetworkWith(sources));
  ASSERT_NO_FATAL_FAILURE(Start({}));
  const uint16_t port = Ipv6Port();
  ASSERT_NE(port, 0) << "the host has no IPv6 listener";
  size_t baseline = OpenDescriptors(host_->pid());
  Flood flood(sources, "::1", port, 100);
  usleep(2000 * 1000);
  size_t held = HeldBy(&flood, baseline);
  std::printf(
      "ten addresses of ::/64: the attack holds %zu connections of the host, reopened %llu\n", held,
      static_cast<unsigned long long>(flood.reopened()));
  EXPECT_GE(held, 180u);
  EXPECT_LE(held, 220u) << "the network's share is not kept";
  ExpectSeventeenServed("ten addresses of one /64", "http://[::1]:" + std::to_string(port));
}

// Four connections, each of an address and a network of its own, send part of a request
// entity at once, then one byte a second: each holds at most its address's share of the
// entity budget (an eighth by default), so that other clients' uploads are answered
// meanwhile, and each is answered 408 and closed once the entity's deadline has passed, or
// once it has fallen below the rate it must keep after the grace time. An entity past its
// address's share is refused with 503.
TEST_F(HostilePeer, DrippedEntitiesHoldTheirShareUntilTheirDeadline) {
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    double earliest, latest;  // seconds from the heads to the 408s
  };
  const Case cases[] = {
      {"the entity deadline", {"QWB_BODYTIMEOUT=3"}, 2.9, 6.0},
      {"the rate after the grace time", {"QWB_BODYGRACE=1", "QWB_BODYMINRATE=65536"}, 2.5, 6.0},
  };
  constexpr size_t kBudget = 1 * kMiB;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> settings = {"QWB_ENTITYBUDGET=" + std::to_string(kBudget),
                                         "QWB_IDLETIMEOUT=30"};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    ASSERT_NO_FATAL_FAILURE(Start(settings));
    // Past the share: refused at once.
    std::string head =
        "POST /demo/echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kBudget / 4) +
        "\r\n\r\n";
    std::string greedy = head + std::string(kBudget / 8 + 8192, 'g');
    bool closed = false;
    int over = Connect(port_, "127.0.0.2");
    ASSERT_GE(over, 0);
    send(over, greedy.data(), greedy.size(), MSG_NOSIGNAL);
    std::string refused = ReadUntilClosed(over, 3, &closed);
    close(over);
    EXPECT_TRUE(closed);
    EXPECT_EQ(refused.rfind("HTTP/1.1 503 ", 0), 0u) << refused;

    // Within the share, dripped.
    std::string start = head + std::string(kBudget / 8 - 16384, 'd');
    std::vector<int> drippers;
    std::vector<double> answered_after(4, -1);
    std::vector<std::string> received(4);
    for (int i = 0; i < 4; ++i) {
      const std::string source = "127.0." + std::to_string(3 + i) + ".1";
      int fd = Connect(port_, source.c_str());
      ASSERT_GE(fd, 0);
      send(fd, start.data(), start.size(), MSG_NOSIGNAL);
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      drippers.push_back(fd);
    }
    auto began = Clock::now();
    std::string upload(100 * 1024, 'n');
    WriteUpload(upload);
    int posts_answered = 0;
    for (int second = 0; second < 7; ++second) {
      for (int i = 0; i < 4; ++i)
        if (answered_after[i] < 0) send(drippers[i], "d", 1, MSG_NOSIGNAL);
      if (second < 2) {
        auto posted = Clock::now();
        Reply reply = Curl("--data-binary @" + dir_ + "/upload " + base_ + "/demo/echo");
        double seconds = std::chrono::duration<double>(Clock::now() - posted).count();
        EXPECT_EQ(reply.status, 200) << "an upload while four drip: " << reply.diagnostics;
        EXPECT_EQ(reply.body.size(), upload.size());
        EXPECT_LT(seconds, 1.0);
        if (reply.status == 200 && seconds < 1.0) ++posts_answered;
      }
      CollectAnswers(drippers, began, began + std::chrono::seconds(second + 1), &received,
                     &answered_after);
    }
    double earliest = 1e9, latest = 0;
    int timed_out = 0;
    for (int i = 0; i < 4; ++i) {
      if (received[i].rfind("HTTP/1.1 408 ", 0) == 0) ++timed_out;
      EXPECT_EQ(received[i].rfind("HTTP/1.1 408 ", 0), 0u) << received[i];
      earliest = std::min(earliest, answered_after[i]);
      latest = std::max(latest, answered_after[i]);
      close(drippers[i]);
    }
    std::printf(
        "%s: %d of 2 uploads answered while four drip; %d of 4 dripped entities answered 408 after "
        "%.1f to %.1f s\n",
        c.name, posts_answered, timed_out, earliest, latest);
    EXPECT_GT(earliest, c.earliest);
    EXPECT_LT(latest, c.latest);
  }
}

// Entities that come just above the minimum rate (1,100 bytes a second against 1,024), from
// ten addresses in five /24s, every one within its address's and its network's share,
// together hold every slot, and each keeps up its rate, so none is late before the entity
// deadline (the default 300 s). When the server is full, the connection whose entity sent the
// least of late makes room for a newcomer, so that normal GETs and POSTs are answered within
// a second however the held connections go on.
TEST_F(HostilePeer, RatedEntitiesFromManyAddressesLeaveNormalClientsServed) {
  ASSERT_NO_FATAL_FAILURE(Start({"QWB_MAXCONNECTIONS=200"}));
  size_t baseline = OpenDescriptors(host_->pid());
  std::vector<std::string> sources;
  for (int network = 1; network <= 5; ++network)
    for (int host = 2; host <= 3; ++host)
      sources.push_back("127.0." + std::to_string(network) + "." + std::to_string(host));
  RatedBodies bodies(sources, port_, 20, 110);
  usleep(2000 * 1000);  // the server takes on what it lets in
  const size_t held = OpenDescriptors(host_->pid()) - baseline;
  std::printf(
      "rated entities: the attack holds %zu connections of the host (%zu open), "
      "reopened %llu\n",
      held, bodies.open(), static_cast<unsigned long long>(bodies.reopened()));
  EXPECT_GE(held, 180u) << "the attack did not fill the server";
  ExpectGetsAndPostsServed("200 entities at 1,100 bytes a second from ten addresses");
}

// The same kind of entities, from ten addresses in five networks (/24s, or /64s over IPv6),
// against an entity budget small enough that they fill it within seconds: each address
// within its share, each network within its own, the five together past the budget. When it
// is full, the body that sent the least of late, of the network that holds the most, makes
// room for a newcomer's (as a connection does for a connection), so that normal POSTs from
// another network are all taken and answered, and GETs with them.
TEST_F(HostilePeer, RatedEntitiesFillingTheBudgetLeaveNormalClientsServed) {
  const FamilyCase cases[] = {{"IPv4, five /24s", false}, {"IPv6, five /64s", true}};
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> sources;
    for (int network = 1; network <= 5; ++network)
      for (int host = 2; host <= 3; ++host)
        sources.push_back(c.ipv6
                              ? "fd00:0:0:" + std::to_string(network) + "::" + std::to_string(host)
                              : "127.0." + std::to_string(network) + "." + std::to_string(host));
    if (c.ipv6) {
      ASSERT_NO_FATAL_FAILURE(EnterNetworkWith(sources));
    }
    // 2 MiB: an address may hold 256 KiB of it, a network 512 KiB; 400 entities hold a
    // 4-KiB buffer each at once and a second after 4 s.
    ASSERT_NO_FATAL_FAILURE(Start({"QWB_MAXCONNECTIONS=1000", "QWB_ENTITYBUDGET=2097152"}));
    const Reach host = ReachHost(c.ipv6);
    ASSERT_NE(host.port, 0) << "the host has no IPv6 listener";
    RatedBodies bodies(sources, host.port, 40, 110, host.address);
    // The budget is full once entities are refused for it.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (bodies.refused() == 0 && Clock::now() < deadline) usleep(100 * 1000);
    ASSERT_GT(bodies.refused(), 0u) << "the entities did not fill the budget";
    const uint64_t refused_before = bodies.refused();
    ExpectGetsAndPostsServed(c.name, host.base);
    std::printf(
        "%s: 400 entities at 1,100 bytes a second against a 2-MiB budget: %llu answered 503 "
        "before the normal requests, %llu while they ran, %zu open, reopened %llu\n",
        c.name, static_cast<unsigned long long>(refused_before),
        static_cast<unsigned long long>(bodies.refused() - refused_before), bodies.open(),
        static_cast<unsigned long long>(bodies.reopened()));
  }
}

// Entities of one network's addresses, each within its address's share (an eighth of the
// budget by default), hold no more than the network's share of the budget together (a
// quarter): past it the next address's entity is refused with 503, while a client of
// another network is served; those held are answered once their last bytes come.
TEST_F(HostilePeer, EntitiesOfOneNetworkHoldItsShareAcrossItsAddresses) {
  const FamilyCase cases[] = {{"four addresses of one /24", false},
                              {"four addresses of one /64", true}};
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> sources;
    for (int host = 2; host <= 5; ++host)
      sources.push_back((c.ipv6 ? "fd00:0:0:7::" : "127.0.7.") + std::to_string(host));
    if (c.ipv6) {
      ASSERT_NO_FATAL_FAILURE(EnterNetworkWith(sources));
    }
    // 8 MiB: an address may hold 1 MiB, a network 2 MiB.
    ASSERT_NO_FATAL_FAILURE(Start({"QWB_ENTITYBUDGET=8388608"}));
    const Reach host = ReachHost(c.ipv6);
    ASSERT_NE(host.port, 0) << "the host has no IPv6 listener";
    constexpr size_t kEntity = 1 * kMiB;
    const std::string start =
        "POST /demo/echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kEntity) +
        "\r\n\r\n" + std::string(kEntity - 64, 'e');
    std::vector<int> senders;
    std::vector<std::string> answers;
    for (const std::string& source : sources) {
      int fd = ConnectFrom(source, host.address, host.port, true);
      ASSERT_GE(fd, 0) << source;
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      senders.push_back(fd);
      // All of it, unless the server answers first.
      std::string answer;
      size_t sent = 0;
      const auto deadline = Clock::now() + std::chrono::seconds(20);
      while (sent < start.size() && answer.empty() && Clock::now() < deadline) {
        ssize_t n = send(fd, start.data() + sent, start.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<size_t>(n);
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, n > 0 ? 0 : 20) == 1) {
          char buffer[512];
          ssize_t got = recv(fd, buffer, sizeof buffer, 0);
          if (got > 0) answer.assign(buffer, static_cast<size_t>(got));
        }
      }
      if (answer.empty()) {  // a refusal may follow the last bytes taken
        bool closed = false;
        answer = ReadUntilClosed(fd, 0.5, &closed);
      }
      answers.push_back(answer);
    }
    EXPECT_EQ(answers[0], "") << "within both shares: held";
    EXPECT_EQ(answers[1], "") << "within both shares: held";
    EXPECT_EQ(answers[2].rfind("HTTP/1.1 503 ", 0), 0u)
        << "past the network's share: " << answers[2];
    EXPECT_EQ(answers[3].rfind("HTTP/1.1 503 ", 0), 0u)
        << "past the network's share: " << answers[3];
    const std::string upload(100 * 1024, 'n');
    WriteUpload(upload);
    Reply reply = Curl("-g --data-binary @" + dir_ + "/upload " + host.base + "/demo/echo");
    EXPECT_EQ(reply.status, 200) << "another network's upload: " << reply.diagnostics;
    EXPECT_EQ(reply.body.size(), upload.size());
    for (int i = 0; i < 2; ++i) {
      const std::string last(64, 'e');
      EXPECT_EQ(send(senders[i], last.data(), last.size(), MSG_NOSIGNAL), 64);
      bool closed = false;
      std::string answer;
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (answer.size() < 16 && !closed && Clock::now() < deadline)
        answer += ReadUntilClosed(senders[i], 0.2, &closed);
      EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << "a held entity, ended: " << answer;
    }
    for (int fd : senders) close(fd);
  }
}

// Entities of one address sent whole but their last 64 bytes at once, then a byte now and
// then: together they may hold no more than the address's share of the entity budget (an
// eighth by default), so the others past it are refused (503) and the budget stays open to
// other clients; the one held falls below the rate once its burst has left the rate's window
// and is answered 408, long before the entity deadline (the default 300 s). Normal GETs and
// POSTs are answered within a second throughout.
TEST_F(HostilePeer, DrippedEntitiesWithinTheirShareLeaveNormalClientsServed) {
  ASSERT_NO_FATAL_FAILURE(Start({"QWB_BODYGRACE=2", "QWB_BODYRATEWINDOW=5"}));
  constexpr size_t kEntity = 8 * kMiB;  // an eighth of the default budget of 64 MiB
  const std::string start =
      "POST /demo/echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kEntity) +
      "\r\n\r\n" + std::string(kEntity - 64, 'd');
  std::vector<int> drippers;
  for (int i = 0; i < 8; ++i) {
    int fd = Connect(port_, "127.0.0.2");
    ASSERT_GE(fd, 0);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    drippers.push_back(fd);
  }
  // Each sends what its socket takes; the rest follows as the server reads.
  std::vector<size_t> sent(8, 0);
  auto began = Clock::now();
  std::vector<double> answered_after(8, -1);
  std::vector<std::string> received(8);
  auto pump = [&](Clock::time_point until, int senders) {
    while (Clock::now() < until) {
      for (int i = 0; i < senders; ++i)
        if (sent[i] < start.size() && answered_after[i] < 0) {
          ssize_t n =
              send(drippers[i], start.data() + sent[i], start.size() - sent[i], MSG_NOSIGNAL);
          if (n > 0) sent[i] += static_cast<size_t>(n);
        }
      CollectAnswers(drippers, began, Clock::now() + std::chrono::milliseconds(50), &received,
                     &answered_after);
    }
  };
  // The first sends its entity before the others begin theirs.
  pump(began + std::chrono::seconds(2), 1);
  EXPECT_EQ(sent[0], start.size()) << "the first entity, within the share, was not taken";
  pump(Clock::now() + std::chrono::seconds(2), 8);
  int refused = 0;
  for (int i = 0; i < 8; ++i) refused += received[i].rfind("HTTP/1.1 503 ", 0) == 0;
  EXPECT_EQ(refused, 7) << "past the address's share: refused";
  ExpectGetsAndPostsServed("eight 8-MiB entities of one address, dripped");
  // A byte now and then from the one held, until it is answered.
  for (int second = 0; second < 20; ++second) {
    for (int i = 0; i < 8; ++i)
      if (answered_after[i] < 0 && sent[i] == start.size()) send(drippers[i], "d", 1, MSG_NOSIGNAL);
    pump(Clock::now() + std::chrono::seconds(1), 8);
    bool all = true;
    for (int i = 0; i < 8; ++i) all = all && answered_after[i] >= 0;
    if (all) break;
  }
  double late = -1;
  int timed_out = 0;
  for (int i = 0; i < 8; ++i) {
    if (received[i].rfind("HTTP/1.1 408 ", 0) == 0) {
      ++timed_out;
      late = answered_after[i];
    }
    close(drippers[i]);
  }
  std::printf(
      "eight dripped 8-MiB entities of one address: %d refused past the share, %d "
      "answered 408 after %.1f s\n",
      refused, timed_out, late);
  EXPECT_EQ(timed_out, 1);
  EXPECT_GT(late, 2.0) << "not before the grace time";
  EXPECT_LT(late, 15.0) << "its rate over the window, not its average, is what counts";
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
  ASSERT_NO_FATAL_FAILURE(Start({"QWB_ENTITYBUDGET=4194304", "QWB_CONNECTIONENTITY=4194304",
                                 "QWB_MAXENTITY=3145728", "QWB_IDLETIMEOUT=30"}));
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
