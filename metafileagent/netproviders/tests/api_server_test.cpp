// The API provider end to end: an APIS provider started through the exports in a network
// and mount namespace of the test's own, with the host's routines receiving rows and
// statuses. Partners: hand-written request fixtures sent by socat over UDP and TCP, the
// test's own sockets (pieces, other senders, hostile partners), and the API client
// library's dp_ calls.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qavclient/qavclient.h"
#include "qfn/bss1.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "socket_sandbox.h"
#include "xdpudp/anchor.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_api.h"

struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPort = 7600;  // the default port: the namespace is the test's own

struct Call {
  std::string table;
  int status = -1;  // -1 for a row
  std::string source;
  std::string name;
};

std::mutex calls_lock;
std::condition_variable calls_changed;
std::vector<Call> calls;

int OnStatus(const char*, const char* table, const char* source, int status) {
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back({table, status, source != nullptr ? source : "", ""});
  calls_changed.notify_all();
  return 0;
}

int OnData(const char*, const char* table, const char* source, const char*,
           const QAVP_AttributePair* pairs, int count) {
  Call call{table, -1, source != nullptr ? source : "", ""};
  for (int i = 0; i < 127 && count > 0; ++i)
    if (pairs[i].name != nullptr && std::string(pairs[i].name) == "Name")
      call.name = pairs[i].value;
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back(call);
  calls_changed.notify_all();
  return 0;
}

template <typename Test>
bool WaitFor(Test test, int seconds = 10) {
  std::unique_lock<std::mutex> hold(calls_lock);
  return calls_changed.wait_for(hold, std::chrono::seconds(seconds), [&] {
    for (const Call& c : calls)
      if (test(c)) return true;
    return false;
  });
}

std::vector<std::string> RowNames() {
  std::lock_guard<std::mutex> hold(calls_lock);
  std::vector<std::string> names;
  for (const Call& c : calls)
    if (c.status < 0) names.push_back(c.name);
  return names;
}

bool HasRow(const std::string& name, int seconds = 10) {
  return WaitFor([&](const Call& c) { return c.status < 0 && c.name == name; }, seconds);
}

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QUENDAL_SOURCE_DIR) + "/tests/fixtures/dpapi/" + name,
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Request(const std::string& code, const std::string& parameters) {
  return "QAVPAPI300" + code + parameters + "!!!!!!!!";
}

// A partner's socket on a local address of its own.
class Partner {
 public:
  Partner(int type, const std::string& local) {
    socket_ = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, local.c_str(), &address.sin_addr);
    bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    server_.sin_family = AF_INET;
    server_.sin_port = htons(kPort);
    inet_pton(AF_INET, "127.0.0.1", &server_.sin_addr);
    if (type == SOCK_STREAM)
      connected_ = connect(socket_, reinterpret_cast<sockaddr*>(&server_), sizeof server_) == 0;
  }
  ~Partner() {
    if (socket_ >= 0) close(socket_);
  }
  Partner(const Partner&) = delete;
  Partner& operator=(const Partner&) = delete;

  bool connected() const { return connected_; }
  void Send(const std::string& bytes) {
    sendto(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
  }
  std::string Receive(int ms = 3000) {
    pollfd p{socket_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return "";
    char buffer[8192];
    ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  std::string Ask(const std::string& bytes, int ms = 3000) {
    Send(bytes);
    return Receive(ms);
  }

 private:
  int socket_ = -1;
  bool connected_ = false;
  sockaddr_in server_{};
};

class ApiServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qsock::TheSandbox().error.empty()) << qsock::TheSandbox().error;
    {
      std::lock_guard<std::mutex> hold(calls_lock);
      calls.clear();
    }
    QAV0_InitializeProductSpec(nullptr, 1);
    work_ = qtest::NamedDirectory("work", true);
    ASSERT_EQ(BSS1_PutEnv(("QAV_WORK_PATH=" + work_ + "/").c_str()), 0);
    ASSERT_EQ(BSS1_PutEnv("QAVP_SOCK_INADDR_ANY=Y"), 0);
    ASSERT_EQ(QAVP_StartCommonProvider(&handle_, QAVP_DP_APIS), 0);
    ASSERT_EQ(QAVP_RegisterStatusCallback(handle_, OnStatus), 0);
    ASSERT_EQ(QAVP_RegisterDataCallback(handle_, OnData), 0);
    const std::string orders =
        "//APPL ORDERS\n//NAME ROWS E 2\n//SOURCE API\n//ATTRIBUTES ';'\nName D 32\n"
        "Value C 999999\n";
    ASSERT_EQ(QAVP_LoadMetafile(handle_, orders.c_str(), static_cast<int>(orders.size() + 1)), 0);
    ASSERT_TRUE(Listening()) << "the API server listens on " << kPort;
    start_ = std::to_string(QAVP_GetMainDPanchor(QAVP_DP_APIS)->StartTime);
  }
  void TearDown() override {
    if (handle_ == nullptr) return;
    auto begun = Clock::now();
    EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(15)) << "the wake-up ends the server";
  }
  static bool Listening() {
    for (int i = 0; i < 100; ++i) {
      Partner probe(SOCK_STREAM, "127.0.0.1");
      if (probe.connected()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // socat's answer to one request from a file (UDP or TCP), within two seconds.
  static std::string Socat(const std::string& fixture, bool tcp) {
    std::string address = (tcp ? "TCP:127.0.0.1:" : "UDP:127.0.0.1:") + std::to_string(kPort);
    return qtest::RunProgram({"socat", "-t", "2", "-T", "2", "-", address}, Fixture(fixture), 30)
        .value_or("<socat failed>");
  }

  void* handle_ = nullptr;
  std::string work_;
  std::string start_;
};

TEST_F(ApiServerTest, FixtureRequestsOverUdpAndTcpGetTheirReplyBytes) {
  ASSERT_EQ(qtest::RunProgram({"socat", "-V"}, "", 30).has_value(), true)
      << "socat is needed (scripts/packages.txt)";
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "TCP" : "UDP");
    EXPECT_EQ(Socat("begin_input.req", tcp), "0 " + start_ + "#;");
    EXPECT_EQ(Socat("wrong_tag.req", tcp), "") << "a wrong tag is answered by nothing";
    EXPECT_EQ(Socat("unknown_application.req", tcp), "51 " + start_);
    EXPECT_EQ(Socat("unknown_table.req", tcp), "52 " + start_);
  }
  EXPECT_EQ(Socat("send_data_first.req", false), "13 " + start_) << "no session";
  EXPECT_EQ(Socat("send_data_first.req", true), "13 " + start_);
}

TEST_F(ApiServerTest, UdpPartnerSendsRowsInSamplesAndEndsItsInput) {
  Partner partner(SOCK_DGRAM, "127.0.0.2");
  EXPECT_EQ(partner.Ask(Request("BGNINP", "ORDERS ROWS ")), "0 " + start_ + "#;");
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.table == "ROWS" && c.status == 1; }));
  EXPECT_EQ(partner.Ask(Request("SNDDTA", "a;1;\nb;2;\n")), "0 " + start_);
  ASSERT_TRUE(HasRow("b"));
  EXPECT_EQ(partner.Ask(Request("BGNROW", "")), "0 " + start_);
  EXPECT_EQ(partner.Ask(Request("SNDDTA", "c;3;\nd;4;\n")), "0 " + start_);
  EXPECT_EQ(partner.Ask(Request("ENDROW", "")), "0 " + start_);
  ASSERT_TRUE(HasRow("d")) << "the sample's last row goes with its end";
  EXPECT_EQ(partner.Ask(Request("SNDDTA", "!!!!!!!!")), "0 " + start_) << "no row";
  EXPECT_EQ(partner.Ask(Request("RESULT", "4711;text;")), "85 " + start_);
  EXPECT_EQ(partner.Ask(Request("BGNINP", "ORDERS ROWS ")), "13 " + start_);
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(partner.Ask(Request("ENDINP", ""), 20000), "0 " + start_);
  EXPECT_TRUE(WaitFor([](const Call& c) { return c.table == "ROWS" && c.status == 0; }, 20));
  EXPECT_EQ(partner.Ask(Request("SNDDTA", "e;5;\n")), "13 " + start_)
      << "after its end of input the partner starts again with BGNINP";
}

TEST_F(ApiServerTest, PiecesOfOneSenderJoinAndAnotherSenderStaysApart) {
  Partner a(SOCK_DGRAM, "127.0.0.3");
  Partner b(SOCK_DGRAM, "127.0.0.4");
  ASSERT_EQ(a.Ask(Request("BGNINP", "ORDERS ROWS ")), "0 " + start_ + "#;");
  std::string rows = "QAVPAPI300SNDDTA";
  for (int i = 0; rows.size() < 600; ++i) rows += "p" + std::to_string(i) + ";1;\n";
  a.Send(rows);
  EXPECT_EQ(b.Ask(Request("SNDDTA", "x;1;\n")), "13 " + start_) << "b is a partner of its own";
  EXPECT_EQ(a.Ask("last;9;\n!!!!!!!!"), "0 " + start_) << "a's pieces make one request";
  ASSERT_TRUE(HasRow("last"));
  EXPECT_EQ(RowNames().front(), "p0");
  // A piece never completed is taken as it stands after 3 s.
  a.Send(rows.substr(0, 520) + "\nlone;1;");
  EXPECT_EQ(a.Receive(6000), "0 " + start_);
  EXPECT_TRUE(HasRow("lone"));
}

TEST_F(ApiServerTest, TcpSessionThroughTheClientLibrary) {
  ASSERT_EQ(BSS1_PutEnv("QAVP_API_DPAPI_HOST=127.0.0.1"), 0);
  setenv("QAVP_API_DPAPI_HOST", "127.0.0.1", 1);
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "TCP" : "UDP");
    int status = -1;
    DP_API_Handle* handle = dp_AllocateHandle(&status);
    ASSERT_NE(handle, nullptr);
    if (tcp) ASSERT_EQ(dp_OpenSession(handle, &status), 1) << status;
    ASSERT_EQ(dp_BeginInput(handle, "ORDERS", "ROWS", &status), 1) << status;
    std::string prefix = tcp ? "t" : "u";
    auto row = [&](const std::string& name) {
      char* user = nullptr;
      ASSERT_EQ(dp_AllocateBuffer(handle, &user, 0, &status), 1);
      ASSERT_EQ(dp_FormatBufferData(user, name.data(), static_cast<int>(name.size()), 0, &status),
                1);
      ASSERT_EQ(dp_FormatBufferData(user, "7", 1, 0, &status), 1);
      ASSERT_EQ(dp_InputData(user, &status), 1) << status;
      dp_FreeBuffer(user, &status);
    };
    row(prefix + "1");
    ASSERT_TRUE(HasRow(prefix + "1")) << "the client learned the delimiter ';'";
    ASSERT_EQ(dp_BeginSample(handle, &status), 1) << status;
    row(prefix + "2");
    row(prefix + "3");
    ASSERT_EQ(dp_EndSample(handle, &status), 1) << status;
    ASSERT_TRUE(HasRow(prefix + "3"));
    ASSERT_EQ(dp_EndInput(handle, &status), 1) << status;
    if (tcp) dp_CloseSession(handle, &status);
    dp_FreeHandle(handle, &status);
  }
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"u1", "u2", "u3", "t1", "t2", "t3"}));
}

TEST_F(ApiServerTest, HostilePartnersHoldNoOne) {
  // Silent: a connection that sends nothing.
  Partner silent(SOCK_STREAM, "127.0.0.5");
  ASSERT_TRUE(silent.connected());
  // Trickling: a TCP request a byte at a time.
  Partner trickle(SOCK_STREAM, "127.0.0.6");
  ASSERT_TRUE(trickle.connected());
  std::string begin = Request("BGNINP", "ORDERS ROWS ");
  for (size_t i = 0; i < 12; ++i) {
    trickle.Send(begin.substr(i, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Flooding: datagrams of garbage and of wrong tags from one sender.
  Partner flood(SOCK_DGRAM, "127.0.0.7");
  for (int i = 0; i < 2000; ++i) flood.Send(i % 2 ? std::string(900, 'f') : "QAVPAPI999BGNINP");
  // Oversized: 300 KB over TCP without an end mark.
  Partner big(SOCK_STREAM, "127.0.0.8");
  ASSERT_TRUE(big.connected());
  std::string huge = "QAVPAPI300SNDDTA" + std::string(300000, 'z');
  big.Send(huge);
  // Forged: another port of a partner's address sends rows for its session.
  Partner owner(SOCK_DGRAM, "127.0.0.9");
  Partner forger(SOCK_DGRAM, "127.0.0.9");
  // The kernel drops datagrams of a full socket buffer: the owner asks again after a
  // silent second, as the client library does after its wait.
  auto begun = Clock::now();
  std::string answer;
  for (int attempt = 0; attempt < 5 && answer.empty(); ++attempt)
    answer = owner.Ask(Request("BGNINP", "ORDERS ROWS "), 1000);
  EXPECT_EQ(answer, "0 " + start_ + "#;");
  EXPECT_LT(Clock::now() - begun, std::chrono::seconds(5)) << "served beside the others";
  EXPECT_EQ(forger.Ask(Request("SNDDTA", "forged;1;\n")), "13 " + start_);
  EXPECT_EQ(owner.Ask(Request("SNDDTA", "owned;1;\n")), "0 " + start_);
  ASSERT_TRUE(HasRow("owned"));
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"owned"})) << "the forged row went nowhere";
  // Its own open piece joins what it sends next until the piece is due after 3 s.
  answer.clear();
  for (int attempt = 0; attempt < 6 && answer.empty(); ++attempt)
    answer = flood.Ask(Request("BGNINP", "ORDERS ROWS "), 1000);
  EXPECT_EQ(answer, "0 " + start_ + "#;")
      << "the flooding sender itself is served once it speaks the protocol";
}

}  // namespace
