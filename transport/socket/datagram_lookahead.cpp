#include "datagram_lookahead.h"

#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "socket_descriptor.h"
#include "socket_errors.h"

namespace qtrb {

namespace {

// Claims the lookahead for one reader, with room in both slots for `wanted` bytes; null
// when another reader has it or there is no memory.
DatagramLookahead* Claim(QTRB_asd_t* asd, uint32_t wanted) {
  std::lock_guard<std::mutex> hold(*asd->stripe);
  if (asd->lookahead == nullptr) asd->lookahead = new (std::nothrow) DatagramLookahead();
  DatagramLookahead* ahead = asd->lookahead;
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
  std::lock_guard<std::mutex> hold(*asd->stripe);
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

}  // namespace

Taken TakeLookahead(QTRB_asd_t* asd, void* buffer, uint32_t length, uint32_t* received,
                    void* address, uint32_t capacity, uint32_t* address_length,
                    uint32_t* arrivals) {
  std::lock_guard<std::mutex> hold(*asd->stripe);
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
                     socklen_t* address_length, bool* kept) {
  *kept = false;
  DatagramLookahead* ahead = Claim(asd, std::min(length, LOOKAHEAD_MAX));
  if (ahead == nullptr)
    return ::recvfrom(asd->socket, buffer, length, MSG_DONTWAIT, static_cast<sockaddr*>(address),
                      address_length);
  KeptDatagram& second = ahead->slots[0];
  iovec parts[2];
  mmsghdr messages[2];
  Prepare(messages[0], parts[0], buffer, length, address, *address_length);
  Prepare(messages[1], parts[1], second.bytes.get(), second.capacity, &second.source,
          sizeof second.source);
  const int n = ::recvmmsg(asd->socket, messages, 2, MSG_DONTWAIT, nullptr);
  const int error = errno;
  if (n == 2) Keep(second, messages[1]);
  Publish(asd, ahead, n == 2 ? 1 : 0);
  if (n < 0) {
    errno = error;
    return -1;
  }
  *address_length = messages[0].msg_hdr.msg_namelen;
  *kept = n == 2;
  return static_cast<ssize_t>(messages[0].msg_len);
}

int WaitAhead(QTRB_asd_t* asd, int64_t timeout_ms) {
  DatagramLookahead* ahead = Claim(asd, LOOKAHEAD_MAX);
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
  const int n = ::recvmmsg(asd->socket, messages, 2, MSG_WAITFORONE, nullptr);
  const int error = errno;
  for (int i = 0; i < n; ++i) Keep(ahead->slots[i], messages[i]);
  Publish(asd, ahead, n > 0 ? static_cast<uint32_t>(n) : 0, n == 1 && asd->events != nullptr,
          arrivals);
  if (n < 0) {
    errno = error;
    return would_block(error) ? 0 : -1;
  }
  return n;
}

bool HoldsLookahead(QTRB_asd_t* asd) {
  std::lock_guard<std::mutex> hold(*asd->stripe);
  return asd->lookahead != nullptr && asd->lookahead->held != 0;
}

void ReleaseLookahead(QTRB_asd_t* asd) {
  delete asd->lookahead;
  asd->lookahead = nullptr;
}

}  // namespace qtrb
