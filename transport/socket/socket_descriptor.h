// Socket descriptors and their socket vector.
//
// Every socket of the socket layer lives in a descriptor. Its mutable fields
// are guarded by a stripe lock shared with other descriptors and monitors;
// the descriptor is freed by whichever release finds nothing holding it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "event_dispatcher.h"
#include "qfn/bss1.h"
#include "qtr/qtrb.h"
#include "qtr/qtrb_secure.h"

struct QTRB_asd_t;

namespace qtrb {
struct DatagramLookahead;
}

// A monitor's view of one descriptor (three live in every descriptor).
struct QTRB_msb_t {
  QTRB_msb_t* link;  // monitor's pending list
  uint32_t monitor;  // monitor handle, 0 when the slot is free
  void* context;
  uint32_t mask;       // events wanted
  uint32_t msbPosted;  // posted, not yet taken into the ring block
  uint32_t mrbBlock;   // enable mask; a clear bit blocks that report
  int16_t ring;        // ring block index, -1 until commit
  uint8_t slotBit;     // 2, 4 or 8
};

// Flags of asdFlags.
inline constexpr uint16_t ASD_VECTOR_READINESS = 0x01;
inline constexpr uint16_t ASD_DATAGRAM = 0x02;
inline constexpr uint16_t ASD_CONNECTING = 0x04;
inline constexpr uint16_t ASD_MONITORABLE = 0x08;
inline constexpr uint16_t ASD_QUIET_CONNECT = 0x10;
inline constexpr uint16_t ASD_NO_DEFAULT_INTERFACE = 0x40;
inline constexpr uint16_t ASD_REPORT_REFUSALS = 0x100;  // a refused datagram is reported
// A datagram socket left blocking: its sends and receives pass MSG_DONTWAIT, and a wait on
// it alone blocks in its receive (datagram_lookahead.h).
inline constexpr uint16_t ASD_RECEIVING_WAIT = 0x200;

// Bits of asdAlloc.
inline constexpr uint8_t ASD_DESTROY_REQUESTED = 0x01;

// Options of query and alter.
enum : int {
  OPT_NONBLOCKING = 0,
  OPT_NODELAY = 1,
  OPT_RCVBUF = 2,
  OPT_SNDBUF = 3,
  OPT_REUSEADDR = 4,
  OPT_KEEPALIVE = 5,
  OPT_SECURE = 6,
  OPT_USELOOPBACK = 7,
  OPT_DONTROUTE = 8,
  OPT_REPORT_REFUSALS = 9,  // alter only: a datagram socket reports refused sends
};

struct QTRB_asd_t {
  QTRB_msb_t slots[3];
  qtrb::EventBlock* events;
  const QTRB_svt_t* vector;
  qfn::Lock* stripe;
  QTRB_ipfb_t* family;
  int socket;  // -1 when there is none
  uint32_t asdMask;
  uint32_t asdReady;
  uint32_t asdArmed;
  int16_t asdUses;
  uint16_t asdFlags;
  uint8_t asdAlloc;
  uint8_t asdWait;
  uint8_t asdProxy;
  // A stream receive that returned less than asked for took all the socket held; with no
  // event dispatched since (arrivals as before that receive), the next receive would block.
  bool drained;
  uint32_t drained_arrivals;
  // A socket that reports refusals: raised by a send that took a refusal's error, and by
  // a receive that took a refusal (another may wait behind it); the receiver's copy of
  // the count when it last found no refusal queued. While the two agree, a receive that
  // would block need not look at the error queue.
  uint32_t refusal_marks;
  uint32_t refusal_seen;
  // The kernel or the route refused a segmented send on this socket: it is not asked again.
  uint8_t segments_refused;
  void* secure;  // the SSL module's state of a secure socket, or null
  // A datagram socket's datagram read ahead of its receiver (datagram_lookahead.h); owned
  // by the descriptor, made at its first receive.
  qtrb::DatagramLookahead* lookahead;
  // The receive time-out last given to the socket, in milliseconds (0: none).
  int64_t receive_timeout_ms;
  // The owner's drop, under the stripe; kept out of asdFlags, which monitors read unlocked.
  bool drop_requested;
  // The socket is registered with the event dispatcher, under the stripe; kept out of
  // asdFlags for the same reason: a pipe starts its direct reads while its sender runs.
  bool selected;
};

namespace qtrb {

// Slot bit tables indexed by asdAlloc (low four bits).
uint8_t lowest_slot_bit(uint8_t alloc);
uint8_t free_slot_bit(uint8_t alloc);
int slot_of_bit(uint8_t bit);

const QTRB_svt_t* base_vector();

}  // namespace qtrb

QTR1_stc_t QTRB_NewASD(QTRB_asd_t** out, QTRB_ipfb_t* family, const QTRB_svt_t* vector);
QTR1_stc_t QTRB_SocketASD(QTRB_asd_t* asd, int socket);
QTR1_stc_t QTRB_SocketNewASD(QTRB_asd_t** out, QTRB_ipfb_t* family, int type);
QTR1_stc_t QTRB_SocketCreate(QTRB_asd_t** out, QTRB_ipfb_t* family, int type);
void delete_socket(int socket);
QTR1_stc_t QTRB_SocketDropASD(QTRB_asd_t* asd, uint32_t reset_mask);
QTR1_stc_t QTRB_SocketDestroy(QTRB_asd_t* asd);
void QTRB_SocketReset(QTRB_asd_t* asd, uint32_t mask);
// QTRB_SocketReset in two steps, for a caller that holds the descriptor's stripe lock
// already: the reset under the lock gives the monitors (at most QTRB_RESET_MONITORS) to
// signal once the lock is let go.
inline constexpr int QTRB_RESET_MONITORS = 3;
int QTRB_SocketResetLocked(QTRB_asd_t* asd, uint32_t mask, uint32_t* monitors);
void QTRB_SignalReset(const uint32_t* monitors, int count);

QTR1_stc_t QTRB_SocketTransmit(QTRB_asd_t* asd, const void* data, uint32_t length, uint32_t* sent);
QTR1_stc_t QTRB_SocketReceive(QTRB_asd_t* asd, void* buffer, uint32_t length, uint32_t* received);
QTR1_stc_t QTRB_SocketSendTo(QTRB_asd_t* asd, const void* data, uint32_t length,
                             const void* address, uint32_t address_length);
// Datagrams of `segment` bytes (the last may be shorter) to one peer in one system call,
// cut apart by the kernel; QTR1_STC_FUNCTIONUNAVAILABLE where the socket cannot.
QTR1_stc_t QTRB_SocketSendSegments(QTRB_asd_t* asd, const void* data, uint32_t length,
                                   uint32_t segment, const void* address, uint32_t address_length);
QTR1_stc_t QTRB_SocketRecvFrom(QTRB_asd_t* asd, void* buffer, uint32_t length, uint32_t* received,
                               void* address, uint32_t capacity, uint32_t* address_length);
QTR1_stc_t QTRB_SocketAccept(QTRB_asd_t** out, QTRB_asd_t* listener, void* address,
                             uint32_t capacity, uint32_t* address_length);
