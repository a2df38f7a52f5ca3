// The manager against net-snmp's snmpd on 127.0.0.1 and ::1: GetNext over SNMPv1, SNMPv2c
// and SNMPv3 at every level gives what snmpgetnext gives; a first SNMPv3 request is
// rebuilt after the discovery report under its own id; a wrong password and an unknown
// user end at once with their codes; fifty interleaved requests over two sessions each
// wake their own waiter once with their own answer.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "manager_client.h"
#include "snmpd_peer.h"

namespace gnxhost {
namespace {

using test::Recorder;
using test::Session;

const std::vector<std::string> kStarts = {
    "1.3.6.1.2.1.1.2", "1.3.6.1.2.1.1.4",     "1.3.6.1.2.1.1.5",     "1.3.6.1.2.1.1.6",
    "1.3.6.1.2.1.2.1", "1.3.6.1.2.1.2.2.1.1", "1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.5"};

// "identifier value" as snmpgetnext -On -Oq prints it, without the leading dots and quotes.
std::pair<std::string, std::string> Split(const std::string& line) {
  // For example, the line .1.3.6.1.2.1.1.5.0 "box" becomes 1.3.6.1.2.1.1.5.0 and box, and the
  // value .1.3.6.1 becomes 1.3.6.1. A line without a blank gives an empty value.
  const size_t blank = line.find(' ');
  std::string oid = line.substr(0, blank),
              value = blank == std::string::npos ? "" : line.substr(blank + 1);
  if (!oid.empty() && oid[0] == '.') oid.erase(0, 1);
  // The length check keeps a single quote from counting as both the opening and the closing one.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  if (!value.empty() && value[0] == '.') value.erase(0, 1);
  return {oid, value};
}

// One snmpd and one started engine serve all tests of the suite; sessions and recorders belong to
// the single test.
class SnmpManagerPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    snmpd_ = new test::Snmpd;
    ASSERT_EQ(snmpInitialize(0, nullptr, nullptr), 0);
  }
  static void TearDownTestSuite() {
    // The receiver is stopped before the agent goes away.
    snmpStopReceiver();
    delete snmpd_;
  }
  void SetUp() override {
    // The programs are checked before the agent's state, so a missing package is reported as such
    // and not as a port that does not answer.
    ASSERT_FALSE(test::Program("snmpd").empty()) << "snmpd is not installed (Debian package snmpd)";
    ASSERT_FALSE(test::Program("snmpgetnext").empty())
        << "snmpgetnext is missing (Debian package snmp)";
    ASSERT_TRUE(snmpd_->Up()) << "snmpd did not answer on port " << snmpd_->port();
  }

  // One GetNext through the manager: the answer (response or not) and the wait's result.
  static test::Answer Ask(Session& session, const std::string& start, int32_t* waited) {
    // Local to this call although the handler writes to it through a pointer, so the function has
    // to wait for that handler call before it returns.
    Recorder recorder;
    const uint32_t id = test::SendGetNext(session, start.c_str(), &recorder);
    // A non-fatal check, because the fatal ones of GoogleTest can be used only in functions
    // returning void.
    EXPECT_NE(id, 0u);
    *waited = snmpWaitForResponse(id);
    // The waiter may wake before the handler's record is visible, so the recorder is polled for up
    // to 100 * 20 ms, two seconds.
    for (int i = 0; i < 100 && recorder.Copy().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto answers = recorder.Copy();
    // A refused request also has to reach the handler, and a second call for the same request
    // would be an error.
    EXPECT_EQ(answers.size(), 1u);
    if (answers.empty()) return {};
    EXPECT_EQ(answers[0].requestId, id);
    return answers[0];
  }

  static test::Snmpd* snmpd_;
};

test::Snmpd* SnmpManagerPeer::snmpd_ = nullptr;

TEST_F(SnmpManagerPeer, GetNextEqualsSnmpgetnextAtEveryVersionAndLevel) {
  struct Case {
    const char* name;
    snmpConfigEntry entry;
    std::vector<std::string> security;  // snmpgetnext's options for the same
  };
  const uint16_t port = snmpd_->port();
  const Case cases[] = {
      {"v1 IPv4", test::CommunityEntry(1, "127.0.0.1", port, "public"), {"-v1", "-c", "public"}},
      {"v2c IPv6", test::CommunityEntry(2, "::1", port, "public"), {"-v2c", "-c", "public"}},
      {"v3 noAuthNoPriv",
       test::UserEntry("127.0.0.1", port, "noauth", 0),
       {"-v3", "-l", "noAuthNoPriv", "-u", "noauth"}},
      {"v3 authNoPriv MD5",
       test::UserEntry("::1", port, "md5auth", 1, 1, "md5password"),
       {"-v3", "-l", "authNoPriv", "-u", "md5auth", "-a", "MD5", "-A", "md5password"}},
      {"v3 authNoPriv SHA",
       test::UserEntry("127.0.0.1", port, "shaauth", 1, 2, "shapassword"),
       {"-v3", "-l", "authNoPriv", "-u", "shaauth", "-a", "SHA", "-A", "shapassword"}},
      {"v3 authPriv MD5 DES",
       test::UserEntry("127.0.0.1", port, "md5user", 2, 1, "md5password", 1, "md5privpass"),
       {"-v3", "-l", "authPriv", "-u", "md5user", "-a", "MD5", "-A", "md5password", "-x", "DES",
        "-X", "md5privpass"}},
      {"v3 authPriv SHA DES",
       test::UserEntry("::1", port, "shauser", 2, 2, "shapassword", 1, "shaprivpass"),
       {"-v3", "-l", "authPriv", "-u", "shauser", "-a", "SHA", "-A", "shapassword", "-x", "DES",
        "-X", "shaprivpass"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The address sits in a different part of the entry for SNMPv3, so the version decides which
    // one to read. The family then picks the transport given to snmpgetnext.
    const bool ipv6 = c.entry.version == 3 ? c.entry.v3.target.family == SNMP_FAMILY_IPV6
                                           : c.entry.v1v2.target.family == SNMP_FAMILY_IPV6;
    const std::vector<std::string> expected =
        snmpd_->GetNext(ipv6 ? "udp6:[::1]" : "udp:127.0.0.1", kStarts, c.security);
    // Guards the indexing of expected below, should snmpgetnext print fewer lines.
    ASSERT_EQ(expected.size(), kStarts.size());
    // All starts of a case share one session, so what the first SNMPv3 exchange learns about the
    // agent has to hold for the requests after it.
    Session session(c.entry);
    ASSERT_NE(session.handle, nullptr);
    for (size_t i = 0; i < kStarts.size(); ++i) {
      int32_t waited = -1;
      const test::Answer a = Ask(session, kStarts[i], &waited);
      EXPECT_EQ(waited, 0);
      ASSERT_TRUE(a.response) << kStarts[i];
      ASSERT_EQ(a.bindings.size(), 1u);
      const auto want = Split(expected[i]);
      EXPECT_EQ(a.bindings[0].first, want.first);
      EXPECT_EQ(a.bindings[0].second, want.second) << want.first;
    }
    // SNMPv3: the engine id the discovery report gave is the agent's.
    if (c.entry.version == 3) {
      // Read from the session after the requests, since the entry gave no engine id. The set top
      // bit in the first byte marks the SNMPv3 format that begins with an enterprise number.
      ASSERT_EQ((*session.handle)->engineIdLength, 10u);
      EXPECT_EQ((*session.handle)->engineId[0], 0x80);
    }
  }
}

TEST_F(SnmpManagerPeer, RefusingReportsEndTheRequestAtOnceWithTheirCode) {
  const uint16_t port = snmpd_->port();
  struct Case {
    const char* name;
    snmpConfigEntry entry;
    int32_t code;
  };
  // The second case has the right privacy password and only the authentication password wrong, so
  // it must end with the same code as the first.
  const Case cases[] = {
      {"wrong password", test::UserEntry("127.0.0.1", port, "md5auth", 1, 1, "not-the-password"),
       -65},
      {"wrong password (priv)",
       test::UserEntry("::1", port, "shauser", 2, 2, "wrongwrongwrong", 1, "shaprivpass"), -65},
      {"unknown user", test::UserEntry("127.0.0.1", port, "nobodyhere", 1, 2, "shapassword"), -63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(c.entry);
    const auto start = std::chrono::steady_clock::now();
    // Starts at 0, which no case expects, so a result that was never stored cannot pass.
    int32_t waited = 0;
    const test::Answer a = Ask(session, "1.3.6.1.2.1.1.5", &waited);
    EXPECT_EQ(waited, c.code);
    EXPECT_FALSE(a.response);
    // No time-out: the report ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
}

TEST_F(SnmpManagerPeer, FiftyInterleavedRequestsOverTwoSessionsWakeTheirOwnWaiters) {
  const std::vector<std::string> expected4 = snmpd_->GetNext("udp:127.0.0.1", kStarts);
  const std::vector<std::string> expected6 = snmpd_->GetNext("udp6:[::1]", kStarts);
  ASSERT_EQ(expected4.size(), kStarts.size());
  ASSERT_EQ(expected6.size(), kStarts.size());
  Session v4(test::CommunityEntry(2, "127.0.0.1", snmpd_->port(), "public"));
  Session v6(test::UserEntry("::1", snmpd_->port(), "shaauth", 1, 2, "shapassword"));
  constexpr int kRequests = 50;
  // Shared by all requests of both sessions; the request id is what later tells the answers apart.
  Recorder recorder;
  // Sized in advance, with one slot per thread, so the threads write without a lock and the
  // vectors never move.
  std::vector<uint32_t> ids(kRequests);
  std::vector<int32_t> results(kRequests, -1);
  std::vector<std::thread> waiters;
  for (int i = 0; i < kRequests; ++i) {
    // Everything but i is captured by reference. The threads must therefore be joined before these
    // locals are read or go out of scope.
    waiters.emplace_back([&, i] {
      Session& s = i % 2 ? v6 : v4;
      ids[i] = test::SendGetNext(s, kStarts[i % kStarts.size()].c_str(), &recorder);
      if (ids[i]) results[i] = snmpWaitForResponse(ids[i]);
    });
  }
  for (std::thread& t : waiters) t.join();
  // Joining covers the waiters, not the handler calls, so the last records get up to two more
  // seconds.
  for (int i = 0; i < 100 && recorder.Copy().size() < kRequests; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto answers = recorder.Copy();
  ASSERT_EQ(answers.size(), static_cast<size_t>(kRequests));
  std::map<uint32_t, test::Answer> byId;
  // emplace reports false for an id already in the map. Together with the count of 50 this shows
  // that each request was answered exactly once.
  for (const test::Answer& a : answers)
    EXPECT_TRUE(byId.emplace(a.requestId, a).second) << "twice: " << a.requestId;
  for (int i = 0; i < kRequests; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(ids[i], 0u);
    EXPECT_EQ(results[i], 0);
    // An id without an answer would insert an empty one here, whose false response fails the next
    // check.
    const test::Answer& a = byId[ids[i]];
    ASSERT_TRUE(a.response);
    ASSERT_EQ(a.bindings.size(), 1u);
    // Request 11 is odd and so went over v6, with start 11 % 8 = 3, 1.3.6.1.2.1.1.6. Neighbouring
    // requests use different starts, so a mixed-up answer between them shows in the identifier.
    const auto want = Split((i % 2 ? expected6 : expected4)[i % kStarts.size()]);
    EXPECT_EQ(a.bindings[0].first, want.first);
  }
}

TEST_F(SnmpManagerPeer, SynchronousRequestsFollowReportsAndKeepTheirDeadline) {
  const uint16_t port = snmpd_->port();
  struct Case {
    const char* name;
    snmpConfigEntry entry;
    const char* address;
    std::vector<std::string> security;
    int32_t wait;
    int32_t rc;
  };
  // The closed port is held by a socket that never answers: a port left unbound could
  // become the session's own, and the session would hear its request.
  const qtest::SilentUdpPort silent;
  // Port 0 would mean that no socket holds a port, and the time-out case would have nothing to aim
  // at.
  ASSERT_NE(silent.port(), 0);
  const Case cases[] = {
      {"v2c IPv4",
       test::CommunityEntry(2, "127.0.0.1", port, "public"),
       "udp:127.0.0.1",
       {"-v2c", "-c", "public"},
       2,
       0},
      {"v3 authPriv IPv6",
       test::UserEntry("::1", port, "md5user", 2, 1, "md5password", 1, "md5privpass"),
       "udp6:[::1]",
       {"-v3", "-l", "authPriv", "-u", "md5user", "-a", "MD5", "-A", "md5password", "-x", "DES",
        "-X", "md5privpass"},
       0,
       0},
      {"v3 wrong password",
       test::UserEntry("127.0.0.1", port, "shaauth", 1, 2, "wrongwrongwrong"),
       "",
       {},
       2,
       -65},
      {"silent port",
       test::CommunityEntry(2, "127.0.0.1", silent.port(), "public"),
       "",
       {},
       1,
       -18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(c.entry);
    snmpVarBinds* list = nullptr;
    ASSERT_EQ(snmpCreateVarBinds(&list, 1, "1.3.6.1.2.1.1.5", nullptr), 0);
    snmpEncodedPdu* pdu = nullptr;
    ASSERT_EQ(snmpBuildPDU(&pdu, session.handle, SNMP_PDU_GETNEXT, list, 0, 0, nullptr), 0);
    snmpDecodedPdu response = nullptr;
    const auto start = std::chrono::steady_clock::now();
    // This form blocks until the response or the deadline, with no handler. PDU and list stay with
    // the caller, unlike in SendGetNext, so the id can be read afterwards and both are freed
    // below.
    EXPECT_EQ(snmpSendRequest(session.handle, pdu, c.wait, &response, 0), c.rc);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(c.wait ? c.wait + 1 : 8));
    if (c.rc == 0) {
      ASSERT_NE(response, nullptr);
      uint32_t id = 0;
      snmpGetRequestId(response, &id);
      EXPECT_EQ(id, pdu->requestId);  // the rebuilt request kept its id
      snmpVarBind b{};
      ASSERT_EQ(snmpGetVarBind(response, 0, &b), 0);
      char* oid = nullptr;
      snmpGetOID(&b, &oid);
      // at(0) throws when snmpgetnext printed nothing, where plain indexing would read past the
      // end.
      const auto want = Split(snmpd_->GetNext(c.address, {"1.3.6.1.2.1.1.5"}, c.security).at(0));
      EXPECT_EQ(std::string(oid), want.first);
      snmpFreeOID(oid);
      snmpFreeDecodedPDU(response);
    } else {
      // On failure the pointer stays null, so there is nothing to free.
      EXPECT_EQ(response, nullptr);
    }
    snmpFreePDU(pdu);
    snmpFreeVarBinds(list);
  }
}

TEST_F(SnmpManagerPeer, SynchronousArgumentsAndTraps) {
  // A bare socket takes the agent's place, so the test can read the trap just as it was sent.
  qtest::LoopbackSocket listener = qtest::BindLoopback(SOCK_DGRAM);
  Session session(test::CommunityEntry(2, "127.0.0.1", listener.port, "public"));
  snmpVarBinds* list = nullptr;
  ASSERT_EQ(snmpCreateVarBinds(&list, 1, "1.3.6.1.6.3.1.1.4.1.0", nullptr), 0);
  snmpEncodedPdu* trap = nullptr;
  ASSERT_EQ(snmpBuildV2TrapOrInformPDU(&trap, session.handle, SNMP_PDU_TRAP_V2, list, nullptr), 0);
  snmpDecodedPdu response = nullptr;
  // Four refused calls in a row: a negative wait, a last argument of 2, a last argument of 1 with
  // a trap, and no session. None of them may use up the trap, which is sent afterwards.
  EXPECT_EQ(snmpSendRequest(session.handle, trap, -1, &response, 0), -41);
  EXPECT_EQ(snmpSendRequest(session.handle, trap, 0, &response, 2), -41);
  EXPECT_EQ(snmpSendRequest(session.handle, trap, 0, &response, 1), -41);
  EXPECT_EQ(snmpSendRequest(nullptr, trap, 0, &response, 0), -69);
  // A trap needs no response out-parameter and waits for nothing.
  EXPECT_EQ(snmpSendRequest(session.handle, trap, 0, nullptr, 0), 0);
  std::vector<uint8_t> buffer(4096);
  pollfd p{listener.fd, POLLIN, 0};
  // Limits the wait to two seconds; without it a lost trap would leave recv blocked for good.
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  const ssize_t n = recv(listener.fd, buffer.data(), buffer.size(), 0);
  ASSERT_GT(n, 0);
  // Only borrows the buffer, so this structure is not passed to snmpFreePDU.
  snmpEncodedPdu received{};
  received.bytes = buffer.data();
  received.length = static_cast<uint32_t>(n);
  // The origin may be null here; the message is decoded without it.
  ASSERT_EQ(snmpParsePDU(&response, &received, nullptr), 0);
  EXPECT_EQ(snmpDecodedMessageOf(response)->pdu_type, SNMP_PDU_TRAP_V2);
  snmpFreeDecodedPDU(response);
  close(listener.fd);
  snmpFreePDU(trap);
  snmpFreeVarBinds(list);
}

}  // namespace
}  // namespace gnxhost
