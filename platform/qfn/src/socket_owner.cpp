#include "qfn/socket_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace qfn {
namespace {

// The kernel answers a look-up of one socket at once; this bounds a kernel that does not.
constexpr std::chrono::milliseconds kReplyDeadline{2000};
// One socket's answer is a few hundred bytes; anything larger is not ours to read.
constexpr size_t kReplyCap = 8192;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// One end of a socket as the kernel's look-up takes it: family, address words, port.
struct End {
  int family = AF_UNSPEC;
  uint32_t address[4] = {};
  uint16_t port = 0;  // network byte order
};

bool IsV4Mapped(const sockaddr* address) {
  if (address->sa_family != AF_INET6) return false;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr);
}

std::optional<End> EndOf(const sockaddr* address, bool asV4) {
  End end;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    end.family = AF_INET;
    std::memcpy(&end.address[0], &v4->sin_addr, 4);
    end.port = v4->sin_port;
    return end;
  }
  if (address->sa_family != AF_INET6) return std::nullopt;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  end.port = v6->sin6_port;
  if (asV4) {
    end.family = AF_INET;
    std::memcpy(&end.address[0], &v6->sin6_addr.s6_addr[12], 4);
  } else {
    end.family = AF_INET6;
    std::memcpy(end.address, &v6->sin6_addr, 16);
  }
  return end;
}

bool IsWildcard(const uint32_t (&address)[4]) {
  return address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == 0;
}

bool SameAddress(const uint32_t (&a)[4], const uint32_t (&b)[4], int family) {
  return std::memcmp(a, b, family == AF_INET ? 4 : 16) == 0;
}

// The kernel takes the two ends of a datagram socket's look-up the other way round from a
// connection's: a datagram look-up names the packet's source first (the socket's far end).
inet_diag_req_v2 LookUp(int protocol, const End& sender, const End& receiver) {
  inet_diag_req_v2 request{};
  request.sdiag_family = static_cast<uint8_t>(sender.family);
  request.sdiag_protocol = static_cast<uint8_t>(protocol);
  request.idiag_states = ~0u;
  const End& first = protocol == IPPROTO_UDP ? receiver : sender;
  const End& second = protocol == IPPROTO_UDP ? sender : receiver;
  request.id.idiag_sport = first.port;
  request.id.idiag_dport = second.port;
  std::memcpy(request.id.idiag_src, first.address, sizeof first.address);
  std::memcpy(request.id.idiag_dst, second.address, sizeof second.address);
  request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return request;
}

// Whether the socket the kernel described is the sender's own: bound where the packet came
// from, and (when connected) facing the receiver; a listener or an unconnected datagram
// socket faces no one in particular. A socket no process holds any more (a
// time-wait or orphaned end, a half-open request) has no file and shows uid 0: it never
// counts, or a closed sender would pass as root.
bool IsSenderSocket(const inet_diag_msg& found, const End& sender, const End& receiver) {
  if (found.idiag_family != sender.family || found.idiag_inode == 0) return false;
  if (found.id.idiag_sport != sender.port) return false;
  if (!IsWildcard(found.id.idiag_src) &&
      !SameAddress(found.id.idiag_src, sender.address, sender.family))
    return false;
  if (found.id.idiag_dport != 0)
    return found.id.idiag_dport == receiver.port &&
           SameAddress(found.id.idiag_dst, receiver.address, receiver.family);
  return true;
}

}  // namespace

std::optional<uid_t> LoopbackSocketOwner(int protocol, const sockaddr* peer,
                                         const sockaddr* local) {
  const std::optional<LocalSocket> found = FindLoopbackSocket(protocol, peer, local);
  if (!found) return std::nullopt;
  return found->uid;
}

std::optional<LocalSocket> FindLoopbackSocket(int protocol, const sockaddr* peer,
                                              const sockaddr* local) {
  if (peer == nullptr || local == nullptr) return std::nullopt;
  if (protocol != IPPROTO_UDP && protocol != IPPROTO_TCP) return std::nullopt;
  const bool asV4 = IsV4Mapped(peer) && IsV4Mapped(local);
  const std::optional<End> sender = EndOf(peer, asV4);
  const std::optional<End> receiver = EndOf(local, asV4);
  if (!sender || !receiver || sender->family != receiver->family) return std::nullopt;

  Descriptor diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (diag.get() < 0) return std::nullopt;

  struct {
    nlmsghdr head;
    inet_diag_req_v2 body;
  } message{};
  const uint32_t sequence = 1;
  message.head.nlmsg_len = sizeof message;
  message.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.head.nlmsg_flags = NLM_F_REQUEST;
  message.head.nlmsg_seq = sequence;
  message.body = LookUp(protocol, *sender, *receiver);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag.get(), &message, sizeof message, MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) != sizeof message)
    return std::nullopt;

  const auto deadline = std::chrono::steady_clock::now() + kReplyDeadline;
  alignas(nlmsghdr) char reply[kReplyCap];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{diag.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    sockaddr_nl from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got = ::recvfrom(diag.get(), reply, sizeof reply, MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0 || static_cast<size_t>(got) > sizeof reply) return std::nullopt;
    if (from.nl_pid != 0) continue;  // only the kernel answers this
    size_t length = static_cast<size_t>(got);
    for (auto* head = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(head, length);
         head = NLMSG_NEXT(head, length)) {
      if (head->nlmsg_seq != sequence) continue;
      if (head->nlmsg_type == NLMSG_ERROR || head->nlmsg_type == NLMSG_DONE) return std::nullopt;
      if (head->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          head->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
      inet_diag_msg found;
      std::memcpy(&found, NLMSG_DATA(head), sizeof found);
      if (!IsSenderSocket(found, *sender, *receiver)) return std::nullopt;
      LocalSocket socket;
      socket.uid = static_cast<uid_t>(found.idiag_uid);
      socket.inode = found.idiag_inode;
      socket.cookie = static_cast<uint64_t>(found.id.idiag_cookie[0]) |
                      (static_cast<uint64_t>(found.id.idiag_cookie[1]) << 32);
      return socket;
    }
  }
}

}  // namespace qfn
