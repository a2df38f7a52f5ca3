// The "udp" and "tcp" transports of both IP families, and their registration.
//
// Neither adds framing: a udp send is one datagram, a tcp send puts the
// caller's bytes on the stream as they are. An endpoint's transport data is
// one socket slot holding its socket descriptor.

#include <sys/socket.h>

#include <cstring>
#include <mutex>

#include "pipe_driver.h"
#include "qtr/qtrb.h"
#include "select_wait.h"
#include "socket_anchor.h"
#include "socket_descriptor.h"
#include "socket_names.h"
#include "socket_trace.h"

QTRB_TRACE_UNIT();

using namespace qtrb;

namespace {

constexpr uint16_t PROTOCOL_UDP = 0x00;
constexpr uint16_t PROTOCOL_TCP = 0x10;
constexpr uint16_t PROTOCOL_SSL = 0x30;
constexpr uint16_t PROTOCOL_SPIPE = 0x40;

QTRB_asd_t*& socket_slot(QTR1_cr_t* record) {
  return *static_cast<QTRB_asd_t**>(record->endpoint_data);
}
QTRB_ipfb_t* family_of(QTR1_cr_t* record) { return static_cast<QTRB_ipfb_t*>(record->context); }
bool secure(QTR1_cr_t* record) { return (record->protseq & 0x70) == PROTOCOL_SSL; }

QTR1_stc_t nonblocking(QTRB_asd_t* asd) {
  int on = 1;
  return asd->vector->alter(asd, &on, OPT_NONBLOCKING);
}

QTR1_stc_t negotiate(QTRB_asd_t* asd) {
  int on = 1;
  return asd->vector->alter(asd, &on, OPT_SECURE);
}

QTR1_stc_t udp_socket(QTR1_cr_t* record, QTR1_ad_t* local, QTR1_epn_t** pool, uint32_t options) {
  RAS1_FUNCTION("QTR");
  QTRB_asd_t*& slot = socket_slot(record);
  QTR1_stc_t status = QTRB_NewSocket(&slot, family_of(record), local, pool, QTRB_DATAGRAM, options);
  // The socket stays blocking, so that a wait on it alone can be its receive; no send or
  // receive of the socket layer waits on it (they pass MSG_DONTWAIT).
  if (status == 0) {
    std::lock_guard<qfn::Lock> hold(*slot->stripe);
    slot->asdFlags |= ASD_RECEIVING_WAIT;
  }
  // A client's socket hears when a peer's port refuses its datagrams; a
  // server's does not, as no receive of its own may fail for a peer gone.
  int on = 1;
  if (status == 0 && !(options & QTR1_BIND_SERVER))
    status = slot->vector->alter(slot, &on, OPT_REPORT_REFUSALS);
  return status;
}

QTR1_stc_t tcp_socket(QTR1_cr_t* record, QTR1_ad_t* local, QTR1_epn_t** pool, uint32_t options) {
  RAS1_FUNCTION("QTR");
  return QTRB_NewSocket(&socket_slot(record), family_of(record), local, pool, QTRB_STREAM, options);
}

QTR1_stc_t socket_close(QTR1_cr_t* record) {
  RAS1_FUNCTION("QTR");
  QTRB_asd_t*& slot = socket_slot(record);
  if (slot != nullptr) QTRB_SocketDestroy(slot);
  slot = nullptr;
  return 0;
}

QTR1_stc_t udp_sendto(QTR1_cr_t* record, QTR1_corr_t*, const void* data, uint32_t* length,
                      const QTR1_ad_t* destination) {
  RAS1_FORWARD("QTR", QTRB_SocketSendTo(socket_slot(record), data, *length, destination->bytes,
                                        destination->length));
}

QTR1_stc_t udp_send_segments(QTR1_cr_t* record, const void* data, uint32_t length, uint32_t segment,
                             const QTR1_ad_t* destination) {
  RAS1_FUNCTION("QTR");
  return QTRB_SocketSendSegments(socket_slot(record), data, length, segment, destination->bytes,
                                 destination->length);
}

// The length of the datagram received replaces the buffer's, whatever the status.
QTR1_stc_t receive_datagram(QTR1_cr_t* record, void* buffer, uint32_t* length, QTR1_ad_t* source) {
  uint32_t received = 0;
  QTR1_stc_t status = QTRB_SocketRecvFrom(socket_slot(record), buffer, *length, &received,
                                          source->bytes, source->length, &source->length);
  *length = received;
  return status;
}

QTR1_stc_t udp_recvfrom(QTR1_cr_t* record, QTR1_corr_t*, void* buffer, uint32_t* length,
                        QTR1_ad_t* source) {
  RAS1_FORWARD("QTR", receive_datagram(record, buffer, length, source));
}

QTR1_stc_t tcp_send(QTR1_cr_t* record, QTR1_corr_t*, const void* data, uint32_t* length,
                    const QTR1_ad_t*) {
  RAS1_FUNCTION("QTR");
  uint32_t sent = 0;
  QTR1_stc_t status = QTRB_SocketTransmit(socket_slot(record), data, *length, &sent);
  *length = sent;
  return status;
}

QTR1_stc_t tcp_receive(QTR1_cr_t* record, QTR1_corr_t*, void* buffer, uint32_t* length,
                       QTR1_ad_t*) {
  RAS1_FUNCTION("QTR");
  uint32_t received = 0;
  QTR1_stc_t status = QTRB_SocketReceive(socket_slot(record), buffer, *length, &received);
  *length = received;
  return status;
}

QTR1_stc_t tcp_connect(QTR1_cr_t* record, const QTR1_ad_t* remote) {
  RAS1_FUNCTION("QTR");
  QTRB_asd_t* asd = socket_slot(record);
  QTR1_stc_t status = asd->vector->connect(asd, remote->bytes, remote->length);
  if (status == 0) status = nonblocking(asd);
  if (status == 0 && secure(record)) status = negotiate(asd);
  return status;
}

QTR1_stc_t tcp_accept(QTR1_cr_t* record, void* listening_data, QTR1_ad_t* remote) {
  RAS1_FUNCTION("QTR");
  QTRB_asd_t* listener = *static_cast<QTRB_asd_t**>(listening_data);
  QTRB_asd_t*& slot = socket_slot(record);
  QTR1_stc_t status =
      QTRB_SocketAccept(&slot, listener, remote->bytes, remote->length, &remote->length);
  if (status != 0) return status;
  status = QTRB_InitFD(slot);
  if (status == 0) status = nonblocking(slot);
  if (status == 0 && secure(record)) status = negotiate(slot);
  // A connection that cannot be served (no server certificate for a secure listener) is
  // closed at once: its peer learns so instead of waiting, and its socket is not left
  // open with no owner.
  if (status != 0 && slot != nullptr) {
    QTRB_SocketDestroy(slot);
    slot = nullptr;
  }
  return status;
}

QTR1_stc_t tcp_invite(QTR1_cr_t*, QTR1_accept_t* accept) {
  RAS1_FUNCTION("QTR");
  *accept = tcp_accept;
  return 0;
}

QTR1_stc_t tcp_shutdown(QTR1_cr_t* record) {
  RAS1_FUNCTION("QTR");
  QTRB_asd_t* asd = socket_slot(record);
  return asd->vector->shutdown(asd, 2);
}

// The sending side only: the peer reads the end of the stream while this side still
// reads what it sends (a secure socket sends its close notification first).
QTR1_stc_t tcp_end_output(QTR1_cr_t* record) {
  RAS1_FUNCTION("QTR");
  QTRB_asd_t* asd = socket_slot(record);
  return asd->vector->shutdown(asd, SHUT_WR);
}

const QTR1_tvt_t UDP_TRANSPORT = {
    0,
    QTR1_TVT_DATAGRAM,
    sizeof(QTRB_asd_t*),
    1,
    0,
    udp_socket,
    socket_close,
    udp_sendto,
    udp_recvfrom,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    udp_send_segments,
};

const QTR1_tvt_t TCP_TRANSPORT = {
    11,
    2,
    sizeof(QTRB_asd_t*),
    0,
    2,
    tcp_socket,
    socket_close,
    tcp_send,
    tcp_receive,
    tcp_connect,
    tcp_invite,
    tcp_shutdown,
    nullptr,
    nullptr,
    nullptr,
    tcp_end_output,
};

QTR1_stc_t openIP(QTR1_cr_t* record, uint16_t, uint32_t limit, QTR1_ad_t** cursor) {
  RAS1_FUNCTION("QTR");
  return QTRB_OpenIP(family_of(record), limit, cursor);
}

const QTR1_ovt_t OPEN_VECTOR = {openIP};

QTR1_stc_t from_name(const QTR1_avt_t* self, const char* text, uint32_t length, QTR1_ad_t* out) {
  return QTRB_FromName(self, text, length, out);
}

// The name operations that the socket transports lay over their family.
QTR1_avt_t name_override(QTRB_ipfb_t* family) {
  QTR1_avt_t vector{};
  vector.from_name = from_name;
  vector.to_name = QTRB_ToName;
  vector.family_data = family;
  return vector;
}

void register_family(QTRB_ipfb_t& family, QTR1_avt_t& override_vector, bool secure_methods) {
  override_vector = name_override(&family);
  const uint16_t f = family.family_id;
  if (secure_methods) {
    QTR1_RegisterTransport(static_cast<uint16_t>(f + PROTOCOL_SSL), "ssl", "socket", &family,
                           &override_vector, &TCP_TRANSPORT, QTRB_SelectWait(), &OPEN_VECTOR);
    QTRBP0_Register(&family, PROTOCOL_SPIPE, "spipe");
  }
  QTR1_RegisterTransport(static_cast<uint16_t>(f + PROTOCOL_TCP), "tcp", "socket", &family,
                         &override_vector, &TCP_TRANSPORT, QTRB_SelectWait(), &OPEN_VECTOR);
  QTR1_RegisterTransport(static_cast<uint16_t>(f + PROTOCOL_UDP), "udp", "socket", &family,
                         &override_vector, &UDP_TRANSPORT, QTRB_SelectWait(), &OPEN_VECTOR);
  QTRBP0_Register(&family, 0x20, "pipe");
}

}  // namespace

const QTR1_tvt_t* QTRB_TransportUDP() { return &UDP_TRANSPORT; }
const QTR1_tvt_t* QTRB_TransportTCP() { return &TCP_TRANSPORT; }

extern "C" void QTRB0_DefaultRegistration(void) {
  RAS1_FUNCTION("QTR");
  QTRB_anchor_t& a = discovered_anchor();
  static QTR1_avt_t ipv6_names, ipv4_names;
  const bool secure = secure_methods_present(a);
  register_family(a.ipv6, ipv6_names, secure);
  register_family(a.ipv4, ipv4_names, secure);
}
