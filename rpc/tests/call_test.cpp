// RpcCalls through the client engine to a server in the same process over
// loopback ip.udp: bodies around the one-packet limit, call kinds, faults
// and rejects.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "client.h"
#include "loopback_server.h"
#include "qfn/pfm1.h"

namespace {

struct SizeCase {
  size_t request;
  const char* name;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class RpcEchoSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(RpcEchoSizes, EchoReturnsTheBody) {
  LoopbackServer server;
  Handle h(server.Bind());
  std::vector<uint8_t> body = echo::Pattern(GetParam().request);
  for (uint32_t options : {0u, static_cast<uint32_t>(QRP_SAR_IDEMPOTENT)}) {
    std::vector<uint8_t> reply;
    ASSERT_EQ(0u, echo::TryCall(h, 0, body, &reply, options)) << GetParam().name;
    EXPECT_EQ(body, reply) << GetParam().name << " options " << options;
  }
}

INSTANTIATE_TEST_SUITE_P(Bodies, RpcEchoSizes,
                         testing::Values(SizeCase{0, "empty"}, SizeCase{944, "one packet"},
                                         SizeCase{945, "two fragments"},
                                         SizeCase{100 * 1024, "100 KB"}),
                         [](const auto& info) { return std::to_string(info.param.request); });

TEST(RpcCalls, MaybeCallReturnsWithoutReplyAndRuns) {
  LoopbackServer server;
  Handle h(server.Bind());
  uint32_t before = echo::EchoCalls();
  std::vector<uint8_t> reply{1};
  ASSERT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(10), &reply, QRP_SAR_MAYBE));
  EXPECT_TRUE(reply.empty());
  for (int i = 0; i < 200 && echo::EchoCalls() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(before + 1, echo::EchoCalls());
}

TEST(RpcCalls, FaultOfTheManagerReachesTheCaller) {
  LoopbackServer server;
  Handle h(server.Bind());
  EXPECT_EQ(QRP1_STC_CANT_ACCESS, echo::TryCall(h, 2, echo::U32(QRP1_STC_CANT_ACCESS), nullptr));
  // Under the fault mode the fault carries the communication failure.
  rpc__set_fault_mode(1);
  EXPECT_EQ(QRP1_STC_COMM_FAILURE, echo::TryCall(h, 2, echo::U32(QRP1_STC_CANT_ACCESS), nullptr));
  rpc__set_fault_mode(0);
  // The handle still works after faults.
  EXPECT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(3), nullptr));
}

TEST(RpcCalls, UnknownOperationAndInterfaceAreRejected) {
  LoopbackServer server;
  Handle h(server.Bind());
  EXPECT_EQ(QRP1_STC_OP_RNG_ERROR, echo::TryCall(h, 9, {}, nullptr));
  rpc__if_spec_t other = echo::kSpec;
  other.version = 7;
  uint8_t request[QRP_PACKET_HEADER];
  uint8_t buffer[1024];
  uint8_t* reply = nullptr;
  uint32_t length = 0, drep = 0;
  uint8_t must_free = 0;
  status__t st = 0;
  EXPECT_EQ(QRP1_STC_UNK_IF, PFM1_Run([&] {
              rpc__sar(h, 0, &other, 0, request, 0, buffer, sizeof buffer, &reply, &length,
                       &drep, &must_free, &st);
            }));
}

// Interface records are the caller's: the runtime takes what it needs of them by value.
// A record given up after a call, and another record later at the same address, must not
// make a call go out under the interface of the earlier one; a server registered from a
// record freed right after the registration still serves it.
TEST(RpcCalls, InterfaceRecordsAreReadByValueNotKeptByAddress) {
  LoopbackServer server;
  auto registered = std::make_unique<rpc__if_spec_t>(echo::kSpec);
  registered->version = 8;
  status__t st = 0;
  rpc__register(registered.get(), echo::ServerEpv(), &st);
  ASSERT_EQ(0u, st);
  registered.reset();
  Handle h(server.Bind());
  auto record = std::make_unique<rpc__if_spec_t>(echo::kSpec);
  auto call = [&](const rpc__if_spec_t* spec) {
    uint8_t request[QRP_PACKET_HEADER + 4] = {};
    uint8_t buffer[1024];
    uint8_t* reply = nullptr;
    uint32_t length = 0, drep = 0;
    uint8_t mustFree = 0;
    status__t status = 0;
    return PFM1_Run([&] {
      rpc__sar(h, 0, spec, 1, request, 0, buffer, sizeof buffer, &reply, &length, &drep, &mustFree,
               &status);
      if (mustFree) rpc__free_pkt(reply);
    });
  };
  struct Step {
    uint32_t version;
    status__t expected;
  };
  // The same address each time, holding another interface version at each step.
  for (const Step& step : {Step{7, QRP1_STC_UNK_IF}, Step{echo::kSpec.version, 0}, Step{8, 0},
                           Step{7, QRP1_STC_UNK_IF}, Step{8, 0}}) {
    *record = echo::kSpec;
    record->version = step.version;
    EXPECT_EQ(step.expected, call(record.get())) << "version " << step.version;
  }
  rpc__if_spec_t eight = echo::kSpec;
  eight.version = 8;
  rpc__unregister(&eight, &st);
}

TEST(RpcCalls, ManyCallsOnOneHandleKeepTheirSequence) {
  LoopbackServer server;
  Handle h(server.Bind());
  const qrp::ClientHandle* c = static_cast<const qrp::ClientHandle*>(h.get());
  EXPECT_EQ(c->settings->contact, c->contact);
  for (int i = 0; i < 50; ++i) {
    std::vector<uint8_t> reply;
    ASSERT_EQ(0u, echo::TryCall(h, 0, echo::U32(i), &reply)) << i;
    EXPECT_EQ(echo::U32(i), reply);
  }
  // After the server's first answer the handle tolerates twice the silence.
  EXPECT_EQ(2 * c->settings->contact, c->contact);
  EXPECT_NE(0u, c->boot_time);
}

// A server on a lossy link, written from the packet layout (80-byte header: 1 type, 2
// flags, 74 body length, 76 fragment number, little-endian here): the first fragment of
// the request is "lost", so the server acknowledges the last one with fragment number
// 0xFFFF (nothing contiguous). The client sends the missing fragment again at once, not
// after its reply wait and a ping, and takes the response.
TEST(RpcCalls, AnAcknowledgementShowingAGapGetsTheMissingFragmentsAtOnce) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self));
  socklen_t self_size = sizeof self;
  getsockname(fd, reinterpret_cast<sockaddr*>(&self), &self_size);
  timeval step{0, 100 * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);

  using Clock = std::chrono::steady_clock;
  std::atomic<bool> done{false};
  double resent_after = -1;
  std::thread server([&] {
    bool gap_reported = false;
    Clock::time_point reported;
    while (!done) {
      uint8_t packet[2048];
      sockaddr_in from{};
      socklen_t size = sizeof from;
      ssize_t n = recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (n < 80 || packet[1] != 0) continue;  // requests only
      uint16_t fragment = static_cast<uint16_t>(packet[76] | packet[77] << 8);
      std::vector<uint8_t> answer(packet, packet + 80);
      answer[2] = 0;
      answer[74] = answer[75] = 0;
      if (!gap_reported && fragment == 0) continue;  // the lost one
      if (!gap_reported && (packet[2] & 0x02)) {     // the last fragment: acknowledge
        answer[1] = 9;
        answer[76] = answer[77] = 0xFF;
        gap_reported = true;
        reported = Clock::now();
      } else if (gap_reported && fragment == 0) {
        resent_after = std::chrono::duration<double>(Clock::now() - reported).count();
        continue;
      } else if (gap_reported && (packet[2] & 0x02)) {  // complete now: the response
        answer[1] = 2;
        answer[76] = answer[77] = 0;
        answer[74] = 4;
        answer.insert(answer.end(), {1, 2, 3, 4});
      } else {
        continue;
      }
      sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
  });
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  socket__from_name(2, "127.0.0.1", 9, ntohs(self.sin_port), address, &length, &st);
  ASSERT_EQ(0u, st);
  Handle h(rpc__bind(&uuid__nil, address, length, &st));
  ASSERT_EQ(0u, st);
  const Clock::time_point start = Clock::now();
  std::vector<uint8_t> reply;
  EXPECT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(1500), &reply));  // two fragments
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  server.join();
  close(fd);
  EXPECT_GE(resent_after, 0) << "the missing fragment never came again";
  EXPECT_LT(resent_after, 1.0);
  EXPECT_LT(seconds, 2.0);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), reply);
}

}  // namespace

namespace {

uint8_t g_verdict = 0;
uint8_t Check(handle_t, status__t*) { return g_verdict; }

// A check routine decides remote shutdowns instead of the loopback rule.
TEST(RpcCalls, ShutdownCheckRoutineDecides) {
  LoopbackServer server;
  Handle h(server.Bind());
  status__t st = 1;
  rpc__allow_remote_shutdown(1, Check, &st);
  g_verdict = 0;
  ASSERT_EQ(0u, PFM1_Run([&] { rrpc__shutdown(h, &st); }));
  EXPECT_EQ(QRP1_STC_SHUTDOWN_NOT_ALLOWED, st);
  EXPECT_EQ(0u, echo::TryCall(h, 0, echo::Pattern(2), nullptr));  // still serving
  g_verdict = 1;
  ASSERT_EQ(0u, PFM1_Run([&] { rrpc__shutdown(h, &st); }));
  EXPECT_EQ(0u, st);
  server.Stop();  // returns once the listen has ended
}

}  // namespace
