// The receiver thread against the scripted agent double: forged, stray, oversized and
// late datagrams are never taken and cost no resend; silent agents are given up after
// the retries; answers delivered before their waiter waits are not waited for.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <thread>

#include "manager_client.h"

namespace gnxhost {
namespace {

using test::AgentDouble;
using test::Recorder;
using test::Session;

// The receiver starts once for a whole suite and stops after its last test, so tests run in one
// process share its sockets and its queue; each test uses its own sessions and recorder.
class SnmpManagerReceiver : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(snmpInitialize(0, nullptr, nullptr), 0); }
  static void TearDownTestSuite() { snmpStopReceiver(); }

  // Waits until the recorder holds n answers (or the seconds pass).
  static std::vector<test::Answer> Await(Recorder& r, size_t n, int seconds) {
    // Polls every 20 ms on the steady clock, which clock changes don't move. On a timeout it
    // returns what has arrived, perhaps nothing, so callers check the size before they index.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (r.Copy().size() < n && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return r.Copy();
  }
};

// The flags name the SNMP versions a mode is run with: wrong-community has only v2c, wrong-msgid
// and foreign-report only v3.
struct HostileCase {
  const char* mode;
  bool v2c, v3;
};

// googletest finds this by its name and prints the mode in failures, not the bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.mode; }

// Each mode its own case (and process), so that they run side by side.
class SnmpManagerHostile : public SnmpManagerReceiver,
                           public ::testing::WithParamInterface<HostileCase> {};

TEST_P(SnmpManagerHostile, ForgedAndStrayDatagramsAreNotTakenAndCostNoResend) {
  const HostileCase& c = GetParam();
  AgentDouble agent({"--mode", c.mode});
  ASSERT_NE(agent.port(), 0) << "the agent double did not start (python3-pysnmp4)";
  // Runs on across both versions and both senders, since one agent counts them all. For "answer"
  // it goes 1, 2 with v2c, then 4, 5 with v3.
  size_t expectedRequests = 0;
  for (int version : {2, 3}) {
    if ((version == 2 && !c.v2c) || (version == 3 && !c.v3)) continue;
    SCOPED_TRACE(version);
    Session session(version == 3 ? test::UserEntry("127.0.0.1", agent.port(), "double", 0)
                                 : test::CommunityEntry(2, "127.0.0.1", agent.port(), "public"));
    ASSERT_NE(session.handle, nullptr);
    Recorder recorder;
    const uint32_t id = test::SendGetNext(session, "1.3.6.1.2.1.1.5", &recorder);
    ASSERT_NE(id, 0u);
    // Zero doesn't prove that an answer came: the wait also ends with 0 when a request is given
    // up. The recorded answer tells the two apart.
    EXPECT_EQ(snmpWaitForResponse(id), 0);
    const auto answers = Await(recorder, 1, 5);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].requestId, id);
    ASSERT_TRUE(answers[0].response);
    ASSERT_EQ(answers[0].bindings.size(), 1u);
    EXPECT_EQ(answers[0].bindings[0].first, "1.3.6.1.2.1.1.5.0");
    EXPECT_EQ(answers[0].bindings[0].second, "good");
    // One send (SNMPv3: the discovery send and the rebuilt one).
    expectedRequests += version == 3 ? 2 : 1;
    // Leaves time for a second answer to reach the handler. Below, one request more than expected
    // is asked for, so that a resend would show in the size.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(agent.Requests(expectedRequests + 1, 1).size(), expectedRequests);
    EXPECT_EQ(recorder.Copy().size(), 1u);

    // The synchronous sender takes the same answer, and only it.
    snmpVarBinds* list = nullptr;
    ASSERT_EQ(snmpCreateVarBinds(&list, 1, "1.3.6.1.2.1.1.5", nullptr), 0);
    snmpEncodedPdu* pdu = nullptr;
    ASSERT_EQ(snmpBuildPDU(&pdu, session.handle, SNMP_PDU_GETNEXT, list, 0, 0, nullptr), 0);
    snmpDecodedPdu response = nullptr;
    // This overload blocks and hands back the decoded response instead of calling a handler. The
    // response, the PDU and the list are then the caller's to free.
    EXPECT_EQ(snmpSendRequest(session.handle, pdu, 3, &response, 0), 0);
    ASSERT_NE(response, nullptr);
    snmpVarBind b{};
    ASSERT_EQ(snmpGetVarBind(response, 0, &b), 0);
    char* value = snmp_value_to_string(b.value, 1);
    EXPECT_STREQ(value, "good");
    snmp_free_text(value);
    snmpFreeDecodedPDU(response);
    snmpFreePDU(pdu);
    snmpFreeVarBinds(list);
    // One for v3 too: the session has already done its discovery in the first exchange.
    expectedRequests += 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(agent.Requests(expectedRequests + 1, 1).size(), expectedRequests);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SnmpManagerHostile,
    ::testing::Values(HostileCase{"answer", true, true}, HostileCase{"other-port", true, true},
                      HostileCase{"other-address", true, true}, HostileCase{"wrong-id", true, true},
                      HostileCase{"empty", true, true}, HostileCase{"wrong-community", true, false},
                      HostileCase{"oversized", true, true}, HostileCase{"garbage", true, true},
                      HostileCase{"flood", true, true}, HostileCase{"wrong-msgid", false, true},
                      HostileCase{"foreign-report", false, true}),
    [](const ::testing::TestParamInfo<HostileCase>& info) {
      // Test names may hold only letters, digits and underscores, so "other-port" becomes
      // "other_port".
      std::string name = info.param.mode;
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

// Needs a response timeout of 1 s, read from GNX_SNMP_RESPONSE_TIMEOUT when the receiver starts.
// With deadlines of 2 s, give or take 0.2, giving up would take 5.4 to 6.6 s and break the bounds
// below.
TEST_F(SnmpManagerReceiver, SilentAgentsAreGivenUpAfterThreeSendsAboutASecondApart) {
  AgentDouble agent({"--mode", "silent"});
  ASSERT_NE(agent.port(), 0);
  Session session(test::CommunityEntry(2, "127.0.0.1", agent.port(), "public"));
  Recorder recorder;
  const auto start = std::chrono::steady_clock::now();
  const uint32_t id = test::SendGetNext(session, "1.3.6.1.2.1.1.5", &recorder);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(snmpWaitForResponse(id), 0);
  const auto answers = Await(recorder, 1, 1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].response);
  // Taken from the time stored with the answer, so the polling in Await adds nothing. Three
  // deadlines span 2.4 to 3.6 s; the upper bound leaves 0.2 s for scheduling.
  const double after = std::chrono::duration<double>(answers[0].when - start).count();
  EXPECT_GT(after, 2.4);  // three deadlines of 1 s, each within 0.2 s
  EXPECT_LT(after, 3.8);
  const auto requests = agent.Requests(3, 2);
  EXPECT_EQ(requests.size(), 3u);
  for (const std::string& line : requests) {
    EXPECT_EQ(line, "request 1 " + std::to_string(id) + " 0");  // the same request each time
  }
  // The entry goes right after its waiter was woken.
  for (int i = 0; i < 50 && snmpAsyncContainsRequest(id) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(snmpAsyncContainsRequest(id), -1);
}

TEST_F(SnmpManagerReceiver, LateAnswersAfterTheLastRetryAreDropped) {
  // The delay must outlast the three deadlines, at most 3.6 s together, or the first answer would
  // arrive while the request is still pending.
  AgentDouble agent({"--mode", "late", "--delay", "3.6"});
  ASSERT_NE(agent.port(), 0);
  Session session(test::CommunityEntry(2, "127.0.0.1", agent.port(), "public"));
  Recorder recorder;
  const uint32_t id = test::SendGetNext(session, "1.3.6.1.2.1.1.5", &recorder);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(snmpWaitForResponse(id), 0);
  // Sends at about 0, 1 and 2 s are answered at about 3.6, 4.6 and 5.6 s. Giving up comes at about
  // 3 s, so this sleep lasts until about 6 s, past the last answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));  // the three late answers
  const auto answers = recorder.Copy();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].response);
  EXPECT_EQ(agent.Requests(4, 1).size(), 3u);
}

TEST_F(SnmpManagerReceiver, AnAnswerDeliveredBeforeTheWaitIsNotWaitedFor) {
  AgentDouble agent({"--mode", "answer"});
  ASSERT_NE(agent.port(), 0);
  Session session(test::CommunityEntry(1, "127.0.0.1", agent.port(), "public"));
  Recorder recorder;
  const uint32_t id = test::SendGetNext(session, "1.3.6.1.2.1.1.5", &recorder);
  ASSERT_NE(id, 0u);
  // Makes sure the handler has run before the wait below starts; without it the wait could simply
  // be ended by the answer.
  ASSERT_EQ(Await(recorder, 1, 5).size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(snmpWaitForResponse(id), 0);
  // Far below the deadline of a second, so a wait that slept until a timeout would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(SnmpManagerReceiver, SessionsBuiltAtOnceStartOneReceiver) {
  std::vector<std::unique_ptr<Session>> sessions(16);
  std::vector<std::thread> builders;
  for (size_t i = 0; i < sessions.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own slot of a vector that is already full size, so no lock is needed.
    builders.emplace_back([&, i] {
      sessions[i] = std::make_unique<Session>(test::CommunityEntry(2, "127.0.0.1", 9, "public"));
    });
  }
  for (std::thread& t : builders) t.join();
  for (const auto& s : sessions) {
    ASSERT_NE(s->handle, nullptr);
    EXPECT_NE(snmpGetSockFd(s->handle), -1);
    // One descriptor for all sixteen sessions shows that the racing builders did not each open
    // their own sockets.
    EXPECT_EQ(snmpGetSockFd(s->handle), snmpGetSockFd(sessions[0]->handle));
  }
}

TEST_F(SnmpManagerReceiver, SessionsShareTheReceiversLoopbackSockets) {
  Session a(test::CommunityEntry(2, "127.0.0.1", 9, "public"));
  Session b(test::CommunityEntry(2, "::1", 9, "public"));
  uint16_t ipv4 = 0, ipv6 = 0;
  snmpReceiverPorts(&ipv4, &ipv6);
  EXPECT_NE(ipv4, 0);
  EXPECT_NE(ipv6, 0);
  ASSERT_NE(a.handle, nullptr);
  EXPECT_EQ(snmpGetSockFd(a.handle), snmpGetSockFd(b.handle));
  EXPECT_EQ((*a.handle)->socketFamily, SNMP_MGR_SOCKET_IPV4);
  // Both sockets are bound to loopback only (GNX_DP_HOSTNAME=127.0.0.1).
  sockaddr_in6 local6{};
  // Looks through the process's descriptors after the standard streams for the IPv6 socket with
  // the receiver's port; getsockname fails on closed descriptors and on those that aren't sockets,
  // which are skipped.
  for (int fd = 3; fd < 1024; ++fd) {
    sockaddr_storage s{};
    socklen_t l = sizeof s;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&s), &l) != 0) continue;
    if (s.ss_family == AF_INET6 && ntohs(reinterpret_cast<sockaddr_in6&>(s).sin6_port) == ipv6) {
      local6 = reinterpret_cast<sockaddr_in6&>(s);
    }
  }
  // If no socket matched, the address is still all zeros, which is not loopback, so the check
  // fails then too.
  EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&local6.sin6_addr));
  EXPECT_EQ(snmpBuildSession(nullptr, nullptr, nullptr), -69);
  EXPECT_EQ(snmpTerminateSession(nullptr), -69);
}

}  // namespace
}  // namespace gnxhost
