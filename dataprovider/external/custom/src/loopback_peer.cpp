#include "loopback_peer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gnxhost {
namespace {

constexpr int kAnswerWaitMs = 1000;  // the kernel answers at once; this only bounds a fault

}  // namespace

LoopbackPeerLookup::LoopbackPeerLookup()
    : netlink_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}

LoopbackPeerLookup::~LoopbackPeerLookup() {
  if (netlink_ >= 0) ::close(netlink_);
}

std::optional<uid_t> LoopbackPeerLookup::userOf(int fd) {
  std::optional<LoopbackPeer> peer = peerOf(fd);
  if (!peer) return std::nullopt;
  return peer->user;
}

std::optional<LoopbackPeer> LoopbackPeerLookup::peerOf(int fd) {
  sockaddr_in local{}, remote{};
  socklen_t length = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      local.sin_family != AF_INET)
    return std::nullopt;
  length = sizeof remote;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length) != 0 ||
      remote.sin_family != AF_INET)
    return std::nullopt;
  if (netlink_ < 0) return std::nullopt;
  // An answer left over from an earlier look-up that gave up waiting is dropped.
  alignas(nlmsghdr) char answer[8192];
  while (recv(netlink_, answer, sizeof answer, MSG_DONTWAIT) > 0) {
  }

  // The peer's socket: its source is the peer's address, its destination ours.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.header.nlmsg_seq = ++sequence_;
  query.request.sdiag_family = AF_INET;
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = ~0u;
  query.request.id.idiag_sport = remote.sin_port;
  query.request.id.idiag_dport = local.sin_port;
  query.request.id.idiag_src[0] = remote.sin_addr.s_addr;
  query.request.id.idiag_dst[0] = local.sin_addr.s_addr;
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(netlink_, &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) != static_cast<ssize_t>(sizeof query))
    return std::nullopt;

  pollfd readable{netlink_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&readable, 1, kAnswerWaitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready != 1) return std::nullopt;
  ssize_t got = recv(netlink_, answer, sizeof answer, MSG_DONTWAIT);
  if (got <= 0) return std::nullopt;
  int left = static_cast<int>(got);
  for (auto* message = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(message, left);
       message = NLMSG_NEXT(message, left)) {
    if (message->nlmsg_seq != sequence_ || message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
      return std::nullopt;  // an error or the end: no such socket
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
    if (found->id.idiag_sport == remote.sin_port && found->id.idiag_dport == local.sin_port &&
        found->id.idiag_src[0] == remote.sin_addr.s_addr &&
        found->id.idiag_dst[0] == local.sin_addr.s_addr)
      return LoopbackPeer{static_cast<uid_t>(found->idiag_uid), found->idiag_inode};
  }
  return std::nullopt;
}

}  // namespace gnxhost
