// HTTPS: the server's https listen rows answer curl, only TLS crosses the wire, the
// client fetches from openssl s_server with the server proven, and peers that stall in
// the handshake or speak plain text hold nothing.
//
// Each case runs in a network namespace of its own (the well-known port 3661 is free
// there), shared with the processes it starts. Certificates are made with the openssl
// command; the SSL module reads its settings when the transport first needs it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host_process.h"
#include "own_network.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_certificates.h"
#include "qtest/test_directory.h"
#include "qwb/qwb.h"

// Drives both ends of HTTPS with real peer programs. The server cases build an environment with
// HostEnvironment, start a HostProcess, wait until it is ready and then reach it with curl, raw
// sockets or a script. The client cases turn this round: they put the settings into this process's
// own environment and call the QWB1 functions through Fetch against openssl. Every test first
// requires its own network and then makes its certificates, because the settings of both ends are
// derived from them. The fixed port 3661 can be used only because of that private network.
PIPE_TEST_OWN_NETWORK();

namespace {

using qtest::ChildProcess;
using qtest::TestCertificates;
using qwbtest::Curl;
using qwbtest::HostProcess;

// Builds the "NAME=value" strings for a host: the certificate settings, then the path of the SSL
// module, then the entries of the single test. Each caller passes its QTR_TRANSPORT in more, since
// nothing is set for it here.
std::vector<std::string> HostEnvironment(const TestCertificates& certificates,
                                         std::vector<std::string> more) {
  std::vector<std::string> environment = certificates.ServerSettings();
  environment.push_back(std::string("QTRB_SSLMODULE=") + QTRBE_MODULE);
  environment.insert(environment.end(), more.begin(), more.end());
  return environment;
}

// The port of the host's listener on protseq whose well-known port is well_known.
uint16_t ListenerPort(const HostProcess& host, const std::string& protseq, uint16_t well_known) {
  for (const qwbtest::ListenerInfo& info : host.listeners())
    if (info.protseq == protseq && info.well_known == well_known) return info.port;
  // 0 means that no such listener exists. Callers assert against it before they put the port into
  // a URL.
  return 0;
}

// Gives one line per listener, so that a failed port lookup shows what the host did open.
std::string Listeners(const HostProcess& host) {
  std::string text;
  for (const qwbtest::ListenerInfo& info : host.listeners())
    text += info.protseq + " " + std::to_string(info.port) + " " + std::to_string(info.well_known) +
            " " + info.role + "\n";
  return text;
}

struct Row {
  const char* name;
  // Only whether it is empty matters. Any other text makes the test pick a free port at run time,
  // and the text itself never reaches the host.
  const char* https_setting;  // "" keeps the default well-known port 3661
};

class HttpsListenRows : public testing::TestWithParam<Row> {};

TEST_P(HttpsListenRows, CurlIsAnsweredOverBothFamilies) {
  REQUIRE_OWN_NETWORK();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  uint16_t well_known = 3661;
  std::string transport = "QTR_TRANSPORT=http:0";
  // With the empty setting the host is told only "http:0", yet its https listeners are still
  // expected, at 3661. Otherwise a free port such as 40123 gives "http:0 https:40123".
  if (*GetParam().https_setting != '\0') {
    well_known = qtest::FreeLoopbackPort();
    transport += " https:" + std::to_string(well_known);
  }
  HostProcess host(HostEnvironment(certificates, {transport}));
  ASSERT_TRUE(host.ready());
  ASSERT_NE(ListenerPort(host, "ip.ssl", well_known), 0) << Listeners(host);
  ASSERT_NE(ListenerPort(host, "ip6.ssl", well_known), 0) << Listeners(host);
  const std::string trust = "--cacert " + certificates.authority() + " ";
  // Covers the host name, the IPv6 literal, and the port that the ip.ssl listener itself reports,
  // which is looked up separately from the well-known one.
  for (const std::string& authority :
       {"localhost:" + std::to_string(well_known), "[::1]:" + std::to_string(well_known),
        "localhost:" + std::to_string(ListenerPort(host, "ip.ssl", well_known))}) {
    qwbtest::Reply reply = Curl(trust + "https://" + authority + "/demo/echo -d secret-ish");
    EXPECT_EQ(reply.status, 200) << authority << "\n" << reply.diagnostics;
    EXPECT_EQ(reply.body, "secret-ish") << authority;
  }
  // curl without the authority does not trust the server.
  qwbtest::Reply untrusted = Curl("https://localhost:" + std::to_string(well_known) + "/");
  // Status and exit code are checked together: curl has to fail, and no HTTP status may have come
  // back before it did.
  EXPECT_EQ(untrusted.status, 0);
  EXPECT_NE(untrusted.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Ports, HttpsListenRows,
                         testing::Values(Row{"well_known", ""}, Row{"configured", "https"}),
                         [](const testing::TestParamInfo<Row>& info) {
                           // Becomes the last part of the test's name, so it may hold only
                           // letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Counts the frames of a capture that match a display filter.
size_t CountFrames(const std::string& capture, const std::string& filter) {
  // Port 3661 is declared as TLS because tshark would not know it by number. One field per frame
  // is printed, so lines equal frames: output "4\n6\n9\n" counts as 3.
  auto output = qtest::RunProgram({"tshark", "-r", capture, "-d", "tcp.port==3661,tls", "-Y",
                                   filter, "-T", "fields", "-e", "frame.number"},
                                  "", 60);
  // A failed run gives the largest size_t instead of 0, so the check for no clear HTTP cannot pass
  // merely because tshark did not run.
  if (!output) return static_cast<size_t>(-1);
  size_t lines = 0;
  for (char c : *output) lines += c == '\n';
  return lines;
}

TEST(HttpsWire, OnlyTlsRecordsCrossTheHttpsPort) {
  REQUIRE_OWN_NETWORK();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  HostProcess host(HostEnvironment(certificates, {"QTR_TRANSPORT=http:0"}));
  ASSERT_TRUE(host.ready());
  std::string capture = qtest::FreshDirectory("https_wire") + "/lo.pcapng";
  ChildProcess tshark({"tshark", "-i", "lo", "-f", "tcp port 3661", "-w", capture});
  ASSERT_TRUE(tshark.started()) << "tshark is not installed";
  // dumpcap has no line of its own on its output: wait until it writes the capture file.
  for (int i = 0; i < 100 && std::ifstream(capture).peek() == EOF; ++i) usleep(100000);
  // The loop above gives up after 10 s (100 waits of 0.1 s). This adds a margin between the file's
  // first bytes and the request, whose opening handshake has to be in the capture.
  usleep(500000);
  qwbtest::Reply reply = Curl("--cacert " + certificates.authority() +
                              " https://localhost:3661/demo/echo -d plain-words-in-the-body");
  EXPECT_EQ(reply.status, 200) << reply.diagnostics;
  // Leaves time for the last frames to be captured before tshark is stopped.
  usleep(500000);
  // SIGINT ends a capture the way Ctrl-C does. The file is read only after this.
  tshark.Finish(5, SIGINT);
  std::ifstream file(capture, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Without this, an empty capture would satisfy both of the searches below.
  ASSERT_GT(bytes.size(), 0u) << "nothing captured";
  EXPECT_EQ(bytes.find("plain-words-in-the-body"), std::string::npos);
  EXPECT_EQ(bytes.find("HTTP/1.1"), std::string::npos);
  EXPECT_GT(CountFrames(capture, "tls.app_data"), 0u) << "application data";
  EXPECT_GT(CountFrames(capture, "tls.handshake.type == 1"), 0u) << "a client hello";
  EXPECT_EQ(CountFrames(capture, "http"), 0u) << "no clear HTTP";
}

// One fetch through the HTTP client of this process.
struct Fetched {
  QWB1_stc_t opened = 0;
  // Keeps its initial 0 when opening failed, so look at it only after opened.
  QWB1_stc_t requested = 0;
  std::string entity;
};

Fetched Fetch(const std::string& url) {
  Fetched result;
  QWB1_activity_t activity = nullptr;
  result.opened = QWB1_NewActivity(nullptr, &activity, url.c_str(),
                                   static_cast<uint32_t>(url.size()), QWB1_METHOD_GET, 0, nullptr);
  if (result.opened != QWB1_STC_OK) return result;
  QWB1_headers_t* headers = nullptr;
  result.requested = QWB1_RequestActivity(activity, &headers);
  // Reading depends on headers having been delivered, not on the status. The caller has to check
  // requested itself.
  if (headers != nullptr && QWB1_OpenEntity(activity, nullptr, nullptr) == QWB1_STC_OK) {
    char piece[1000];
    for (;;) {
      // Goes in as the room in piece and comes back as the bytes received, so it is set again on
      // each turn.
      uint32_t length = sizeof piece;
      // Any status but OK ends the loop. The end of the entity and an error look alike here, and
      // entity keeps what had arrived.
      if (QWB1_Get(activity, piece, &length) != QWB1_STC_OK) break;
      result.entity.append(piece, length);
    }
  }
  QWB1_DeleteActivity(activity);
  return result;
}

struct Server {
  const char* name;
  const char* leaf;  // the certificate openssl s_server shows
  const char* host;  // in the URL
  bool fetched;
};

class HttpsClient : public testing::TestWithParam<Server> {};

TEST_P(HttpsClient, FetchesOnlyFromAServerThatProvesTheUrlsHost) {
  REQUIRE_OWN_NETWORK();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  setenv("QTRB_SSLMODULE", QTRBE_MODULE, 1);
  setenv("QTRBE_CAFILE", certificates.authority().c_str(), 1);
  // Set before Fetch makes the first use of the transport in this test; the client runs in this
  // process, so its settings cannot be passed as to a child.
  setenv("QTR_TRANSPORT", "http:0 https:0", 1);
  const Server& c = GetParam();
  const std::string port = std::to_string(qtest::FreeLoopbackPort());
  // With -www the server answers a GET with a status page that shows its command line and the
  // session's protocol, which is where "s_server" and "TLSv1.3" are found below.
  ChildProcess server({"openssl", "s_server", "-www", "-accept", port, "-cert",
                       certificates.certificate(c.leaf), "-key", certificates.key(c.leaf)});
  // openssl prints ACCEPT once it is listening. An earlier connection could be refused, which
  // would make the failing cases pass for the wrong reason.
  ASSERT_EQ(server.WaitFor("ACCEPT", 10), "ACCEPT") << server.seen();
  Fetched fetched = Fetch(std::string("https://") + c.host + ":" + port + "/");
  if (c.fetched) {
    ASSERT_EQ(fetched.opened, QWB1_STC_OK);
    EXPECT_EQ(fetched.requested, QWB1_STC_OK);
    EXPECT_NE(fetched.entity.find("s_server"), std::string::npos) << fetched.entity;
    EXPECT_NE(fetched.entity.find("TLSv1.3"), std::string::npos) << fetched.entity;
  } else {
    // The failure is expected from the opening itself, before QWB1_RequestActivity is ever called.
    EXPECT_NE(fetched.opened, QWB1_STC_OK) << "no request goes to a server that is not proven";
  }
}

// The first two rows share one leaf, which has to prove both a name and an address. The failing
// rows differ from by_name only in the leaf, so the certificate alone decides the outcome.
INSTANTIATE_TEST_SUITE_P(
    Servers, HttpsClient,
    testing::Values(Server{"by_name", "server", "localhost", true},
                    Server{"by_address", "server", "127.0.0.1", true},
                    Server{"wrong_host_name", "other", "localhost", false},
                    Server{"untrusted_authority", "untrusted", "localhost", false}),
    [](const testing::TestParamInfo<Server>& info) { return std::string(info.param.name); });

// Connections from 127.0.0.2 that send nothing after connecting.
std::vector<int> StallingConnections(uint16_t port, int count) {
  // The caller owns the descriptors and closes them. After a failure the list is shorter than
  // count, so its size has to be checked.
  std::vector<int> sockets;
  for (int i = 0; i < count; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7F000002);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      close(fd);
      break;
    }
    sockets.push_back(fd);
  }
  return sockets;
}

// How many of the sockets the peer has closed (end of stream or reset) by now.
int ClosedByPeer(const std::vector<int>& sockets) {
  int closed = 0;
  for (int fd : sockets) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) == 1) {
      char byte;
      // Zero is end of stream and a negative result a reset. A received byte means the peer has
      // sent something, so the socket does not count yet; one byte is taken per call, and the end
      // shows once the rest is drained.
      if (recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) ++closed;
    }
  }
  return closed;
}

TEST(HttpsHostile, StalledHandshakesAreCutWhileAGenuineClientIsServed) {
  REQUIRE_OWN_NETWORK();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  // Room for every stalling connection: what is shown is the handshake's deadline, not the
  // connection caps.
  HostProcess host(
      HostEnvironment(certificates, {"QTR_TRANSPORT=http:0", "QTRBE_HANDSHAKETIME=3",
                                     "QWB_MAXCONNECTIONS=3000", "QWB_MAXPEERCONNECTIONS=2000"}));
  ASSERT_TRUE(host.ready());
  // Taken before the first connect, so both times measured below include making the 1000
  // connections.
  auto started = std::chrono::steady_clock::now();
  std::vector<int> stalled = StallingConnections(3661, 1000);
  ASSERT_EQ(stalled.size(), 1000u);
  qwbtest::Reply reply = Curl("--cacert " + certificates.authority() +
                              " https://localhost:3661/demo/echo -d meanwhile");
  EXPECT_EQ(reply.status, 200) << reply.diagnostics;
  EXPECT_EQ(reply.body, "meanwhile");
  double served = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // No stalled connection is older than started, so under 3 s none has reached its handshake time:
  // curl was served beside them, not after they were cut.
  EXPECT_LT(served, 3.0) << "the genuine client is served while the others stall";
  int closed = 0;
  while (closed < 1000 && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
    usleep(200000);
    // Counted afresh on each pass, not added up, because a closed socket keeps reporting its end.
    closed = ClosedByPeer(stalled);
  }
  double cut = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("1000 stalled handshakes: genuine client served after %.2f s, all cut after %.2f s\n",
              served, cut);
  EXPECT_EQ(closed, 1000);
  // Leaves 3 s beyond the deadline for connecting, for curl and for the 0.2 s steps of the loop.
  EXPECT_LT(cut, 6.0) << "the handshake time is 3 s";
  for (int fd : stalled) close(fd);
}

// Over TLS as in the clear: a peer that goes on sending an upload the server refused reads
// the answer, its sends after it do not fail, and it reads the end of the session.
TEST(HttpsHostile, ARefusedUploadIsAnsweredToAPeerThatGoesOnSending) {
  REQUIRE_OWN_NETWORK();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  HostProcess host(HostEnvironment(certificates, {"QTR_TRANSPORT=http:0", "QWB_MAXENTITY=65536"}));
  ASSERT_TRUE(host.ready());
  std::optional<std::string> rest =
      qtest::RunProgram({"python3", QWB_REFUSED_UPLOAD, "localhost", "3661", "length", "rest",
                         certificates.authority()},
                        "", 60);
  ASSERT_TRUE(rest.has_value());
  // All 1048576 bytes are sent, 16 times the 65536 allowed, although the answer is a refusal.
  EXPECT_EQ(*rest, "answer=HTTP/1.1 413 Content Too Large|sent=1048576|error=none\n");
  // A new connection shows that the host still serves after the refused upload.
  qwbtest::Reply reply = Curl("--cacert " + certificates.authority() +
                              " https://localhost:3661/demo/echo -d afterwards");
  EXPECT_EQ(reply.body, "afterwards") << reply.diagnostics;
}

TEST(HttpsHostile, PlainTextOnTheHttpsPortIsClosedAtOnce) {
  REQUIRE_OWN_NETWORK();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  HostProcess host(HostEnvironment(certificates, {"QTR_TRANSPORT=http:0"}));
  ASSERT_TRUE(host.ready());
  bool closed = false;
  auto started = std::chrono::steady_clock::now();
  std::string answer =
      qwbtest::RawExchange(3661, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", 5, &closed);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_TRUE(closed);
  EXPECT_LT(seconds, 1.0);
  // Other bytes, such as a TLS alert, may come back; only an HTTP answer is ruled out.
  EXPECT_EQ(answer.find("HTTP/1.1"), std::string::npos) << "nothing is answered in the clear";
}

}  // namespace
