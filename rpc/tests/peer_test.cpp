// Two processes over ip.udp on loopback: this test process calls a server in
// a child process (our own runtime), a silent socket, a restarted server, and
// an independent datagram peer that drops fragments or answers in scripted
// ways.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client.h"
#include "echo_interface.h"
#include "loopback_server.h"
#include "qfn/pfm1.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/trace_capture.h"

namespace {

using qtest::ChildProcess;

std::string PeerScript() { return std::string(getenv("QUENDAL_SOURCE_DIR")) + "/tests/peers/rpc/dg_peer.py"; }

uint32_t PortOf(ChildProcess& child) {
  std::string line = child.WaitFor("PORT ");
  return line.empty() ? 0 : static_cast<uint32_t>(atoi(line.c_str() + 5));
}

handle_t BindLoopback(uint32_t port) {
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  socket__from_name(2, "127.0.0.1", 9, port, address, &length, &st);
  EXPECT_EQ(0u, st);
  handle_t h = rpc__bind(&uuid__nil, address, length, &st);
  EXPECT_EQ(0u, st);
  return h;
}

// The echo interface is registered here as well, for the server's callbacks.
void RegisterEcho() {
  status__t st = 0;
  rpc__register(&echo::kSpec, echo::ServerEpv(), &st);
}

class RpcServerPeer : public testing::Test {
 protected:
  void Start(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{QRP_PEER, "serve"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    child_ = std::make_unique<ChildProcess>(argv);
    port_ = PortOf(*child_);
    ASSERT_NE(0u, port_);
  }
  std::unique_ptr<ChildProcess> child_;
  uint32_t port_ = 0;
};

TEST_F(RpcServerPeer, BodiesAndCallKinds) {
  RegisterEcho();
  Start();
  Handle h(BindLoopback(port_));
  for (size_t size : {0u, 944u, 945u, 100u * 1024u}) {
    std::vector<uint8_t> body = echo::Pattern(size), reply;
    ASSERT_EQ(0u, echo::TryCall(h, 0, body, &reply)) << size;
    EXPECT_EQ(body, reply) << size;
    ASSERT_EQ(0u, echo::TryCall(h, 0, body, &reply, QRP_SAR_IDEMPOTENT)) << size;
    EXPECT_EQ(body, reply) << size;
  }
  std::vector<uint8_t> count;
  ASSERT_EQ(0u, echo::TryCall(h, 1, {}, &count, QRP_SAR_IDEMPOTENT));
  ASSERT_EQ(4u, count.size());
  EXPECT_EQ(echo::U32(8), count);
  // A maybe call is not answered but runs. It is one datagram that nothing
  // sends again: when it has not run within a while it is sent anew, and the
  // server is asked until it counted one.
  int maybes = 0;
  for (; maybes < 3 && count == echo::U32(8); ++maybes) {
    ASSERT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(5), nullptr, QRP_SAR_MAYBE));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count == echo::U32(8) && std::chrono::steady_clock::now() < until) {
      usleep(20000);
      ASSERT_EQ(0u, echo::TryCall(h, 1, {}, &count, QRP_SAR_IDEMPOTENT));
    }
  }
  ASSERT_EQ(4u, count.size());
  const uint32_t calls = count[0] | count[1] << 8 | count[2] << 16 | static_cast<uint32_t>(count[3]) << 24;
  EXPECT_GE(calls, 9u);
  EXPECT_LE(calls, 8u + maybes);
  // A call back into this process while its call waits.
  std::vector<uint8_t> body = echo::Pattern(33), reply;
  ASSERT_EQ(0u, echo::TryCall(h, 4, body, &reply, QRP_SAR_IDEMPOTENT));
  EXPECT_EQ(body, reply);
}

TEST_F(RpcServerPeer, RemoteManagement) {
  Start();
  Handle h(BindLoopback(port_));
  status__t st = 1;
  ASSERT_EQ(0u, PFM1_Run([&] { rrpc__are_you_there(h, &st); }));
  EXPECT_EQ(0u, st);
  struct StatsCase {
    uint32_t maximum, last;
  } cases[] = {{3, 2}, {10, 5}, {0, 0xFFFFFFFF}};
  for (const StatsCase& c : cases) {
    uint32_t stats[11] = {}, last = 7;
    ASSERT_EQ(0u, PFM1_Run([&] { rrpc__inq_stats(h, c.maximum, stats, &last, &st); }));
    EXPECT_EQ(c.last, last) << c.maximum;
  }
  uint32_t stats[6] = {}, last = 0;
  ASSERT_EQ(0u, PFM1_Run([&] { rrpc__inq_stats(h, 5, stats, &last, &st); }));
  // A huge maximum is clamped by the server to what it has.
  uint32_t all[7] = {};
  ASSERT_EQ(0u, PFM1_Run([&] { rrpc__inq_stats(h, 0xFFFFFFF0, all, &last, &st); }));
  EXPECT_EQ(5u, last);
  EXPECT_GT(stats[1], 0u);  // packets received
  EXPECT_GT(stats[2], 0u);  // packets sent
  rpc__if_spec_t list[11] = {};
  ASSERT_EQ(0u, PFM1_Run([&] { rrpc__inq_interfaces(h, 10, list, &last, &st); }));
  ASSERT_LT(last, 10u);
  bool management = false, echo_found = false;
  for (uint32_t i = 0; i <= last; ++i) {
    management |= uuid__equal(&list[i].id, &rrpc__if_spec.id) && list[i].opcnt == 4;
    echo_found |= uuid__equal(&list[i].id, &echo::kSpec.id) && list[i].opcnt == 5 &&
                  list[i].version == 1;
  }
  EXPECT_TRUE(management);
  EXPECT_TRUE(echo_found);
  ASSERT_EQ(0u, PFM1_Run([&] { rrpc__inq_interfaces(h, 1, list, &last, &st); }));
  EXPECT_EQ(0u, last);
  // Without permission the server refuses to shut down.
  ASSERT_EQ(0u, PFM1_Run([&] { rrpc__shutdown(h, &st); }));
  EXPECT_EQ(QRP1_STC_SHUTDOWN_NOT_ALLOWED, st);
}

TEST_F(RpcServerPeer, AllowedShutdownFromLoopbackEndsTheListen) {
  Start({"0", "allow-shutdown"});
  Handle h(BindLoopback(port_));
  status__t st = 1;
  ASSERT_EQ(0u, PFM1_Run([&] { rrpc__shutdown(h, &st); }));
  EXPECT_EQ(0u, st);
  EXPECT_EQ("DONE", child_->WaitFor("DONE"));
  EXPECT_EQ(0, child_->Finish());
}

TEST_F(RpcServerPeer, RestartedServerGivesWrongBootTime) {
  // A port outside the ephemeral range: once the first server has gone, no socket that
  // lets the kernel choose its port can be given it before the second server binds it.
  child_ = qtest::StartOnFreePorts(1, SOCK_DGRAM, [&](const std::vector<uint16_t>& ports) {
    auto server = std::make_unique<ChildProcess>(
        std::vector<std::string>{QRP_PEER, "serve", std::to_string(ports[0])});
    if (PortOf(*server) != ports[0]) server.reset();  // another process took it first
    port_ = ports[0];
    return server;
  });
  ASSERT_NE(nullptr, child_);
  Handle h(BindLoopback(port_));
  ASSERT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(8), nullptr));
  // Boot times are seconds. The wait comes before the server ends, so that
  // its port is free only for the moment the new server takes to bind it.
  sleep(2);
  child_->Finish(0);  // killed at once
  child_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{QRP_PEER, "serve", std::to_string(port_)});
  ASSERT_EQ(port_, PortOf(*child_));
  EXPECT_EQ(QRP1_STC_WRONG_BOOT_TIME, echo::TryCall(h, 0, echo::Pattern(8), nullptr));
}

TEST(RpcSilentServer, CommunicationFailureAfterTheShortContactTime) {
  qtest::LoopbackSocket silent = qtest::BindLoopback(SOCK_DGRAM);
  ASSERT_GE(silent.fd, 0);
  int fd = silent.fd;
  Handle h(BindLoopback(silent.port));
  status__t st = 0;
  rpc__set_short_timeout(h, 1, &st);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(QRP1_STC_COMM_FAILURE, echo::TryCall(h, 0, echo::Pattern(4), nullptr));
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::steady_clock::now() - start).count();
  // Short contact 2 s, request interval 1 s, and up to three 1 s quits.
  EXPECT_GE(seconds, 2);
  EXPECT_LE(seconds, 10);
  char buffer[2048];
  int requests = 0, quits = 0;
  while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 80) {
    requests += buffer[1] == 0;
    quits += buffer[1] == 8;
  }
  EXPECT_EQ(1, requests);
  EXPECT_EQ(3, quits);
  close(fd);
}

// The first line of the answer to a plain HTTP request on 127.0.0.1:port; "" when nothing answers.
std::string HttpStatusLine(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    char buffer[512];
    ssize_t count;
    while (reply.find('\n') == std::string::npos && (count = recv(fd, buffer, sizeof buffer, 0)) > 0)
      reply.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  return reply.substr(0, reply.find('\r'));
}

TEST(RpcServerProcess, AlsoServesHttpOnItsWellKnownPort) {
  // The runtime starts the HTTP layer of its process; the port moves through the setting.
  // Asked once the server holds the port itself: when another process took it first, the
  // server shares it with that one, which would answer just as well. Another port is tried.
  uint16_t http = 0;
  std::unique_ptr<ChildProcess> server =
      qtest::StartOnFreePorts(1, SOCK_STREAM, [&](const std::vector<uint16_t>& ports) {
        http = ports[0];
        auto started = std::make_unique<ChildProcess>(
            std::vector<std::string>{QRP_PEER, "serve"},
            std::vector<std::string>{"QTR_TRANSPORT=ip.udp http:" + std::to_string(http) +
                                     " https:0"});
        // The HTTP layer may start after the datagram listener.
        if (PortOf(*started) == 0 || !qtest::WaitUntilHolds(*started, SOCK_STREAM, http, 30))
          started.reset();
        return started;
      });
  ASSERT_NE(server, nullptr) << "the server never held its HTTP port";
  std::string line;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.empty() && std::chrono::steady_clock::now() < until) {
    line = HttpStatusLine(http);
    if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(0u, line.rfind("HTTP/1.", 0)) << "status line: '" << line << "'";
}

TEST(RpcBroadcast, AnswerRebindsTheHandle) {
  ChildProcess server({QRP_PEER, "serve"});
  uint32_t port = PortOf(server);
  ASSERT_NE(0u, port);
  ChildProcess client({QRP_PEER, "broadcast", "300"},
                      {"QRP_PORTS=(2 1918 " + std::to_string(port) + ")"});
  EXPECT_EQ("OK 300", client.ReadLine(30));
}

TEST(RpcLossyPeer, DroppedFragmentsInBothDirectionsStillComplete) {
  LoopbackServer server;
  ChildProcess proxy({"/usr/bin/python3", PeerScript(), "proxy", std::to_string(server.port()),
                      "2", "3"});
  uint32_t port = PortOf(proxy);
  ASSERT_NE(0u, port);
  Handle h(BindLoopback(port));
  std::vector<uint8_t> body = echo::Pattern(30000), reply;
  ASSERT_EQ(0u, echo::TryCall(h, 0, body, &reply, QRP_SAR_IDEMPOTENT));
  EXPECT_EQ(body, reply);
  EXPECT_EQ("DROPPED REQUEST 2", proxy.WaitFor("DROPPED REQUEST", 2));
  EXPECT_EQ("DROPPED REPLY 3", proxy.WaitFor("DROPPED REPLY", 2));
}

struct ScriptCase {
  const char* script;
  uint32_t options;
  status__t expected;
  const char* report;  // a line the peer prints, or null
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.script; }

class RpcScriptedPeer : public testing::TestWithParam<ScriptCase> {};

TEST_P(RpcScriptedPeer, CallOutcome) {
  const ScriptCase& c = GetParam();
  ChildProcess peer({"/usr/bin/python3", PeerScript(), "script", c.script});
  uint32_t port = PortOf(peer);
  ASSERT_NE(0u, port);
  Handle h(BindLoopback(port));
  std::vector<uint8_t> body = echo::Pattern(12), reply;
  EXPECT_EQ(c.expected, echo::TryCall(h, 0, body, &reply, c.options)) << c.script;
  if (c.expected == 0) {
    EXPECT_EQ(body, reply) << c.script;
  }
  if (c.report) {
    EXPECT_EQ(0u, peer.WaitFor(c.report, 10).rfind(c.report, 0)) << c.script;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RpcScriptedPeer,
    testing::Values(ScriptCase{"bigendian", QRP_SAR_IDEMPOTENT, 0, nullptr},
                    ScriptCase{"working", QRP_SAR_IDEMPOTENT, 0, "WORKING SENT 2"},
                    ScriptCase{"nocall", QRP_SAR_IDEMPOTENT, 0, "RESENT"},
                    ScriptCase{"noise", QRP_SAR_IDEMPOTENT, 0, nullptr},
                    ScriptCase{"reject", QRP_SAR_IDEMPOTENT, QRP1_STC_UNK_IF, nullptr},
                    ScriptCase{"fault", QRP_SAR_IDEMPOTENT, QRP1_STC_CANT_ACCESS, "QUIT"},
                    ScriptCase{"callback", QRP_SAR_IDEMPOTENT, 0, "WAY seq="},
                    ScriptCase{"thirdaddr", QRP_SAR_IDEMPOTENT, 0, "IGNORED"}),
    [](const auto& info) { return std::string(info.param.script); });

// Servers that keep a call alive without ever completing it: every ping answered
// "working", or reply fragments that never reach the last. The caller's time limit ends
// the call (the innermost of two), the server is told to quit, and the limit is gone
// after its scope.
TEST(RpcTimeLimitedCalls, EndAtTheLimitWhateverTheServerAnswers) {
  struct Case {
    const char* script;
    uint32_t limit;
  };
  for (const Case& c : {Case{"busy", 4}, Case{"trickle", 4}}) {
    ChildProcess peer({"/usr/bin/python3", PeerScript(), "script", c.script});
    uint32_t port = PortOf(peer);
    ASSERT_NE(0u, port);
    Handle h(BindLoopback(port));
    std::vector<uint8_t> reply;
    status__t status = 0;
    const auto start = std::chrono::steady_clock::now();
    {
      qrp::CallTimeLimit outer(60);
      qrp::CallTimeLimit limit(c.limit);
      status = echo::TryCall(h, 0, echo::Pattern(12), &reply, QRP_SAR_IDEMPOTENT);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string quit = peer.WaitFor("QUIT after", 10);
    std::printf("%s server: the call ended after %.1f s (limit %u s); peer: %s\n", c.script,
                seconds, c.limit, quit.c_str());
    EXPECT_EQ(QRP1_STC_COMM_FAILURE, status) << c.script;
    EXPECT_GE(seconds, c.limit - 1.0) << c.script;
    EXPECT_LT(seconds, c.limit + 2.0) << c.script;
    EXPECT_EQ(0u, quit.rfind("QUIT after", 0)) << c.script << ": the server was not told";
    EXPECT_EQ(0u, qrp::ThreadCallLimit()) << "the limit outlived its scope";
  }
}

TEST(RpcScriptedStats, MoreEntriesThanAllowedRaiseInvalidBound) {
  ChildProcess peer({"/usr/bin/python3", PeerScript(), "script", "stats2"});
  uint32_t port = PortOf(peer);
  ASSERT_NE(0u, port);
  Handle h(BindLoopback(port));
  uint32_t stats[1] = {0xAAAA}, last = 0xBBBB;
  status__t st = 0;
  EXPECT_EQ(QRP1_STC_INVALID_BOUND, PFM1_Run([&] { rrpc__inq_stats(h, 0, stats, &last, &st); }));
  EXPECT_EQ(0xAAAAu, stats[0]);  // nothing stored
}

// A last index past the entries received would lead the caller past what was stored.
TEST(RpcScriptedStats, LastIndexBeyondTheEntriesRaisesInvalidBound) {
  ChildProcess peer({"/usr/bin/python3", PeerScript(), "script", "statslast"});
  uint32_t port = PortOf(peer);
  ASSERT_NE(0u, port);
  Handle h(BindLoopback(port));
  uint32_t stats[5] = {}, last = 0xBBBB;
  status__t st = 0;
  EXPECT_EQ(QRP1_STC_INVALID_BOUND, PFM1_Run([&] { rrpc__inq_stats(h, 4, stats, &last, &st); }));
  EXPECT_EQ(0xBBBBu, last) << "the last index is not handed out";
}

TEST(RpcScriptedNocall, NocallsHalveTheBlastOfAFragmentedRequest) {
  ChildProcess peer({"/usr/bin/python3", PeerScript(), "script", "bignocall"});
  uint32_t port = PortOf(peer);
  ASSERT_NE(0u, port);
  Handle h(BindLoopback(port));
  std::vector<uint8_t> reply;
  ASSERT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(20000), &reply, QRP_SAR_IDEMPOTENT));
  EXPECT_EQ((std::vector<uint8_t>{'d', 'o', 'n', 'e'}), reply);
  EXPECT_EQ(1u, static_cast<qrp::ClientHandle*>(h.get())->blast.blast);  // 9, 4, 2, 1
}


// A silent server, twice through one handle: one short report line.
TEST(RpcSilentServer, SameFailureIsReportedOncePerHandle) {
  qtest::LoopbackSocket silent = qtest::BindLoopback(SOCK_DGRAM);
  ASSERT_GE(silent.fd, 0);
  int fd = silent.fd;
  Handle h(BindLoopback(silent.port));
  status__t st = 0;
  qtest::TraceCapture trace(nullptr);
  // The first call with the short contact time, the second (after the
  // failure reset it) with the contact time of 5 s this test runs with.
  rpc__set_short_timeout(h, 1, &st);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(QRP1_STC_COMM_FAILURE, echo::TryCall(h, 0, echo::Pattern(4), nullptr));
  // The line ends with the transport driver's name.
  QTR1_queryimpl_t implementation{};
  ASSERT_EQ(QTR1_STC_OK, QTR1_QueryImplementation(sizeof implementation, &implementation));
  std::string ending = std::string(", ") + implementation.build_level;
  int reports = 0;
  for (const std::string& line : trace.Lines()) {
    if (line.find("Endpoint unresponsive: \"127.0.0.1:") == std::string::npos) continue;
    ++reports;
    std::string text = line.substr(0, line.find_last_not_of("\r\n") + 1);
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(ending, text.substr(text.size() - ending.size())) << text;
  }
  EXPECT_EQ(1, reports);
  close(fd);
}

TEST(RpcScriptedEbcdic, CharactersArriveAsAscii) {
  ChildProcess peer({"/usr/bin/python3", PeerScript(), "script", "ebcdic"});
  uint32_t port = PortOf(peer);
  ASSERT_NE(0u, port);
  Handle h(BindLoopback(port));
  uint8_t request[QRP_PACKET_HEADER + 4] = {};
  uint8_t buffer[1024];
  uint8_t* reply = nullptr;
  uint32_t length = 0, drep = 0;
  uint8_t must_free = 0;
  status__t st = 0;
  ASSERT_EQ(0u, PFM1_Run([&] {
              rpc__sar(h, QRP_SAR_IDEMPOTENT, &echo::kSpec, 0, request, 4, buffer,
                       sizeof buffer, &reply, &length, &drep, &must_free, &st);
            }));
  EXPECT_EQ(0x11u, drep);  // little-endian integers, EBCDIC characters
  ASSERT_EQ(4u, length);
  char text[4];
  QRPR1_ConvertArray(drep, 2, reply + QRP_PACKET_HEADER, reinterpret_cast<uint8_t*>(text), 4);
  EXPECT_STREQ("abc", text);
}

}  // namespace
