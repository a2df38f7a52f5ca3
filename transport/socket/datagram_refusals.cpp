/*
 * Switches on the kernel's error queue for a socket and later drains it to learn which peer
 * refused a datagram. TakeRefusal finds no refusals unless ReportRefusals succeeded on the socket
 * first; MayBeQueuedError sorts the error codes that make a look at the queue worthwhile.
 */
#include "datagram_refusals.h"

#include <time.h>
// after time.h, which it needs
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace qtrb {

bool ReportRefusals(int socket) {
  int domain = 0;
  socklen_t size = sizeof domain;
  // The option's level depends on the family, so the socket itself is asked; any family but these
  // two yields false.
  if (getsockopt(socket, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0) return false;
  int on = 1;
  if (domain == AF_INET) return setsockopt(socket, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0;
  if (domain == AF_INET6)
    return setsockopt(socket, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on) == 0;
  return false;
}

bool MayBeQueuedError(int error) {
  switch (error) {
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EPROTO:
    case EMSGSIZE:
      return true;
    default:
      return false;
  }
}

bool TakeRefusal(int socket, void* address, uint32_t capacity, uint32_t* length) {
  // Bounded: the queue holds at most a receive buffer's worth of entries.
  for (int taken = 0; taken < 64; ++taken) {
    alignas(cmsghdr) unsigned char control[256];
    unsigned char data[64];
    iovec piece{data, sizeof data};
    // Built anew each pass, because recvmsg overwrites the name and control lengths with what it
    // returned.
    msghdr message{};
    message.msg_name = address;
    message.msg_namelen = capacity;
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (recvmsg(socket, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      bool v4 = c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR;
      bool v6 = c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR;
      if (!v4 && !v6) continue;
      sock_extended_err error;
      std::memcpy(&error, CMSG_DATA(c), sizeof error);
      bool from_icmp =
          error.ee_origin == SO_EE_ORIGIN_ICMP || error.ee_origin == SO_EE_ORIGIN_ICMP6;
      // The kernel reports an address's full length even when it cut it: 28 for IPv6 with a
      // capacity of 16 is dropped, not returned truncated.
      if (from_icmp && error.ee_errno == ECONNREFUSED && message.msg_namelen > 0 &&
          message.msg_namelen <= capacity) {
        *length = message.msg_namelen;
        return true;
      }
    }
  }
  // Entries beyond the 64 taken stay queued for a later call.
  return false;
}

}  // namespace qtrb
