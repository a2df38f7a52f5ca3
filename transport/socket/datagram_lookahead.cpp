#include "datagram_lookahead.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "socket_descriptor.h"
#include "socket_errors.h"

namespace qtrb {

namespace {

// Claims the lookahead for one reader, with room in both slots for `wanted` bytes; null
// when another reader has it or there is no memory. With `ready`, null too when the socket
// is known to be readable already, which *ready then says.
DatagramLookahead* Claim(QTRB_asd_t* asd, uint32_t wanted, bool* shared, bool* ready = nullptr) {
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  if (ready != nullptr && (asd->asdReady & QTRB_EVENT_READABLE)) {
    *ready = true;
    return nullptr;
  }
  if (asd->lookahead == nullptr) asd->lookahead = new (std::nothrow) DatagramLookahead();
  DatagramLookahead* ahead = asd->lookahead;
  *shared = ahead != nullptr && ahead->shared;
  if (ahead == nullptr || ahead->reading || ahead->held != 0) return nullptr;
  for (KeptDatagram& slot : ahead->slots) {
    if (slot.capacity >= wanted) continue;
    slot.bytes.reset(new (std::nothrow) uint8_t[wanted]);
    slot.capacity = slot.bytes ? wanted : 0;
    if (slot.bytes == nullptr) return nullptr;
  }
  ahead->reading = true;
  ahead->first = 0;
  return ahead;
}

void Publish(QTRB_asd_t* asd, DatagramLookahead* ahead, uint32_t kept, bool emptied = false,
             uint32_t arrivals = 0) {
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  ahead->held = kept;
  ahead->reading = false;
  ahead->emptied = emptied;
  ahead->emptied_arrivals = arrivals;
  // What is kept is readiness the kernel no longer reports: waits see it here.
  if (kept != 0) asd->asdReady |= QTRB_EVENT_READABLE;
}

void Prepare(mmsghdr& message, iovec& part, void* buffer, uint32_t length, void* address,
             socklen_t address_length) {
  part = iovec{buffer, length};
  message = mmsghdr{};
  message.msg_hdr.msg_name = address;
  message.msg_hdr.msg_namelen = address_length;
  message.msg_hdr.msg_iov = &part;
  message.msg_hdr.msg_iovlen = 1;
}

void Keep(KeptDatagram& slot, const mmsghdr& message) {
  slot.length = message.msg_len;
  slot.source_length = message.msg_hdr.msg_namelen;
}

// The socket's receive time-out, set only when it changes.
bool ReceiveTimeout(QTRB_asd_t* asd, int64_t timeout_ms) {
  const int64_t wanted = timeout_ms < 0 ? 0 : std::max<int64_t>(timeout_ms, 1);
  if (asd->receive_timeout_ms == wanted) return true;
  timeval limit{static_cast<time_t>(wanted / 1000), static_cast<suseconds_t>(wanted % 1000 * 1000)};
  if (setsockopt(asd->socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return false;
  asd->receive_timeout_ms = wanted;
  return true;
}

// The socket's own name, with a wildcard host made loopback: where a wake sent to itself
// goes, and where it comes from.
bool OwnName(const QTRB_asd_t* asd, sockaddr_storage* name, socklen_t* length) {
  *length = sizeof *name;
  if (getsockname(asd->socket, reinterpret_cast<sockaddr*>(name), length) != 0) return false;
  if (name->ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(name);
    if (in->sin_addr.s_addr == htonl(INADDR_ANY)) in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return true;
  }
  if (name->ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(name);
    if (IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr)) in6->sin6_addr = in6addr_loopback;
    return true;
  }
  return false;
}

bool SameEndpoint(const sockaddr_storage& a, const void* b, socklen_t b_length) {
  const auto* other = static_cast<const sockaddr*>(b);
  if (b_length < sizeof(sa_family_t) || other->sa_family != a.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto* y = static_cast<const sockaddr_in*>(b);
    return b_length >= sizeof *y && x.sin_port == y->sin_port &&
           x.sin_addr.s_addr == y->sin_addr.s_addr;
  }
  const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
  const auto* y = static_cast<const sockaddr_in6*>(b);
  return b_length >= sizeof *y && x.sin6_port == y->sin6_port &&
         std::memcmp(&x.sin6_addr, &y->sin6_addr, sizeof x.sin6_addr) == 0;
}

// Whether a received datagram is a wake the socket sent itself: empty, from its own name.
bool IsOwnWake(const QTRB_asd_t* asd, const mmsghdr& message) {
  if (message.msg_len != 0) return false;
  sockaddr_storage own{};
  socklen_t own_length = 0;
  return OwnName(asd, &own, &own_length) &&
         SameEndpoint(own, message.msg_hdr.msg_name, message.msg_hdr.msg_namelen);
}

}  // namespace

bool SendOwnWake(QTRB_asd_t* asd) {
  sockaddr_storage own{};
  socklen_t length = 0;
  if (!OwnName(asd, &own, &length)) return false;
  return ::sendto(asd->socket, "", 0, MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&own), length) == 0;
}

Taken TakeLookahead(QTRB_asd_t* asd, void* buffer, uint32_t length, uint32_t* received,
                    void* address, uint32_t capacity, uint32_t* address_length,
                    uint32_t* arrivals) {
  DatagramLookahead* ahead = asd->lookahead;
  if (ahead == nullptr || ahead->reading || ahead->held == 0) return Taken::none;
  KeptDatagram& slot = ahead->slots[ahead->first];
  ahead->first = (ahead->first + 1) % 2;
  --ahead->held;
  const uint32_t taken = std::min(length, slot.length);
  std::memcpy(buffer, slot.bytes.get(), taken);
  *received = taken;
  if (taken > 0) {
    const socklen_t source = std::min(static_cast<socklen_t>(capacity), slot.source_length);
    std::memcpy(address, &slot.source, source);
    *address_length = source;
  }
  if (ahead->held != 0) return Taken::more;
  *arrivals = ahead->emptied_arrivals;
  return ahead->emptied ? Taken::emptied : Taken::more;
}

ssize_t ReceiveAhead(QTRB_asd_t* asd, void* buffer, uint32_t length, void* address,
                     socklen_t* address_length, bool* kept, bool* emptied) {
  *kept = false;
  *emptied = false;
  bool shared = false;
  DatagramLookahead* ahead = Claim(asd, std::min(length, LOOKAHEAD_MAX), &shared);
  if (ahead != nullptr && shared) {
    Publish(asd, ahead, 0);
    ahead = nullptr;
  }
  if (ahead == nullptr) {
    mmsghdr message{};
    iovec part;
    Prepare(message, part, buffer, length, address, *address_length);
    const ssize_t n = ::recvmsg(asd->socket, &message.msg_hdr, MSG_DONTWAIT);
    message.msg_len = n > 0 ? static_cast<unsigned>(n) : 0;
    *address_length = message.msg_hdr.msg_namelen;
    if (n == 0 && IsOwnWake(asd, message)) {
      errno = EAGAIN;
      return -1;
    }
    return n;
  }
  KeptDatagram& second = ahead->slots[0];
  iovec parts[2];
  mmsghdr messages[2];
  Prepare(messages[0], parts[0], buffer, length, address, *address_length);
  Prepare(messages[1], parts[1], second.bytes.get(), second.capacity, &second.source,
          sizeof second.source);
  // A wake this socket sent itself is no datagram of a peer: it is left out, and two of
  // them read together are followed by another read (a few times at most), since a peer's
  // datagram may wait behind them.
  int n = 0;
  int error = 0;
  bool first_is_wake = false;
  bool second_is_wake = false;
  for (int round = 0; round < 4; ++round) {
    n = ::recvmmsg(asd->socket, messages, 2, MSG_DONTWAIT, nullptr);
    error = errno;
    first_is_wake = n >= 1 && IsOwnWake(asd, messages[0]);
    second_is_wake = n == 2 && IsOwnWake(asd, messages[1]);
    if (!(first_is_wake && second_is_wake)) break;
    messages[0].msg_hdr.msg_namelen = *address_length;
    messages[1].msg_hdr.msg_namelen = sizeof second.source;
  }
  if (n == 2 && !second_is_wake) Keep(second, messages[1]);
  const bool second_kept = n == 2 && !second_is_wake;
  if (first_is_wake && second_kept) {
    // The peer's datagram moves into the receiver's buffer.
    const uint32_t taken = std::min(length, second.length);
    std::memcpy(buffer, second.bytes.get(), taken);
    std::memcpy(address, &second.source, std::min(*address_length, second.source_length));
    messages[0].msg_len = taken;
    messages[0].msg_hdr.msg_namelen = second.source_length;
    Publish(asd, ahead, 0);
    *address_length = messages[0].msg_hdr.msg_namelen;
    return static_cast<ssize_t>(messages[0].msg_len);
  }
  Publish(asd, ahead, second_kept ? 1 : 0);
  if (n < 0) {
    errno = error;
    return -1;
  }
  if (first_is_wake) {
    errno = EAGAIN;
    return -1;
  }
  *address_length = messages[0].msg_hdr.msg_namelen;
  *kept = second_kept;
  *emptied = n == 1;
  return static_cast<ssize_t>(messages[0].msg_len);
}

int WaitAhead(QTRB_asd_t* asd, int64_t timeout_ms, bool* woken, bool* ready) {
  *woken = false;
  if (ready != nullptr) *ready = false;
  bool shared = false;
  DatagramLookahead* ahead = Claim(asd, LOOKAHEAD_MAX, &shared, ready);
  if (ready != nullptr && *ready) return 0;
  if (ahead == nullptr) {
    errno = EBUSY;
    return -1;
  }
  if (!ReceiveTimeout(asd, timeout_ms)) {
    const int error = errno;
    Publish(asd, ahead, 0);
    errno = error;
    return -1;
  }
  iovec parts[2];
  mmsghdr messages[2];
  for (int i = 0; i < 2; ++i)
    Prepare(messages[i], parts[i], ahead->slots[i].bytes.get(), ahead->slots[i].capacity,
            &ahead->slots[i].source, sizeof ahead->slots[i].source);
  const uint32_t arrivals =
      asd->events != nullptr ? asd->events->arrivals.load(std::memory_order_acquire) : 0;
  // Blocks for the first datagram only (the socket's time-out bounds it); the second is
  // taken only when it is there already.
  const int n = ::recvmmsg(asd->socket, messages, shared ? 1 : 2, MSG_WAITFORONE, nullptr);
  const int error = errno;
  // A wake this socket sent itself ends the wait and is left out; the peers' datagrams
  // are kept in the order they came.
  uint32_t kept = 0;
  for (int i = 0; i < n; ++i) {
    if (IsOwnWake(asd, messages[i])) {
      *woken = true;
      continue;
    }
    if (static_cast<int>(kept) != i) {
      std::swap(ahead->slots[kept].bytes, ahead->slots[i].bytes);
      std::swap(ahead->slots[kept].capacity, ahead->slots[i].capacity);
      ahead->slots[kept].source = ahead->slots[i].source;
    }
    Keep(ahead->slots[kept], messages[i]);
    ++kept;
  }
  Publish(asd, ahead, kept, !shared && n == 1 && kept == 1 && asd->events != nullptr, arrivals);
  if (n < 0) {
    errno = error;
    return would_block(error) ? 0 : -1;
  }
  return static_cast<int>(kept);
}

void ShareReaders(QTRB_asd_t* asd) {
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  if (asd->lookahead != nullptr) asd->lookahead->shared = true;
}

bool HoldsLookaheadLocked(const QTRB_asd_t* asd) {
  return asd->lookahead != nullptr && asd->lookahead->held != 0;
}

void ReleaseLookahead(QTRB_asd_t* asd) {
  delete asd->lookahead;
  asd->lookahead = nullptr;
}

}  // namespace qtrb
