// Transport addresses: text to record and back, comparison, and the parts of
// a record (endpoint, interface). Every operation reads the caller's record
// into internal form through the registry and works through the family's
// vectors: the head of the chain converts host names, the last vector is the
// family's own numeric one.
#include <cstdlib>
#include <cstring>

#include "endpoints.h"

using namespace qtr;

namespace {

constexpr uint32_t kMaxHostText = 255;

// Copied bytewise, so the record needs no alignment; the code is stored in the machine's own byte
// order.
void PutCode(QTR1_address_t* record, uint16_t code) {
  uint16_t protseq = ProtseqOf(code);
  memcpy(record, &protseq, 2);
}

// Writes the internal address back into the caller's record: family address
// behind the header, protocol sequence in the first two bytes.
QTR1_stc_t WriteBack(const MergedVector* vector, InternalAddress& internal, QTR1_address_t* record,
                     uint32_t capacity, uint32_t* length) {
  uint32_t header = internal.header_length;
  if (capacity < header) return QTR1_STC_BUFTOOSMALL;
  QTR1_ad_t common{capacity - header, record + header};
  QTR1_stc_t status = vector->avt.to_common(&common, &internal.descriptor);
  // The protocol sequence is put in after the conversion has succeeded, so a failure here leaves
  // the record's first two bytes and the caller's length as they were.
  if (status != QTR1_STC_OK) return status;
  PutCode(record, internal.protseq);
  *length = header + common.length;
  return QTR1_STC_OK;
}

// Chooses the mark that tells QTR1_StringToAddress the host is numeric. A '(' is closed by ')'
// after the host text, while '#' has no closing mark. For family 2 the kNewRawIp4 flag decides
// between them.
char NumericOpening(uint16_t family, SDB* sdb) {
  if (family == 2) return (sdb->flags.load() & kNewRawIp4) ? '(' : '#';
  if (family == 11) return '#';
  return '(';
}

// Writes protocol-sequence text, ":", and the host text in name or numeric mode.
QTR1_stc_t WriteAddressText(const QTR1_address_t* address, uint32_t length, char* text,
                            uint32_t* text_length, uint32_t* endpoint, bool name_mode) {
  SDB* sdb = LocateSDB(true);
  InternalAddress internal;
  QTR1_stc_t status = Internalize(&internal, nullptr, address, length, 0);
  if (status != QTR1_STC_OK) return status;
  uint32_t capacity = *text_length;
  uint32_t used = capacity;
  status = ProtseqToString(sdb, nullptr, internal.protseq, text, &used);
  if (status != QTR1_STC_OK) return status;
  const MergedVector* head = ChainHead(internal.fcb);
  // Stays 0 when the family has no endpoint entry. The port is handed out before the text is
  // built, so the caller can receive it even if the text then fails, and it is not added to the
  // text here.
  uint32_t port = 0;
  if (head->avt.inq_endpoint) head->avt.inq_endpoint(&internal.descriptor, &port);
  if (endpoint) *endpoint = port;
  // Counts the colon, at least one character of host text and the null, plus two for the opening
  // and closing marks in numeric mode. The room computed below is unsigned and would wrap without
  // this check.
  if (capacity < used + 3 + (name_mode ? 0 : 2)) return QTR1_STC_BUFTOOSMALL;
  text[used++] = ':';
  const MergedVector* vector = ChainLast(internal.fcb);
  if (name_mode) {
    // Opening may put the transport's name vector at the head of the chain.
    if (internal.tcb && !IsOpen(internal.tcb)) OpenTransportProvider(sdb, internal.tcb);
    vector = ChainHead(internal.fcb);
  }
  for (;;) {
    char opening = name_mode ? '\0' : NumericOpening(internal.fcb->index, sdb);
    uint32_t at = used;
    if (opening) text[at++] = opening;
    // What is left for the host text after the terminating null and a possible ')'. With a
    // capacity of 20 and 3 bytes used up to the colon, '(' goes to position 3, at becomes 4 and
    // room is 20 - 4 - 1 - 1 = 14. On success to_name has set room to the length it wrote.
    uint32_t room = capacity - at - 1 - (opening == '(' ? 1 : 0);
    if (vector->avt.to_name == nullptr) return QTR1_STC_FUNCTIONUNAVAILABLE;
    status = vector->avt.to_name(&internal.descriptor, text + at, &room);
    if (status == QTR1_STC_OK) {
      at += room;
      if (opening == '(') text[at++] = ')';
      text[at] = '\0';
      *text_length = at;
      return QTR1_STC_OK;
    }
    // In numeric mode there is nothing further to fall back on, so the loop runs at most twice.
    if (!name_mode) return status;
    // No name: once more in numeric mode.
    name_mode = false;
    vector = ChainLast(internal.fcb);
    // The check before the loop allowed for name mode alone; numeric mode also needs its opening
    // and closing marks beside the null.
    if (capacity < used + 2 + 1) return QTR1_STC_BUFTOOSMALL;
  }
}

// Reads the endpoint suffix "[digits]" at the end of text. Returns false for a
// malformed suffix; sets *host_length to where the host text ends.
bool ReadEndpointSuffix(const char* text, uint32_t length, uint32_t* endpoint,
                        uint32_t* host_length) {
  *host_length = length;
  // Text this short cannot hold a bracketed digit, so it counts as host text without a suffix, and
  // *endpoint keeps the caller's value.
  if (length <= 2) return true;
  const char* open = static_cast<const char*>(memchr(text, '[', length));
  if (open == nullptr) return true;
  uint32_t at = static_cast<uint32_t>(open - text);
  uint32_t inside = length - at - 2;
  if (text[length - 1] != ']' || at + 2 > length || inside < 1 || inside > 10) return false;
  uint32_t value = 0;
  for (uint32_t i = at + 1; i < length - 1 && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  *endpoint = value;
  *host_length = at;
  return true;
}

}  // namespace

// Picks the protocol sequence, sorts the host text into numeric or name form, splits off an
// endpoint suffix and lets the family's vectors convert the rest. The text is counted by
// text_length and need not end in a null. A suffix in the text replaces the endpoint argument.
extern "C" QTR1_stc_t QTR1_StringToAddress(uint16_t protseq, const char* text,
                                           uint32_t text_length, uint32_t endpoint,
                                           QTR1_address_t* address, uint32_t* address_length) {
  RAS1_FUNCTION("QTR");
  SDB* sdb = LocateSDB(true);
  if ((RAS1_LEVEL() & (RAS1_INPUT | RAS1_DETAIL)) == (RAS1_INPUT | RAS1_DETAIL))
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Input string is '%.*s' (%u)\n",
                static_cast<int>(text_length), text, protseq);
  const char* host = text;
  uint32_t host_length = text_length;
  uint16_t code = protseq;
  if (code == 0) {
    // With protseq 0 the text up to the first colon names the sequence, and without a colon the
    // first registered transport is taken. In ab:host the prefix is 2 and the host length 7 - 2 -
    // 1 = 4. With a nonzero protseq no prefix is looked for, and the whole text is the host.
    const char* colon = static_cast<const char*>(memchr(text, ':', text_length));
    if (colon == nullptr) {
      if (sdb->transports == nullptr) return QTR1_STC_PROTSEQFAMILYINVALID;
      code = ProtseqOf(sdb->transports->code);
    } else {
      uint32_t prefix = static_cast<uint32_t>(colon - text);
      if (prefix == 0) return QTR1_STC_INVALIDNAMEFORMAT;
      code = ProtseqFromString(sdb, text, prefix);
      if (code == 0) return QTR1_STC_INVALIDFAMILY;
      host = colon + 1;
      host_length = text_length - prefix - 1;
    }
  }
  // The output is cleared before the sequence is resolved, so a later failure leaves a zeroed
  // record, not the previous address.
  memset(address, 0, *address_length);
  ICB* icb = nullptr;
  TCB* tcb = nullptr;
  FCB* fcb = nullptr;
  QTR1_stc_t status = Resolve(code, &icb, &tcb, &fcb);
  if (status != QTR1_STC_OK) return status;
  uint16_t protocol = ProtseqOf(code);
  uint32_t header = sdb->header_length[protocol];
  const QTR1_avt_t& own = ChainLast(fcb)->avt;
  if (*address_length < header + own.min_common_length) return QTR1_STC_BUFTOOSMALL;
  uint32_t capacity = *address_length - header;
  // Keeps the family's part within its largest form, however large the caller's buffer is.
  if (capacity > own.max_common_length) capacity = own.max_common_length;
  // No host text gives a wildcard-like record: the sequence code with the family part left zero.
  // The endpoint argument is not applied on this path.
  if (host_length == 0) {
    PutCode(address, protocol);
    *address_length = header + own.max_common_length;
    return QTR1_STC_OK;
  }

  // Classify the host part and find the text that may hold an endpoint suffix.
  const MergedVector* vector = ChainHead(fcb);
  bool by_name = false;
  const char* name = host;
  uint32_t name_length = host_length;
  const char* suffix = host;
  uint32_t suffix_length = host_length;
  char first = host[0];
  if (first == '#') {
    if (host_length < 2) return QTR1_STC_BUFTOOSMALL;
    vector = ChainLast(fcb);
    name = host + 1;
    suffix = name;
    // The suffix is searched in the same text as the name, as '#' has no closing mark; the name is
    // cut to the part before '[' further down.
    suffix_length = name_length = host_length - 1;
  } else if (first == '(' || first == '[') {
    if (host_length < 3) return QTR1_STC_BUFTOOSMALL;
    vector = ChainLast(fcb);
    char closing = first == '(' ? ')' : ']';
    const char* end = static_cast<const char*>(memchr(host + 1, closing, host_length - 1));
    if (end == nullptr) return QTR1_STC_INVALIDNAMEFORMAT;
    name = host + 1;
    name_length = static_cast<uint32_t>(end - name);
    suffix = end + 1;
    suffix_length = host_length - name_length - 2;
  } else {
    by_name = true;
    // Numeric hosts skip this step: converting one does not open the transport, while a name may
    // need it.
    if (tcb && !IsOpen(tcb)) {
      status = OpenTransportProvider(sdb, tcb);
      if (status != QTR1_STC_OK) return status;
    }
    vector = ChainHead(fcb);  // opening may have put a name vector first
  }
  uint32_t suffix_host = 0;
  if (!ReadEndpointSuffix(suffix, suffix_length, &endpoint, &suffix_host))
    return QTR1_STC_INVALIDNAMEFORMAT;
  // True for the '#' and name forms, where the suffix was part of the name text. In the bracketed
  // forms the name already ends at the closing mark.
  if (suffix == name) name_length = suffix_host;
  if ((RAS1_LEVEL() & (RAS1_INPUT | RAS1_DETAIL)) == (RAS1_INPUT | RAS1_DETAIL))
    RAS1_Dump(&RAS1__EPB_, __LINE__, name, name_length, "name to be converted");

  InternalAddress internal{};
  internal.header_length = header;
  internal.protseq = protocol;
  internal.fcb = fcb;
  for (;;) {
    // Set afresh for each vector, because a failed attempt may have changed the length, and the
    // next one must see the full native buffer.
    internal.descriptor = QTR1_ad_t{kNativeBufferLength, internal.native};
    status = vector->avt.from_name
                 ? vector->avt.from_name(&vector->avt, name, name_length, &internal.descriptor)
                 : QTR1_STC_FUNCTIONUNAVAILABLE;
    // A name is offered to each vector down the chain until one accepts it, so a host written as
    // digits without a mark can still reach the family's numeric vector. Marked hosts start at the
    // last vector and are tried once.
    if (status == QTR1_STC_OK || !by_name || vector->next == nullptr) break;
    vector = vector->next;
  }
  if (status != QTR1_STC_OK) return status;
  // An endpoint of 0 counts as none given, so set_endpoint is not called, even for a suffix of
  // [0].
  if (endpoint != 0) {
    status = vector->avt.set_endpoint(&internal.descriptor, endpoint);
    if (status != QTR1_STC_OK) return status;
  }
  return WriteBack(vector, internal, address, header + capacity, address_length);
}

extern "C" QTR1_stc_t QTR1_AddressToString(const QTR1_address_t* address, uint32_t length,
                                           char* text, uint32_t* text_length, uint32_t* endpoint) {
  RAS1_FUNCTION("QTR");
  return WriteAddressText(address, length, text, text_length, endpoint, false);
}

extern "C" QTR1_stc_t QTR1_AddressToName(const QTR1_address_t* address, uint32_t length,
                                         char* text, uint32_t* text_length, uint32_t* endpoint) {
  RAS1_FUNCTION("QTR");
  return WriteAddressText(address, length, text, text_length, endpoint, true);
}

// The vector's compare entry decides when there is one; otherwise the native forms must match in
// length and bytes, and flags has no effect.
extern "C" QTR1_stc_t QTR1_AddressCompare(const QTR1_address_t* a, uint32_t a_length,
                                          const QTR1_address_t* b, uint32_t b_length,
                                          uint32_t flags) {
  RAS1_FUNCTION("QTR");
  LocateSDB(true);
  InternalAddress first, second;
  QTR1_stc_t status = Internalize(&first, nullptr, a, a_length, 0);
  if (status == QTR1_STC_OK) status = Internalize(&second, nullptr, b, b_length, 0);
  if (status != QTR1_STC_OK) return status;
  // Addresses of different transports are unequal even when they share a family and the same
  // bytes.
  if (first.tcb != second.tcb) {
    if ((RAS1_LEVEL() & (RAS1_FLOW | RAS1_DETAIL)) == (RAS1_FLOW | RAS1_DETAIL))
      return QTR0_Code(&RAS1__EPB_, __LINE__, QTR1_STC_NOTEQUAL, 0);
    return QTR1_STC_NOTEQUAL;
  }
  const MergedVector* head = ChainHead(first.fcb);
  if (head->avt.compare) return head->avt.compare(&first.descriptor, &second.descriptor, flags);
  if (first.descriptor.length == second.descriptor.length &&
      memcmp(first.native, second.native, first.descriptor.length) == 0)
    return QTR1_STC_OK;
  return QTR1_STC_NOTEQUAL;
}

extern "C" QTR1_stc_t QTR1_ExtractEndpoint(const QTR1_address_t* address, uint32_t length,
                                           uint32_t* endpoint) {
  RAS1_FUNCTION("QTR");
  LocateSDB(true);
  InternalAddress internal;
  QTR1_stc_t status = Internalize(&internal, nullptr, address, length, 0);
  if (status != QTR1_STC_OK) return status;
  return ChainHead(internal.fcb)->avt.inq_endpoint(&internal.descriptor, endpoint);
}

// Builds a new record with the source's sequence and host part, leaving the endpoint zero as
// cleared. The caller's length must be set to the size of output on entry and holds the written
// length on success.
extern "C" QTR1_stc_t QTR1_ExtractInterface(const QTR1_address_t* address, uint32_t length,
                                            QTR1_address_t* output, uint32_t* output_length) {
  RAS1_FUNCTION("QTR");
  SDB* sdb = LocateSDB(true);
  InternalAddress source;
  QTR1_stc_t status = Internalize(&source, nullptr, address, length, 0);
  if (status != QTR1_STC_OK) return status;
  const QTR1_avt_t& own = ChainLast(source.fcb)->avt;
  uint32_t header = source.header_length;
  if (*output_length < header + own.min_common_length) return QTR1_STC_BUFTOOSMALL;
  uint32_t capacity = *output_length - header;
  if (capacity > own.max_common_length) capacity = own.max_common_length;
  memset(output, 0, header + capacity);
  InternalAddress target;
  // The output has just been zeroed and names no sequence, so the source's is passed in to tell
  // Internalize which family to use.
  status = Internalize(&target, nullptr, output, header + capacity, source.protseq);
  if (status != QTR1_STC_OK) return status;
  const MergedVector* head = ChainHead(source.fcb);
  status = head->avt.copy(&target.descriptor, &source.descriptor, QTR1_COMPARE_HOST);
  if (status != QTR1_STC_OK) return status;
  (void)sdb;
  return WriteBack(head, target, output, header + capacity, output_length);
}

extern "C" QTR1_stc_t QTR1_SetEndpoint(QTR1_address_t* address, uint32_t* length,
                                       uint32_t endpoint) {
  RAS1_FUNCTION("QTR");
  LocateSDB(true);
  InternalAddress internal;
  QTR1_stc_t status = Internalize(&internal, nullptr, address, *length, kInternalizeTruncate);
  if (status != QTR1_STC_OK) return status;
  const MergedVector* head = ChainHead(internal.fcb);
  status = head->avt.set_endpoint(&internal.descriptor, endpoint);
  if (status != QTR1_STC_OK) return status;
  // The capacity is passed by value, so the same variable can then take the new length.
  return WriteBack(head, internal, address, *length, length);
}

// Replaces the host part of address with the source's and keeps the rest, such as the endpoint. On
// failure before the final write, address is untouched.
extern "C" QTR1_stc_t QTR1_SetInterface(QTR1_address_t* address, uint32_t* length,
                                        const QTR1_address_t* source, uint32_t source_length) {
  RAS1_FUNCTION("QTR");
  LocateSDB(true);
  InternalAddress from, target;
  QTR1_stc_t status = Internalize(&from, nullptr, source, source_length, 0);
  if (status == QTR1_STC_OK)
    status = Internalize(&target, nullptr, address, *length, kInternalizeTruncate);
  if (status != QTR1_STC_OK) return status;
  // The families must match, but the transports need not: the test is on fcb, where
  // QTR1_AddressCompare tests tcb.
  if (from.fcb != target.fcb) {
    if ((RAS1_LEVEL() & (RAS1_ERROR | RAS1_REPORT)) == (RAS1_ERROR | RAS1_REPORT))
      return QTR0_Code(&RAS1__EPB_, __LINE__, QTR1_STC_ARGUMENTINCONSISTENCY, 0);
    return QTR1_STC_ARGUMENTINCONSISTENCY;
  }
  const MergedVector* head = ChainHead(target.fcb);
  status = head->avt.copy(&target.descriptor, &from.descriptor, QTR1_COMPARE_HOST);
  if (status != QTR1_STC_OK) return status;
  return WriteBack(head, target, address, *length, length);
}

extern "C" QTR1_stc_t QTR1_Normalize(QTR1_address_t* address, uint32_t length) {
  RAS1_FUNCTION("QTR");
  LocateSDB(true);
  InternalAddress internal;
  QTR1_stc_t status = Internalize(&internal, nullptr, address, length, 0);
  if (status != QTR1_STC_OK) return status;
  const MergedVector* head = ChainHead(internal.fcb);
  // Without this entry the address has no normal form of its own, and the record is just read and
  // written back.
  if (head->avt.address_options)
    head->avt.address_options(&internal.descriptor, QTR1_AVT_OPTION_NORMALIZE, nullptr);
  uint32_t written = length;
  return WriteBack(head, internal, address, length, &written);
}

// Lets the circuit's transport rewrite an address in place. A closed circuit is refused, and a
// transport without a localize entry leaves the address as it is and reports success.
extern "C" QTR1_stc_t QTR1_Localize(QTR1_ccb_t* circuit, QTR1_address_t* address,
                                    uint32_t* length, uint32_t option) {
  RAS1_FUNCTION("QTR");
  LocateSDB(true);
  CCB* ccb = AsCCB(circuit);
  if (ccb->flags & kCircuitClosed) {
    if ((RAS1_LEVEL() & (RAS1_ERROR | RAS1_REPORT)) == (RAS1_ERROR | RAS1_REPORT))
      return QTR0_Code(&RAS1__EPB_, __LINE__, QTR1_STC_DISCONNECTED, 0);
    return QTR1_STC_DISCONNECTED;
  }
  TCB* tcb = ccb->binding->tcb;
  if (tcb->tvt->localize == nullptr) return QTR1_STC_OK;
  InternalAddress internal;
  QTR1_stc_t status = Internalize(&internal, nullptr, address, *length, 0);
  if (status != QTR1_STC_OK) return status;
  if (internal.fcb != tcb->fcb) return QTR1_STC_PROTSEQINCONSISTENT;
  // Copies, so that what the transport writes into these two does not change the circuit.
  QTR1_cr_t record = ccb->record;
  QTR1_corr_t correlator = ccb->correlator;
  // The last argument is 1 when the address belongs to another transport of the same family; a
  // different family was refused above.
  status = tcb->tvt->localize(&record, &correlator, &internal.descriptor, option,
                              internal.tcb != tcb ? 1u : 0u);
  if (status != QTR1_STC_OK) return status;
  return WriteBack(VectorOf(tcb), internal, address, *length, length);
}

// Fills record with a 4-byte size and two address slots, as far as they fit. Failures after the
// clearing return with the record all zero, since nothing is written to it until the transport's
// calls have succeeded.
extern "C" QTR1_stc_t QTR1_QueryAddress(const QTR1_address_t* address, uint32_t length,
                                        void* record, uint32_t size) {
  RAS1_FUNCTION("QTR");
  SDB* sdb = LocateSDB(true);
  if (record == nullptr || size == 0) return QTR1_STC_ARGUMENTINCONSISTENCY;
  memset(record, 0, size);
  if (size < 4) return QTR1_STC_BUFTOOSMALL;
  InternalAddress internal;
  QTR1_stc_t status = Internalize(&internal, nullptr, address, length, 0);
  if (status != QTR1_STC_OK) return status;
  TCB* tcb = internal.tcb;
  if (tcb == nullptr) return QTR1_STC_PROTSEQMETHODINVALID;
  InternalAddress forms[2] = {internal, internal};
  // The copied descriptors still carry the pointer taken from internal. Without this both forms
  // would share one buffer, and the second localize would overwrite the result of the first.
  for (InternalAddress& form : forms) form.descriptor.bytes = form.native;
  // Both entries are needed, as localize works from the record and correlator that correlate
  // fills. If either is missing, both slots receive the address as given.
  if (tcb->tvt->correlate && tcb->tvt->localize) {
    QTR1_cr_t record_template = tcb->record;
    QTR1_corr_t correlator{};
    status = tcb->tvt->correlate(&record_template, &correlator, &internal.descriptor, nullptr, 1);
    if (status == QTR1_STC_OK)
      status = tcb->tvt->localize(&record_template, &correlator, &forms[1].descriptor, 4, 0);
    if (status == QTR1_STC_OK)
      status = tcb->tvt->localize(&record_template, &correlator, &forms[0].descriptor, 3, 0);
    if (status != QTR1_STC_OK) return status;
  }
  uint32_t value = sizeof(QTR1_queryaddress_t);
  memcpy(record, &value, 4);
  auto* bytes = static_cast<uint8_t*>(record);
  const MergedVector* vector = VectorOf(tcb);
  // Each slot is 128 bytes of address followed by a 4-byte length, 132 in all, so the second
  // starts at 4 + 132 = 136. The first needs a size of at least 136 and the second 268; a smaller
  // record gets just what fits.
  const uint32_t offsets[2] = {4, 136};
  for (int i = 0; i < 2; ++i) {
    if (size < offsets[i] + 132) continue;
    forms[i].protseq = tcb->protocol->code;
    forms[i].header_length = sdb->header_length[tcb->protocol->code];
    uint32_t written = 0;
    // A form that cannot be written does not fail the query; its length stays 0 from the clearing,
    // which tells the caller the slot is empty.
    if (WriteBack(vector, forms[i], bytes + offsets[i], 128, &written) == QTR1_STC_OK)
      memcpy(bytes + offsets[i] + 128, &written, 4);
  }
  return QTR1_STC_OK;
}
