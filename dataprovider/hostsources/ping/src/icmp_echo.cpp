#include "gnxhost_ping/icmp_echo.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gnxhost_ping/zj_helper.h"
#include "gnxhost_runtime/trace.h"
#include "qfn/bss1.h"

namespace gnxhost {
namespace {

constexpr size_t kReceiveBufferSize = 1600;
constexpr size_t kMaxAddressText = 255;
constexpr int kProtocolUdp = IPPROTO_UDP;
constexpr int kSocketDatagram = SOCK_DGRAM;

using SteadyClock = std::chrono::steady_clock;

uint16_t ProcessIdentifier() { return static_cast<uint16_t>(getpid() & 0xffff); }
uint16_t ThreadIdentifier() { return static_cast<uint16_t>(gettid() & 0xffff); }

std::string Printable(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
              sizeof text);
  return text;
}

// Resolves text to an IPv6 address through the engine library.
bool ResolveV6(const char* text, in6_addr* out) {
  sockaddr_storage address{};
  if (text == nullptr || *text == '\0' ||
      ZJHelper_ConvertNameToAddr(text, AF_INET6, 0, reinterpret_cast<sockaddr*>(&address)) != 1 ||
      address.ss_family != AF_INET6)
    return false;
  *out = reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr;
  return true;
}

}  // namespace

std::chrono::microseconds Ping::ExchangeWait(int wait_ms) {
  if (wait_ms <= 0) return std::chrono::seconds(1);
  if (wait_ms < 1000) return std::chrono::milliseconds(wait_ms);
  return std::chrono::seconds(wait_ms / 1000);
}

int Ping::QAVS_Ping(const char* address, int port, int wait_ms) {
  GNX_TRACE_FUNCTION();
  if (address == nullptr || *address == '\0') {
    GNX_TRACE(trace::kError, "*** No target ping address supplied\n");
    return 0;
  }
  if (ZJHelper::isZJLibraryRegistered(product_code_.c_str()) != EngineLibrary::kRegistered) {
    GNX_TRACE(trace::kError, "*** ZJ library failed to register\n");
    return 0;
  }
  std::string text(address, strnlen(address, kMaxAddressText));
  int family = ZJHelper_UseDefaultIPfamily();
  int kind = ZJHelper_IsThisAddressString(text.c_str());
  if (kind == kIPv4AddressString) family = AF_INET;
  if (kind == kIPv6AddressString) family = AF_INET6;
  GNX_TRACE(trace::kDetail, "Checking Address <%s>, Port %d, WaitTime %d, Family %d\n",
            text.c_str(), port, wait_ms, family);
  sockaddr_storage target{};
  auto* target_address = reinterpret_cast<sockaddr*>(&target);
  if (ZJHelper_InitializeSocketAddress(text.c_str(), family, port, kProtocolUdp, kSocketDatagram, 0,
                                       0, target_address) != 1) {
    family = family == AF_INET ? AF_INET6 : AF_INET;
    GNX_TRACE(trace::kDetail,
              family == AF_INET6 ? "Retrying with IPv6_SOCK\n" : "Retrying with IPv4_SOCK\n");
    target = {};
    if (ZJHelper_InitializeSocketAddress(text.c_str(), family, port, kProtocolUdp, kSocketDatagram,
                                         0, 0, target_address) != 1) {
      GNX_TRACE(trace::kError,
                "*** socket address initialization failed for <%s>, family=%d port=%d errno=%d\n",
                text.c_str(), family, port, errno);
      return 0;
    }
  }
  GNX_TRACE(trace::kDetail, "Address <%s> family %d\n", text.c_str(), target.ss_family);
  if (target.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&target);
    v4->sin_port = htons(static_cast<uint16_t>(port));
    return QAVS_PingV4(*v4, wait_ms);
  }
  if (target.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    return QAVS_PingV6(*v6, wait_ms);
  }
  return 0;
}

std::unique_ptr<IcmpSocket> Ping::takeSocketLocked(int family) {
  GNX_TRACE_BLOCK();
  auto& idle = family == AF_INET ? idle_v4_ : idle_v6_;
  if (!idle.empty()) {
    std::unique_ptr<IcmpSocket> socket = std::move(idle.back());
    idle.pop_back();
    return socket;
  }
  auto socket = std::make_unique<IcmpSocket>();
  if (family == AF_INET) {
    if (!socket->open(AF_INET, IPPROTO_ICMP)) {
      GNX_TRACE(trace::kDetail,
                "***** unable to open IPv4 raw socket for ICMP processing. Errno %d\n", errno);
      return nullptr;
    }
    GNX_TRACE(trace::kDetail, ">>> %s socket %d opened for ICMPv4 traffic\n",
              socket->isRaw() ? "Raw" : "Ping", socket->fd());
    return socket;
  }
  if (!socket->open(AF_INET6, IPPROTO_ICMPV6)) {
    GNX_TRACE(trace::kDetail,
              "***** unable to open IPv6 raw socket for ICMP processing. Errno %d\n", errno);
    return nullptr;
  }
  GNX_TRACE(trace::kDetail, ">>> %s socket %d opened for ICMPv6 traffic\n",
            socket->isRaw() ? "Raw" : "Ping", socket->fd());
  if (!v6_opened_) {
    chooseIpv6SourceLocked();
    v6_opened_ = true;
  }
  return socket;
}

void Ping::giveBack(int family, std::unique_ptr<IcmpSocket> socket) {
  std::lock_guard<std::mutex> hold(icmpPingLock_);
  auto& idle = family == AF_INET ? idle_v4_ : idle_v6_;
  if (idle.size() < kIdleSockets) idle.push_back(std::move(socket));
}

int Ping::QAVS_PingV4(const sockaddr_in& target, int wait_ms) {
  GNX_TRACE_FUNCTION();
  std::unique_ptr<IcmpSocket> socket;
  EchoExchange ex;
  {
    std::lock_guard<std::mutex> hold(icmpPingLock_);
    socket = takeSocketLocked(AF_INET);
    if (!socket) return 0;
    ex.sequence = ++sequence_;
  }
  ex.identifier = ProcessIdentifier();
  ex.match_identifier = socket->isRaw();
  auto request = FormatIcmpV4Request(ex.identifier, ex.sequence, ZJHelper_GetMillisecondStamp());
  std::string printable = Printable(reinterpret_cast<const sockaddr*>(&target));
  int answered = exchange(*socket, AF_INET, request.data(), request.size(),
                          reinterpret_cast<const sockaddr*>(&target), sizeof target, ex, wait_ms,
                          printable.c_str());
  giveBack(AF_INET, std::move(socket));
  return answered;
}

in6_addr Ping::ipv6Source() {
  std::lock_guard<std::mutex> hold(icmpPingLock_);
  return v6_source_;
}

void Ping::chooseIpv6SourceLocked() {
  GNX_TRACE_BLOCK();
  // A configured source address first.
  const char* configured = BSS1_GetEnv("XDP_PING_SOURCE_ADDRESS", nullptr);
  if (configured != nullptr && *configured != '\0') {
    std::string text(configured, strnlen(configured, kMaxAddressText));
    GNX_TRACE(trace::kDetail, "Obtained IPv6 source address <%s>\n", text.c_str());
    if (ResolveV6(text.c_str(), &v6_source_)) return;
  }
  // Else the local host name, unless it gives only the loopback address; then the host's
  // first global IPv6 address.
  in6_addr local{};
  if (ResolveV6(ZJHelper_LocalHostNameString(), &local) && !IN6_IS_ADDR_LOOPBACK(&local)) {
    v6_source_ = local;
    return;
  }
  char source[256] = "";
  if (ZJHelper_GetSourceIPv6Address(source) == 1 && source[0] != '\0') {
    GNX_TRACE(trace::kDetail, "Retrying with IPv6 source address <%s>\n", source);
    if (ResolveV6(source, &v6_source_)) return;
  }
  v6_source_ = local;
}

int Ping::QAVS_PingV6(const sockaddr_in6& target, int wait_ms) {
  GNX_TRACE_FUNCTION();
  std::unique_ptr<IcmpSocket> socket;
  EchoExchange ex;
  in6_addr source{};
  {
    std::lock_guard<std::mutex> hold(icmpPingLock_);
    socket = takeSocketLocked(AF_INET6);
    if (!socket) return 0;
    ex.sequence = ++sequence_;
    source = v6_source_;
  }
  ex.identifier = ThreadIdentifier();
  ex.match_identifier = socket->isRaw();
  uint32_t stamp = ZJHelper_GetMillisecondStamp();
  GNX_TRACE(trace::kDetail, "Assigned id %d seq %d TimeNow %u msgSize %zu\n", ex.identifier,
            ex.sequence, stamp, kIcmpV6RequestSize);
  // The stack fills in the checksum of ICMPv6 sockets itself; the one computed here is
  // what it would be for the chosen source address.
  auto request =
      QAVS_FormatICMPv6Buffer(ex.identifier, ex.sequence, stamp, source, target.sin6_addr);
  std::string printable = Printable(reinterpret_cast<const sockaddr*>(&target));
  int answered = exchange(*socket, AF_INET6, request.data(), request.size(),
                          reinterpret_cast<const sockaddr*>(&target), sizeof target, ex, wait_ms,
                          printable.c_str());
  giveBack(AF_INET6, std::move(socket));
  return answered;
}

int Ping::exchange(IcmpSocket& socket, int family, const uint8_t* request, size_t size,
                   const sockaddr* target, socklen_t target_size, const EchoExchange& ex,
                   int wait_ms, const char* printable) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "Pinging %s with %zu bytes of data\n", printable, size);
  const SteadyClock::time_point start = SteadyClock::now();
  if (sendto(socket.fd(), request, size, MSG_NOSIGNAL, target, target_size) < 0) {
    int error = errno;
    if (family == AF_INET6 && (error == EHOSTUNREACH || error == ENETUNREACH))
      GNX_TRACE(trace::kError, "***** ICMP sendto %s failed, target host is unreachable\n",
                printable);
    else
      GNX_TRACE(trace::kError, "***** ICMP sendto %s failed, errno %d, addrlen %d\n", printable,
                error, static_cast<int>(target_size));
    return 0;
  }
  // The wait bounds the whole exchange: datagrams that do not answer it use up its time.
  const SteadyClock::time_point deadline = start + ExchangeWait(wait_ms);
  std::array<uint8_t, kReceiveBufferSize> buffer;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    pollfd ready{socket.fd(), POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) {
      GNX_TRACE(trace::kDetail, ">>>>> ICMP echo timed out for %s\n", printable);
      return 0;
    }
    for (;;) {
      sockaddr_storage from{};
      socklen_t from_size = sizeof from;
      ssize_t got = recvfrom(socket.fd(), buffer.data(), buffer.size(), 0,
                             reinterpret_cast<sockaddr*>(&from), &from_size);
      if (got < 0) break;  // nothing more for now
      const auto count = static_cast<size_t>(got);
      EchoVerdict verdict = EchoVerdict::kIgnored;
      if (family == AF_INET && socket.isRaw()) {
        verdict = ExamineIcmpV4Datagram(buffer.data(), count,
                                        reinterpret_cast<const sockaddr_in*>(target)->sin_addr, ex);
      } else if (family == AF_INET && from.ss_family == AF_INET) {
        verdict = ExamineIcmpV4Message(buffer.data(), count,
                                       reinterpret_cast<sockaddr_in*>(&from)->sin_addr,
                                       reinterpret_cast<const sockaddr_in*>(target)->sin_addr, ex);
      } else if (family == AF_INET6 && from.ss_family == AF_INET6) {
        verdict = ExamineIcmpV6Message(
            buffer.data(), count, reinterpret_cast<sockaddr_in6*>(&from)->sin6_addr,
            reinterpret_cast<const sockaddr_in6*>(target)->sin6_addr, ex);
      }
      if (verdict == EchoVerdict::kAnswered) {
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
        GNX_TRACE(trace::kDetail, "Host %s response time is %d ms\n", printable,
                  static_cast<int>(elapsed.count()));
        return 1;
      }
      if (verdict == EchoVerdict::kUnreachable)
        GNX_TRACE(trace::kDetail, "Node <%s> is unreachable\n", printable);
    }
  }
}

Ping& SharedPing(const char* product_code) {
  static std::mutex made;
  // Never destroyed: workers of query classes the program never deletes may still ping
  // while it exits.
  static Ping* ping = nullptr;
  std::lock_guard<std::mutex> hold(made);
  if (ping == nullptr) ping = new Ping(product_code != nullptr ? product_code : "");
  return *ping;
}
}  // namespace gnxhost
