// Exchanges with the agent double answering hand-written datagrams, with a response wait
// of one second (QAVP_SNMP_GET_INIT_WAIT=1).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"
#include "response_wait.h"
#include "snmp_fixture.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_request.h"
#include "xdpudp/storage.h"

namespace {

using snmp_test::Bytes;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct GetResult {
  int tag = -1;
  std::string value;
  int32_t status = -1;
  double seconds = 0;
  std::vector<Bytes> requests;
};

// One QAVP_RetrieveOneMIBvariable of sysDescr.0 with request id `id` against a double
// answering with the fixture.
GetResult Get(const std::string& fixture, int32_t id, const char* community = "public") {
  snmp_test::GoldenAgent agent(fixture);
  EXPECT_NE(agent.port(), 0) << "the agent double did not start (python3-pysnmp4)";
  snmp_test::LoopbackUdp udp;
  sockaddr_in to = agent.address();
  uint8_t buffer[QAVP_SNMP_UDP_BUFFER_SIZE];
  int32_t counter = id - 1;
  GetResult result;
  int32_t length = 0;
  char* value = nullptr;
  auto start = Clock::now();
  result.tag = QAVP_RetrieveOneMIBvariable(udp.fd(), buffer, reinterpret_cast<sockaddr*>(&to),
                                           community, &counter, &result.status,
                                           static_cast<int>(snmp_test::kSysDescr.size()),
                                           snmp_test::kSysDescr.data(), &length, &value, 0);
  result.seconds = SecondsSince(start);
  EXPECT_EQ(counter, id);
  if (value != nullptr) result.value.assign(value, static_cast<size_t>(length));
  QAV0_FreeStorage(&value);
  result.requests = agent.Requests(1, 5);
  return result;
}

TEST(SnmpExchange, OneVariableGetTable) {
  struct Case {
    const char* fixture;
    int32_t id;
    int tag;
    const char* value;
    int32_t status;
    double min_seconds;
    double max_seconds;
  } cases[] = {
      {"good_127", 127, 0x04, "good", 0, 0, 0.9},
      {"good_128", 128, 0x04, "good", 0, 0, 0.9},
      {"good_200", 200, 0x04, "good", 0, 0, 0.9},
      {"error_status_2", 127, 0, "", 2, 0, 0.9},
      {"error_status_5", 127, 0, "", 5, 0, 0.9},
      {"version_2c", 127, 0, "", 0, 0, 0.9},
      {"echoed_request", 127, 0, "", 0, 0, 0.9},
      // A datagram whose fields run past its end is no answer of the agent: the wait
      // goes on to its end.
      {"truncated", 127, 0, "", 0, 0.9, 2.5},
      // Cut at the 1600-byte buffer, its fields run past what arrived.
      {"oversized", 127, 0, "", 0, 0.9, 2.5},
      // The forged answer of another community is passed over, the agent's is taken.
      {"wrong_community", 127, 0x04, "good", 0, 0, 0.9},
      // Another host: ignored, the wait ends with nothing.
      {"other_host", 127, 0, "", 0, 0.9, 2.5},
      // Another host's answer starts the wait again: the agent's, past the first wait,
      // is still taken.
      {"other_host_then_agent", 127, 0x04, "good", 0, 1.3, 2.5},
      {"flood", 127, 0x04, "good", 0, 0, 2.5},
      // Foreign answers that keep coming cannot hold the exchange past twice its wait.
      {"trickle", 127, 0, "", 0, 1.9, 2.6},
      // Answers to earlier requests are waited past, at most five waits in all.
      {"stale_then_good", 127, 0x04, "good", 0, 0, 0.9},
      {"stale_five", 127, 0, "", 0, 0, 0.9},
      {"newer_id", 127, 0, "", 0, 0, 0.9},
      {"silence", 127, 0, "", 0, 0.9, 2.5},
  };
  for (const Case& c : cases) {
    GetResult r = Get(c.fixture, c.id);
    EXPECT_EQ(r.tag, c.tag) << c.fixture;
    EXPECT_EQ(r.value, c.value) << c.fixture;
    if (c.status != 0) EXPECT_EQ(r.status, c.status) << c.fixture;
    EXPECT_GE(r.seconds, c.min_seconds) << c.fixture;
    EXPECT_LE(r.seconds, c.max_seconds) << c.fixture;
    EXPECT_EQ(r.requests.size(), 1u) << c.fixture << ": one request, never sent again";
  }
}

// What reaches the wire is the request as built, byte for byte.
TEST(SnmpExchange, RequestOnTheWire) {
  GetResult r = Get("good_200", 200);
  ASSERT_EQ(r.requests.size(), 1u);
  EXPECT_EQ(
      r.requests[0],
      snmp_test::Hex("30 27 02 01 00 04 06 70 75 62 6C 69 63 A0 1A 02 02 00 C8 02 01 00 02 01 00"
                     " 30 0E 30 0C 06 08 2B 06 01 02 01 01 01 00 05 00"));
}

// A value longer than the caller's buffer is cut to it; a buffer without a size is refused.
TEST(SnmpExchange, CallersValueBuffer) {
  snmp_test::GoldenAgent agent("good_127");
  snmp_test::LoopbackUdp udp;
  sockaddr_in to = agent.address();
  uint8_t buffer[QAVP_SNMP_UDP_BUFFER_SIZE];
  char small[3] = {'x', 'x', 'x'};
  char* value = small;
  int32_t length = sizeof small;
  int32_t counter = 126;
  int32_t status = 0;
  EXPECT_EQ(QAVP_RetrieveOneMIBvariable(udp.fd(), buffer, reinterpret_cast<sockaddr*>(&to),
                                        "public", &counter, &status, 10,
                                        snmp_test::kSysDescr.data(), &length, &value, 0),
            0x04);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(std::string(small, 3), std::string("go\0", 3));
  length = 0;
  EXPECT_EQ(QAVP_RetrieveOneMIBvariable(udp.fd(), buffer, reinterpret_cast<sockaddr*>(&to),
                                        "public", &counter, &status, 10,
                                        snmp_test::kSysDescr.data(), &length, &value, 0),
            0);
}

// An alternate address of the agent is accepted but not counted as the agent's answer.
TEST(SnmpExchange, AlternateAddress) {
  auto& wait = xdpudp::snmp::ResponseWait::Process();
  for (bool with_alternate : {true, false}) {
    snmp_test::GoldenAgent agent("alternate");
    snmp_test::LoopbackUdp udp;
    sockaddr_in to = agent.address();
    AlternateSNMPMonitorNodeEntry* alternates =
        with_alternate ? QAVP_ConstructAlternateSNMPMonitorNodeEntry("127.0.0.3") : nullptr;
    ASSERT_EQ(alternates != nullptr, with_alternate);
    uint8_t buffer[QAVP_SNMP_UDP_BUFFER_SIZE];
    int length =
        QAVP_SNMPconstructPDUbuffer(buffer, sizeof buffer, QAVP_SNMP_GET,
                                    snmp_test::kSysDescr.data(), 10, nullptr, 0, 127, "public");
    wait.ResetForTest(1, 0, 0);
    int error = -1;
    int received =
        QAVP_SNMPsendAndReceivePDU(udp.fd(), buffer, length, sizeof buffer,
                                   reinterpret_cast<sockaddr*>(&to), 0, 0, alternates, &error);
    EXPECT_EQ(received > 0, with_alternate);
    EXPECT_EQ(error, 0);
    int requests = 0;
    int responses = 0;
    wait.CountsForTest(&requests, &responses);
    EXPECT_EQ(responses, 0) << "an alternate's answer is not the agent's";
    QAVP_FreeAlternateSNMPMonitorNodeEntry(alternates);
  }
}

// A re-wait sends nothing and waits five seconds longer.
TEST(SnmpExchange, RewaitSendsNothing) {
  snmp_test::GoldenAgent agent("silence");
  snmp_test::LoopbackUdp udp;
  sockaddr_in to = agent.address();
  uint8_t buffer[QAVP_SNMP_UDP_BUFFER_SIZE];
  int length =
      QAVP_SNMPconstructPDUbuffer(buffer, sizeof buffer, QAVP_SNMP_GET, snmp_test::kSysDescr.data(),
                                  10, nullptr, 0, 1, "public");
  xdpudp::snmp::ResponseWait::Process().ResetForTest(1, 0, 0);
  auto start = Clock::now();
  int error = -1;
  EXPECT_EQ(QAVP_SNMPsendAndReceivePDU(udp.fd(), buffer, length, sizeof buffer,
                                       reinterpret_cast<sockaddr*>(&to), 1, 0, nullptr, &error),
            0);
  double seconds = SecondsSince(start);
  EXPECT_GE(seconds, 5.9);
  EXPECT_LE(seconds, 7.5);
  EXPECT_TRUE(agent.Requests(1, 1).empty());
}

// The socket's owner shuts its reading down while the exchange waits for a silent agent
// (a wait of 5 s): the wait ends at once with no answer, whether the socket blocks or not.
TEST(SnmpExchange, AShutdownOfTheSocketsReadingEndsTheWait) {
  for (bool blocking : {true, false}) {
    SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
    snmp_test::GoldenAgent agent("silence");
    snmp_test::LoopbackUdp udp;
    if (!blocking) fcntl(udp.fd(), F_SETFL, fcntl(udp.fd(), F_GETFL) | O_NONBLOCK);
    sockaddr_in to = agent.address();
    uint8_t buffer[QAVP_SNMP_UDP_BUFFER_SIZE];
    int length =
        QAVP_SNMPconstructPDUbuffer(buffer, sizeof buffer, QAVP_SNMP_GET,
                                    snmp_test::kSysDescr.data(), 10, nullptr, 0, 1, "public");
    xdpudp::snmp::ResponseWait::Process().ResetForTest(5, 0, 0);
    Clock::time_point shut;
    std::thread owner([&] {
      EXPECT_EQ(agent.Requests(1, 5).size(), 1u) << "the request reached the agent";
      shut = Clock::now();
      shutdown(udp.fd(), SHUT_RD);
    });
    int error = -1;
    EXPECT_EQ(QAVP_SNMPsendAndReceivePDU(udp.fd(), buffer, length, sizeof buffer,
                                         reinterpret_cast<sockaddr*>(&to), 0, 0, nullptr, &error),
              0);
    auto ended = Clock::now();
    owner.join();
    EXPECT_LT(ended - shut, std::chrono::seconds(1)) << "the wait went on after the shutdown";
  }
  xdpudp::snmp::ResponseWait::Process().ResetForTest(1, 0, 0);
}

// After 50 requests and 20 answers a time-out lengthens the wait by a second; with 30
// answers it stays; both clear the counters.
TEST(SnmpExchange, AdaptiveWait) {
  auto& wait = xdpudp::snmp::ResponseWait::Process();
  ASSERT_EQ(wait.initial(), 1);
  struct Case {
    int responses;
    int current_after;
  } cases[] = {{20, 2}, {30, 1}, {0, 1}};
  for (const Case& c : cases) {
    snmp_test::GoldenAgent agent("silence");
    snmp_test::LoopbackUdp udp;
    sockaddr_in to = agent.address();
    uint8_t buffer[QAVP_SNMP_UDP_BUFFER_SIZE];
    int length =
        QAVP_SNMPconstructPDUbuffer(buffer, sizeof buffer, QAVP_SNMP_GET,
                                    snmp_test::kSysDescr.data(), 10, nullptr, 0, 1, "public");
    // The send adds the 50th request.
    wait.ResetForTest(1, 49, c.responses);
    int error = 0;
    EXPECT_EQ(QAVP_SNMPsendAndReceivePDU(udp.fd(), buffer, length, sizeof buffer,
                                         reinterpret_cast<sockaddr*>(&to), 0, 0, nullptr, &error),
              0);
    EXPECT_EQ(wait.current(), c.current_after) << c.responses;
    int requests = -1;
    int responses = -1;
    wait.CountsForTest(&requests, &responses);
    EXPECT_EQ(requests, c.responses == 0 ? 50 : 0) << c.responses;
    EXPECT_EQ(responses, 0) << c.responses;
  }
}

// The datagram dumps show the community masked.
TEST(SnmpExchange, DumpsMaskTheCommunity) {
  qtest::TraceCapture capture("ALL");
  GetResult r = Get("good_127", 127);
  ASSERT_EQ(r.tag, 0x04);
  std::string text = capture.Text();
  EXPECT_NE(text.find("SNMP request"), std::string::npos);
  EXPECT_NE(text.find("SNMP answer"), std::string::npos);
  std::string squeezed;
  for (char c : text)
    if (c != ' ') squeezed += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(squeezed.find("PUBLIC"), std::string::npos);
  EXPECT_EQ(squeezed.find("7075626C6963"), std::string::npos);
  EXPECT_NE(squeezed.find("2A2A2A2A2A2A"), std::string::npos);
}

// The initial wait as a process with the child's settings makes it.
QTEST_CHILD(InitialWait) {
  if (getenv("SNMP_TEST_PRODUCT") != nullptr) {
    ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
    QAV0_UpdateProductSpec(1, getenv("SNMP_TEST_PRODUCT"));
  }
  auto& wait = xdpudp::snmp::ResponseWait::Process();
  printf("initial=%d current=%d\n", wait.initial(), wait.current());
}

TEST(SnmpExchange, InitialWaitSetting) {
  struct Case {
    std::vector<std::string> environment;
    const char* expected;
  } cases[] = {
      {{"QAVP_SNMP_GET_INIT_WAIT="}, "initial=5 current=5"},
      {{"QAVP_SNMP_GET_INIT_WAIT=0"}, "initial=5 current=5"},
      {{"QAVP_SNMP_GET_INIT_WAIT=soon"}, "initial=5 current=5"},
      {{"QAVP_SNMP_GET_INIT_WAIT=2"}, "initial=2 current=2"},
      {{"QAVP_SNMP_GET_INIT_WAIT=30"}, "initial=25 current=25"},
      {{"QAVP_SNMP_GET_INIT_WAIT=30", "SNMP_TEST_PRODUCT=VQ"}, "initial=25 current=25"},
      {{"QAVP_SNMP_GET_INIT_WAIT=30", "SNMP_TEST_PRODUCT=VZ"}, "initial=30 current=30"},
  };
  for (const Case& c : cases) {
    qtest::ChildProcess child({qtest::SelfProgram(), "--child", "InitialWait"}, c.environment);
    std::string output;
    ASSERT_TRUE(child.Exchange("", &output, 30));
    EXPECT_EQ(child.Finish(10), 0) << output;
    EXPECT_NE(output.find(c.expected), std::string::npos) << c.environment.back() << "\n" << output;
  }
}

}  // namespace
