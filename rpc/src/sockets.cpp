// Socket addresses: the runtime's calls over the transport's address
// services, the usable families and the configured well-known port.
#include <cstring>

#include "internal.h"

namespace {

// Converts between address bytes, family codes and text by calling the transport, and turns its
// results into runtime statuses with QRP0_StatusQTR. Family checks go through the defaults block,
// where a nonzero weight marks a usable family; the index keeps only the low seven bits, so it
// stays within 0 to 127. Text produced by the transport passes through QRPK_NormalizeFamilyName
// before the caller sees it. Length arguments passed by pointer hold the capacity on entry and the
// used length on return.
bool Usable(uint32_t family) { return qrp::DefaultsBlock()->weight[family & 0x7F] != 0; }

}  // namespace

// The status argument is unnamed and never written, so only the returned byte carries the answer:
// 0xFF for equal, 0 for different.
extern "C" uint8_t socket__equal(const uint8_t* a, uint32_t a_length, const uint8_t* b,
                                 uint32_t b_length, uint32_t flags, status__t*) {
  // Only the three tested bits select what is compared and other bits are ignored. Flags 0x06, for
  // example, become host plus endpoint.
  uint32_t mode = 0;
  if (flags & 0x02) mode |= QTR1_COMPARE_HOST;
  if (flags & 0x04) mode |= QTR1_COMPARE_ENDPOINT;
  if (flags & 0x08) mode |= QTR1_COMPARE_NETWORK;
  return QTR1_AddressCompare(a, a_length, b, b_length, mode) == 0 ? 0xFF : 0;
}

extern "C" uint32_t socket__family_from_name(const char* name, uint32_t length,
                                             status__t* status) {
  RAS1_DECLARE("QRP");
  // Starting at zero gives a defined return value when the conversion stores nothing; callers tell
  // success by the status.
  uint16_t code = 0;
  *status = QRP0_StatusQTR(&RAS1__EPB_, __LINE__, QTR1_StringToProtseq(name, length, &code));
  return code;
}

extern "C" void socket__family_to_name(uint32_t family, char* text, uint32_t* length,
                                       status__t* status) {
  RAS1_DECLARE("QRP");
  *status = QRP0_StatusQTR(&RAS1__EPB_, __LINE__,
                           QTR1_ProtseqToString(static_cast<uint16_t>(family), text, length));
  // The text and length are rewritten only after a successful conversion, because the normalizer
  // reads both.
  if (*status == 0) QRPK_NormalizeFamilyName(text, length);
}

extern "C" void socket__from_name(uint32_t family, const char* name, uint32_t name_length,
                                  uint32_t port, uint8_t* address, uint32_t* length,
                                  status__t* status) {
  RAS1_DECLARE("QRP");
  *status = QRP0_StatusQTR(&RAS1__EPB_, __LINE__,
                           QTR1_StringToAddress(static_cast<uint16_t>(family), name, name_length,
                                                port, address, length));
}

extern "C" void socket__inq_my_netaddr(uint32_t family, uint8_t* address, uint32_t* length,
                                       status__t* status) {
  RAS1_DECLARE("QRP");
  // An unusable family is turned away here, before the transport is asked about it.
  if (!Usable(family)) {
    *status = QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_FAMILY_NOT_VALID);
    return;
  }
  QTR1_queryprotseq_t record{};
  // The record carries its own size, so this must be set before the query.
  record.length = sizeof record;
  QTR1_stc_t st = QTR1_QueryProtseq(static_cast<uint16_t>(family), &record, sizeof record);
  if (st != QTR1_STC_OK) {
    *status = QRP0_StatusQTR(&RAS1__EPB_, __LINE__, st);
    return;
  }
  // The capacity is checked before the copy. With room for 8 bytes and a 16-byte address, the call
  // fails and leaves both the buffer and the length as they were.
  if (*length < record.address_length) {
    *status = QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_BUFF_TOO_SMALL);
    return;
  }
  memcpy(address, record.address, record.address_length);
  *length = record.address_length;
  *status = 0;
}

extern "C" void socket__inq_netaddr(const uint8_t* address, uint32_t length, uint8_t* netaddr,
                                    uint32_t* netaddr_length, status__t* status) {
  RAS1_DECLARE("QRP");
  *status = QRP0_StatusQTR(&RAS1__EPB_, __LINE__,
                           QTR1_ExtractInterface(address, length, netaddr, netaddr_length));
}

extern "C" uint32_t socket__inq_port(const uint8_t* address, uint32_t length, status__t* status) {
  RAS1_DECLARE("QRP");
  uint32_t port = 0;
  QTR1_stc_t st = QTR1_ExtractEndpoint(address, length, &port);
  *status = QRP0_StatusQTR(&RAS1__EPB_, __LINE__, st);
  // A failed extraction returns 0, which an address may also hold as its port, so the status must
  // be consulted to tell the two apart.
  return st == QTR1_STC_OK ? port : 0;
}

extern "C" uint32_t socket__max_pkt_size(void) { return 1024; }

extern "C" void socket__set_netaddr(uint8_t* address, uint32_t* length, const uint8_t* netaddr,
                                    uint32_t netaddr_length, status__t* status) {
  RAS1_DECLARE("QRP");
  *status = QRP0_StatusQTR(&RAS1__EPB_, __LINE__,
                           QTR1_SetInterface(address, length, netaddr, netaddr_length));
}

extern "C" void socket__set_port(uint8_t* address, uint32_t* length, uint32_t port,
                                 status__t* status) {
  RAS1_DECLARE("QRP");
  *status = QRP0_StatusQTR(&RAS1__EPB_, __LINE__, QTR1_SetEndpoint(address, length, port));
}

// The unnamed number passed by the caller has no effect; the port comes from the family's settings
// or from the runtime's constant.
extern "C" void socket__set_wk_port(uint8_t* address, uint32_t* length, uint32_t,
                                    status__t* status) {
  RAS1_DECLARE("QRP");
  uint16_t code = 0;
  // The family code is the first two bytes of the address in local byte order, so the address must
  // hold at least two. Copying them avoids a misaligned read.
  memcpy(&code, address, sizeof code);
  const qrp::TIB* settings = qrp::SettingsOf(code);
  // A family without settings of its own falls back to the common well-known port.
  uint32_t port = settings ? settings->port : qrp::kWellKnownPort;
  *status = QRP0_StatusQTR(&RAS1__EPB_, __LINE__, QTR1_SetEndpoint(address, length, port));
}

// Shared body of the two conversions to text; numeric chooses between the transport's numeric form
// and its name form. The port pointer may be null, and on failure the caller's port is left
// unchanged.
static void ToText(bool numeric, const uint8_t* address, uint32_t length, char* name,
                   uint32_t* name_length, uint32_t* port, status__t* status) {
  RAS1_DECLARE("QRP");
  // The port is collected in a local, so the transport has somewhere to write even when the caller
  // wants none.
  uint32_t p = 0;
  QTR1_stc_t st = numeric ? QTR1_AddressToString(address, length, name, name_length, &p)
                          : QTR1_AddressToName(address, length, name, name_length, &p);
  *status = QRP0_StatusQTR(&RAS1__EPB_, __LINE__, st);
  if (*status == 0) {
    QRPK_NormalizeFamilyName(name, name_length);
    if (port) *port = p;
  }
}

extern "C" void socket__to_name(const uint8_t* address, uint32_t length, char* name,
                                uint32_t* name_length, uint32_t* port, status__t* status) {
  ToText(false, address, length, name, name_length, port, status);
}

extern "C" void socket__to_numeric_name(const uint8_t* address, uint32_t length, char* name,
                                        uint32_t* name_length, uint32_t* port,
                                        status__t* status) {
  ToText(true, address, length, name, name_length, port, status);
}

extern "C" void socket__valid_families(uint32_t* count, uint16_t* families, status__t* status) {
  RAS1_DECLARE("QRP");
  const qrp::Defaults* d = qrp::DefaultsBlock();
  uint32_t copied = 0;
  // Both limits are tested before each copy, so a count of zero writes nothing to the array.
  while (copied < *count && copied < d->protocol_count) {
    families[copied] = d->protocols[copied].protseq;
    ++copied;
  }
  *status = 0;
  // A short array still receives as many families as fit. With room for 2 of 3 protocols, two are
  // copied, the count returns as 2 and the status says the buffer was too small.
  if (copied < d->protocol_count) {
    *status = QRP1_STC_BUFF_TOO_SMALL;
    // The status is already stored, so QRP0_Code is called only for its report, and only when both
    // flow and detail tracing are on.
    if ((RAS1_Sync(&RAS1__EPB_) & (RAS1_FLOW | RAS1_DETAIL)) == (RAS1_FLOW | RAS1_DETAIL))
      QRP0_Code(&RAS1__EPB_, __LINE__, *status);
  }
  *count = copied;
}

extern "C" uint8_t socket__valid_family(uint32_t family, status__t*) {
  return Usable(family) ? 0xFF : 0;
}

// Shortens a qualified family name in place by cutting from its first dot up to the colon, or to
// the end when there is no colon. If "ip.x" is a family name that qualifies, "ip.x:host" has its
// dot at 2 and its colon at 4, and becomes "ip:host" with length 7.
extern "C" void QRPK_NormalizeFamilyName(char* text, uint32_t* length) {
  uint32_t n = *length;
  if (n == 0) return;
  const char* dot = static_cast<const char*>(memchr(text, '.', n));
  if (dot == nullptr) return;
  const char* colon = static_cast<const char*>(memchr(text, ':', n));
  uint32_t end = colon ? static_cast<uint32_t>(colon - text) : n;
  uint32_t at = static_cast<uint32_t>(dot - text);
  // A dot after the colon belongs to the address part, as in "ip:1.2", and is kept. The second
  // test stops a cut that would remove the whole text, which happens when the dot comes first and
  // there is no colon.
  if (at > end || end - at >= n) return;
  uint16_t code = 0;
  // The part before the colon must itself convert to a family code with none of the 0x70 bits set;
  // otherwise the text stays as it is.
  if (QTR1_StringToProtseq(text, end, &code) != QTR1_STC_OK || (code & 0x70) != 0) return;
  memmove(text + at, text + end, n - end);
  n -= end - at;
  // At least the dot has been removed, so the terminator lands inside the original length and
  // needs no extra room.
  text[n] = '\0';
  *length = n;
}
