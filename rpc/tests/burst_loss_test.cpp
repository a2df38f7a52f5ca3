// Fragmented calls through a lossy relay: the client engine sends each burst of request
// fragments in one step of the transport, the relay between it and the real server (in
// this process, over loopback ip.udp) drops, holds back, repeats or reverses fragments,
// and the echo that comes back shows the server joined the whole body in order.
//
// The relay reads the packet layout as written (80-byte header: 1 type, 2 flags, 76
// fragment number, little-endian here), not through the runtime's own header code.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "client.h"
#include "loopback_server.h"
#include "qfn/pfm1.h"

namespace {

using Datagram = std::vector<uint8_t>;

constexpr uint8_t kRequestType = 0;
constexpr uint8_t kFragmentFlag = 0x04;

bool IsRequestFragment(const Datagram& d) {
  return d.size() >= 80 && d[1] == kRequestType && (d[2] & kFragmentFlag);
}
uint16_t FragmentNumber(const Datagram& d) { return static_cast<uint16_t>(d[76] | d[77] << 8); }

int LoopbackSocket(sockaddr_in* bound) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self);
  socklen_t size = sizeof self;
  getsockname(fd, reinterpret_cast<sockaddr*>(&self), &size);
  *bound = self;
  return fd;
}

// What the relay does with the first pass of the request's fragments; whatever comes
// again (a resend) goes through untouched. The rule sees each fragment as it arrives and
// returns the datagrams to forward now, in order.
using Rule = std::function<std::vector<Datagram>(const Datagram&)>;

// Client <-> front socket | relay | back socket <-> server. Answers go to the client's
// address of the last datagram it sent. The server's who-are-you callback comes from a
// socket of its own: the client's answers to a request or ping from the server (packet
// types 2 to 6 and 10) go back to where that came from.
class LossyRelay {
 public:
  LossyRelay(uint16_t server_port, Rule rule) : rule_(std::move(rule)) {
    front_ = LoopbackSocket(&front_address_);
    back_ = LoopbackSocket(&back_address_);
    server_.sin_family = AF_INET;
    server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server_.sin_port = htons(server_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~LossyRelay() {
    done_ = true;
    thread_.join();
    close(front_);
    close(back_);
  }
  uint16_t port() const { return ntohs(front_address_.sin_port); }
  // Request fragments (by number) in the order the server got them.
  std::vector<uint16_t> Delivered() {
    std::lock_guard<std::mutex> hold(lock_);
    return delivered_;
  }
  // Fragments that asked for an acknowledgement (no flag 0x08) the first time they came.
  std::set<uint16_t> Asking() {
    std::lock_guard<std::mutex> hold(lock_);
    return asking_;
  }

 private:
  void Run() {
    sockaddr_in client{}, callback = server_;
    std::set<uint16_t> seen;
    while (!done_) {
      pollfd waits[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
      if (poll(waits, 2, 50) <= 0) continue;
      uint8_t bytes[8192];
      if (waits[0].revents & POLLIN) {
        socklen_t size = sizeof client;
        ssize_t n =
            recvfrom(front_, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&client), &size);
        if (n <= 0) continue;
        Datagram d(bytes, bytes + n);
        std::vector<Datagram> out{d};
        if (IsRequestFragment(d) && seen.insert(FragmentNumber(d)).second) {
          if (!(d[2] & 0x08)) {
            std::lock_guard<std::mutex> hold(lock_);
            asking_.insert(FragmentNumber(d));
          }
          out = rule_(d);
        }
        for (const Datagram& each : out) {
          if (IsRequestFragment(each)) {
            std::lock_guard<std::mutex> hold(lock_);
            delivered_.push_back(FragmentNumber(each));
          }
          uint8_t type = each.size() > 1 ? each[1] : 0;
          bool answers_callback = (type >= 2 && type <= 6) || type == 10;
          sockaddr_in* to = answers_callback ? &callback : &server_;
          sendto(back_, each.data(), each.size(), 0, reinterpret_cast<sockaddr*>(to), sizeof *to);
        }
      }
      if (waits[1].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        ssize_t n =
            recvfrom(back_, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (n > 1 && (bytes[1] == 0 || bytes[1] == 1)) callback = from;
        if (n > 0 && client.sin_port != 0)
          sendto(front_, bytes, n, 0, reinterpret_cast<sockaddr*>(&client), sizeof client);
      }
    }
  }

  Rule rule_;
  int front_ = -1, back_ = -1;
  sockaddr_in front_address_{}, back_address_{}, server_{};
  std::atomic<bool> done_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<uint16_t> delivered_;
  std::set<uint16_t> asking_;
};

// Drops the listed fragments the first time they come.
Rule Drop(std::set<uint16_t> lost) {
  return [lost](const Datagram& d) {
    return lost.count(FragmentNumber(d)) ? std::vector<Datagram>{} : std::vector<Datagram>{d};
  };
}

// Holds fragment `held` back until fragment `after` has gone.
Rule HoldBack(uint16_t held, uint16_t after) {
  auto kept = std::make_shared<Datagram>();
  return [held, after, kept](const Datagram& d) {
    uint16_t f = FragmentNumber(d);
    if (f == held) {
      *kept = d;
      return std::vector<Datagram>{};
    }
    if (f == after && !kept->empty()) return std::vector<Datagram>{d, *kept};
    return std::vector<Datagram>{d};
  };
}

// Sends fragments first..last (one burst) in reverse order, each twice.
Rule ReverseTwice(uint16_t first, uint16_t last) {
  auto kept = std::make_shared<std::map<uint16_t, Datagram>>();
  return [first, last, kept](const Datagram& d) {
    uint16_t f = FragmentNumber(d);
    if (f < first || f > last) return std::vector<Datagram>{d};
    (*kept)[f] = d;
    std::vector<Datagram> out;
    if (kept->size() == static_cast<size_t>(last - first + 1)) {
      for (auto it = kept->rbegin(); it != kept->rend(); ++it) {
        out.push_back(it->second);
        out.push_back(it->second);
      }
    }
    return out;
  };
}

struct LossCase {
  const char* name;
  std::function<Rule()> rule;
  uint16_t must_arrive_twice;      // a fragment the server must have been sent again (0xFFFF: none)
  std::set<uint16_t> asking = {};  // the bursts' ends on the first pass, where they are known
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class BurstLoss : public testing::TestWithParam<LossCase> {};

// 30,000 bytes: 32 fragments of the default 944-byte body, four bursts of the default
// blast of 9 and one of 5.
TEST_P(BurstLoss, TheEchoComesBackWhole) {
  LoopbackServer server;
  LossyRelay relay(static_cast<uint16_t>(server.port()), GetParam().rule());
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  socket__from_name(2, "127.0.0.1", 9, relay.port(), address, &length, &st);
  ASSERT_EQ(0u, st);
  Handle h(rpc__bind(&uuid__nil, address, length, &st));
  ASSERT_EQ(0u, st);
  const std::vector<uint8_t> body = echo::Pattern(30000);
  for (int call = 0; call < 2; ++call) {  // the second call keeps its own sequence
    std::vector<uint8_t> reply;
    ASSERT_EQ(0u, echo::TryCall(h, 0, body, &reply)) << "call " << call;
    EXPECT_EQ(body, reply) << "call " << call;
  }
  std::vector<uint16_t> delivered = relay.Delivered();
  std::set<uint16_t> numbers(delivered.begin(), delivered.end());
  EXPECT_EQ(32u, numbers.size());
  EXPECT_EQ(31, *numbers.rbegin());
  if (!GetParam().asking.empty()) EXPECT_EQ(GetParam().asking, relay.Asking());
  uint16_t again = GetParam().must_arrive_twice;
  if (again != 0xFFFF)
    EXPECT_GE(std::count(delivered.begin(), delivered.end(), again), 2) << "fragment " << again;
}

INSTANTIATE_TEST_SUITE_P(
    Relay, BurstLoss,
    testing::Values(
        // Bursts of nine: only their last fragments ask for an acknowledgement.
        LossCase{"NothingLost", [] { return Drop({}); }, 0xFFFF, {8, 17, 26, 31}},
        // A gap inside a burst: the burst's acknowledgement names the fragment before it.
        LossCase{"OneInsideABurst", [] { return Drop({3}); }, 3},
        // The fragment that asks for the acknowledgement: the fragment timer resends.
        LossCase{"TheOneAskingForTheAcknowledgement", [] { return Drop({8}); }, 8},
        LossCase{"SeveralAcrossBursts",
                 [] {
                   return Drop({0, 10, 11, 25});
                 },
                 10},
        LossCase{"TheLastOfTheRequest", [] { return Drop({31}); }, 31},
        LossCase{"OneHeldBehindTheBurstsEnd", [] { return HoldBack(4, 8); }, 0xFFFF},
        LossCase{"OneHeldIntoTheNextBurst", [] { return HoldBack(7, 9); }, 0xFFFF},
        LossCase{"ABurstReversedAndRepeated", [] { return ReverseTwice(9, 17); }, 0xFFFF}),
    [](const testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

}  // namespace
