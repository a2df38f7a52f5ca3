#include "datagram_lookahead.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "socket_descriptor.h"
#include "socket_errors.h"

namespace qtrb {

namespace {

// Why a claim of the lookahead failed.
enum class Refused { none, reading, held, memory };

bool ReceiveTimeout(QTRB_asd_t* asd, int64_t timeout_ms);
bool SendWake(QTRB_asd_t* asd);

// Claims the lookahead for one reader, with room in both slots for `wanted` bytes; null
// when another reader has it or there is no memory. With `ready`, null too when the socket
// is known to be readable already, which *ready then says. With `timeout_ms`, a claim of a
// socket read alone also sets the receive time-out in the same hold of the stripe (the
// time-out is the socket's, which the readers of a shared socket set too); *timed says
// whether it could.
DatagramLookahead* Claim(QTRB_asd_t* asd, uint32_t wanted, bool* shared, Refused* refused = nullptr,
                         bool* ready = nullptr, bool* read_ahead = nullptr,
                         const int64_t* timeout_ms = nullptr, bool* timed = nullptr) {
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  if (ready != nullptr && (asd->asdReady & QTRB_EVENT_READABLE)) {
    *ready = true;
    return nullptr;
  }
  if (asd->lookahead == nullptr) asd->lookahead = new (std::nothrow) DatagramLookahead();
  DatagramLookahead* ahead = asd->lookahead;
  if (ahead != nullptr && ahead->shared && ahead->own_readers == 0 && !ahead->reading)
    ahead->shared = false;
  *shared = ahead != nullptr && ahead->shared;
  Refused why = ahead == nullptr   ? Refused::memory
                : ahead->reading   ? Refused::reading
                : ahead->held != 0 ? Refused::held
                                   : Refused::none;
  if (refused) *refused = why;
  if (why != Refused::none) return nullptr;
  for (KeptDatagram& slot : ahead->slots) {
    if (slot.capacity >= wanted) continue;
    slot.bytes.reset(new (std::nothrow) uint8_t[wanted]);
    slot.capacity = slot.bytes ? wanted : 0;
    if (slot.bytes == nullptr) {
      if (refused) *refused = Refused::memory;
      return nullptr;
    }
  }
  ahead->reading = true;
  ahead->first = 0;
  if (!ahead->shared && ahead->solo_reads < SOLO_READS_BEFORE_AHEAD) ++ahead->solo_reads;
  ahead->reading_ahead = !ahead->shared && ahead->solo_reads >= SOLO_READS_BEFORE_AHEAD;
  if (read_ahead) *read_ahead = ahead->reading_ahead;
  if (timeout_ms != nullptr && !ahead->shared) *timed = ReceiveTimeout(asd, *timeout_ms);
  return ahead;
}

// Returns whether other threads sleep on the socket in receives of their own.
bool Publish(QTRB_asd_t* asd, DatagramLookahead* ahead, uint32_t kept, bool emptied = false,
             uint32_t arrivals = 0) {
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  ahead->held = kept;
  ahead->reading = false;
  ahead->reading_ahead = false;
  if (ahead->awaiting != 0) ahead->read_kept.notify_all();
  ahead->emptied = emptied;
  ahead->emptied_arrivals = arrivals;
  // What is kept is readiness the kernel no longer reports: waits see it here.
  if (kept != 0) asd->asdReady |= QTRB_EVENT_READABLE;
  return ahead->own_readers != 0;
}

// Whether the kernel still holds a datagram for the socket (one of no bytes, a wake, is not
// seen: it is on its way to a thread of its own).
bool StillQueued(const QTRB_asd_t* asd) {
  int length = 0;
  return ::ioctl(asd->socket, FIONREAD, &length) == 0 && length > 0;
}

// After a read of a socket that other threads sleep on, in receives of their own. A UDP
// socket's reads take from a queue of the socket's own that each read refills from the
// arrivals in one step, while a thread going to sleep looks at the arrivals only: one that
// went to sleep as another read moved the rest of a burst over sleeps beside them until the
// next datagram arrives, a second or more later when the senders wait for their answers.
// So a reader that leaves datagrams behind wakes one sleeper, by a wake that arrives on the
// empty arrivals; it reads what waits before it. So does one that keeps a datagram ahead,
// which only its own next wait or receive would see.
void WakeAnotherReader(QTRB_asd_t* asd, bool kept_ahead) {
  if (kept_ahead || StillQueued(asd)) SendWake(asd);
}

// Counts `received` own wakes as received; whether one of them was meant to end a wait
// (SendOwnWake) rather than passed on by another reader.
bool TakeMeantWakes(QTRB_asd_t* asd, uint32_t received = 1) {
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  DatagramLookahead* ahead = asd->lookahead;
  if (ahead == nullptr || ahead->meant_wakes == 0 || received == 0) return false;
  ahead->meant_wakes -= std::min(received, ahead->meant_wakes);
  return true;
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

// The datagram a thread's own wait on a shared socket received, until its next receive
// on that socket takes it. The socket is known by its descriptor and its event block's
// generation, so that a datagram left by a wait on a socket closed since is not given out
// for another that took the same descriptor.
struct OwnKept {
  const QTRB_asd_t* asd = nullptr;
  uint32_t generation = 0;
  bool held = false;
  KeptDatagram slot;
};

// Made at a thread's first wait of its own: the library's thread-local data is taken from
// the little static space a process has when the library is loaded after start (its other
// words are initial-exec), which a record of this size in every thread would mostly use.
thread_local std::unique_ptr<OwnKept> own_kept;
// The socket own_kept holds a datagram for, or none: a plain initial-exec word (the library
// is loaded with the program), so that every receive and wait looks without a call.
__attribute__((tls_model("initial-exec"))) thread_local const QTRB_asd_t* own_kept_socket = nullptr;

uint32_t GenerationOf(const QTRB_asd_t* asd) {
  return asd->events != nullptr ? asd->events->generation.load(std::memory_order_acquire) : 0;
}

bool OwnKeptFor(const QTRB_asd_t* asd) {
  // own_kept is made before the socket is set.
  if (asd == nullptr || own_kept_socket != asd) return false;
  return own_kept->held && own_kept->asd == asd && own_kept->generation == GenerationOf(asd);
}

// Waits up to `timeout_ms` (-1: no limit) for another reader's read ahead, if one is in
// progress, to be kept; false when none was.
bool AwaitReadAhead(QTRB_asd_t* asd, int64_t timeout_ms) {
  std::unique_lock<qfn::Lock> hold(*asd->stripe);
  DatagramLookahead* ahead = asd->lookahead;
  auto kept = [ahead] { return !(ahead->reading && ahead->reading_ahead); };
  if (kept()) return false;
  ++ahead->awaiting;
  if (timeout_ms < 0)
    ahead->read_kept.wait(hold, kept);
  else
    ahead->read_kept.wait_for(hold, std::chrono::milliseconds(timeout_ms), kept);
  --ahead->awaiting;
  return true;
}

// The wait of one of several readers: a blocking receive of one datagram into the
// thread's own slot. The receive time-out is the socket's, shared by its readers, so it
// is set under the stripe.
int WaitOwn(QTRB_asd_t* asd, int64_t timeout_ms, bool* woken) {
  // The slot keeps one datagram at a time: one kept for another socket stays for this
  // thread's next receive there, and this wait goes the polled way.
  if (own_kept == nullptr) own_kept.reset(new (std::nothrow) OwnKept);
  if (own_kept == nullptr || (own_kept->held && own_kept->asd != asd)) {
    errno = EBUSY;
    return -1;
  }
  KeptDatagram& slot = own_kept->slot;
  if (slot.capacity < LOOKAHEAD_MAX) {
    slot.bytes.reset(new (std::nothrow) uint8_t[LOOKAHEAD_MAX]);
    slot.capacity = slot.bytes ? LOOKAHEAD_MAX : 0;
    if (slot.bytes == nullptr) {
      errno = EBUSY;
      return -1;
    }
  }
  {
    std::lock_guard<qfn::Lock> hold(*asd->stripe);
    // Kept ahead since this wait looked (a read ahead it did not wait for): the receive
    // takes it, rather than a later datagram from the kernel.
    if (!asd->lookahead->reading && asd->lookahead->held != 0) return 1;
    if (!ReceiveTimeout(asd, timeout_ms)) return -1;
    ++asd->lookahead->own_readers;
  }
  own_kept->held = false;
  own_kept_socket = nullptr;
  iovec part;
  mmsghdr message;
  Prepare(message, part, slot.bytes.get(), slot.capacity, &slot.source, sizeof slot.source);
  const ssize_t n = ::recvmsg(asd->socket, &message.msg_hdr, 0);
  const int error = errno;
  bool others;
  {
    std::lock_guard<qfn::Lock> hold(*asd->stripe);
    --asd->lookahead->own_readers;
    others = asd->lookahead->own_readers != 0 || asd->lookahead->reading;
  }
  if (n < 0) {
    errno = error;
    return would_block(error) ? 0 : -1;
  }
  message.msg_len = static_cast<unsigned>(n);
  if (IsOwnWake(asd, message)) {
    // A wake another reader sent for what it left queued, which another sleeper took, is
    // no wake: the wait comes back empty and its caller waits again in the same listen.
    *woken = TakeMeantWakes(asd);
    return 0;
  }
  if (others) WakeAnotherReader(asd, false);
  Keep(slot, message);
  own_kept->asd = asd;
  own_kept->generation = GenerationOf(asd);
  own_kept->held = true;
  own_kept_socket = asd;
  return 1;
}

}  // namespace

bool TakeOwnKept(QTRB_asd_t* asd, void* buffer, uint32_t length, uint32_t* received, void* address,
                 uint32_t capacity, uint32_t* address_length) {
  if (!OwnKeptFor(asd)) return false;
  own_kept->held = false;
  own_kept_socket = nullptr;
  const KeptDatagram& slot = own_kept->slot;
  const uint32_t taken = std::min(length, slot.length);
  std::memcpy(buffer, slot.bytes.get(), taken);
  *received = taken;
  if (taken > 0) {
    const socklen_t source = std::min(static_cast<socklen_t>(capacity), slot.source_length);
    std::memcpy(address, &slot.source, source);
    *address_length = source;
  }
  return true;
}

namespace {

bool SendWake(QTRB_asd_t* asd) {
  sockaddr_storage own{};
  socklen_t length = 0;
  if (!OwnName(asd, &own, &length)) return false;
  return ::sendto(asd->socket, "", 0, MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&own), length) == 0;
}

// Counts a wake meant to end a wait (under the stripe, before it can be received) or, with
// `by` -1, takes back the count of one not sent.
void CountMeantWake(QTRB_asd_t* asd, int by) {
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  DatagramLookahead* ahead = asd->lookahead;
  if (ahead == nullptr) return;
  if (by > 0)
    ++ahead->meant_wakes;
  else if (ahead->meant_wakes != 0)
    --ahead->meant_wakes;
}

}  // namespace

bool SendOwnWake(QTRB_asd_t* asd) {
  CountMeantWake(asd, 1);
  if (SendWake(asd)) return true;
  CountMeantWake(asd, -1);
  return false;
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
  bool read_ahead = false;
  Refused refused = Refused::none;
  DatagramLookahead* ahead =
      Claim(asd, std::min(length, LOOKAHEAD_MAX), &shared, &refused, nullptr, &read_ahead);
  // Other threads may sleep on the socket: one whose read this claim was refused for, or
  // ones in receives of their own.
  bool others = refused != Refused::none;
  if (ahead != nullptr && !read_ahead) {
    others = Publish(asd, ahead, 0);
    ahead = nullptr;
  }
  if (ahead == nullptr) {
    mmsghdr message{};
    iovec part;
    Prepare(message, part, buffer, length, address, *address_length);
    const ssize_t n = ::recvmsg(asd->socket, &message.msg_hdr, MSG_DONTWAIT);
    const int error = errno;
    message.msg_len = n > 0 ? static_cast<unsigned>(n) : 0;
    *address_length = message.msg_hdr.msg_namelen;
    if (n == 0 && IsOwnWake(asd, message)) {
      TakeMeantWakes(asd);
      errno = EAGAIN;
      return -1;
    }
    if (n >= 0 && others) WakeAnotherReader(asd, false);
    errno = error;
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
  uint32_t wakes = 0;
  for (int round = 0; round < 4; ++round) {
    n = ::recvmmsg(asd->socket, messages, 2, MSG_DONTWAIT, nullptr);
    error = errno;
    first_is_wake = n >= 1 && IsOwnWake(asd, messages[0]);
    second_is_wake = n == 2 && IsOwnWake(asd, messages[1]);
    wakes += (first_is_wake ? 1 : 0) + (second_is_wake ? 1 : 0);
    if (!(first_is_wake && second_is_wake)) break;
    messages[0].msg_hdr.msg_namelen = *address_length;
    messages[1].msg_hdr.msg_namelen = sizeof second.source;
  }
  if (wakes != 0) TakeMeantWakes(asd, wakes);
  if (n == 2 && !second_is_wake) Keep(second, messages[1]);
  const bool second_kept = n == 2 && !second_is_wake;
  if (first_is_wake && second_kept) {
    // The peer's datagram moves into the receiver's buffer.
    const uint32_t taken = std::min(length, second.length);
    std::memcpy(buffer, second.bytes.get(), taken);
    std::memcpy(address, &second.source, std::min(*address_length, second.source_length));
    messages[0].msg_len = taken;
    messages[0].msg_hdr.msg_namelen = second.source_length;
    if (Publish(asd, ahead, 0)) WakeAnotherReader(asd, false);
    *address_length = messages[0].msg_hdr.msg_namelen;
    return static_cast<ssize_t>(messages[0].msg_len);
  }
  if (Publish(asd, ahead, second_kept ? 1 : 0) && n > 0 && !first_is_wake)
    WakeAnotherReader(asd, second_kept);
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

int WaitAhead(QTRB_asd_t* asd, int64_t timeout_ms, bool* woken, bool* several, bool* ready) {
  *woken = false;
  *several = false;
  if (ready != nullptr) *ready = false;
  if (OwnKeptFor(asd)) {
    *several = true;
    return 1;
  }
  bool shared = false;
  bool read_ahead = false;
  Refused refused = Refused::none;
  bool timed = true;
  DatagramLookahead* ahead =
      Claim(asd, LOOKAHEAD_MAX, &shared, &refused, ready, &read_ahead, &timeout_ms, &timed);
  if (ready != nullptr && *ready) return 0;
  if (ahead == nullptr) {
    if (refused == Refused::held) return 1;  // kept ahead already: the receive takes it
    if (refused == Refused::reading) {
      // Another reader waits in its receive: from now on each reader receives on its own.
      // One that reads ahead is waited for; what it keeps is taken next.
      ShareReaders(asd);
      *several = true;
      if (AwaitReadAhead(asd, timeout_ms)) return 0;
      return WaitOwn(asd, timeout_ms, woken);
    }
    errno = EBUSY;
    return -1;
  }
  if (shared) {
    Publish(asd, ahead, 0);
    *several = true;
    return WaitOwn(asd, timeout_ms, woken);
  }
  if (!timed) {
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
  const int n = ::recvmmsg(asd->socket, messages, read_ahead ? 2 : 1, MSG_WAITFORONE, nullptr);
  const int error = errno;
  // A wake this socket sent itself ends the wait and is left out; the peers' datagrams
  // are kept in the order they came.
  uint32_t kept = 0;
  uint32_t wakes = 0;
  for (int i = 0; i < n; ++i) {
    if (IsOwnWake(asd, messages[i])) {
      *woken = true;
      ++wakes;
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
  if (wakes != 0) TakeMeantWakes(asd, wakes);
  if (Publish(asd, ahead, kept, read_ahead && n == 1 && kept == 1 && asd->events != nullptr,
              arrivals) &&
      kept != 0)
    WakeAnotherReader(asd, kept == 2);
  if (n < 0) {
    errno = error;
    return would_block(error) ? 0 : -1;
  }
  return static_cast<int>(kept);
}

void ShareReaders(QTRB_asd_t* asd) {
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  if (asd->lookahead == nullptr) return;
  asd->lookahead->shared = true;
  asd->lookahead->solo_reads = 0;
}

bool HoldsLookaheadLocked(const QTRB_asd_t* asd) {
  return asd->lookahead != nullptr && asd->lookahead->held != 0;
}

void ReleaseLookahead(QTRB_asd_t* asd) {
  delete asd->lookahead;
  asd->lookahead = nullptr;
}

}  // namespace qtrb
