// Packets: the inbound check and header conversion, packet names, the status
// word of fault and reject bodies, the single send routine, counters and
// traces.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "auth.h"
#include "internal.h"
#include "packet_header.h"

using namespace qrp;

namespace {

// Checks packets on arrival and completes them on departure, with counters and traces on both
// paths. The inbound check brings a foreign header into little-endian order in place, and the
// accessors used by the senders and the traces rely on that order. Bodies are not converted, so
// the status reader consults the representation bytes, which still describe the sender. Single and
// burst sends both stamp the local representation and count a packet only after the transport
// accepted it. The counters are shared by the whole process.
const char* const kNames[] = {"request", "ping", "response", "fault", "working", "nocall",
                              "reject",  "ack",  "quit",     "fack",  "quack"};

// Numeric host text and port of a circuit's peer ("n/a" and 0 without one).
void PeerText(const QTR1_ccb_t* circuit, char* text, uint32_t size, uint32_t* port) {
  if (circuit == nullptr || circuit->address == nullptr) {
    snprintf(text, size, "n/a");
    *port = 0;
    return;
  }
  NumericHost(circuit->address, circuit->address_length, text, size, port);
}

// The local data representation, stated in every packet that leaves.
void StampRepresentation(uint8_t* packet) {
  // The high half of the first byte is the integer order; 1 is the value the inbound check takes
  // as needing no conversion.
  packet[hdr::kDrep] = 0x10;
  packet[hdr::kDrep + 1] = 0;
  packet[hdr::kDrep + 2] = 0;
  packet[hdr::kDrep + 3] = 0;
}

// A packet in or out, as the trace shows it: its header dumped at the detail level, else one
// line of type, activity hint, sequence, fragment, length and peer.
void TracePacket(RAS1_EPB* block, int line, uint32_t level, const uint8_t* packet,
                 QTR1_ccb_t* circuit, uint32_t length) {
  using namespace hdr;
  if (level & RAS1_DETAIL) {
    QRPR0_DumpPacketHdr(block, line, packet, circuit, "");
    return;
  }
  char host[256];
  uint32_t port = 0;
  PeerText(circuit, host, sizeof host, &port);
  RAS1_Printf(block, line, "%s %04X/%lu.%lu (%u): %s[%lu]\n", QRPR0_PacketName(Type(packet)),
              U16(packet, kActHint), static_cast<unsigned long>(Sequence(packet)),
              static_cast<unsigned long>(Fragment(packet)), length, host,
              static_cast<unsigned long>(port));
}

// A packet that went: the counters, and the output trace with the length as sent before
// any authentication trailer.
void CountSent(QTR1_ccb_t* circuit, const uint8_t* packet, uint32_t traced) {
  RAS1_DECLARE("QRP");
  using namespace hdr;
  Stats().packets_out.fetch_add(1, std::memory_order_relaxed);
  // Outgoing types are not checked before this point, so one beyond the table is counted in slot 0
  // instead of indexing past the array.
  Stats().sent_by_type[Type(packet) < 11 ? Type(packet) : 0].fetch_add(1,
                                                                       std::memory_order_relaxed);
  uint32_t level = qfn::RAS1_Level(&RAS1__EPB_);
  if (level & RAS1_OUTPUT) TracePacket(&RAS1__EPB_, __LINE__, level, packet, circuit, traced);
}

}  // namespace

namespace qrp {

Statistics& Stats() {
  static Statistics stats{};
  return stats;
}

// Swaps in place, so a second call on the same header would undo the first. The representation
// bytes stay as received, because readers of the body still need the sender's order.
void ConvertHeader(uint8_t* p) {
  using namespace hdr;
  for (uint32_t offset : {kBootTime, kIfVersion, kSequence}) Swap32(p + offset);
  for (uint32_t offset : {kOpnum, kIfHint, kActHint, kBodyLength, kFragment}) Swap16(p + offset);
  // Only the leading 4-byte and 2-byte parts of a UUID are integers; its other ten bytes are plain
  // bytes and keep their order.
  for (uint32_t offset : {kObject, kInterface, kActivity}) {
    Swap32(p + offset);
    Swap16(p + offset + 4);
  }
}

void NumericHost(const uint8_t* address, uint32_t length, char* text, uint32_t size,
                 uint32_t* port) {
  char full[256];
  // One byte is held back for the terminator written below.
  uint32_t full_length = sizeof full - 1;
  *port = 0;
  if (QTR1_AddressToString(address, length, full, &full_length, port) != QTR1_STC_OK) {
    snprintf(text, size, "n/a");
    return;
  }
  full[full_length < sizeof full ? full_length : sizeof full - 1] = '\0';
  // "family:host" with the host behind an opening mark ("#", or "(" with ")").
  const char* host = strchr(full, ':');
  // Only the first colon separates the family, so the colons of an IPv6 host survive: "x:(::1)"
  // becomes "(::1)", then "::1" once the marks are gone.
  host = host ? host + 1 : full;
  while (*host == '#' || *host == '(') ++host;
  size_t n = strlen(host);
  if (n > 0 && host[n - 1] == ')') --n;
  snprintf(text, size, "%.*s", static_cast<int>(n), host);
}

// Works on the host text, so it covers all of 127.x.x.x, the IPv6 loopback and IPv4 loopback
// addresses mapped into IPv6. An address that cannot be written as text becomes "n/a" and gives
// false.
bool IsLoopback(const uint8_t* address, uint32_t length) {
  char host[256];
  uint32_t port = 0;
  NumericHost(address, length, host, sizeof host, &port);
  return strncmp(host, "127.", 4) == 0 || strcmp(host, "::1") == 0 ||
         strncmp(host, "::ffff:127.", 11) == 0;
}

}  // namespace qrp

extern "C" const char* QRPR0_PacketName(uint32_t type) {
  return type < 11 ? kNames[type] : "unknown";
}

// The checks run in the order in which bytes become readable: two bytes for version and type, then
// the full header, then the body length. Call it once per received buffer, since a foreign header
// is swapped in place while its representation bytes still say foreign.
extern "C" status__t QRPR0_InboundPacket(QTR1_ccb_t* circuit, uint8_t* packet, uint32_t length,
                                         uint32_t* flag) {
  RAS1_DECLARE("QRP");
  using namespace hdr;
  if (flag) *flag = 0;
  if (length < 2) {
    RAS1_TRACE(RAS1_ERROR, "Packet too short; is %u, data len is %u\n", length, 0u);
    return QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_BADPACKETLENGTH);
  }
  if (packet[kVersion] != 4) {
    RAS1_TRACE(RAS1_ERROR, "Bad RPC version (%u)\n", packet[kVersion]);
    return QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_BADPACKETVERSION);
  }
  if (packet[kType] > 10) {
    RAS1_TRACE(RAS1_ERROR, "Bad pkt type (%d)\n", packet[kType]);
    return QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_BADPACKETTYPE);
  }
  // Too short for a header at all: the length check below needs the body
  // length field, so stop here.
  if (length < kSize) {
    RAS1_TRACE(RAS1_ERROR, "Packet too short; is %u, data len is %u\n", length, 0u);
    return QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_BADPACKETLENGTH);
  }
  // This must come before the body length is read: a big-endian length of 100 would otherwise read
  // as 25600.
  if (((packet[kDrep] >> 4) & 0x0F) != 1) ConvertHeader(packet);
  uint32_t body = BodyLength(packet);
  // A body length of 100 needs at least 180 bytes. A longer datagram passes, which leaves room for
  // data behind the body.
  if (length < kSize + body) {
    RAS1_TRACE(RAS1_ERROR, "Packet too short; is %u, data len is %u\n", length, body);
    return QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_BADPACKETLENGTH);
  }
  uint32_t level = qfn::RAS1_Level(&RAS1__EPB_);
  if (level & RAS1_INPUT) TracePacket(&RAS1__EPB_, __LINE__, level, packet, circuit, length);
  // Rejected packets return earlier and are not counted. The type check above keeps the index
  // below within its 11 slots.
  Stats().packets_in.fetch_add(1, std::memory_order_relaxed);
  Stats().received_by_type[Type(packet)].fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// The body must hold at least four bytes; the length is not checked here.
extern "C" void QRPR0_GetPacketStatus(const uint8_t* packet, status__t* status) {
  RAS1_DECLARE("QRP");
  const uint8_t* body = packet + hdr::kSize;
  bool little = ((packet[hdr::kDrep] >> 4) & 0x0F) == 1;
  status__t value = little ? hdr::LoadLE32(body) : hdr::LoadBE32(body);
  // The status is traced only when both the flow and the detail bits are set; either one alone is
  // not enough.
  if ((qfn::RAS1_Level(&RAS1__EPB_) & (RAS1_FLOW | RAS1_DETAIL)) == (RAS1_FLOW | RAS1_DETAIL))
    QRP0_Code(&RAS1__EPB_, __LINE__, value);
  *status = value;
}

extern "C" void QRPR0_SetPacketStatus(uint8_t* packet, status__t status) {
  // The local order is little-endian; the representation bytes say so when
  // the packet is sent.
  hdr::StoreLE32(packet + hdr::kSize, status);
}

extern "C" QTR1_stc_t QRPR0_Send(QTR1_ccb_t* circuit, uint8_t* packet, void* auth) {
  using namespace hdr;
  uint32_t length = kSize + BodyLength(packet);
  // Forwarding information lies behind the body and is not part of the body length: a forwarded
  // packet with a body of 100 goes out as 80 + 100 + 112 = 292 bytes.
  if (Flags(packet) & kForwarded) length += kForwardInfo;
  uint32_t sequence = Sequence(packet);
  auto* object = static_cast<EncryptionObject*>(auth);
  // The protocol and the representation go into the header before the copy is made, so the sealed
  // bytes already contain them.
  if (object) packet[kAuthProto] = static_cast<uint8_t>(object->vector->protocol);
  StampRepresentation(packet);
  uint32_t traced = length;
  uint8_t* wire = packet;
  if (object) {
    // The seal works on a copy with room for its trailer: the caller's
    // buffer may hold no more than the packet, and a kept reply must stay
    // plain for its retransmissions.
    thread_local std::vector<uint8_t> sealed;
    uint32_t trailer = object->vector->trailer;
    // The vector belongs to the thread and keeps its capacity between sends, so repeated sealing
    // seldom allocates.
    sealed.assign(packet, packet + length);
    sealed.resize(length + trailer);
    wire = sealed.data();
    status__t st = 0;
    object->vector->seal(object, wire, length, sequence, wire + length, &st);
    // A failed seal raises before the transport is called, so nothing is sent or counted.
    if (st != 0) PFM1__Raise(st);
    length += trailer;
  }
  QTR1_stc_t status = QTR1_Send(circuit, wire, length);
  // The caller's plain packet is passed on, not the sealed copy, so the trace reads an unsealed
  // header.
  if (status == QTR1_STC_OK) CountSent(circuit, packet, traced);
  return status;
}

extern "C" QTR1_stc_t QRPR0_SendBurst(QTR1_ccb_t* circuit, uint8_t* packets, uint32_t count,
                                      uint32_t stride) {
  using namespace hdr;
  // A burst needs at least two packets; this status sends the caller back to single sends.
  if (count < 2) return QTR1_STC_FUNCTIONUNAVAILABLE;
  uint32_t length = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* packet = packets + i * stride;
    uint32_t size = kSize + BodyLength(packet);
    // Only the last datagram may be shorter than the others, and none carries more.
    if ((Flags(packet) & kForwarded) || size > stride || (i + 1 < count && size != stride))
      return QTR1_STC_FUNCTIONUNAVAILABLE;
    // A later packet may still refuse the burst after earlier ones were stamped. The single send
    // then writes the same four bytes again.
    StampRepresentation(packet);
    // The last pass leaves the total: three packets at stride 1000 with a last size of 400 give 2
    // * 1000 + 400 = 2400.
    length = i * stride + size;
  }
  QTR1_stc_t status = QTR1_SendDatagrams(circuit, packets, length, stride);
  if (status != QTR1_STC_OK) return status;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* packet = packets + i * stride;
    CountSent(circuit, packet, kSize + BodyLength(packet));
  }
  return QTR1_STC_OK;
}

extern "C" void QRPR0_DumpPacketHdr(RAS1_EPB* block, int line, const uint8_t* p,
                                    const QTR1_ccb_t* circuit, const char* heading, ...) {
  using namespace hdr;
  BSS1_Format* f = nullptr;
  if (RAS1_BeginFormat(block, line, 4, &f) != 0 || f == nullptr) return;
  va_list arguments;
  va_start(arguments, heading);
  // The heading is itself a format for the variable arguments, so text that may contain a percent
  // sign must not be passed as the heading.
  BSS1_ProcessFormat(f, heading, arguments);
  va_end(arguments);
  char host[256];
  uint32_t port = 0;
  PeerText(circuit, host, sizeof host, &port);
  char object[QRP_UUID_TEXT], iface[QRP_UUID_TEXT], activity[QRP_UUID_TEXT];
  // The header must already be in local order, because the UUID and integer accessors read
  // little-endian.
  uuid__t u = GetUUID(p, kObject);
  uuid__encode(&u, object);
  u = GetUUID(p, kInterface);
  uuid__encode(&u, iface);
  u = GetUUID(p, kActivity);
  uuid__encode(&u, activity);
  BSS1_PrintFormat(f, "%s:%ld\n%12s%02X-%-9s%12s%02X%10s%12s%-12d\n", host,
                   static_cast<long>(port), "pkt type: ", p[kType], QRPR0_PacketName(p[kType]),
                   "flags: ", p[kFlags], "", "rpc vers: ", p[kVersion]);
  BSS1_PrintFormat(f, "%12s%-12d%12s%-12d%12s%-12d\n", "int rep: ", p[kDrep] >> 4,
                   "char rep: ", p[kDrep] & 0x0F, "flt rep: ", p[kDrep + 1] & 0x0F);
  BSS1_PrintFormat(f, "%12s%08lX%4s%12s%-12ld%12s%-12ld\n", "svr btim: ",
                   static_cast<unsigned long>(U32(p, kBootTime)), "", "int vers: ",
                   static_cast<long>(U32(p, kIfVersion)), "op num: ",
                   static_cast<long>(U16(p, kOpnum)));
  BSS1_PrintFormat(f, "%12s%-12ld%12s%-12ld%12s%-12ld\n", "seq num: ",
                   static_cast<long>(Sequence(p)), "frag num: ", static_cast<long>(Fragment(p)),
                   "body len: ", static_cast<long>(BodyLength(p)));
  BSS1_PrintFormat(f, "%12s%-36s%12s%04X\n", "act UUID: ", activity, "act hint: ",
                   U16(p, kActHint));
  BSS1_PrintFormat(f, "%12s%-36s%12s%04X\n", "int UUID: ", iface, "int hint: ", U16(p, kIfHint));
  BSS1_PrintFormat(f, "%12s%-36s%12s%p\n", "obj UUID: ", object, "circuit: ",
                   static_cast<const void*>(circuit));
  BSS1_EndFormat(f);
}
