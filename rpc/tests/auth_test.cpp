// Sealed calls through a small test security module: a client handle's
// provider, the server's authentication routine, the check of requests and
// replies, and the statuses when a piece is missing or refuses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "auth.h"
#include "client.h"
#include "loopback_server.h"
#include "packet_header.h"
#include "qfn/pfm1.h"
#include "qtest/free_port.h"

namespace {

using qrp::EncryptionObject;
using qrp::SecurityProvider;

constexpr uint32_t kProtocol = 7;
constexpr uint32_t kTrailer = 8;
constexpr uint32_t kMarker = 0x4C414553;  // trailer marker

// What the module saw, for the tests to read.
struct Journal {
  std::atomic<int> seals{0}, checks{0}, failed_checks{0}, routine_calls{0};
  std::vector<std::string> releases;  // order of releases (one thread frees)
};
Journal g_journal;

uint32_t Sum(const uint8_t* body, uint32_t length, uint32_t sequence) {
  uint32_t sum = sequence * 2654435761u;
  for (uint32_t i = 0; i < length; ++i) sum = (sum << 5 | sum >> 27) ^ body[i];
  return sum;
}

// Seals by XOR-ing the body with a key and appending a marker and the sum of
// the sealed body; the check verifies both and restores the body.
struct TestEncryption : EncryptionObject {
  uint8_t key = 0x5A;
  status__t check_status = 0;  // non-zero: every check fails with it
  const char* name = "encryption";
};

void Seal(EncryptionObject* object, uint8_t* packet, uint32_t length, uint32_t sequence,
          uint8_t* trailer, status__t* status) {
  auto* e = static_cast<TestEncryption*>(object);
  uint8_t* body = packet + qrp::hdr::kSize;
  uint32_t body_length = length - qrp::hdr::kSize;
  for (uint32_t i = 0; i < body_length; ++i) body[i] ^= e->key;
  qrp::hdr::StoreLE32(trailer, kMarker);
  qrp::hdr::StoreLE32(trailer + 4, Sum(body, body_length, sequence));
  ++g_journal.seals;
  *status = 0;
}

void Check(EncryptionObject* object, uint8_t* packet, uint32_t body_length, uint32_t,
           const uint8_t* trailer, void*, uint32_t sequence, status__t* status) {
  auto* e = static_cast<TestEncryption*>(object);
  uint8_t* body = packet + qrp::hdr::kSize;
  ++g_journal.checks;
  *status = e->check_status;
  if (*status == 0 && (qrp::hdr::LoadLE32(trailer) != kMarker ||
                       qrp::hdr::LoadLE32(trailer + 4) != Sum(body, body_length, sequence)))
    *status = QRP1_STC_NOT_AUTHENTICATED;
  if (*status != 0) {
    ++g_journal.failed_checks;
    return;
  }
  for (uint32_t i = 0; i < body_length; ++i) body[i] ^= e->key;
}

void ReleaseEncryption(EncryptionObject* object) {
  auto* e = static_cast<TestEncryption*>(object);
  g_journal.releases.push_back(e->name);
  delete e;
}

const qrp::EncryptionVector kEncryptionVector = {kProtocol, kTrailer, Seal, Check,
                                                 ReleaseEncryption};

// A provider (client) or authentication object (server) handing out one
// encryption object.
struct TestProvider : SecurityProvider {
  status__t refuse = 0;  // non-zero: no encryption object, this status
  status__t check_status = 0;
  const char* name = "provider";
};

EncryptionObject* GetEncryption(SecurityProvider* provider, status__t* status) {
  auto* p = static_cast<TestProvider*>(provider);
  *status = p->refuse;
  if (p->refuse) return nullptr;
  auto* e = new TestEncryption;
  e->vector = &kEncryptionVector;
  e->check_status = p->check_status;
  return e;
}

void ReleaseProvider(SecurityProvider* provider) {
  auto* p = static_cast<TestProvider*>(provider);
  g_journal.releases.push_back(p->name);
  delete p;
}

const qrp::ProviderVector kProviderVector = {GetEncryption, ReleaseProvider};

TestProvider* NewProvider(status__t refuse = 0, status__t check_status = 0) {
  auto* p = new TestProvider;
  p->vector = &kProviderVector;
  p->refuse = refuse;
  p->check_status = check_status;
  return p;
}

// The server's routine: confirms the activity the way the who-are-you
// callback would (the client runs in this process) and hands out an
// authentication object.
status__t g_routine_refuses = 0;
status__t g_server_check_status = 0;

qrp::AuthObject* Authenticate(handle_t call_handle, const uuid__t* activity, uint32_t boot_time,
                              uint32_t* client_sequence, status__t* status) {
  ++g_journal.routine_calls;
  EXPECT_EQ(QRPS_HANDLE_MAGIC, static_cast<QRP_handle_head_t*>(call_handle)->magic);
  if (g_routine_refuses) {
    *status = g_routine_refuses;
    return nullptr;
  }
  conv__who_are_you(nullptr, activity, boot_time, client_sequence, status);
  if (*status != 0) return nullptr;
  TestProvider* object = NewProvider(0, g_server_check_status);
  object->name = "server object";
  return object;
}

std::vector<status__t> g_logged;
void Logger(status__t status, const uint8_t* address, uint32_t length) {
  char host[256] = "";
  uint32_t host_length = sizeof host, port = 0;
  status__t st = 0;
  socket__to_numeric_name(address, length, host, &host_length, &port, &st);
  EXPECT_NE(std::string::npos, std::string(host, host_length).find("127.0.0.1"));
  g_logged.push_back(status);
}

void Install(qrp::AuthRoutine routine) {
  status__t st = 1;
  qrp::SetAuthRoutine(kProtocol, routine, &st);
  ASSERT_EQ(0u, st);
}

handle_t SealedHandle(const LoopbackServer& server, TestProvider* provider) {
  handle_t h = server.Bind();
  status__t st = 1;
  qrp::SetSecurityProvider(h, provider, &st);
  EXPECT_EQ(0u, st);
  return h;
}

TEST(RpcSealedCalls, EchoRoundTripsThroughTheSealAndTheChecks) {
  LoopbackServer server;
  Install(Authenticate);
  Handle h(SealedHandle(server, NewProvider()));
  uint32_t served = echo::EchoCalls();
  std::vector<uint8_t> reply;
  // The second call is idempotent: sealed too, and its reply still checked.
  ASSERT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(300), &reply));
  EXPECT_EQ(echo::Pattern(300), reply);
  ASSERT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(20), &reply, QRP_SAR_IDEMPOTENT));
  EXPECT_EQ(echo::Pattern(20), reply);
  EXPECT_EQ(served + 2, echo::EchoCalls());
  EXPECT_EQ(1, g_journal.routine_calls.load());  // once per activity
  EXPECT_GE(g_journal.seals.load(), 4);          // both requests and both replies
  EXPECT_GE(g_journal.checks.load(), 4);
  EXPECT_EQ(0, g_journal.failed_checks.load());
  // A reply of several fragments carries a trailer in each.
  ASSERT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(5000), &reply));
  EXPECT_EQ(echo::Pattern(5000), reply);
}

// Each piece that is missing or refuses, and what the caller gets.
struct RefusalCase {
  const char* name;
  bool routine;             // the server has a routine for the protocol
  status__t routine_status;  // it refuses with this
  status__t server_check;    // the server's checks fail with this
  status__t provider_status; // the client's provider refuses with this
  status__t expected;
  bool logged;               // the authentication logger hears of it
  size_t body = 16;          // request body of the call
};

class RpcSealRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RpcSealRefusals, CallFailsWithoutReachingTheStub) {
  const RefusalCase& c = GetParam();
  LoopbackServer server;
  if (c.routine) Install(Authenticate);
  g_routine_refuses = c.routine_status;
  g_server_check_status = c.server_check;
  rpc__set_auth_logger(Logger);
  Handle h(SealedHandle(server, NewProvider(c.provider_status)));
  uint32_t served = echo::EchoCalls();
  EXPECT_EQ(c.expected, echo::TryCall(h, 0, echo::Pattern(c.body), nullptr));
  EXPECT_EQ(served, echo::EchoCalls());
  EXPECT_EQ(c.logged ? 1u : 0u, g_logged.size());
  if (c.logged && !g_logged.empty()) {
    EXPECT_EQ(c.expected, g_logged[0]);
  }
  if (c.provider_status) {
    EXPECT_EQ(0, g_journal.seals.load());  // nothing went out
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RpcSealRefusals,
    ::testing::Values(
        RefusalCase{"no_routine", false, 0, 0, 0, QRP1_STC_INVALID_AUTH_TYPE, false},
        RefusalCase{"routine_refuses", true, QRP1_STC_CANT_ACCESS, 0, 0, QRP1_STC_CANT_ACCESS,
                    false},
        RefusalCase{"check_fails", true, 0, QRP1_STC_NOT_AUTHENTICATED, 0,
                    QRP1_STC_NOT_AUTHENTICATED, true},
        RefusalCase{"provider_refuses", true, 0, 0, QRP1_STC_CANT_ACCESS, QRP1_STC_CANT_ACCESS,
                    false},
        // The first request of an activity arrives before the server has an
        // object to check it with; joined from fragments it has no trailer
        // left to check, so it is refused.
        RefusalCase{"first_request_in_fragments", true, 0, 0, 0, QRP1_STC_NOT_AUTHENTICATED,
                    false, 5000}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A server activity that has an authentication object refuses a later
// request that comes without the seal.
TEST(RpcSealedCalls, UnsealedRequestOnASealedActivityIsRejected) {
  LoopbackServer server;
  Install(Authenticate);
  Handle sealed(SealedHandle(server, NewProvider()));
  ASSERT_EQ(0u, echo::TryCall(sealed, 0, echo::Pattern(8), nullptr));
  // Same thread, so the same activity, through a handle without a provider.
  Handle plain(server.Bind());
  uint32_t served = echo::EchoCalls();
  EXPECT_EQ(QRP1_STC_INVALID_AUTH_TYPE, echo::TryCall(plain, 0, echo::Pattern(8), nullptr));
  EXPECT_EQ(served, echo::EchoCalls());
}

TEST(RpcSealedCalls, FreeingReleasesTheContextThenTheProvider) {
  LoopbackServer server;
  Install(Authenticate);
  handle_t h = SealedHandle(server, NewProvider());
  ASSERT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(8), nullptr));
  status__t st = 1;
  rpc__dup_handle(h, &st);
  rpc__free_handle(h, &st);
  EXPECT_TRUE(g_journal.releases.empty());  // a reference is left
  rpc__free_handle(h, &st);
  ASSERT_EQ(2u, g_journal.releases.size());
  EXPECT_EQ("encryption", g_journal.releases[0]);
  EXPECT_EQ("provider", g_journal.releases[1]);
}

TEST(RpcSealedCalls, RegistrationChecksItsArguments) {
  status__t st = 0;
  qrp::SetAuthRoutine(0, Authenticate, &st);  // 0 is the who-are-you callback
  EXPECT_EQ(QRP1_STC_INVALID_AUTH_TYPE, st);
  qrp::SetAuthRoutine(256, Authenticate, &st);
  EXPECT_EQ(QRP1_STC_INVALID_AUTH_TYPE, st);
  EXPECT_EQ(nullptr, qrp::FindAuthRoutine(kProtocol));
  Install(Authenticate);
  EXPECT_EQ(&Authenticate, qrp::FindAuthRoutine(kProtocol));
  qrp::SetAuthRoutine(kProtocol, nullptr, &st);
  EXPECT_EQ(nullptr, qrp::FindAuthRoutine(kProtocol));
  qrp::ClientHandle spent{};
  spent.magic = QRPC_HANDLE_MAGIC;  // looks like a handle, was never made
  qrp::SetSecurityProvider(&spent, nullptr, &st);
  EXPECT_EQ(QRP1_STC_INVALID_HANDLE, st);
}

// The sender seals a copy: the caller's packet keeps its body, the datagram
// carries the trailer, and a seal that fails stops the send with its status.
TEST(RpcPacketSend, SealWorksOnACopyAndItsFailureRaises) {
  qtest::LoopbackSocket peer = qtest::BindLoopback(SOCK_DGRAM);
  ASSERT_GE(peer.fd, 0);
  int fd = peer.fd;
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  socket__from_name(2, "127.0.0.1", 9, peer.port, address, &length, &st);
  ASSERT_EQ(0u, st);
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(QTR1_STC_OK, QTR1_Call(&circuit, address, length, qrp::DefaultsBlock()->config_handle));

  uint8_t packet[qrp::hdr::kSize + 10] = {4};
  qrp::hdr::SetU16(packet, qrp::hdr::kBodyLength, 10);
  memset(packet + qrp::hdr::kSize, 0x11, 10);
  TestEncryption object;
  object.vector = &kEncryptionVector;
  ASSERT_EQ(QTR1_STC_OK, QRPR0_Send(circuit, packet, &object));
  EXPECT_EQ(kProtocol, packet[qrp::hdr::kAuthProto]);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(0x11, packet[qrp::hdr::kSize + i]);
  uint8_t wire[256];
  ssize_t got = recv(fd, wire, sizeof wire, 0);
  ASSERT_EQ(static_cast<ssize_t>(qrp::hdr::kSize + 10 + kTrailer), got);
  EXPECT_EQ(0x11 ^ 0x5A, wire[qrp::hdr::kSize]);
  EXPECT_EQ(kMarker, qrp::hdr::LoadLE32(wire + qrp::hdr::kSize + 10));

  static const qrp::EncryptionVector failing = {
      kProtocol, kTrailer,
      [](EncryptionObject*, uint8_t*, uint32_t, uint32_t, uint8_t*, status__t* s) {
        *s = QRP1_STC_NOT_AUTHENTICATED;
      },
      Check, ReleaseEncryption};
  TestEncryption refusing;
  refusing.vector = &failing;
  EXPECT_EQ(QRP1_STC_NOT_AUTHENTICATED, PFM1_Run([&] { QRPR0_Send(circuit, packet, &refusing); }));
  QTR1_Drop(circuit);
  close(fd);
}

}  // namespace
