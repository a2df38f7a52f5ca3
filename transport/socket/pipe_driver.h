// The socket pipe driver: TCP connections as pipe channels for ip.pipe and
// ip6.pipe. Each pipe transport listens on one port chosen from a base port
// and numbers its endpoints as virtual endpoints in that port's group; every
// packet goes on the stream behind a two-byte big-endian length that counts
// itself. Listen elements (a socket monitor and a thread each) accept
// connections; the data of an established pipe is reported to the pipe layer by
// the thread that watches the socket's events, with no listen thread between.
#pragma once

#include <cstdint>

#include "qfn/bss1.h"
#include "qtr/qtrb.h"
#include "qtr/qtrp.h"

struct QTRB_ipfb_t;
struct QTRBP_tcb_t;

// One registration: the default port and the family.
struct QTRBP_context_t {
  uint32_t default_port;
  QTRB_ipfb_t* family;
};

// A listen element: one socket monitor and its thread.
struct QTRBP_listen_t {
  char eye[8];
  QTRBP_tcb_t* transport;
  QTRBP_listen_t* next;
  uint32_t monitor;
  uint32_t count;
};

// Ephemeral flags of a transport.
inline constexpr uint32_t EPHEMERAL_RELAXED = 1;
inline constexpr uint32_t EPHEMERAL_INBOUND = 2;

// The driver's per-transport area.
struct QTRBP_tcb_t {
  char eye[8];
  uint16_t protseq;
  void** pipe_transport;
  QTRB_asd_t* listener;
  QTRBP_listen_t* ring;
  uint16_t port;
  uint16_t last;
  uint64_t map[64];         // one bit per endpoint index: in use
  BSS1_Lock endpoint_lock;  // map, port assignment, attach counts
  BSS1_Lock listen_lock;    // ring and listen counters
  uint32_t outbound;        // 1: originate only
  QTRBP_context_t* registration;
  QTR1_ad_t test_self;
  QTR1_ad_t test_peer;
  uint8_t test_self_bytes[28];
  uint8_t test_peer_bytes[28];
  uint32_t ephemeral;
  uint32_t rxbuf;
  uint32_t txbuf;
  uint32_t window;
  uint32_t pipes;
  // Inbound connections still in their identification exchange, per peer host
  // (guarded by endpoint_lock); a free entry has count 0.
  struct {
    uint8_t host[16];
    uint32_t length;
    uint32_t count;
  } setups[64];
  uint32_t threads;
  uint32_t limit;
  uint32_t balance;
  uint32_t target;
  const char* name;
};

// Exchange flags of a channel.
inline constexpr uint32_t EXCHANGE_SENT = 1;
inline constexpr uint32_t EXCHANGE_RECEIVED = 2;
inline constexpr uint32_t EXCHANGE_FIXUP = 4;

// The driver's per-channel area.
struct QTRBP_ccb_t {
  char eye[8];
  uint8_t* receive_buffer;
  uint8_t* send_buffer;
  uint8_t* read;
  QTR1_ad_t phys_self, phys_peer, virt_self, virt_peer, fixup, peer_in_use;
  QTRB_asd_t* socket;
  QTRBP_listen_t* element;
  uint32_t monitor;
  uint32_t direct_pipe;  // the pipe whose data the event thread reads directly, 0: none (atomic)
  uint32_t ephemeral;
  uint32_t receive_size;
  uint32_t send_size;
  uint32_t send_fill;
  uint32_t receive_fill;
  uint16_t peer_base;
  uint32_t exchange;
  uint8_t addresses[6][28];
  // An accepted connection until it joins a pipe: when its identification exchange must
  // end (monotonic seconds, 0 when unbounded) and its entry in the transport's setups.
  int64_t setup_deadline;
  uint32_t setup_slot;  // the entry + 1; 0: none
  // A frame begun by a receive that may not wait: its bytes so far (taken of
  // frame_length) are in the receive's buffer; since when it waits for the rest.
  uint32_t held_taken;
  uint32_t held_frame_length;
  int64_t held_since;
};

namespace qtrbp {

inline QTRBP_tcb_t* transport_of(QTRP_handle_t* record) {
  return static_cast<QTRBP_tcb_t*>(record->transport_area);
}
inline QTRBP_ccb_t* channel_of(QTRP_handle_t* record) {
  return static_cast<QTRBP_ccb_t*>(record->channel_area);
}

// Channel set-up for outbound and accepted connections.
QTR1_stc_t initialize_channel(QTRP_handle_t* record, QTRBP_tcb_t* tcb, QTRBP_ccb_t* ccb);

// Identification exchanges of accepted connections: bounded in time and per peer host.
// Takes a setup entry for the peer's host: its index, or -1 when the host has as many
// exchanges running as it may.
int32_t take_setup(QTRBP_tcb_t* tcb, const uint8_t* address, uint32_t length);
// Gives an entry back (endpoint_lock held).
void give_setup(QTRBP_tcb_t* tcb, int32_t entry);
// The connection's exchange ended (it joined a pipe or is deleted). endpoint_lock held.
void end_setup(QTRBP_tcb_t* tcb, QTRBP_ccb_t* ccb);
// Hands the socket of an established channel whose data the event thread reads directly to
// a waiter to poll (polling 1: its descriptor, the event thread leaves it alone; -1 for any
// other channel), and takes it back (polling 0).
int poll_channel(QTRP_handle_t* record, uint32_t polling);
int64_t monotonic_seconds();
// Seconds an accepted connection has for its identification exchange.
uint32_t setup_seconds();

// Listen elements and pipe status.
QTR1_stc_t pick_element(QTRBP_listen_t** out, QTRBP_tcb_t* tcb);
QTR1_stc_t pipe_status(QTRP_handle_t* record, QTRP1_pipe_t* pipe, uint32_t operation);

// Address translation.
void read_ephemeral(QTRBP_tcb_t* tcb, uint16_t protseq);
void read_test_addresses(QTRBP_tcb_t* tcb, const QTR1_avt_t* vector);
QTR1_stc_t send_vectors(QTRP_handle_t* record, QTRP1_vctx_t* callback, uint32_t code, void* value,
                        uint32_t* length);
QTR1_stc_t receive_vectors(QTRP_handle_t* record, QTRP1_vctx_t* callback, uint32_t code,
                           const void* value, uint32_t length, uint32_t scalar);
QTR1_stc_t localize_address(QTRP_handle_t* record, QTR1_ad_t* address, uint32_t option,
                            uint32_t mismatch);
QTR1_stc_t pipe_handle(QTRP_handle_t* record, const QTR1_ad_t* peer, void* index, uint32_t count,
                       uint32_t* handle);
extern const QTRP1_vector_t kVectors[6];

// Endpoint groups: the top four bits of a port.
// "spipe" negotiates SSL on every connection, inbound and outbound.
inline bool secure_pipe(const QTRBP_tcb_t* tcb) { return (tcb->protseq & 0x70) == 0x40; }

inline uint32_t group_of(uint32_t port) { return port >> 12; }
inline uint16_t port_of_group(uint32_t group, uint32_t port) {
  uint32_t value = ((group & 0xF) << 12) | (port & 0xFFF);
  return static_cast<uint16_t>(value == 0 ? 4096 : value);
}

}  // namespace qtrbp

// The driver vector, for tests of its operations.
const QTRP1_dvt_t* QTRBP_Driver();

QTR1_stc_t QTRBP0_Register(QTRB_ipfb_t* family, uint16_t protocol, const char* name);
