// Family and transport registration, resolution of protocol-sequence codes,
// protocol-sequence text, lazy opening of transports and internalizing of
// transport addresses.
#include "registry.h"

#include "endpoints.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qtr {

namespace {


// Lengths are compared first, so MatchText is only called on two texts of equal, nonzero length.
// Two empty names count as equal without either pointer being read, which allows a null pointer
// with length 0.
bool NameEquals(const char* a, uint32_t a_length, const char* b, uint32_t b_length) {
  return a_length == b_length && (a_length == 0 || MatchText(a, b, a_length));
}

uint32_t LargerOf(uint32_t a, uint32_t b) { return a > b ? a : b; }

}  // namespace

// Overlays one vector on another. Null functions, a null context, null family data and zero
// maximum or native lengths leave the existing value in place, so a caller need only fill in what
// it changes. Lengths can only grow: merging a maximum of 16 into 28 keeps 28. RegisterFamily uses
// it on the family's own vector, RegisterTransport on a transport's private copy.
void MergeAVT(SDB* sdb, MergedVector* merged, const QTR1_avt_t* avt, void* context) {
  if (context != nullptr) merged->context = context;
  if (avt->family_data != nullptr) merged->avt.family_data = avt->family_data;
  // Taking the larger minimum narrows the accepted range, while the larger maximum below widens
  // it. No zero test is needed here because zero can never win the comparison.
  merged->avt.min_common_length = LargerOf(merged->avt.min_common_length, avt->min_common_length);
  if (avt->max_common_length != 0)
    merged->avt.max_common_length = LargerOf(merged->avt.max_common_length, avt->max_common_length);
  if (avt->native_length != 0)
    merged->avt.native_length = LargerOf(merged->avt.native_length, avt->native_length);
  // The setup-wide maxima cover every vector merged so far, including private copies of transports
  // that may never open. They are derived from the merged values, not from the incoming vector.
  sdb->max_common = LargerOf(sdb->max_common, RoundUp8(merged->avt.max_common_length));
  sdb->max_native = LargerOf(sdb->max_native, RoundUp8(merged->avt.native_length));
  if (avt->to_native) merged->avt.to_native = avt->to_native;
  if (avt->to_common) merged->avt.to_common = avt->to_common;
  if (avt->inq_endpoint) merged->avt.inq_endpoint = avt->inq_endpoint;
  if (avt->set_endpoint) merged->avt.set_endpoint = avt->set_endpoint;
  if (avt->from_name) merged->avt.from_name = avt->from_name;
  if (avt->to_name) merged->avt.to_name = avt->to_name;
  if (avt->copy) merged->avt.copy = avt->copy;
  if (avt->compare) merged->avt.compare = avt->compare;
  if (avt->address_options) merged->avt.address_options = avt->address_options;
}

// Adds a family, or merges a further vector into one already registered under the same name and
// index. The same name with another index, or another name on a taken index, is refused.
// Everything runs under registry_lock.
QTR1_stc_t RegisterFamily(SDB* sdb, uint16_t index, const char* name, void* context,
                          const QTR1_avt_t* avt) {
  LockGuard guard(sdb->registry_lock);
  // Registration ends once setup is bound. Resolve and the string conversions read the same tables
  // and lists without taking registry_lock, so the tables must not change under them later.
  if (sdb->flags.load() & kSetupBound) return QTR1_STC_SETUPALREADYBOUND;
  if (index >= kMaxFamilies) return QTR1_STC_PROTSEQFAMILYINVALID;
  uint32_t name_length = name ? static_cast<uint32_t>(strlen(name)) : 0;
  // Index 0 is reserved: RegisterTransport rejects a code whose family part is 0, and
  // ProtseqFromString returns 0 for "not found".
  if (name_length == 0 || avt == nullptr || index == 0) return QTR1_STC_MISSINGINFORMATION;

  // The name is searched before the index slot is tested, because a repeated registration with a
  // matching index is a merge and not a duplicate.
  for (FCB* fcb = sdb->family_list; fcb; fcb = fcb->next) {
    if (!NameEquals(fcb->name, fcb->name_length, name, name_length)) continue;
    if (fcb->index != index) return QTR1_STC_ARGUMENTINCONSISTENCY;
    if (avt->native_length > kNativeBufferLength) {
      uint32_t larger_min = LargerOf(fcb->own.avt.min_common_length, avt->min_common_length);
      uint32_t new_max = avt->max_common_length ? avt->max_common_length
                                                : fcb->own.avt.max_common_length;
      uint32_t smaller_max = fcb->own.avt.max_common_length < new_max
                                 ? fcb->own.avt.max_common_length
                                 : new_max;
      if (larger_min > smaller_max) return QTR1_STC_ARGUMENTRANGE;
    }
    MergeAVT(sdb, &fcb->own, avt, context);
    return QTR1_STC_OK;
  }

  // No family has this name, so an occupied slot belongs to a differently named one.
  if (sdb->family_table[index] != nullptr) return QTR1_STC_DUPLICATEINFORMATION;
  // A new family has no earlier maximum to fall back on, so zero is refused here although MergeAVT
  // would accept it as "unchanged".
  if (avt->min_common_length > avt->max_common_length || avt->max_common_length == 0)
    return QTR1_STC_ARGUMENTRANGE;
  // The name is stored in the same block, running on from the text member, so the FCB and its name
  // have one lifetime.
  void* memory = calloc(1, sizeof(FCB) + name_length);
  if (memory == nullptr) return QTR1_STC_NOMEMORY;
  auto* fcb = new (memory) FCB{};
  // The stored name is lower case whatever the caller passed, and ProtseqToString copies it out in
  // that form.
  for (uint32_t i = 0; i < name_length; ++i)
    fcb->text[i] = static_cast<char>(tolower(static_cast<unsigned char>(name[i])));
  fcb->name = fcb->text;
  fcb->name_length = name_length;
  fcb->index = index;
  fcb->own.avt.max_common_length = avt->max_common_length;
  // The chain starts with the family's own vector. Opening a transport may later put that
  // transport's private vector in front of it.
  fcb->chain.store(&fcb->own, std::memory_order_release);
  fcb->next = sdb->family_list;
  sdb->family_list = fcb;
  sdb->family_table[index] = fcb;
  MergeAVT(sdb, &fcb->own, avt, context);
  ++sdb->families;
  return QTR1_STC_OK;
}

// Registers a transport under an existing family and creates the protocol on first use. All checks
// and the allocation come before the transport is linked anywhere, so a refused call leaves no
// partial TCB in the lists. The provider is not called here; OpenTransportProvider does that
// later.
QTR1_stc_t RegisterTransport(SDB* sdb, uint16_t code, const char* protocol_name,
                             const char* transport_name, void* context,
                             const QTR1_avt_t* override_vector, const QTR1_tvt_t* tvt,
                             const QTR1_wvt_t* wvt, const QTR1_ovt_t* open_vector) {
  TRACE_FUNCTION();
  LockGuard guard(sdb->registry_lock);
  if (sdb->flags.load() & kSetupBound) return QTR1_STC_SETUPALREADYBOUND;
  if (FamilyOf(code) == 0) return QTR1_STC_ARGUMENTINCONSISTENCY;
  // The family must be registered first, since the TCB points to its FCB and may copy its vector.
  FCB* fcb = sdb->family_table[FamilyOf(code)];
  if (fcb == nullptr) return QTR1_STC_PROTSEQFAMILYINVALID;
  if (tvt == nullptr || wvt == nullptr || open_vector == nullptr || protocol_name == nullptr ||
      transport_name == nullptr)
    return QTR1_STC_MISSINGINFORMATION;

  uint32_t protocol_length = static_cast<uint32_t>(strlen(protocol_name));
  uint32_t transport_length = static_cast<uint32_t>(strlen(transport_name));
  ProtocolBlock* protocol = fcb->protocols[ProtocolOf(code)];
  if (protocol != nullptr) {
    // A protocol number is tied to the name it was first registered with. Later transports for
    // that number must give the same name.
    if (!NameEquals(protocol->name, protocol->name_length, protocol_name, protocol_length))
      return QTR1_STC_PROTSEQINCONSISTENT;
    // Every transport of one protocol has to carry the same deref value, so the new one is checked
    // against all those already linked.
    for (TCB* other = protocol->transports; other; other = other->next_in_protocol)
      if (other->tvt->deref != tvt->deref) return QTR1_STC_DEREFVALUEINCONSISTENT;
    // The method number indexes protocol->methods and is also packed into the transport code, so
    // the count per protocol is bounded.
    if (protocol->transport_count >= kMaxMethods) return QTR1_STC_TOOMANYMETHODS;
  }
  if (sdb->transport_count >= kMaxTransports) return QTR1_STC_TOOMANY;

  // Wait vectors are shared by pointer identity. Two transports passing the same wvt get the same
  // index, while an equal table at another address takes a new slot.
  uint32_t wvt_index = 0;
  while (wvt_index < sdb->wait_vector_count && sdb->wait_vectors[wvt_index] != wvt) ++wvt_index;
  if (wvt_index == sdb->wait_vector_count) {
    if (sdb->wait_vector_count >= kMaxWaitVectors) return QTR1_STC_TOOMANY;
    sdb->wait_vectors[sdb->wait_vector_count++] = wvt;
    // The private lengths only need raising when a vector is new, as a shared one was counted when
    // it was added.
    sdb->max_fixed_private = LargerOf(sdb->max_fixed_private, RoundUp8(wvt->fixed_private_length));
    sdb->max_entry_private = LargerOf(sdb->max_entry_private, RoundUp8(wvt->entry_private_length));
  }

  // One allocation: the TCB, the merged-vector copy, a new protocol block with
  // its name, and the transport name.
  size_t size = sizeof(TCB);
  // Each offset is the running size before its part is added. Parts that are not needed add
  // nothing, so without an override vector protocol_at equals copy_at, and that offset is then
  // used only for the protocol block.
  size_t copy_at = size;
  if (override_vector) size += sizeof(MergedVector);
  size_t protocol_at = size;
  if (protocol == nullptr) size += sizeof(ProtocolBlock) + protocol_length + 1;
  size_t name_at = size;
  size += transport_length + 1;
  auto* raw = static_cast<uint8_t*>(calloc(1, size));
  if (raw == nullptr) return QTR1_STC_NOMEMORY;
  auto* tcb = new (raw) TCB{};
  if (override_vector) {
    // The private copy starts from the family's current chain head, so functions and lengths the
    // override leaves out are inherited. It stays off the chain, with next null, until the
    // transport opens successfully.
    tcb->own_copy = new (raw + copy_at) MergedVector(*ChainHead(fcb));
    tcb->own_copy->next = nullptr;
    MergeAVT(sdb, tcb->own_copy, override_vector, context);
  }
  if (protocol == nullptr) {
    // A new protocol block lives inside the allocation of the first transport that names it. Later
    // transports of that protocol point into this block, so this TCB's memory must outlive them.
    protocol = new (raw + protocol_at) ProtocolBlock{};
    char* text = reinterpret_cast<char*>(raw + protocol_at + sizeof(ProtocolBlock));
    memcpy(text, protocol_name, protocol_length);
    protocol->name = text;
    protocol->name_length = protocol_length;
    protocol->code = ProtseqOf(code);
    protocol->next = sdb->protocols;
    sdb->protocols = protocol;
    fcb->protocols[ProtocolOf(code)] = protocol;
    ++sdb->protocol_count;
    if (TraceLevel() & (kTraceDetail | kTraceOutput))
      TracePrintf(__LINE__, "new proto: %d %04X, %p,%p,%p\n", ProtocolOf(code), protocol->code,
                  static_cast<void*>(tcb), static_cast<void*>(protocol), static_cast<void*>(fcb));
  }
  char* name = reinterpret_cast<char*>(raw + name_at);
  memcpy(name, transport_name, transport_length);

  tcb->flags = kTransportNotOpened;
  tcb->slots = 1;
  // Methods are numbered from 1 because method 0 in a code means "no particular transport".
  uint32_t method = ++protocol->transport_count;
  // The method sits above the family and protocol bits: the second transport of a protocol adds 2
  // << 7, or 0x100.
  tcb->code = static_cast<uint16_t>(ProtseqOf(code) | (method << 7));
  // New transports go to the front, so protocol->transports is the latest one registered. Resolve
  // falls back to it for method 0 while no default has been set.
  tcb->next_in_protocol = protocol->transports;
  protocol->transports = tcb;
  protocol->methods[method - 1] = tcb;
  tcb->open_vector = open_vector;
  tcb->tvt = tvt;
  tcb->wvt = wvt;
  tcb->wvt_index = wvt_index;
  tcb->fcb = fcb;
  tcb->protocol = protocol;
  tcb->name = name;
  tcb->name_length = transport_length;
  // The template keeps the code exactly as the caller passed it, not the one with the method
  // added. The open call receives a copy of this record.
  tcb->record = QTR1_cr_t{tvt, override_vector, context, nullptr, nullptr, code, QTR1_CR_TEMPLATE};
  tcb->endpoint_data_length = RoundUp8(tvt->endpoint_data_length);
  tcb->circuit_data_length = RoundUp8(tvt->circuit_data_length);
  tcb->endpoint_wait_length = RoundUp8(wvt->endpoint_wait_length);
  // The global list is also newest first, which decides the match ProtseqFromString finds when
  // several transports fit.
  tcb->next = sdb->transports;
  sdb->transports = tcb;
  tcb->sequence = sdb->transport_count++;
  return QTR1_STC_OK;
}

// Splits a code into family, protocol, method and interface and looks up each in turn, with a
// separate status for the part that fails. Any output pointer may be null. The others are cleared
// at the start and filled only on success, so a failed call never returns a partial result.
QTR1_stc_t Resolve(uint16_t code, ICB** icb_out, TCB** tcb_out, FCB** fcb_out) {
  TRACE_FUNCTION();
  ICB* icb = nullptr;
  TCB* tcb = nullptr;
  FCB* fcb = nullptr;
  if (icb_out) *icb_out = nullptr;
  if (tcb_out) *tcb_out = nullptr;
  if (fcb_out) *fcb_out = nullptr;
  SDB* sdb = LocateSDB(false);
  QTR1_stc_t status = QTR1_STC_OK;
  ProtocolBlock* protocol = nullptr;
  fcb = sdb->family_table[FamilyOf(code)];
  if (fcb == nullptr) {
    status = QTR1_STC_PROTSEQFAMILYINVALID;
  } else if ((protocol = fcb->protocols[ProtocolOf(code)]) == nullptr) {
    status = QTR1_STC_PROTSEQPROTOCOLINVALID;
  } else {
    uint16_t method = MethodOf(code);
    if (method == 0) {
      // Method 0 selects the protocol's default, which is the first of its transports to open.
      // Before that, the latest registered one is returned and may still be closed.
      TCB* preferred = protocol->default_transport.load(std::memory_order_acquire);
      tcb = preferred ? preferred : protocol->transports;
    } else {
      tcb = protocol->methods[method - 1];
    }
    if (tcb == nullptr) {
      status = QTR1_STC_PROTSEQMETHODINVALID;
    } else if (InterfaceOf(code) != 0) {
      uint32_t index = InterfaceOf(code);
      // One load: the count is only known once the first index is seen set.
      uint32_t first = tcb->first_interface.load(std::memory_order_acquire);
      // The transport owns one contiguous run of indexes. With first 3 and a count of 2, indexes 3
      // and 4 pass and 5 fails, since 5 >= 3 + 2. A first index of 0 means not open, so no
      // interface can match.
      if (index < first || first == 0 || index >= first + tcb->interface_count) {
        status = QTR1_STC_PROTSEQINTERFACEINVALID;
      } else {
        icb = &sdb->icbs[index];
      }
    }
  }
  if (status != QTR1_STC_OK) {
    if (TraceBoth(kTraceError, kTraceReport)) TraceCode(__LINE__, status);
    return status;
  }
  if (icb_out) *icb_out = icb;
  if (tcb_out) *tcb_out = tcb;
  if (fcb_out) *fcb_out = fcb;
  if (TraceBoth(kTraceFlow, kTraceDetail))
    TracePrintf(__LINE__, "protseq=%04x, *ppIcb=%p, *ppTcb=%p, *ppFcb=%p\n", code,
                static_cast<void*>(icb), static_cast<void*>(tcb), static_cast<void*>(fcb));
  return QTR1_STC_OK;
}

// Writes "family.protocol" for a code, ignoring its method and interface parts. On entry *size is
// the capacity; on success it becomes the text length without a terminator. Error returns leave
// text, *size and *fcb_out untouched.
QTR1_stc_t ProtseqToString(SDB* sdb, FCB** fcb_out, uint16_t code, char* text, uint32_t* size) {
  TRACE_FUNCTION();
  FCB* fcb = sdb->family_table[FamilyOf(code)];
  if (fcb == nullptr) {
    if (TraceBoth(kTraceFlow, kTraceDetail)) return TraceCode(__LINE__, QTR1_STC_PROTSEQFAMILYINVALID);
    return QTR1_STC_PROTSEQFAMILYINVALID;
  }
  ProtocolBlock* protocol = fcb->protocols[ProtocolOf(code)];
  if (protocol == nullptr) return QTR1_STC_PROTSEQPROTOCOLINVALID;
  // For names of 2 and 3 characters this is 2 + 1 + 3 = 6. A 6-byte buffer is accepted but gets no
  // terminator; with 7 bytes text[6] is set to zero.
  uint32_t needed = fcb->name_length + 1 + protocol->name_length;
  if (*size < needed) return QTR1_STC_BUFTOOSMALL;
  memcpy(text, fcb->name, fcb->name_length);
  text[fcb->name_length] = '.';
  memcpy(text + fcb->name_length + 1, protocol->name, protocol->name_length);
  if (*size > needed) text[needed] = '\0';
  *size = needed;
  if (fcb_out) *fcb_out = fcb;
  return QTR1_STC_OK;
}

// Parses "transport/family.protocol", where the transport and protocol parts are optional. The
// text need not be terminated, as only length bytes are examined. Returns 0 when nothing matches,
// which no valid code can be.
uint16_t ProtseqFromString(SDB* sdb, const char* text, uint32_t length) {
  TRACE_FUNCTION();
  if (text == nullptr || length == 0) return 0;
  const char* transport = nullptr;
  uint32_t transport_length = 0;
  if (const void* slash = memchr(text, '/', length)) {
    transport = text;
    transport_length = static_cast<uint32_t>(static_cast<const char*>(slash) - text);
    // For "x/ip.tcp" the transport length is 1, text moves on by 2 and length drops from 8 to 6,
    // leaving "ip.tcp" to be split at the dot.
    text += transport_length + 1;
    length -= transport_length + 1;
    if (length == 0) return 0;
  }
  const char* family = text;
  uint32_t family_length = length;
  const char* protocol = nullptr;
  uint32_t protocol_length = 0;
  if (const void* dot = memchr(text, '.', length)) {
    family_length = static_cast<uint32_t>(static_cast<const char*>(dot) - text);
    protocol = family + family_length + 1;
    protocol_length = length - family_length - 1;
    // A trailing dot with nothing after it is treated like a bare family name.
    if (protocol_length == 0) protocol = nullptr;
  }
  if (family_length == 0) return 0;
  if (TraceBoth(kTraceInput, kTraceDetail))
    TracePrintf(__LINE__, "lookup: family(%.*s), protocol(%.*s), transport(%.*s)\n",
                static_cast<int>(family_length), family, static_cast<int>(protocol_length),
                protocol ? protocol : "", static_cast<int>(transport_length),
                transport ? transport : "");
  // The search runs over transports, not families, so a family with no registered transport yields
  // 0 even if its name is known.
  for (TCB* tcb = sdb->transports; tcb; tcb = tcb->next) {
    if (!NameEquals(tcb->fcb->name, tcb->fcb->name_length, family, family_length)) continue;
    uint16_t code = tcb->fcb->index;
    if (protocol != nullptr) {
      if (!NameEquals(tcb->protocol->name, tcb->protocol->name_length, protocol, protocol_length))
        continue;
      // How precise the result is depends on what was given: a family alone yields its index,
      // family and protocol yield the protocol code, and a named transport yields its full code
      // including the method.
      code = tcb->protocol->code;
    }
    if (transport == nullptr) return code;
    if (NameEquals(tcb->name, tcb->name_length, transport, transport_length)) return tcb->code;
  }
  return 0;
}

// Opens a transport on first use, numbers its interfaces and publishes its vector. open_lock
// serializes all opens, so interface ranges are handed out one at a time. Any failure past the
// disabled check disables the transport, and the provider is not tried again by later calls.
QTR1_stc_t OpenTransportProvider(SDB* sdb, TCB* tcb) {
  TRACE_FUNCTION();
  LockGuard guard(sdb->open_lock);
  // Tested again under the lock because another thread may have finished opening this transport
  // while the caller waited.
  if (IsOpen(tcb)) return QTR1_STC_OK;
  QTR1_stc_t status = QTR1_STC_OK;
  uint32_t assigned = sdb->interfaces.load();
  // All transports draw on one pool of kMaxInterfaces. A nonzero interface_limit can lower this
  // transport's share but not raise it above what remains.
  uint32_t remaining = kMaxInterfaces - assigned;
  uint32_t count = 0;
  uint32_t limit = remaining;
  if (tcb->interface_limit != 0 && tcb->interface_limit < limit) limit = tcb->interface_limit;
  if (tcb->flags.load() & kTransportDisabled) {
    if (TraceBoth(kTraceFlow, kTraceDetail)) TraceCode(__LINE__, QTR1_STC_TRANSPORTDISABLED);
    return QTR1_STC_TRANSPORTDISABLED;
  }
  if (remaining == 0) {
    status = QTR1_STC_INTERFACELIMITREACHED;
  } else {
    if (tcb->tvt->flags & QTR1_TVT_DATAGRAM) {
      // The slot count must be settled before the endpoint and circuit block sizes are computed
      // further down.
      tcb->slots = kMaxInterfaces;
    }
    if (TraceLevel() & kTraceFlow)
      TracePrintf(__LINE__, "Transport opening: %.*s/%s.%.*s (%04X) %u\n",
                  static_cast<int>(tcb->name_length), tcb->name, tcb->fcb->name,
                  static_cast<int>(tcb->protocol->name_length), tcb->protocol->name, tcb->code,
                  limit);
    // The provider works on a local copy, so whatever it writes to the record leaves the stored
    // template unchanged.
    QTR1_cr_t record = tcb->record;
    QTR1_ad_t* first = &sdb->descriptors[assigned];
    // The provider reports its interfaces by advancing cursor. The distance from first is the
    // count, and a successful open that leaves cursor in place is turned into an error.
    QTR1_ad_t* cursor = first;
    status = tcb->open_vector->open(&record, tcb->protocol->code, limit, &cursor);
    if (status != QTR1_STC_OK) {
      if (TraceBoth(kTraceError, kTraceFlow))
        TracePrintf(__LINE__, "Transport failed to open: %.*s/%s.%.*s: %08X\n",
                    static_cast<int>(tcb->name_length), tcb->name, tcb->fcb->name,
                    static_cast<int>(tcb->protocol->name_length), tcb->protocol->name, status);
    } else {
      count = static_cast<uint32_t>(cursor - first);
      if (count == 0) {
        status = QTR1_STC_NOINTERFACESREGISTERED;
      } else if (count > limit) {
        status = QTR1_STC_INTERFACELIMITEXCEEDED;
      }
    }
    if (status == QTR1_STC_OK) {
      // Indexes start at 1, leaving 0 free to mean "no interface". With 4 already assigned and 2
      // new ones, this transport gets 5 and 6, and the next one starts at 7.
      uint32_t first_index = assigned + 1;
      tcb->protocol->interfaces += count;
      // Only the first transport of a protocol to open is recorded; later ones do not replace it.
      if (tcb->protocol->default_transport.load(std::memory_order_relaxed) == nullptr)
        tcb->protocol->default_transport.store(tcb, std::memory_order_release);
      for (uint32_t i = 0; i < count; ++i) {
        ICB* icb = &sdb->icbs[first_index + i];
        icb->tcb = tcb;
        // The interface index is placed above the method bits, so index 5 adds 5 << 9, or 0xA00.
        // Resolve uses that part to find this same ICB.
        icb->code = static_cast<uint16_t>(tcb->code | ((first_index + i) << 9));
        if (TraceLevel() & kTraceFlow)
          TraceDump(__LINE__, icb->descriptor->bytes, icb->descriptor->length, "i/f %04X, pIcb=%p",
                    icb->code, static_cast<void*>(icb));
      }
      // Must be set before first_interface is stored, because Resolve reads the count as soon as
      // it sees a nonzero first index.
      tcb->interface_count = count;
      MergedVector* head = tcb->fcb->chain.load(std::memory_order_acquire);
      if (tcb->own_copy == nullptr) {
        // Without an override the transport uses whatever vector heads the chain at this moment,
        // which may be one added by an earlier transport of the family.
        tcb->merged.store(head, std::memory_order_release);
      } else if (memcmp(&tcb->own_copy->avt, &head->avt, sizeof(QTR1_avt_t)) == 0 &&
                 tcb->own_copy->context == head->context) {
        // An identical vector with the same context would only lengthen the chain, so the private
        // copy is left unlinked and the current head is shared.
        tcb->merged.store(head, std::memory_order_release);
      } else {
        // Linked before it is published: a converting thread that loads the
        // new head finds the rest of the chain behind it.
        tcb->own_copy->next = head;
        tcb->fcb->chain.store(tcb->own_copy, std::memory_order_release);
        tcb->merged.store(tcb->own_copy, std::memory_order_release);
      }
      // Size the endpoint and circuit blocks now that the vector and the slot
      // count are known.
      tcb->address_length = RoundUp8(LargerOf(VectorOf(tcb)->avt.native_length, 8));
      tcb->endpoint_size = EndpointBlockSize(tcb);
      tcb->circuit_size = CircuitBlockSize(tcb);
      if (tcb->pool_last != nullptr) tcb->pool = tcb->pool_last->next;
      tcb->flags.fetch_and(~kTransportNotOpened);
      sdb->interfaces.store(assigned + count);
      tcb->first_interface = first_index;  // last: marks the transport open
      if (TraceLevel() & kTraceState)
        TracePrintf(__LINE__, "Transport opened: %.*s/%s.%.*s (%04X) %u %u\n",
                    static_cast<int>(tcb->name_length), tcb->name, tcb->fcb->name,
                    static_cast<int>(tcb->protocol->name_length), tcb->protocol->name, tcb->code,
                    limit, count);
      return QTR1_STC_OK;
    }
  }
  // Reached by every failure after the disabled check. This call returns the specific reason;
  // later calls get QTR1_STC_TRANSPORTDISABLED.
  tcb->flags.fetch_or(kTransportDisabled);
  return status;
}

// Converts an external address record to native form in address->native, after resolving its code
// and, if asked, opening the transport. The length checks and the conversion use the vector at the
// head of the family's chain. The address is cleared first, but a failure after Resolve leaves the
// resolved pointers set in it.
QTR1_stc_t Internalize(InternalAddress* address, QTR1_ad_t* external, const uint8_t* record,
                       uint32_t length, uint32_t options) {
  TRACE_FUNCTION();
  memset(address, 0, sizeof(*address));
  // The caller can supply the code in the low option bits. If those are zero it is read from the
  // first two bytes of the record, in the machine's byte order, hence the minimum length of 2 in
  // that case.
  uint16_t code = static_cast<uint16_t>(options & kInternalizeCodeMask);
  if (code == 0) {
    if (length < 2) return QTR1_STC_INVALIDLENGTH;
    // memcpy is used because record has no alignment guarantee.
    memcpy(&code, record, 2);
  }
  // Reducing the code to its protocol sequence drops any method, so Resolve picks the default
  // transport or, failing that, the latest registered one.
  code = ProtseqOf(code);
  if (TraceBoth(kTraceInput, kTraceDetail))
    TracePrintf(__LINE__, "iOpt=0x%08X, Protseq=0x%04X\n", options, code);
  QTR1_stc_t status = Resolve(code, &address->icb, &address->tcb, &address->fcb);
  if (status != QTR1_STC_OK) return status;
  SDB* sdb = LocateSDB(false);
  if (options & kInternalizeOpen) {
    if (address->tcb == nullptr) return QTR1_STC_PROTSEQMETHODINVALID;
    // Turns away a disabled transport before open_lock is taken. OpenTransportProvider repeats the
    // test under the lock.
    if (address->tcb->flags.load() & kTransportDisabled) return QTR1_STC_TRANSPORTDISABLED;
    if (!IsOpen(address->tcb)) {
      status = OpenTransportProvider(sdb, address->tcb);
      if (status != QTR1_STC_OK) return status;
    }
  }
  address->protseq = code;
  address->header_length = sdb->header_length[code];
  // Read after the optional open, since opening may have put a new vector at the head of the
  // chain.
  const MergedVector* head = ChainHead(address->fcb);
  uint32_t header = address->header_length;
  // The header is not counted against the family limits: 16 bytes with a 2-byte header leave 14. A
  // record shorter than its header gives 0 instead of wrapping round to a huge length.
  uint32_t family_length = length >= header ? length - header : 0;
  if (family_length < head->avt.min_common_length || length < head->avt.min_common_length) {
    if (TraceAll(kTraceError | kTraceFlow | kTraceReport | kTraceDetail))
      TracePrintf(__LINE__, "extLen=%u, MinSock=%u\n", family_length, head->avt.min_common_length);
    return QTR1_STC_BUFTOOSMALL;
  }
  if (family_length > head->avt.max_common_length) {
    if (!(options & kInternalizeTruncate)) {
      if (TraceAll(kTraceError | kTraceFlow | kTraceReport | kTraceDetail))
        TracePrintf(__LINE__, "extLen=%u, MaxSock=%u\n", family_length,
                    head->avt.max_common_length);
      return QTR1_STC_BUFTOOLARGE;
    }
    // With truncation allowed, a payload of 30 bytes against a maximum of 14 is cut to its first
    // 14.
    family_length = head->avt.max_common_length;
  }
  // The descriptor points into the caller's record and copies nothing, so a descriptor handed back
  // through external is usable only as long as that record exists.
  QTR1_ad_t common{family_length, const_cast<uint8_t*>(record + header)};
  if (options & kInternalizeZero) memset(common.bytes, 0, family_length);
  if (external) *external = common;
  // The length is the capacity of the native buffer on the way in. The trace after the conversion
  // reads the same field as the length of the result.
  address->descriptor = QTR1_ad_t{kNativeBufferLength, address->native};
  if (head->avt.to_native == nullptr) return QTR1_STC_FUNCTIONUNAVAILABLE;
  status = head->avt.to_native(&address->descriptor, &common);
  if (TraceAll(kTraceDetail | kTraceOutput)) {
    TraceDump(__LINE__, address->native, address->descriptor.length, "bufInt");
    TraceDump(__LINE__, common.bytes, common.length, "bufExt");
  }
  return status;
}

}  // namespace qtr
