// Address translation of the socket pipe driver: the six identification
// vectors that tell each side how the other sees it, the decision to give
// an accepted peer a virtual address, localize and the pipe lookup.

#include <cstring>

#include "ip_address.h"
#include "pipe_driver.h"
#include "socket_anchor.h"
#include "socket_names.h"
#include "socket_trace.h"

QTRB_TRACE_UNIT();

using namespace qtrbp;

namespace {

// Translation flags of a channel.
constexpr uint32_t SELF_TRANSLATED = 0x01;
constexpr uint32_t PEER_TRANSLATED = 0x02;
constexpr uint32_t ENDPOINT_MISMATCH = 0x04;
constexpr uint32_t RANGE_MISMATCH = 0x08;
constexpr uint32_t PEER_EPHEMERAL = 0x10;

void copy_address(QTR1_ad_t* to, const QTR1_ad_t* from) {
  std::memcpy(to->bytes, from->bytes, from->length);
  to->length = from->length;
}

// The common form of an address into a vector value.
void put_common(const QTR1_avt_t* avt, const QTR1_ad_t* native, void* value, uint32_t* length) {
  if (native->length == 0) {
    *length = 0;
    return;
  }
  uint8_t common[28] = {};
  QTR1_ad_t out{sizeof common, common};
  avt->to_common(&out, native);
  if (out.length > *length) out.length = *length;
  std::memcpy(value, common, out.length);
  *length = out.length;
}

// A received common form into a native address; false when it is too short
// for the family.
bool get_native(const QTR1_avt_t* avt, const void* value, uint32_t length, QTR1_ad_t* native) {
  if (length < avt->min_common_length) return false;
  uint8_t common[28] = {};
  std::memcpy(common, value, length < sizeof common ? length : sizeof common);
  QTR1_ad_t in{length, common};
  native->length = 28;
  return avt->to_native(native, &in) == 0;
}

void format_ip(QTRBP_tcb_t*, const char* label, const QTR1_ad_t* address) {
  char text[128];
  uint32_t size = sizeof text;
  if (address->length != 0 && QTRB_ToName(address, text, &size) == 0) {
    uint16_t port = qtrb::port_of(address->bytes);
    if (port != 0)
      RAS1_Printf(&qtrb_unit_, __LINE__, "%16s: %.*s:%u", label, static_cast<int>(size), text,
                  port);
    else
      RAS1_Printf(&qtrb_unit_, __LINE__, "%16s: %.*s", label, static_cast<int>(size), text);
  } else {
    RAS1_Printf(&qtrb_unit_, __LINE__, "%16s: <not converted> ...\n", label);
    RAS1_Dump(&qtrb_unit_, __LINE__, address->bytes, address->length, label);
  }
}

void decide(QTRP_handle_t* record, QTRP1_vctx_t* callback, QTRBP_tcb_t* tcb, QTRBP_ccb_t* ccb) {
  const QTR1_avt_t* avt = record->family;
  QTR1_ad_t* peer = callback->peer;
  if (!(ccb->exchange & EXCHANGE_FIXUP)) copy_address(&ccb->fixup, &ccb->virt_self);
  uint32_t trigger = (tcb->ephemeral & EPHEMERAL_RELAXED) ? 0x1C : 0x1D;
  bool accepting = !(ccb->exchange & EXCHANGE_SENT);
  if (((ccb->ephemeral & trigger) || (tcb->ephemeral & EPHEMERAL_INBOUND)) && accepting) {
    avt->address_options(peer, QTR1_AVT_OPTION_MAKEVIRTUAL, nullptr);
    if (peer->length == 0) copy_address(peer, &ccb->phys_peer);
    ccb->ephemeral |= PEER_EPHEMERAL;
  } else {
    avt->copy(peer, &ccb->phys_peer, QTR1_COMPARE_HOST);
  }
  avt->set_endpoint(peer, ccb->peer_base);
  copy_address(&ccb->peer_in_use, peer);
  if (QTRB_TRACED(0x82)) {
    RAS1_Printf(&qtrb_unit_, __LINE__, "%s connection parameters ...\n", tcb->name);
    format_ip(tcb, "pipe address", peer);
    format_ip(tcb, "ccbFixup", &ccb->fixup);
    format_ip(tcb, "ccbPhysSelf", &ccb->phys_self);
    format_ip(tcb, "ccbPhysPeer", &ccb->phys_peer);
    format_ip(tcb, "ccbVirtSelf", &ccb->virt_self);
    format_ip(tcb, "ccbVirtPeer", &ccb->virt_peer);
    RAS1_Printf(&qtrb_unit_, __LINE__, "\n%16s: ASD=%p, recvbuf=%lu, sendbuf=%lu", "socket info",
                static_cast<void*>(ccb->socket), static_cast<unsigned long>(ccb->receive_size),
                static_cast<unsigned long>(ccb->send_size));
    RAS1_Printf(&qtrb_unit_, __LINE__, "\n%16s: 0x%08X\n", "ccbEphemeral", ccb->ephemeral);
  }
}

bool keyword_is(const QTR1_keyvalue_t& value, const char* keyword) {
  size_t length = std::strlen(keyword);
  return value.text_length == length && BSS1_Match(keyword, value.text, length) == 0;
}

}  // namespace

namespace qtrbp {

const QTRP1_vector_t kVectors[6] = {
    {0xFE, 1, 2, QTRP_VECTOR_SCALAR}, {0xFD, 16, 28, QTRP_VECTOR_RAW},
    {0xFA, 16, 28, QTRP_VECTOR_RAW},  {0xF9, 16, 28, QTRP_VECTOR_RAW},
    {0xFC, 1, 2, QTRP_VECTOR_SCALAR}, {0xFB, 1, 1, QTRP_VECTOR_SCALAR},
};

void read_ephemeral(QTRBP_tcb_t* tcb, uint16_t protseq) {
  QTR1_keyvalue_t value{};
  if (QTR1_ConfigTransport(protseq, "ephemeral", &value) != 0) return;
  if (value.type == QTR1_VALUE_YES || keyword_is(value, "y") || keyword_is(value, "outbound")) {
    tcb->outbound = 1;
    QTRB_TRACE(0x100, "ephemeral:outbound accepted\n");
  } else if (keyword_is(value, "inbound")) {
    tcb->ephemeral |= EPHEMERAL_INBOUND;
    QTRB_TRACE(0x100, "ephemeral:inbound accepted\n");
  } else if (keyword_is(value, "relaxed")) {
    tcb->ephemeral |= EPHEMERAL_RELAXED;
    QTRB_TRACE(0x100, "ephemeral:relaxed accepted\n");
  } else if (keyword_is(value, "all")) {
    tcb->outbound = 1;
    tcb->ephemeral |= EPHEMERAL_INBOUND;
    QTRB_TRACE(0x100, "ephemeral:all accepted\n");
  } else {
    QTRB_TRACE(0x100, "IP.PIPE ephemeral:%.*s unrecognized\n", static_cast<int>(value.text_length),
               value.text ? value.text : "");
  }
}

void read_test_addresses(QTRBP_tcb_t* tcb, const QTR1_avt_t*) {
  QTR1_avt_t names{};
  names.family_data = tcb->registration->family;
  const struct {
    const char* setting;
    QTR1_ad_t* address;
    const char* trace;
  } tests[] = {{"QTRBP_TESTSELF", &tcb->test_self, "test self address: %s\n"},
               {"QTRBP_TESTPEER", &tcb->test_peer, "test peer address: %s\n"}};
  for (const auto& test : tests) {
    const char* text = BSS1_GetEnv(test.setting, nullptr);
    if (text == nullptr || *text == '\0') continue;
    QTR1_ad_t out{28, test.address->bytes};
    if (QTRB_FromName(&names, text, static_cast<uint32_t>(std::strlen(text)), &out) != 0) continue;
    test.address->length = out.length;
    QTRB_TRACE(0x100, test.trace, text);
  }
}

QTR1_stc_t send_vectors(QTRP_handle_t* record, QTRP1_vctx_t* callback, uint32_t code, void* value,
                        uint32_t* length) {
  QTRBP_ccb_t* ccb = channel_of(record);
  QTRBP_tcb_t* tcb = transport_of(record);
  const QTR1_avt_t* avt = record->family;
  ccb->exchange |= EXCHANGE_SENT;
  switch (code) {
    case 0xFE:
      *static_cast<uint32_t*>(value) = tcb->port;
      break;
    case 0xFD:
      put_common(avt, tcb->test_self.length ? &tcb->test_self : &ccb->phys_self, value, length);
      break;
    case 0xFA:
      if (tcb->test_peer.length != 0) {
        uint8_t bytes[28];
        QTR1_ad_t peer{tcb->test_peer.length, bytes};
        std::memcpy(bytes, tcb->test_peer.bytes, tcb->test_peer.length);
        qtrb::set_port(bytes, qtrb::port_of(ccb->phys_peer.bytes));
        put_common(avt, &peer, value, length);
      } else {
        put_common(avt, &ccb->phys_peer, value, length);
      }
      break;
    case 0xF9:
      put_common(avt, callback->peer, value, length);
      break;
    case 0xFC:
      *static_cast<uint32_t*>(value) = qtrb::port_of(ccb->phys_self.bytes);
      break;
    case 0xFB:
      *static_cast<uint32_t*>(value) = tcb->outbound ? 1 : 0;
      break;
    default:
      break;
  }
  // An address that could not be given is left out.
  if ((code == 0xFD || code == 0xFA || code == 0xF9) && *length == 0)
    return QTR1_STC_MISSINGINFORMATION;
  return 0;
}

QTR1_stc_t receive_vectors(QTRP_handle_t* record, QTRP1_vctx_t* callback, uint32_t code,
                           const void* value, uint32_t length, uint32_t scalar) {
  QTRBP_ccb_t* ccb = channel_of(record);
  QTRBP_tcb_t* tcb = transport_of(record);
  const QTR1_avt_t* avt = record->family;
  ccb->exchange |= EXCHANGE_RECEIVED;
  switch (code) {
    case 0xFE:
      ccb->peer_base = static_cast<uint16_t>(scalar);
      if ((scalar & 0xFFF) != (tcb->port & 0xFFFu)) {
        ccb->ephemeral |= RANGE_MISMATCH;
        QTRB_TRACE(0x10, "ephemeral %s: endpoint range mismatch\n", tcb->name);
      }
      break;
    case 0xFD:
      if (get_native(avt, value, length, &ccb->virt_peer) &&
          !qtrb::same_host(ccb->virt_peer.bytes, ccb->phys_peer.bytes)) {
        ccb->ephemeral |= PEER_TRANSLATED;
        QTRB_TRACE(0x10, "ephemeral %s: peer address translated\n", tcb->name);
      }
      break;
    case 0xFA:
      if (get_native(avt, value, length, &ccb->virt_self) &&
          !qtrb::same_host(ccb->virt_self.bytes, ccb->phys_self.bytes)) {
        ccb->ephemeral |= SELF_TRANSLATED;
        QTRB_TRACE(0x10, "ephemeral %s: self address translated\n", tcb->name);
      }
      break;
    case 0xF9:
      if (get_native(avt, value, length, &ccb->fixup)) ccb->exchange |= EXCHANGE_FIXUP;
      break;
    case 0xFC:
      if (scalar != qtrb::port_of(ccb->phys_peer.bytes)) {
        ccb->ephemeral |= ENDPOINT_MISMATCH;
        QTRB_TRACE(0x10, "ephemeral %s: endpoint mismatch\n", tcb->name);
      }
      break;
    case 0xFB:
      if (scalar != 0) ccb->ephemeral |= PEER_EPHEMERAL;
      break;
    case QTRP_VECTORS_END:
      decide(record, callback, tcb, ccb);
      break;
    default:
      break;
  }
  return 0;
}

QTR1_stc_t localize_address(QTRP_handle_t* record, QTR1_ad_t* address, uint32_t option,
                            uint32_t mismatch) {
  QTRBP_ccb_t* ccb = channel_of(record);
  QTRBP_tcb_t* tcb = transport_of(record);
  // The connection's own ends, translated or not.
  if (option == QTR1_LOCALIZE_CONNECTION_PEER) {
    copy_address(address, &ccb->phys_peer);
    return 0;
  }
  if (option == QTR1_LOCALIZE_CONNECTION_SELF) {
    copy_address(address, &ccb->phys_self);
    return 0;
  }
  if (ccb->ephemeral == 0) return 0;
  switch (option) {
    case 0:
      copy_address(address, &ccb->peer_in_use);
      return 0;
    case 1: {
      bool known = false;
      for (const QTRB_interface_t& record_ : tcb->registration->family->interfaces)
        if (qtrb::same_host(address->bytes, record_.address)) known = true;
      if (!known || mismatch) return QTR1_STC_ADDRESSINACCESSIBLE;
      qtrb::copy_host(address->bytes, ccb->fixup.bytes);
      return 0;
    }
    case 2:
      if (mismatch) return QTR1_STC_ADDRESSINACCESSIBLE;
      qtrb::copy_host(address->bytes, ccb->fixup.bytes);
      return 0;
    case 3:
      copy_address(address, &ccb->virt_peer);
      return 0;
    case 4:
      copy_address(address, &ccb->phys_peer);
      return 0;
    default:
      return 0;
  }
}

QTR1_stc_t pipe_handle(QTRP_handle_t* record, const QTR1_ad_t* peer, void* index, uint32_t count,
                       uint32_t* handle) {
  const QTR1_avt_t* avt = record->family;
  QTR1_ad_t probe = *peer;
  bool is_virtual = avt->address_options(&probe, QTR1_AVT_OPTION_ISVIRTUAL, nullptr) != 0;
  uint32_t group = group_of(qtrb::port_of(peer->bytes));
  auto** pipes = static_cast<QTRP1_pipe_t**>(index);
  for (uint32_t i = 0; i < count; ++i) {
    const QTR1_ad_t& candidate = pipes[i]->peer;
    if (!qtrb::same_host(candidate.bytes, peer->bytes)) continue;
    if (!is_virtual && group_of(qtrb::port_of(candidate.bytes)) != group) continue;
    *handle = pipes[i]->handle;
    return 0;
  }
  return QTR1_STC_NOTEQUAL;
}

}  // namespace qtrbp
