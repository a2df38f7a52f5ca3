// Socket descriptors: allocation, release, readiness reset and the thin
// dispatchers through a descriptor's socket vector.

#include "socket_descriptor.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "datagram_lookahead.h"
#include "socket_anchor.h"
#include "socket_errors.h"
#include "socket_monitor.h"
#include "socket_trace.h"

// Creates socket descriptors, counts what still holds them and frees each one when the last hold
// goes. A descriptor gets its stripe lock from the anchor, then a socket and an event block; later
// I/O calls go through its vector. Monitor slots, uses and the owner's drop are tracked under the
// stripe, and QTRB_SocketDropASD releases the descriptor once all three are clear.
// QTRB_SocketDestroy starts that end by detaching the monitors. Calls into monitors are made after
// the stripe is let go.
QTRB_TRACE_UNIT();

namespace qtrb {

namespace {
// For every value of asdAlloc: the lowest used slot bit, and the free one.
constexpr uint8_t LOWEST_USED[16] = {0, 0, 2, 2, 4, 4, 2, 2, 8, 8, 2, 2, 4, 4, 2, 2};
// Odd indexes give 0 because bit 1 is ASD_DESTROY_REQUESTED: a descriptor being destroyed offers
// no slot. Index 6 (slots 0 and 1 taken) gives 8, and index 14 (all taken) gives 0.
constexpr uint8_t LOWEST_FREE[16] = {2, 0, 4, 0, 2, 0, 8, 0, 2, 0, 4, 0, 2, 0, 0, 0};
}  // namespace

uint8_t lowest_slot_bit(uint8_t alloc) { return LOWEST_USED[alloc & 0xF]; }
uint8_t free_slot_bit(uint8_t alloc) { return LOWEST_FREE[alloc & 0xF]; }
// Expects 2, 4 or 8. Any other value, 0 included, also maps to slot 2, so callers test for 0
// first.
int slot_of_bit(uint8_t bit) { return bit == 2 ? 0 : bit == 4 ? 1 : 2; }

}  // namespace qtrb

using namespace qtrb;

QTR1_stc_t QTRB_NewASD(QTRB_asd_t** out, QTRB_ipfb_t* family, const QTRB_svt_t* vector) {
  RAS1_FUNCTION("QTR");
  *out = nullptr;
  // Zero-filled memory is the starting state: no slots, uses, events or flags. Only fields that
  // differ from zero are set below.
  auto* asd = static_cast<QTRB_asd_t*>(std::calloc(1, sizeof(QTRB_asd_t)));
  if (asd == nullptr) return QTRB_CODE(QTR1_STC_NOMEMORY, 0);
  // 0 is a valid descriptor number, so "no socket" has to be -1.
  asd->socket = -1;
  asd->asdFlags = ASD_MONITORABLE;
  asd->asdMask = QTRB_EVENT_READABLE | QTRB_EVENT_WRITABLE;
  asd->family = family;
  asd->vector = vector;
  asd->stripe = next_stripe();
  QTRB_TRACE(0x80 | 0x10 | 0x02, "Allocated ASD %p\n", static_cast<void*>(asd));
  *out = asd;
  return 0;
}

QTR1_stc_t QTRB_SocketASD(QTRB_asd_t* asd, int socket) {
  RAS1_FUNCTION("QTR");
  // The socket is stored before anything can fail, so from here the descriptor owns it, and a
  // caller that gets NOMEMORY drops the descriptor instead of closing the number itself.
  asd->socket = socket;
  QTRB_anchor_t& a = anchor();
  EventBlock* block;
  {
    std::lock_guard<std::mutex> hold(a.lock);
    block = a.free_events;
    if (block != nullptr) a.free_events = block->link;
  }
  // An empty free list leads to a new block, made outside the anchor lock.
  if (block == nullptr) block = new_event_block();
  if (block == nullptr) return QTRB_CODE(QTR1_STC_NOMEMORY, 0);
  block->link = nullptr;
  asd->events = block;
  return 0;
}

void delete_socket(int socket) {
  if (socket >= 0) ::close(socket);
}

QTR1_stc_t QTRB_SocketNewASD(QTRB_asd_t** out, QTRB_ipfb_t* family, int type) {
  RAS1_FUNCTION("QTR");
  *out = nullptr;
  int kind = type == QTRB_STREAM ? SOCK_STREAM : SOCK_DGRAM;
  // SOCK_CLOEXEC at creation leaves no moment in which another thread's fork and exec could
  // inherit the socket.
  int fd = ::socket(family->native_family, kind | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    int error = errno;
    return QTRB_CODE(status_of(SocketCall::create, error), error);
  }
  // IPv6 sockets never take IPv4 traffic, so both families can share ports.
  if (family->native_family == AF_INET6) {
    int on = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  QTRB_asd_t* asd;
  QTR1_stc_t status = QTRB_NewASD(&asd, family, anchor().base_vector);
  if (status != 0) {
    // No descriptor owns the socket yet, so it is closed directly.
    delete_socket(fd);
    return status;
  }
  if (type == QTRB_DATAGRAM) asd->asdFlags |= ASD_DATAGRAM;
  status = QTRB_SocketASD(asd, fd);
  if (status != 0) {
    // Nobody else has seen this descriptor, so the flag is set without the stripe. With it, the
    // drop below finds no slots and no uses, and closes the socket and frees the memory in one
    // call.
    asd->asdAlloc = ASD_DESTROY_REQUESTED;
    QTRB_SocketDropASD(asd, 0);
    return status;
  }
  *out = asd;
  return 0;
}

QTR1_stc_t QTRB_SocketCreate(QTRB_asd_t** out, QTRB_ipfb_t* family, int type) {
  return QTRB_SocketNewASD(out, family, type);
}

namespace {

// The drop of QTRB_SocketDropASD, which adds the trace's entry and exit.
QTR1_stc_t DropDescriptorUse(QTRB_asd_t* asd, uint32_t reset_mask) {
  {
    std::lock_guard<qfn::Lock> hold(*asd->stripe);
    QTRB_TRACE(0x10, "ASD=%p-%02x-%02X-%02X, resetMask=%02x\n", static_cast<void*>(asd),
               asd->asdAlloc, asd->asdWait, asd->asdProxy, reset_mask);
    if (reset_mask == 0xFFFFFFFFu) {
      reset_mask = 0;
      --asd->asdUses;
    } else if (reset_mask == 0) {
      asd->drop_requested = true;
    }
    asd->asdAlloc &= static_cast<uint8_t>(~(reset_mask & 0xFF));
    // The comparison is for equality, so a remaining slot bit blocks the release. With asdAlloc
    // 0x03, a drop with mask 0x02 leaves 0x01, and the descriptor goes if the owner has dropped it
    // and asdUses is 0.
    bool releasable =
        asd->asdAlloc == ASD_DESTROY_REQUESTED && asd->drop_requested && asd->asdUses == 0;
    if (!releasable) return QTR1_STC_NOTREADY;
  }

  // Events are unhooked before the close, since the kernel may give the closed number to a new
  // socket at once. The block goes back to the free list and outlives the descriptor, so its
  // target is cleared first.
  if (EventBlock* block = asd->events) {
    asd->events = nullptr;
    block->target.store(nullptr, std::memory_order_release);
    cancel_events(block);
    QTRB_anchor_t& a = anchor();
    std::lock_guard<std::mutex> hold(a.lock);
    block->link = a.free_events;
    a.free_events = block;
  }
  QTR1_stc_t status = asd->vector->close(asd);
  if (status != 0) return status;
  QTRB_TRACE(0x80 | 0x10 | 0x02, "Releasing ASD %p\n", static_cast<void*>(asd));
  ReleaseLookahead(asd);
  std::free(asd);
  return 0;
}

}  // namespace

QTR1_stc_t QTRB_SocketDropASD(QTRB_asd_t* asd, uint32_t reset_mask) {
  RAS1_FORWARD("QTR", DropDescriptorUse(asd, reset_mask));
}

QTR1_stc_t QTRB_SocketDestroy(QTRB_asd_t* asd) {
  RAS1_FUNCTION("QTR");
  uint32_t monitors[3];
  int count = 0;
  {
    std::lock_guard<qfn::Lock> hold(*asd->stripe);
    // A repeated destroy returns 0 and does nothing, so the owner's drop is made once.
    if (asd->asdAlloc & ASD_DESTROY_REQUESTED) return 0;
    asd->asdAlloc |= ASD_DESTROY_REQUESTED;
    // Walks the used slots, lowest first. asdAlloc 0x0B yields bit 2 (slot 0), then bit 8 (slot
    // 2); the remaining 0x01 maps to 0 and ends the loop.
    for (uint8_t used = asd->asdAlloc; uint8_t bit = lowest_slot_bit(used); used &= ~bit) {
      uint32_t handle = asd->slots[slot_of_bit(bit)].monitor;
      if (handle != 0) monitors[count++] = handle;
    }
  }
  // Handles were copied out under the stripe because monitors share these locks, and the detach
  // must not run while one is held.
  while (count > 0) {
    QTRB_mse_t entry{asd, nullptr, 0};
    QTRB_SocketMonitorDetach(monitors[--count], &entry, 1);
  }
  return QTRB_SocketDropASD(asd, 0);
}

// The caller holds the stripe and provides room for QTRB_RESET_MONITORS handles. Only armed events
// are reset: with mask 3, asdArmed 1 and asdReady 1, bit 1 is cleared in both and the monitors are
// returned. Had asdReady been 0, the event would be disarmed and no monitor signalled.
int QTRB_SocketResetLocked(QTRB_asd_t* asd, uint32_t mask, uint32_t* monitors) {
  QTRB_TRACE(0x10, "ASD=%p Mask=%04X: reset, asdReady=%04X, asdWait=%02X\n",
             static_cast<void*>(asd), mask, asd->asdReady, asd->asdWait);
  uint32_t armed = mask & asd->asdArmed;
  if (armed == 0) return 0;
  asd->asdArmed &= ~armed;
  uint32_t ready = armed & asd->asdReady;
  if (ready == 0) return 0;
  asd->asdReady &= ~ready;
  int count = 0;
  for (uint8_t used = asd->asdAlloc; uint8_t bit = lowest_slot_bit(used); used &= ~bit) {
    uint32_t handle = asd->slots[slot_of_bit(bit)].monitor;
    if (handle != 0) monitors[count++] = handle;
  }
  return count;
}

// Call this without the stripe held; a count of 0 does nothing.
void QTRB_SignalReset(const uint32_t* monitors, int count) {
  while (count > 0) QTRB_SocketMonitorSignal(monitors[--count], 0);
}

void QTRB_SocketReset(QTRB_asd_t* asd, uint32_t mask) {
  RAS1_FUNCTION("QTR");
  uint32_t monitors[QTRB_RESET_MONITORS];
  int count;
  {
    std::lock_guard<qfn::Lock> hold(*asd->stripe);
    count = QTRB_SocketResetLocked(asd, mask, monitors);
  }
  QTRB_SignalReset(monitors, count);
}

namespace {

void trace_transfer(const char* what, uint32_t bit, QTRB_asd_t* asd, const void* data,
                    uint32_t done, uint32_t asked) {
  if (!QTRB_TRACED(bit)) return;
  RAS1_Printf(&qtrb_unit_, __LINE__, "ASD=%p: %s, %u of %u\n", static_cast<void*>(asd), what, done,
              asked);
  // The bytes are what the layers above send (a request with its password, say); the
  // trace gives their count only.
  if (QTRB_TRACED(bit | 0x80 | 0x10 | 0x02 | 0x01) && done > 0)
    RAS1_DumpHeader(&qtrb_unit_, __LINE__, data, done, 0, what);
}

}  // namespace

QTR1_stc_t QTRB_SocketTransmit(QTRB_asd_t* asd, const void* data, uint32_t length, uint32_t* sent) {
  RAS1_FUNCTION("QTR");
  QTR1_stc_t status = asd->vector->transmit(asd, data, length, sent);
  // *sent is read here whatever the status and even with tracing off, so it must be a valid
  // pointer.
  trace_transfer("transmit", 0x04, asd, data, *sent, length);
  return status;
}

QTR1_stc_t QTRB_SocketReceive(QTRB_asd_t* asd, void* buffer, uint32_t length, uint32_t* received) {
  RAS1_FUNCTION("QTR");
  QTR1_stc_t status = asd->vector->receive(asd, buffer, length, received);
  trace_transfer("receive", 0x08, asd, buffer, *received, length);
  return status;
}

QTR1_stc_t QTRB_SocketSendTo(QTRB_asd_t* asd, const void* data, uint32_t length,
                             const void* address, uint32_t address_length) {
  RAS1_FORWARD("QTR", asd->vector->send_to(asd, data, length, address, address_length));
}

QTR1_stc_t QTRB_SocketRecvFrom(QTRB_asd_t* asd, void* buffer, uint32_t length, uint32_t* received,
                               void* address, uint32_t capacity, uint32_t* address_length) {
  RAS1_FORWARD("QTR", asd->vector->recv_from(asd, buffer, length, received, address, capacity,
                                             address_length));
}

QTR1_stc_t QTRB_SocketAccept(QTRB_asd_t** out, QTRB_asd_t* listener, void* address,
                             uint32_t capacity, uint32_t* address_length) {
  RAS1_FUNCTION("QTR");
  // The listener's own vector performs the accept, so the kind of listener decides how the new
  // descriptor is made.
  return listener->vector->accept(out, listener, address, capacity, address_length);
}
