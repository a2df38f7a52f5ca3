// Secure transports between two processes: ip.ssl and ip.spipe (both families) carry
// messages through the SSL module, openssl s_client sees which versions the server takes,
// and peers that cannot prove themselves, or do not negotiate at all, are refused.
//
// The test process and its echo child share a network namespace of their own, so the
// well-known spipe port is free. Certificates are made with the openssl command first;
// the module reads its settings when the transport first needs it, so each case sets
// them before its first transport call.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "own_network.h"
#include "pipe_client.h"
#include "qtest/child_process.h"
#include "qtest/test_certificates.h"
#include "qtr/qtrb.h"

PIPE_TEST_OWN_NETWORK();

namespace {

using pipe_test::address_of;
using qtest::ChildProcess;
using qtest::TestCertificates;

// Points this process's module at the certificates (as a client it trusts their
// authority) before the transport loads it.
void UseModule(const TestCertificates& certificates, const std::string& extra = "") {
  setenv("QTRB_SSLMODULE", QTRBE_MODULE, 1);
  setenv("QTRBE_CAFILE", certificates.authority().c_str(), 1);
  if (!extra.empty()) putenv(strdup(extra.c_str()));
}

// The echo child on protocol sequence code with the given certificate.
std::vector<std::string> EchoEnvironment(const TestCertificates& certificates,
                                         const std::string& leaf = "server") {
  std::vector<std::string> environment = certificates.ServerSettings(leaf);
  environment.push_back(std::string("QTRB_SSLMODULE=") + QTRBE_MODULE);
  return environment;
}

// Sends count messages of size bytes, each answered before the next; the number that
// came back whole. A stream may bring an answer in pieces. (A pipe holds back a packet
// whose third byte reads as more of a call to come: the filler is not one.)
uint32_t Exchange(QTR1_ccb_t* circuit, uint32_t count, uint32_t size) {
  std::string message(size, 'x');
  std::vector<char> buffer(size + 1);
  for (uint32_t n = 0; n < count; ++n) {
    message[0] = static_cast<char>('a' + n % 26);
    if (QTR1_Send(circuit, message.data(), size) != QTR1_STC_OK) return n;
    std::string answer;
    while (answer.size() < size) {
      uint32_t length = static_cast<uint32_t>(buffer.size());
      QTR1_stc_t status = QTR1_ReceiveOn(circuit, buffer.data(), &length);
      if (status == QTR1_STC_NOTREADY) {
        if (QTR1_Wait(circuit, 1, 10) != QTR1_STC_OK) return n;
        continue;
      }
      if (status != QTR1_STC_OK) return n;
      answer.append(buffer.data(), length);
    }
    if (answer != message) return n;
  }
  return count;
}

QTR1_stc_t Call(const std::string& target, QTR1_ccb_t** circuit) {
  auto address = address_of(target);
  return QTR1_Call(circuit, address.data(), static_cast<uint32_t>(address.size()), 0);
}

struct RoundTrip {
  const char* name;
  const char* protseq;  // the echo child's protocol sequence code
  const char* endpoint;
  const char* target;  // printf format with the port
};

class SecureRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(SecureRoundTrip, MessagesGoThereAndBackThroughTheSession) {
  REQUIRE_OWN_NETWORK();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  UseModule(certificates);
  const RoundTrip& c = GetParam();
  ChildProcess echo({PIPE_ECHO, c.endpoint, "30", c.protseq}, EchoEnvironment(certificates));
  std::string ready = echo.ReadLine();
  ASSERT_EQ(ready.rfind("ready ", 0), 0u) << echo.seen();
  char target[128];
  snprintf(target, sizeof target, c.target, ready.c_str() + 6);
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(Call(target, &circuit), QTR1_STC_OK) << target;
  EXPECT_EQ(Exchange(circuit, 200, 64), 200u);
  EXPECT_EQ(Exchange(circuit, 20, 4000), 20u) << "records of a pipe packet's size";
  if (std::string(c.protseq) == "0x32" || std::string(c.protseq) == "0x34") {
    EXPECT_EQ(Exchange(circuit, 3, 200000), 3u) << "a stream larger than a record and a buffer";
  }
  QTR1_Send(circuit, "quit", 4);
  EXPECT_EQ(echo.Finish(), 0);
  QTR1_Drop(circuit);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, SecureRoundTrip,
    testing::Values(RoundTrip{"ssl4", "0x32", "0", "ip.ssl:#127.0.0.1[%s]"},
                    RoundTrip{"ssl6", "0x34", "0", "ip6.ssl:#::1[%s]"},
                    RoundTrip{"spipe4", "0x42", "3660", "ip.spipe:#127.0.0.1[%s]"},
                    RoundTrip{"spipe6", "0x44", "3660", "ip6.spipe:#::1[%s]"}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// An ip.ssl echo child, ready; its port.
std::string StartSslEcho(ChildProcess& echo) {
  std::string ready = echo.ReadLine();
  if (ready.rfind("ready ", 0) != 0) return "";
  return ready.substr(6);
}

TEST(SecureTransport, OpensslClientIsServedOnTls12And13Only) {
  REQUIRE_OWN_NETWORK();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  ChildProcess echo({PIPE_ECHO, "0", "30", "0x32"}, EchoEnvironment(certificates));
  std::string port = StartSslEcho(echo);
  ASSERT_FALSE(port.empty()) << echo.seen();
  struct Version {
    const char* option;
    const char* shown;  // what s_client reports for an accepted version, or null
  };
  for (Version v : {Version{"-tls1_2", "TLSv1.2"}, Version{"-tls1_3", "TLSv1.3"},
                    Version{"-tls1_1", nullptr}, Version{"-tls1", nullptr}}) {
    // The older versions are offered for real: the client's own floor is lowered.
    std::string command = "openssl s_client -brief -connect 127.0.0.1:" + port + " " + v.option +
                          " -CAfile " + certificates.authority() +
                          " -verify_return_error -cipher DEFAULT@SECLEVEL=0 </dev/null 2>&1";
    std::string output =
        qtest::RunProgram({"sh", "-c", command + "; echo exit=$?"}, "", 20).value_or("");
    const bool succeeded = output.find("exit=0") != std::string::npos;
    if (v.shown != nullptr) {
      EXPECT_TRUE(succeeded) << output;
      EXPECT_NE(output.find(std::string("Protocol version: ") + v.shown), std::string::npos)
          << output;
      EXPECT_NE(output.find("Verification: OK"), std::string::npos) << output;
    } else {
      EXPECT_NE(output.find("alert protocol version"), std::string::npos)
          << v.option << " is refused\n"
          << output;
      EXPECT_EQ(output.find("CONNECTION ESTABLISHED"), std::string::npos) << output;
    }
  }
}

// A plain connection to the child's port; -1 when it could not be made.
int ConnectPlain(const std::string& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Seconds until the peer closed the connection (end of stream or reset), reading and
// dropping what it sends; -1 when it stayed open for limit seconds.
double SecondsUntilClosed(int fd, int limit) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    int left = static_cast<int>((limit - elapsed.count()) * 1000);
    if (left <= 0) return -1;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}

TEST(SecureTransport, PlainTextIsClosedAtOnceAndASilentPeerAtTheDeadline) {
  REQUIRE_OWN_NETWORK();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  std::vector<std::string> environment = EchoEnvironment(certificates);
  environment.push_back("QTRBE_HANDSHAKETIME=2");
  ChildProcess echo({PIPE_ECHO, "0", "30", "0x32"}, environment);
  std::string port = StartSslEcho(echo);
  ASSERT_FALSE(port.empty()) << echo.seen();

  int plain = ConnectPlain(port);
  ASSERT_GE(plain, 0);
  const char request[] = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
  ASSERT_EQ(send(plain, request, sizeof request - 1, MSG_NOSIGNAL),
            static_cast<ssize_t>(sizeof request - 1));
  double closed = SecondsUntilClosed(plain, 5);
  EXPECT_GE(closed, 0) << "a plain-text request is not left waiting";
  EXPECT_LT(closed, 1.0);
  close(plain);

  int silent = ConnectPlain(port);
  ASSERT_GE(silent, 0);
  double cut = SecondsUntilClosed(silent, 10);
  EXPECT_GE(cut, 1.5) << "the handshake time is 2 s";
  EXPECT_LT(cut, 4.0);
  close(silent);
}

TEST(SecureTransport, AListenerWithoutACertificateClosesEachConnectionAtOnce) {
  REQUIRE_OWN_NETWORK();
  // The module, but no certificate of the server's own.
  ChildProcess echo({PIPE_ECHO, "0", "30", "0x32"}, {std::string("QTRB_SSLMODULE=") + QTRBE_MODULE,
                                                     "QTRBE_CERTIFICATE=", "QTRBE_KEY="});
  std::string port = StartSslEcho(echo);
  ASSERT_FALSE(port.empty()) << echo.seen();
  // Each one, not only the first: the listener goes on taking them.
  for (int i = 0; i < 3; ++i) {
    int fd = ConnectPlain(port);
    ASSERT_GE(fd, 0);
    double closed = SecondsUntilClosed(fd, 5);
    EXPECT_GE(closed, 0) << "connection " << i << " is left open with nothing to answer it";
    EXPECT_LT(closed, 1.0) << "connection " << i;
    close(fd);
  }
}

struct Refusal {
  const char* name;
  const char* leaf;          // the echo child's certificate
  const char* expected;      // the name the client expects, or null for the address
  const char* client_extra;  // a setting of the client's, or ""
  bool accepted;
};

class SecurePeerCheck : public testing::TestWithParam<Refusal> {};

TEST_P(SecurePeerCheck, OnlyAPeerThatProvesItselfIsReached) {
  REQUIRE_OWN_NETWORK();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  const Refusal& c = GetParam();
  UseModule(certificates, c.client_extra);
  ChildProcess echo({PIPE_ECHO, "0", "30", "0x32"}, EchoEnvironment(certificates, c.leaf));
  std::string port = StartSslEcho(echo);
  ASSERT_FALSE(port.empty()) << echo.seen();
  QTRB_SecurePeerName(c.expected);
  QTR1_ccb_t* circuit = nullptr;
  QTR1_stc_t status = Call("ip.ssl:#127.0.0.1[" + port + "]", &circuit);
  QTRB_SecurePeerName(nullptr);
  if (c.accepted) {
    ASSERT_EQ(status, QTR1_STC_OK);
    EXPECT_EQ(Exchange(circuit, 3, 100), 3u);
    QTR1_Send(circuit, "quit", 4);
  } else {
    EXPECT_EQ(status, QTR1_STC_SSLFAILURE);
  }
  if (circuit != nullptr) QTR1_Drop(circuit);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, SecurePeerCheck,
    testing::Values(Refusal{"address", "server", nullptr, "", true},
                    Refusal{"host_name", "server", "localhost", "", true},
                    Refusal{"wrong_host_name", "server", "elsewhere.invalid", "", false},
                    Refusal{"other_hosts_certificate", "other", nullptr, "", false},
                    Refusal{"untrusted_authority", "untrusted", "localhost", "", false},
                    Refusal{"verification_off", "untrusted", "localhost", "QTRBE_VERIFYPEER=N",
                            true}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(SecureTransport, AServerAsksForAClientCertificateWhenToldTo) {
  REQUIRE_OWN_NETWORK();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  std::vector<std::string> environment = EchoEnvironment(certificates);
  environment.push_back("QTRBE_VERIFYCLIENT=Y");
  ChildProcess echo({PIPE_ECHO, "0", "30", "0x32"}, environment);
  std::string port = StartSslEcho(echo);
  ASSERT_FALSE(port.empty()) << echo.seen();
  // The echo keeps the session open: s_client is ended after a few seconds.
  std::string base = "timeout 3 openssl s_client -connect 127.0.0.1:" + port + " -CAfile " +
                     certificates.authority() + " -verify_return_error";
  // Without a certificate the server ends the session; with one it echoes.
  auto run = [](const std::string& command) {
    return qtest::RunProgram({"sh", "-c", command + " 2>/dev/null; true"}, "", 20).value_or("");
  };
  EXPECT_EQ(run("(echo hello; sleep 1) | " + base + " -quiet").find("hello"), std::string::npos);
  EXPECT_NE(run("(echo hello; sleep 1) | " + base + " -quiet -cert " +
                certificates.certificate("client") + " -key " + certificates.key("client"))
                .find("hello"),
            std::string::npos);
}

// A listener that takes connections and never answers: a TLS client's handshake waits on
// it until its deadline.
struct SilentListener {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string port;
  SilentListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port = std::to_string(ntohs(address.sin_port));
  }
  ~SilentListener() { close(fd); }
  // Waits up to `seconds` for a connection to be queued.
  bool Connected(int seconds) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, seconds * 1000) == 1;
  }
};

TEST(SecureTransport, AHandshakeWaitingOnASilentPeerHoldsUpNoOtherCall) {
  REQUIRE_OWN_NETWORK();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  UseModule(certificates);
  ChildProcess echo({PIPE_ECHO, "0", "30", "0x32"}, EchoEnvironment(certificates));
  std::string port = StartSslEcho(echo);
  ASSERT_FALSE(port.empty()) << echo.seen();
  SilentListener silent;
  ASSERT_FALSE(silent.port.empty());
  // The first call's handshake waits the whole handshake time (10 s) on the silent peer.
  QTR1_stc_t stalled = QTR1_STC_OK;
  std::thread first([&] {
    QTR1_ccb_t* circuit = nullptr;
    stalled = Call("ip.ssl:#127.0.0.1[" + silent.port + "]", &circuit);
    if (circuit != nullptr) QTR1_Drop(circuit);
  });
  ASSERT_TRUE(silent.Connected(10));
  // Meanwhile a call of the same transport to a live peer goes through at once.
  auto start = std::chrono::steady_clock::now();
  QTR1_ccb_t* circuit = nullptr;
  EXPECT_EQ(Call("ip.ssl:#127.0.0.1[" + port + "]", &circuit), QTR1_STC_OK);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 3.0) << "the second call waited for the first one's handshake";
  if (circuit != nullptr) {
    EXPECT_EQ(Exchange(circuit, 3, 100), 3u);
    QTR1_Send(circuit, "quit", 4);
    QTR1_Drop(circuit);
  }
  first.join();
  EXPECT_EQ(stalled, QTR1_STC_SSLFAILURE) << "a peer that never negotiates is refused";
}

// The process ends while a thread's handshake waits on a silent peer: the exit's shutdown
// of the connection ends the handshake at once instead of waiting behind it.
void ExitDuringAHandshake() {
  SilentListener silent;
  if (silent.port.empty()) _exit(3);
  std::thread([&] {
    QTR1_ccb_t* circuit = nullptr;
    Call("ip.ssl:#127.0.0.1[" + silent.port + "]", &circuit);
  }).detach();
  if (!silent.Connected(10)) _exit(4);
  // The handshake has begun: give its ClientHello time to be written.
  usleep(100000);
  exit(0);
}

TEST(SecureTransport, AProcessEndsAtOnceWhileAHandshakeWaits) {
  REQUIRE_OWN_NETWORK();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  UseModule(certificates);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(ExitDuringAHandshake(), testing::ExitedWithCode(0), "");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 4.0) << "the exit waited for the handshake's deadline (10 s)";
}

TEST(SecureTransport, AKeyFileOthersMayReadIsRefused) {
  REQUIRE_OWN_NETWORK();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  UseModule(certificates);
  ASSERT_EQ(chmod(certificates.key("server").c_str(), 0644), 0);
  ChildProcess echo({PIPE_ECHO, "0", "30", "0x32"}, EchoEnvironment(certificates));
  std::string port = StartSslEcho(echo);
  ASSERT_FALSE(port.empty()) << echo.seen();
  QTR1_ccb_t* circuit = nullptr;
  EXPECT_NE(Call("ip.ssl:#127.0.0.1[" + port + "]", &circuit), QTR1_STC_OK)
      << "a server without its key negotiates nothing";
  if (circuit != nullptr) QTR1_Drop(circuit);
}

}  // namespace

// The secure pipe against the independent pipe peer in its TLS mode: the pipe's set-up,
// roles and second channel run as on ip.pipe, each connection a TLS session first.
namespace {

using pipe_test::PipeServer;
using pipe_test::receive_on;

constexpr uint16_t kSecurePipe = 0x42;  // ip.spipe

// This process serves and calls with the server certificate and trusts its authority.
void UseModuleAsServer(const TestCertificates& certificates) {
  UseModule(certificates);
  setenv("QTRBE_CERTIFICATE", certificates.certificate("server").c_str(), 1);
  setenv("QTRBE_KEY", certificates.key("server").c_str(), 1);
}

std::vector<std::string> PipePeer(std::vector<std::string> arguments,
                                  const TestCertificates& certificates) {
  arguments.insert(arguments.begin(), {"/usr/bin/python3", PIPE_PEER});
  arguments.insert(arguments.end(), {"--tls", certificates.directory()});
  return arguments;
}

TEST(SecurePipeRoles, OriginatorGetsRoleSixAndOneChannel) {
  REQUIRE_OWN_NETWORK();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  UseModuleAsServer(certificates);
  ChildProcess acceptor(PipePeer({"accept", "--port", "3660", "--messages", "2"}, certificates));
  ASSERT_EQ(acceptor.ReadLine(), "ready");
  PipeServer local(0, kSecurePipe);
  ASSERT_EQ(local.status(), QTR1_STC_OK);
  auto target = address_of("ip.spipe:#127.0.0.1[3660]");
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0),
            QTR1_STC_OK);
  ASSERT_EQ(QTR1_Send(circuit, "hello", 5), QTR1_STC_OK);
  ASSERT_EQ(QTR1_Send(circuit, "again", 5), QTR1_STC_OK);
  EXPECT_EQ(acceptor.ReadLine(), "ok request role=1 type=8") << acceptor.seen();
  for (const char* expected : {"hello", "again"}) {
    std::string message;
    ASSERT_EQ(receive_on(circuit, &message), QTR1_STC_OK);
    EXPECT_EQ(message, expected);
  }
  EXPECT_EQ(acceptor.ReadLine(), "ok echoed 2");
  EXPECT_EQ(acceptor.Finish(), 0);
  QTR1_Drop(circuit);
}

TEST(SecurePipeRoles, AcceptorAnswersRoleThreeAndOpensTheSecondChannel) {
  REQUIRE_OWN_NETWORK();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  UseModuleAsServer(certificates);
  PipeServer local(0, kSecurePipe);
  ASSERT_EQ(local.status(), QTR1_STC_OK);
  // The pipe's listening port lies one port range (4096) above the family's well-known
  // port, and the server's endpoint one above that.
  std::string endpoint = std::to_string(local.endpoint());
  std::string listening = std::to_string(local.endpoint() - 1);
  ChildProcess originator(
      PipePeer({"originate", "--port", "3660", "--connect", listening, "--endpoint", endpoint},
               certificates));
  ASSERT_EQ(originator.ReadLine(), "ready");
  EXPECT_EQ(originator.ReadLine(), "ok answered role=3") << originator.seen();
  EXPECT_EQ(originator.ReadLine(), "ok second channel role=4") << originator.seen();
  std::string message;
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_TRUE(local.receive(&message, &circuit));
  EXPECT_EQ(message, "ping");
  uint32_t source = 0;
  QTR1_ExtractEndpoint(circuit->address, circuit->address_length, &source);
  EXPECT_EQ(source, 3660u);
  ASSERT_EQ(QTR1_Send(circuit, "pong", 4), QTR1_STC_OK);
  EXPECT_EQ(originator.ReadLine(), "ok reply on the second channel");
  EXPECT_EQ(originator.Finish(), 0);
  QTR1_Drop(circuit);
}

}  // namespace
