// The socket pipe driver: registration, open, port assignment, virtual
// endpoints, and framed packets on TCP connections.

#include "pipe_driver.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "ip_address.h"
#include "qfn/settings.h"
#include "socket_anchor.h"
#include "socket_descriptor.h"
#include "socket_monitor.h"
#include "socket_names.h"
#include "socket_trace.h"

// Frames packets with a two-byte length on TCP connections, and hands out virtual endpoints
// numbered within the 4096-port group of one real port. QTRBP0_Register installs kDriver for a
// protocol sequence; open_transport then fills the transport block, assign_port picks the real
// port and bind_endpoint numbers endpoints from it. For an outgoing connection new_channel
// connects and initialize_channel prepares addresses and buffers, which send_pipe and receive_pipe
// use until delete_channel releases them. Transport-wide state sits in the tcb, where
// endpoint_lock covers changes to the port, the endpoint map and the table of running setups; the
// state of one connection sits in its ccb.
QTRB_TRACE_UNIT();

using namespace qtrbp;

namespace {

// The default ports of the pipe families: the location broker's well-known port, and the
// SNA families' own.
constexpr uint32_t kWellKnownPort = 1918;
constexpr uint32_t kSnaPort = 3660;

constexpr uint32_t kSendWait = 10;  // seconds per wait for a writable socket
// Counts only waits that time out with nothing sent in between, so a peer that reads nothing holds
// a sender for about 7 * 10 = 70 seconds.
constexpr uint32_t kSendRetries = 7;
constexpr uint32_t kReceiveWait = 5;  // seconds per wait for a readable socket
// Together with kReceiveWait this gives 37 * 5 = 185 seconds, used both as a count of blocking
// waits and as the age limit of a frame held between calls.
constexpr uint32_t kReceiveWaits = 37;

QTRB_ipfb_t* family_block(QTRBP_tcb_t* tcb) { return tcb->registration->family; }

const qfn::IntSetting kSetupsPerPeer{
    "QTR_PIPESETUPSPERPEER", 8, 1, 64,
    "inbound pipe identification exchanges one peer host may run at once"};

// The peer host of a native socket address: its bytes and their count.
uint32_t host_of(const uint8_t* address, uint32_t length, const uint8_t** host) {
  // The family is copied out because the bytes need not be aligned for a 16-bit read. An IPv4 host
  // follows the family and port at offset 4; an IPv6 host also follows the flow label, at offset
  // 8. The port is left out on purpose of the result, so all connections of one host compare
  // equal. The pointer returned points into the caller's address; on a result of 0 it is not set.
  uint16_t family = 0;
  if (length < 2) return 0;
  std::memcpy(&family, address, 2);
  if (family == AF_INET && length >= 8) {
    *host = address + 4;
    return 4;
  }
  if (family == AF_INET6 && length >= 24) {
    *host = address + 8;
    return 16;
  }
  return 0;
}

// Seconds left before the channel's exchange must end; kReceiveWait when unbounded, 0
// when it is over.
uint32_t setup_wait(const QTRBP_ccb_t* ccb, uint32_t usual) {
  // A zero deadline means that no identification exchange limits this channel; end_setup puts it
  // back to that. Otherwise the shorter time wins: with 3 seconds left a usual wait of 10 becomes
  // 3, with 20 left it stays 10. Callers must take 0 as time over and not wait with it.
  if (ccb->setup_deadline == 0) return usual;
  int64_t left = ccb->setup_deadline - monotonic_seconds();
  if (left <= 0) return 0;
  return left < usual ? static_cast<uint32_t>(left) : usual;
}

// A number given to a keyword of this protocol sequence.
bool keyword_number(uint16_t protseq, const char* keyword, uint32_t* out) {
  // On failure *out keeps its value, so callers put their default there first, or test the result
  // before they use it.
  QTR1_keyvalue_t value{};
  if (QTR1_ConfigTransport(protseq, keyword, &value) != 0 || value.type != QTR1_VALUE_NUMBER)
    return false;
  *out = value.first;
  return true;
}

// Asks for window times the configured size, by default 8 * 4096 = 32768 bytes; a configured size
// of 0 leaves the system's own. Results are ignored because initialize_channel reads back what the
// socket really has. It runs before connect, since TCP settles its window scaling in the
// handshake, and on the listener, whose accepted connections inherit the sizes.
void set_buffers(QTRB_asd_t* asd, QTRBP_tcb_t* tcb) {
  if (tcb->rxbuf != 0) {
    int size = static_cast<int>(tcb->rxbuf * tcb->window);
    asd->vector->alter(asd, &size, OPT_RCVBUF);
  }
  if (tcb->txbuf != 0) {
    int size = static_cast<int>(tcb->txbuf * tcb->window);
    asd->vector->alter(asd, &size, OPT_SNDBUF);
  }
}

// A zeroed address of the family with the given port.
void zero_address(QTRB_ipfb_t* family, uint8_t* bytes, QTR1_ad_t* address, uint16_t port) {
  // The caller's buffer must hold 28 bytes, the size of an IPv6 socket address, and must outlive
  // the address, which only points to it. The zero host part means any local interface when bound.
  std::memset(bytes, 0, 28);
  std::memcpy(bytes, &family->native_family, 2);
  qtrb::set_port(bytes, port);
  address->length = family->native_length;
  address->bytes = bytes;
}

QTR1_stc_t open_transport(QTRP_handle_t* record, uint16_t protseq, uint32_t maximum,
                          QTR1_ad_t** cursor) {
  RAS1_FUNCTION("QTR");
  QTRBP_tcb_t* tcb = transport_of(record);
  std::memset(tcb, 0, sizeof *tcb);
  std::memcpy(tcb->eye, "QTRBPTCB", 8);
  tcb->name = record->name;
  BSS1_InitializeLock(&tcb->endpoint_lock);
  BSS1_InitializeLock(&tcb->listen_lock);
  tcb->limit = 16;
  // Must be set before family_block is called, which reaches the family through it.
  tcb->registration = static_cast<QTRBP_context_t*>(record->context);
  QTR1_stc_t status = QTRB_OpenIP(family_block(tcb), maximum, cursor);
  if (status != 0) return status;
  tcb->test_self = QTR1_ad_t{0, tcb->test_self_bytes};
  tcb->test_peer = QTR1_ad_t{0, tcb->test_peer_bytes};
  // Defaults go in first, since keyword_number changes a value only when the configuration gives a
  // number.
  tcb->rxbuf = tcb->txbuf = 4096;
  tcb->window = 8;
  keyword_number(protseq, "window", &tcb->window);
  keyword_number(protseq, "rxbuf", &tcb->rxbuf);
  keyword_number(protseq, "txbuf", &tcb->txbuf);
  uint32_t limit = 0;
  // A value outside 1 to 256 is ignored and the limit of 16 stays.
  if (keyword_number(protseq, "maxlistens", &limit) && limit >= 1 && limit <= 256)
    tcb->limit = limit;
  QTRB_TRACE(0x100, "%s rx/tx/win buffers set to %lu/%lu/%lu", tcb->name,
             static_cast<unsigned long>(tcb->rxbuf), static_cast<unsigned long>(tcb->txbuf),
             static_cast<unsigned long>(tcb->window));
  read_ephemeral(tcb, protseq);
  tcb->protseq = protseq;
  read_test_addresses(tcb, record->family);
  return 0;
}

// Chooses the transport's real port once: the first call that succeeds stores it, and later calls
// only copy it into their local addresses. A failed attempt leaves the port 0, so the next call
// starts over.
QTR1_stc_t assign_port(QTRP_handle_t* record, uint32_t count, QTR1_ad_t* locals,
                       uint32_t requested) {
  RAS1_FUNCTION("QTR");
  QTRBP_tcb_t* tcb = transport_of(record);
  QTRB_ipfb_t* family = family_block(tcb);
  QTR1_stc_t status = 0;
  BSS1_GetLock(&tcb->endpoint_lock);
  if (tcb->port == 0) {
    uint32_t base = tcb->registration->default_port;
    uint32_t value = 0;
    if (keyword_number(tcb->protseq, "port", &value) && value >= 1 && value <= 65535) base = value;
    uint32_t first, limit;
    bool originate_only = false;
    // Asking for the base port itself means that port or none: requested is then nonzero, so the
    // loop below ends after one attempt.
    if (base == requested) {
      first = base;
      limit = base + 4096;
    } else {
      // With outbound set and the base port not asked for, a port number is still chosen to define
      // the endpoint group, but no listener is opened on it.
      originate_only = tcb->outbound != 0;
      uint32_t skip = 1;
      if (keyword_number(tcb->protseq, "skip", &value) && value >= 1 && value <= 15) skip = value;
      first = port_of_group(group_of(base) + skip, base);
      uint32_t groups = 0;
      // The limit is the first port not to be tried. With skip 1 and count 3 the groups 1, 2 and 3
      // above the base are tried and the limit lies in the fourth. Without a usable count the
      // search runs round until it meets the base again.
      if (keyword_number(tcb->protseq, "count", &groups) && skip + groups <= 16)
        limit = port_of_group(group_of(base) + skip + groups, base);
      else
        limit = base;
    }
    if (!originate_only) {
      for (;;) {
        uint8_t bytes[28];
        QTR1_ad_t address;
        zero_address(family, bytes, &address, static_cast<uint16_t>(first));
        status =
            QTRB_NewSocket(&tcb->listener, family, &address, nullptr, QTRB_STREAM, QTRB_LISTENING);
        // Only a port in use moves the search on, and only when the caller left the choice open;
        // other errors would repeat on each port.
        if (status != QTR1_STC_ENDPOINTINUSE || requested != 0) break;
        // Steps to the same offset in the next group, wrapping at 65536: from base 1918 the last
        // candidate is 63358, whose successor 67454 wraps to 1918 and ends the search. A wrap to
        // exactly 0 goes on at 4096, as port 0 would let the system choose.
        uint32_t next = (first + 4096) & 0xFFFF;
        if (next == 0) next = 4096;
        if (next == limit) break;
        first = next;
      }
      if (status == 0) {
        set_buffers(tcb->listener, tcb);
        int on = 1;
        tcb->listener->vector->alter(tcb->listener, &on, OPT_NONBLOCKING);
        QTRBP_listen_t* element = nullptr;
        status = pick_element(&element, tcb);
        if (status == 0) {
          QTRB_mse_t entry{tcb->listener, nullptr, QTRB_EVENT_READABLE};
          status = QTRB_SocketMonitorAttach(element->monitor, &entry, 1);
        }
        // A listener that no monitor watches would never be served, so it is closed and its port
        // given back before the error is returned.
        if (status != 0) {
          QTRB_SocketDestroy(tcb->listener);
          tcb->listener = nullptr;
        }
      }
    }
    if (status == 0) {
      if (originate_only) {
        tcb->ephemeral |= EPHEMERAL_INBOUND;
        QTRB_TRACE(0x100, "%s:%u in originate-only ephemeral mode\n", tcb->name, first);
        status = QTR1_STC_ORIGONLYEPHMODE;
      }
      QTRB_TRACE(0x100, "%s bound to port %u: base=%u, limit=%u\n", tcb->name, first, base, limit);
      tcb->pipe_transport = record->transport;
      tcb->port = static_cast<uint16_t>(first);
      // The search for free endpoints starts just above this port: with port 6014 the first one
      // offered is 6015.
      tcb->last = static_cast<uint16_t>(first);
    }
  }
  uint16_t port = tcb->port;
  BSS1_ReleaseLock(&tcb->endpoint_lock);
  for (uint32_t i = 0; i < count; ++i) record->family->set_endpoint(&locals[i], port);
  return status;
}

// One bit for each of the 4096 endpoints of the group, in 64-bit words. Endpoint 6014 has index
// 1918, which is bit 62 of word 29. Apart from the map's clearing in open_transport, it is read
// and changed under endpoint_lock.
bool bit(QTRBP_tcb_t* tcb, uint32_t index) { return (tcb->map[index >> 6] >> (index & 63)) & 1; }
void set_bit(QTRBP_tcb_t* tcb, uint32_t index, bool on) {
  uint64_t mask = uint64_t{1} << (index & 63);
  if (on)
    tcb->map[index >> 6] |= mask;
  else
    tcb->map[index >> 6] &= ~mask;
}

// Reserves a virtual endpoint in the map; no socket is bound. A nonzero endpoint in the local
// address is claimed as it stands and must belong to the real port's group, while 0 asks for the
// next free one, which is written back into the address.
QTR1_stc_t bind_endpoint(QTRP_handle_t* record, QTR1_ad_t* local, QTR1_ad_t*, uint32_t) {
  RAS1_FUNCTION("QTR");
  QTRBP_tcb_t* tcb = transport_of(record);
  uint32_t endpoint = 0;
  QTR1_stc_t status = record->family->inq_endpoint(local, &endpoint);
  if (status != 0) return status;
  uint32_t group = group_of(tcb->port);
  if (endpoint != 0 && group_of(endpoint) != group) return QTR1_STC_INVALIDENDPOINT;
  BSS1_GetLock(&tcb->endpoint_lock);
  if (endpoint != 0) {
    if (bit(tcb, endpoint & 0xFFF))
      status = QTR1_STC_ENDPOINTINUSE;
    else
      set_bit(tcb, endpoint & 0xFFF, true);
    BSS1_ReleaseLock(&tcb->endpoint_lock);
    return status;
  }
  status = QTR1_STC_ENDPOINTUNAVAILABLE;
  // Goes once round the group, starting after the last endpoint given out and trying that one
  // itself last, at step 4096. Candidate 0, possible only in group 0, is passed over because 0
  // means no endpoint.
  for (uint32_t step = 1; step <= 4096; ++step) {
    uint32_t index = (tcb->last + step) & 0xFFF;
    uint32_t candidate = group << 12 | index;
    if (bit(tcb, index) || candidate == 0) continue;
    set_bit(tcb, index, true);
    tcb->last = static_cast<uint16_t>(candidate);
    endpoint = candidate;
    status = 0;
    break;
  }
  BSS1_ReleaseLock(&tcb->endpoint_lock);
  if (status != 0) return status;
  QTRB_TRACE(0x10, "allocated virtual endpoint %u\n", endpoint);
  return record->family->set_endpoint(local, endpoint);
}

// The search position is not moved back, so an endpoint just released is offered again only after
// the search has come round to it. This delays its reuse by a new owner.
QTR1_stc_t unbind_endpoint(QTRP_handle_t* record, uint32_t endpoint) {
  RAS1_FUNCTION("QTR");
  QTRBP_tcb_t* tcb = transport_of(record);
  QTRB_TRACE(0x10, "releasing virtual endpoint %u/%u\n", endpoint, tcb->port);
  if (group_of(endpoint) != group_of(tcb->port)) return QTR1_STC_INVALIDENDPOINT;
  BSS1_GetLock(&tcb->endpoint_lock);
  QTR1_stc_t status = 0;
  if (!bit(tcb, endpoint & 0xFFF))
    status = QTR1_STC_ENDPOINTNOTBOUND;
  else
    set_bit(tcb, endpoint & 0xFFF, false);
  BSS1_ReleaseLock(&tcb->endpoint_lock);
  return status;
}

// Opens the outgoing connection. The record's channel block is cleared first, so it must not hold
// an earlier channel's buffers or socket.
QTR1_stc_t new_channel(QTRP_handle_t* record, const QTR1_ad_t* peer, QTR1_epn_t** pool) {
  RAS1_FUNCTION("QTR");
  QTRBP_tcb_t* tcb = transport_of(record);
  QTRBP_ccb_t* ccb = channel_of(record);
  std::memset(ccb, 0, sizeof *ccb);
  std::memcpy(ccb->eye, "QTRBPCCB", 8);
  QTRB_ipfb_t* family = family_block(tcb);
  // The target below is copied into 28 bytes, so a longer address must be refused before that.
  if (peer->length > 28) return QTR1_STC_INVALIDLENGTH;
  uint8_t bytes[28];
  QTR1_ad_t local;
  zero_address(family, bytes, &local, 0);
  QTRB_asd_t* asd = nullptr;
  QTR1_stc_t status = QTRB_NewSocket(&asd, family, &local, pool, QTRB_STREAM, 0);
  if (status != 0) return status;
  set_buffers(asd, tcb);
  uint8_t target[28] = {};
  std::memcpy(target, peer->bytes, peer->length);
  // The peer's port may be a virtual endpoint on which nothing listens. Only its group is taken
  // from it; the port to connect to is worked out from that group and this side's real port.
  qtrb::set_port(target, port_of_group(group_of(qtrb::port_of(target)), tcb->port));
  status = asd->vector->connect(asd, target, peer->length);
  if (status == 0 && secure_pipe(tcb)) {
    int on = 1;
    status = asd->vector->alter(asd, &on, OPT_SECURE);
  }
  if (status != 0) {
    QTRB_SocketDestroy(asd);
    return status;
  }
  // From here the channel owns the socket, and delete_channel closes it; the error paths above
  // still had to destroy it themselves.
  ccb->socket = asd;
  return initialize_channel(record, tcb, ccb);
}

// Waits up to `seconds` for the channel's socket to become ready.
QTR1_stc_t wait_socket(QTRBP_ccb_t* ccb, uint32_t seconds, uint32_t wanted) {
  uint32_t events = 0;
  return QTRB_SocketWait(ccb->socket, seconds, wanted, &events);
}

// Moves everything in the send buffer onto the stream.
QTR1_stc_t transmit(QTRBP_ccb_t* ccb) {
  // The buffer counts as empty only after all of it has gone. A partial send advances the offset
  // and starts the count of timed-out waits anew, so a slow peer that keeps reading is not given
  // up.
  uint32_t offset = 0;
  uint32_t retries = 0;
  while (offset < ccb->send_fill) {
    uint32_t sent = 0;
    QTR1_stc_t status =
        QTRB_SocketTransmit(ccb->socket, ccb->send_buffer + offset, ccb->send_fill - offset, &sent);
    if (status == QTR1_STC_NOTREADY) {
      uint32_t wait = setup_wait(ccb, kSendWait);
      if (wait == 0) return QTR1_STC_RETRYLIMITEXCEEDED;  // the exchange's time is up
      QTR1_stc_t waited = wait_socket(ccb, wait, QTRB_EVENT_WRITABLE);
      if (waited != 0 && waited != QTR1_STC_NOTREADY) return QTR1_STC_DISCONNECTED;
      if (waited == QTR1_STC_NOTREADY && ++retries >= kSendRetries)
        return QTR1_STC_RETRYLIMITEXCEEDED;
      // A wait can end without telling that the connection is gone; a socket that no longer has a
      // remote address is reported as disconnected instead of being tried again.
      uint8_t peer[28];
      uint32_t length = 0;
      if (ccb->socket->vector->get_remote(ccb->socket, peer, sizeof peer, &length) != 0)
        return QTR1_STC_DISCONNECTED;
      continue;
    }
    if (status != 0) return status;
    if (sent == 0) return QTR1_STC_DISCONNECTED;
    offset += sent;
    retries = 0;
  }
  ccb->send_fill = 0;
  return 0;
}

// Writes the packet's length into the two bytes before data, which the caller must own and leave
// free, so header and payload are copied as one piece. The length is big-endian and counts itself,
// which limits the payload to 65533 bytes. Without QTRP_SEND_FLUSH the frame may stay in the send
// buffer until a later send fills or flushes it.
QTR1_stc_t send_pipe(QTRP_handle_t* record, uint8_t* data, uint32_t length, uint32_t flag) {
  RAS1_FUNCTION("QTR");
  QTRBP_ccb_t* ccb = channel_of(record);
  if (ccb->socket == nullptr) return QTR1_STC_DISCONNECTED;
  uint32_t total = length + 2;
  if (total > 0xFFFF) return QTR1_STC_BUFTOOLARGE;
  uint8_t* frame = data - 2;
  frame[0] = static_cast<uint8_t>(total >> 8);
  frame[1] = static_cast<uint8_t>(total);
  uint32_t done = 0;
  while (done < total) {
    uint32_t copy = ccb->send_size - ccb->send_fill;
    if (copy > total - done) copy = total - done;
    std::memcpy(ccb->send_buffer + ccb->send_fill, frame + done, copy);
    ccb->send_fill += copy;
    done += copy;
    if (ccb->send_fill < ccb->send_size && !(flag & QTRP_SEND_FLUSH)) return 0;
    QTR1_stc_t status = transmit(ccb);
    if (status != 0) return status;
    // Once part of a frame has gone, its rest must follow at once, or the peer would wait in the
    // middle of a packet. With a 4096-byte buffer filled to 4000, a frame of 300 puts in 96 bytes,
    // sends 4096, then sends the other 204.
    flag |= QTRP_SEND_FLUSH;
  }
  return 0;
}

// Ends both directions but keeps the descriptor: the channel still owns the socket, and
// delete_channel destroys it.
QTR1_stc_t disconnected(QTRBP_ccb_t* ccb) {
  ccb->socket->vector->shutdown(ccb->socket, SHUT_RDWR);
  return QTR1_STC_DISCONNECTED;
}

// Delivers one frame's payload into buffer. As in send_pipe, the two bytes before it must belong
// to the caller, since the length field lands there. Bytes read beyond the frame stay in the
// receive buffer and serve the next call before the socket is read again.
QTR1_stc_t receive_pipe(QTRP_handle_t* record, uint8_t* buffer, uint32_t size, uint32_t* length,
                        uint32_t nonblocking) {
  RAS1_FUNCTION("QTR");
  QTRBP_ccb_t* ccb = channel_of(record);
  *length = 0;
  if (ccb->socket == nullptr) return QTR1_STC_DISCONNECTED;
  uint8_t* frame = buffer - 2;
  uint32_t room = size + 2;
  // Resumes a frame that an earlier call left unfinished. Only the counts are kept in the channel;
  // the bytes are already in the caller's buffer, so the next call must pass the same buffer,
  // unchanged.
  uint32_t taken = ccb->held_taken;
  uint32_t frame_length = ccb->held_frame_length;
  ccb->held_taken = ccb->held_frame_length = 0;
  uint32_t waits = 0;
  for (;;) {
    while (ccb->receive_fill > 0) {
      // Takes the length field first, even if its two bytes arrive apart, then the rest of this
      // frame and no byte of the next.
      uint32_t want = taken < 2 ? 2 - taken : frame_length - taken;
      uint32_t copy = want < ccb->receive_fill ? want : ccb->receive_fill;
      std::memcpy(frame + taken, ccb->read, copy);
      ccb->read += copy;
      ccb->receive_fill -= copy;
      taken += copy;
      if (taken == 2 && frame_length == 0) {
        frame_length = static_cast<uint32_t>(frame[0]) << 8 | frame[1];
        // The length counts its own two bytes, so 0 and 1 cannot occur in an intact stream. A
        // length of 2 is an empty packet, delivered with *length 0.
        if (frame_length == 1) return QTR1_STC_PACKETSYNCLOST;
        if (frame_length == 0 || frame_length > room) return QTR1_STC_DATASTREAMINTEGRITYLOST;
      }
      if (frame_length != 0 && taken == frame_length) {
        *length = frame_length - 2;
        ccb->held_since = 0;
        return 0;
      }
    }
    ccb->read = ccb->receive_buffer;
    uint32_t received = 0;
    QTR1_stc_t status =
        QTRB_SocketReceive(ccb->socket, ccb->receive_buffer, ccb->receive_size, &received);
    if (status == 0) {
      if (received > ccb->receive_size) return QTR1_STC_DATASTREAMINTEGRITYLOST;
      if (waits >= 2)
        QTRB_TRACE(0x10, "rx unblocked: ASD=%p,lIn=%u,lFrame=%u,iWaits=%u,lRecv=%u\n",
                   static_cast<void*>(ccb->socket), taken, frame_length, waits, received);
      ccb->receive_fill = received;
      continue;
    }
    if (status != QTR1_STC_NOTREADY)
      return status == QTR1_STC_DISCONNECTED ? disconnected(ccb) : status;
    // With any nonzero mode the call returns at once if no frame has begun. In the middle of a
    // frame only QTRP_RECEIVE_NOWAIT returns; the other modes wait for the rest below.
    if (nonblocking && taken == 0) return QTR1_STC_NOTREADY;
    if (nonblocking == QTRP_RECEIVE_NOWAIT) {
      // The rest comes with a later report; a peer that never sends it holds no thread,
      // only its frame of at most one buffer, and that for a bounded time.
      int64_t now = monotonic_seconds();
      // The time runs from the first call that had to leave the frame unfinished and is cleared
      // only when the frame completes, so a peer sending single bytes cannot extend it.
      if (ccb->held_since == 0) ccb->held_since = now;
      if (now - ccb->held_since > int64_t{kReceiveWait} * kReceiveWaits) {
        // The frame cannot be finished any more, nor dropped without losing the stream's
        // framing: the connection ends.
        QTRB_TRACE(0x10, "rx abandoned: ASD=%p,lIn=%u,lFrame=%u,iWaits=%u\n",
                   static_cast<void*>(ccb->socket), taken, frame_length,
                   static_cast<uint32_t>((now - ccb->held_since) / kReceiveWait));
        return disconnected(ccb);
      }
      ccb->held_taken = taken;
      ccb->held_frame_length = frame_length;
      return QTR1_STC_NOTREADY;
    }
    uint32_t wait = setup_wait(ccb, kReceiveWait);
    if (wait == 0) {
      QTRB_TRACE(0x80, "pipe setup timed out: ASD=%p,lIn=%u\n", static_cast<void*>(ccb->socket),
                 taken);
      return disconnected(ccb);
    }
    if (waits >= kReceiveWaits) {
      QTRB_TRACE(0x10, "rx abandoned: ASD=%p,lIn=%u,lFrame=%u,iWaits=%u\n",
                 static_cast<void*>(ccb->socket), taken, frame_length, waits);
      return QTR1_STC_NOTREADY;
    }
    QTR1_stc_t waited = wait_socket(ccb, wait, QTRB_EVENT_READABLE);
    if (waited != 0 && waited != QTR1_STC_NOTREADY) return disconnected(ccb);
    if (++waits == 2)
      QTRB_TRACE(0x10, "rx blocked: ASD=%p,lIn=%u,lFrame=%u\n", static_cast<void*>(ccb->socket),
                 taken, frame_length);
  }
}

QTR1_stc_t delete_channel(QTRP_handle_t* record) {
  RAS1_FUNCTION("QTR");
  QTRBP_ccb_t* ccb = channel_of(record);
  // A channel still watched by a listen thread leaves its monitor first.
  pipe_status(record, nullptr, QTRP_STATUS_STOP);
  // The setup entry is shared by the transport's channels. A channel deleted during its exchange
  // must give its place back, under the lock, or its host would stay counted.
  if (ccb->setup_slot != 0) {
    QTRBP_tcb_t* tcb = transport_of(record);
    BSS1_GetLock(&tcb->endpoint_lock);
    end_setup(tcb, ccb);
    BSS1_ReleaseLock(&tcb->endpoint_lock);
  }
  // Both buffers are one allocation that begins at receive_buffer, so this frees the send buffer
  // too.
  std::free(ccb->receive_buffer);
  ccb->receive_buffer = ccb->send_buffer = ccb->read = nullptr;
  if (ccb->socket != nullptr) {
    ccb->socket->vector->shutdown(ccb->socket, SHUT_RDWR);
    QTRB_SocketDestroy(ccb->socket);
    ccb->socket = nullptr;
  }
  return 0;
}

const QTRP1_dvt_t kDriver = {
    QTRP_DRIVER_ASYNCHRONOUS,
    sizeof(QTRBP_tcb_t),
    0,
    sizeof(QTRBP_ccb_t),
    2,
    open_transport,
    pipe_status,
    new_channel,
    send_pipe,
    receive_pipe,
    delete_channel,
    bind_endpoint,
    unbind_endpoint,
    pipe_handle,
    nullptr,
    localize_address,
    assign_port,
};

QTR1_stc_t from_name(const QTR1_avt_t* self, const char* text, uint32_t length, QTR1_ad_t* out) {
  return QTRB_FromName(self, text, length, out);
}

}  // namespace

namespace qtrbp {

// Deadlines and held-frame ages use this clock, which changes to the time of day do not move;
// compare them with no other. Whole seconds make each limit exact only to about one second.
int64_t monotonic_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec;
}

uint32_t setup_seconds() {
  static const qfn::IntSetting setting{
      "QTR_PIPESETUPTIME", 5, 1, 300,
      "seconds an inbound pipe connection has for its identification exchange"};
  static const uint32_t value = static_cast<uint32_t>(qfn::ReadSetting(setting));
  return value;
}

// Counts one more running setup for the peer's host and returns its table index, or -1 when the
// host is at its limit or all 64 entries belong to other hosts. With a limit of 8, a ninth setup
// from one host gets -1 until one ends. Addresses that host_of cannot read share one entry of
// length 0. It takes endpoint_lock itself.
int32_t take_setup(QTRBP_tcb_t* tcb, const uint8_t* address, uint32_t length) {
  static const uint32_t per_peer = static_cast<uint32_t>(qfn::ReadSetting(kSetupsPerPeer));
  const uint8_t* host = nullptr;
  uint32_t host_length = host_of(address, length, &host);
  BSS1_GetLock(&tcb->endpoint_lock);
  int32_t found = -1;
  int32_t free_entry = -1;
  for (int32_t i = 0; i < 64; ++i) {
    auto& entry = tcb->setups[i];
    // A count of 0 marks an entry as free whatever host it still holds. The scan goes on past a
    // free one, because the host's own entry may come later and a second entry would split its
    // count.
    if (entry.count == 0) {
      if (free_entry < 0) free_entry = i;
    } else if (entry.length == host_length && std::memcmp(entry.host, host, host_length) == 0) {
      found = i;
    }
  }
  int32_t result = -1;
  if (found >= 0) {
    if (tcb->setups[found].count < per_peer) {
      ++tcb->setups[found].count;
      result = found;
    }
  } else if (free_entry >= 0) {
    auto& entry = tcb->setups[free_entry];
    entry.length = host_length;
    if (host_length) std::memcpy(entry.host, host, host_length);
    entry.count = 1;
    result = free_entry;
  }
  BSS1_ReleaseLock(&tcb->endpoint_lock);
  return result;
}

// Takes no lock, so the caller must hold endpoint_lock, as delete_channel does. An index outside
// the table, such as the -1 of a refused setup, is ignored.
void give_setup(QTRBP_tcb_t* tcb, int32_t entry) {
  if (entry >= 0 && entry < 64 && tcb->setups[entry].count > 0) --tcb->setups[entry].count;
}

void end_setup(QTRBP_tcb_t* tcb, QTRBP_ccb_t* ccb) {
  // The channel keeps the table index plus one, so that a cleared block's 0 means no entry; 0
  // becomes -1 here and give_setup ignores it. Clearing the slot keeps a second call from counting
  // down twice.
  give_setup(tcb, static_cast<int32_t>(ccb->setup_slot) - 1);
  ccb->setup_slot = 0;
  ccb->setup_deadline = 0;
}

// Prepares a channel whose ccb->socket is already connected: address storage, socket options,
// buffers, then the addresses of both ends.
QTR1_stc_t initialize_channel(QTRP_handle_t*, QTRBP_tcb_t* tcb, QTRBP_ccb_t* ccb) {
  RAS1_FUNCTION("QTR");
  QTRB_ipfb_t* family = family_block(tcb);
  QTR1_ad_t* descriptors[6] = {&ccb->phys_self, &ccb->phys_peer, &ccb->virt_self,
                               &ccb->virt_peer, &ccb->fixup,     &ccb->peer_in_use};
  for (int i = 0; i < 6; ++i) *descriptors[i] = QTR1_ad_t{family->native_length, ccb->addresses[i]};
  QTRB_asd_t* asd = ccb->socket;
  int on = 1;
  asd->vector->alter(asd, &on, OPT_KEEPALIVE);
  asd->vector->alter(asd, &on, OPT_NODELAY);
  QTR1_stc_t status = asd->vector->alter(asd, &on, OPT_NONBLOCKING);
  if (status != 0) return status;
  int size = 0;
  uint32_t window = tcb->window ? tcb->window : 1;
  asd->vector->query(asd, &size, OPT_RCVBUF);
  // The socket's buffer is to hold a window of these, so the channel's own is its size divided by
  // the window: 32768 with a window of 8 gives 4096. A result of 0 falls back to the configured
  // size, or 4096, as a buffer of no size could never move a byte.
  ccb->receive_size = static_cast<uint32_t>(size) / window;
  if (ccb->receive_size == 0) ccb->receive_size = tcb->rxbuf ? tcb->rxbuf : 4096;
  size = 0;
  asd->vector->query(asd, &size, OPT_SNDBUF);
  ccb->send_size = static_cast<uint32_t>(size) / window;
  if (ccb->send_size == 0) ccb->send_size = tcb->txbuf ? tcb->txbuf : 4096;
  QTRB_TRACE(0x10, "socket rx/tx buffer sizes are %lu/%lu\n",
             static_cast<unsigned long>(ccb->receive_size),
             static_cast<unsigned long>(ccb->send_size));
  auto* buffers = static_cast<uint8_t*>(std::malloc(ccb->receive_size + ccb->send_size));
  if (buffers == nullptr) return QTR1_STC_NOMEMORY;
  ccb->receive_buffer = ccb->read = buffers;
  ccb->send_buffer = buffers + ccb->receive_size;
  asd->vector->get_local(asd, ccb->phys_self.bytes, 28, &ccb->phys_self.length);
  asd->vector->get_remote(asd, ccb->phys_peer.bytes, 28, &ccb->phys_peer.length);
  // The virtual addresses start as copies of the physical ones, in storage of their own, so that
  // they can change later without touching those.
  for (QTR1_ad_t* copy : {&ccb->fixup, &ccb->virt_self}) {
    std::memcpy(copy->bytes, ccb->phys_self.bytes, ccb->phys_self.length);
    copy->length = ccb->phys_self.length;
  }
  std::memcpy(ccb->virt_peer.bytes, ccb->phys_peer.bytes, ccb->phys_peer.length);
  ccb->virt_peer.length = ccb->phys_peer.length;
  return 0;
}

}  // namespace qtrbp

const QTRP1_dvt_t* QTRBP_Driver() { return &kDriver; }

QTR1_stc_t QTRBP0_Register(QTRB_ipfb_t* family, uint16_t protocol, const char* name) {
  RAS1_FUNCTION("QTR");
  auto* overlay = static_cast<QTR1_avt_t*>(std::calloc(1, sizeof(QTR1_avt_t)));
  auto* context = static_cast<QTRBP_context_t*>(std::calloc(1, sizeof(QTRBP_context_t)));
  // Either allocation may have succeeded alone; free accepts null, so both can be passed to it.
  if (overlay == nullptr || context == nullptr) {
    std::free(overlay);
    std::free(context);
    return QTR1_STC_NOMEMORY;
  }
  overlay->from_name = from_name;
  overlay->to_name = QTRB_ToName;
  overlay->family_data = family;
  // The secure pipe, registered with 0x40, starts from port 3660 and the plain one from 1918;
  // assign_port lets the "port" keyword replace either.
  context->default_port = protocol == 0x40 ? kSnaPort : kWellKnownPort;
  context->family = family;
  void** handle = nullptr;
  QTR1_stc_t status = QTRP1_TransportFamily(static_cast<uint16_t>(family->family_id + protocol),
                                            &handle, &kDriver, "socket", context, 8, overlay, name);
  // The handle is filled in only by a successful registration, so the vectors and the poll
  // function can be attached only then.
  if (status == 0) {
    QTRP1_RegisterVectors(handle, nullptr, send_vectors, receive_vectors, 6, kVectors);
    QTRP1_ChannelDescriptors(handle, poll_channel);
  }
  return status;
}
