/*
 * Turns broker requests and replies into byte bodies and back. Each encoder runs through Encoded
 * and each decoder through Decoded, which turn a raise inside the codec into 0 or false. An
 * encoder and its decoder must name the same fields in the same order, since the body carries no
 * field tags. Nor does it say whether a partition leads it, so both sides must agree on that from
 * the operation. Registration entries share one pair of helpers, used for updates and lookup
 * replies alike.
 */
#include "wire.h"

#include <cstring>

#include "qfn/pfm1.h"

namespace qrp::lbwire {

namespace {

// Runs a decoder; false when the body ended early or a count did not fit.
template <typename Decode>
bool Decoded(Decode decode) {
  // A raise abandons the decoder midway, so after false the output fields may be partly filled.
  return PFM1_Run(decode) == 0;
}

// Runs an encoder; the length written, or 0 when the body did not fit.
template <typename Encode>
uint32_t Encoded(uint8_t* body, uint32_t capacity, Encode encode) {
  StubWriter w(body, capacity);
  // 0 can stand for failure because no layout here is empty; the shortest, a status, takes 4
  // bytes.
  if (PFM1_Run([&] { encode(w); }) != 0) return 0;
  return static_cast<uint32_t>(w.Length());
}

// Partition names, annotations and driver texts are fixed character arrays.
void ReadEntry(StubReader& r, lb__entry_t* e) {
  // An entry takes 224 bytes: three UUIDs of 16, flags 4, annotation 64, address length 4 and 104
  // of address.
  r.Align(4);
  e->object = r.Uuid();
  e->type = r.Uuid();
  e->interface = r.Uuid();
  e->flags = r.U32();
  r.Chars(e->annotation, sizeof e->annotation);
  e->saddr_len = r.U32();
  // The address family travels as an integer, the address bytes as they are.
  uint16_t family = r.U16();
  // Splits the family low byte first whatever the machine's byte order, which is how FamilyOf
  // reads it. Family 2 becomes 02 00.
  e->saddr[0] = static_cast<uint8_t>(family);
  e->saddr[1] = static_cast<uint8_t>(family >> 8);
  // Copies the full 102 bytes whatever saddr_len says, which keeps the entry size fixed.
  r.Bytes(e->saddr + 2, sizeof e->saddr - 2);
}

void WriteEntry(StubWriter& w, const lb__entry_t& e) {
  w.Align(4);
  w.Uuid(e.object);
  w.Uuid(e.type);
  w.Uuid(e.interface);
  w.U32(e.flags);
  w.Chars(e.annotation, sizeof e.annotation);
  w.U32(e.saddr_len);
  // The shift binds before the or: bytes 34 12 give 0x34 | 0x1200, which is 0x1234.
  w.U16(static_cast<uint16_t>(e.saddr[0] | e.saddr[1] << 8));
  w.Bytes(e.saddr + 2, sizeof e.saddr - 2);
}

}  // namespace

bool SameRepresentation(uint32_t a, uint32_t b) {
  return StubConversionFrom(a, b, nullptr, nullptr).sameRepresentation;
}

// ---- Requests ----------------------------------------------------------------------------

uint32_t EncodeUpdate(uint8_t* body, uint32_t capacity, const lb__pid_t* partition,
                      const lb__entry_t& entry) {
  return Encoded(body, capacity, [&](StubWriter& w) {
    // The partition text puts 32 bytes in front, so the body grows from 224 to 256.
    if (partition) w.Chars(partition->name, kPartitionSize);
    WriteEntry(w, entry);
  });
}

bool DecodeUpdate(const uint8_t* body, uint32_t length, Conversion cv, lb__pid_t* partition,
                  lb__entry_t* entry) {
  return Decoded([&] {
    StubReader r(body, length, cv);
    if (partition) r.Chars(partition->name, kPartitionSize);
    ReadEntry(r, entry);
  });
}

uint32_t EncodeLookup(uint8_t* body, uint32_t capacity, const lb__pid_t* partition,
                      const LookupArgs& args) {
  // Three UUIDs, 64 characters and two words make 120 bytes, or 152 with a partition.
  return Encoded(body, capacity, [&](StubWriter& w) {
    if (partition) w.Chars(partition->name, kPartitionSize);
    w.Uuid(args.object);
    w.Uuid(args.type);
    w.Uuid(args.interface);
    w.Chars(args.annotation, sizeof args.annotation);
    w.U32(args.handle);
    w.U32(args.maximum);
  });
}

bool DecodeLookup(const uint8_t* body, uint32_t length, Conversion cv, lb__pid_t* partition,
                  LookupArgs* args) {
  return Decoded([&] {
    StubReader r(body, length, cv);
    if (partition) r.Chars(partition->name, kPartitionSize);
    args->object = r.Uuid();
    args->type = r.Uuid();
    args->interface = r.Uuid();
    r.Chars(args->annotation, sizeof args->annotation);
    args->handle = r.U32();
    args->maximum = r.U32();
  });
}

uint32_t EncodeQuery(uint8_t* body, uint32_t capacity, const lb__pid_t& partition) {
  return Encoded(body, capacity, [&](StubWriter& w) { w.Chars(partition.name, kPartitionSize); });
}

bool DecodeQuery(const uint8_t* body, uint32_t length, Conversion cv, lb__pid_t* partition) {
  return Decoded([&] {
    StubReader r(body, length, cv);
    r.Chars(partition->name, kPartitionSize);
  });
}

// ---- Replies -------------------------------------------------------------------------------

uint32_t EncodeStatus(uint8_t* body, uint32_t capacity, status__t status) {
  return Encoded(body, capacity, [&](StubWriter& w) { w.U32(status); });
}

bool DecodeStatus(const uint8_t* body, uint32_t length, Conversion cv, status__t* status) {
  return Decoded([&] {
    StubReader r(body, length, cv);
    *status = r.U32();
  });
}

uint32_t EncodeQueryReply(uint8_t* body, uint32_t capacity, uint32_t word,
                          const lb__query_t& record, status__t status) {
  return Encoded(body, capacity, [&](StubWriter& w) {
    w.U32(word);
    w.Chars(record.driver, sizeof record.driver);
    w.U32(record.code);
    w.U32(status);
  });
}

bool DecodeQueryReply(const uint8_t* body, uint32_t length, Conversion cv, uint32_t* word,
                      lb__query_t* record, status__t* status) {
  return Decoded([&] {
    StubReader r(body, length, cv);
    *word = r.U32();
    r.Chars(record->driver, sizeof record->driver);
    record->code = r.U32();
    *status = r.U32();
  });
}

status__t EncodeLookupReply(uint8_t* body, uint32_t capacity, Form form, const LookupReply& reply,
                            const lb__entry_t* entries, uint32_t* length) {
  // Only the low 16 bits count: a number of 0x10002 is checked and written as 2 entries, although
  // the full number also travels.
  uint16_t count = static_cast<uint16_t>(reply.number);
  uint16_t bound = form == Form::kGlobal ? static_cast<uint16_t>(reply.array_size)
                                         : static_cast<uint16_t>(LB_LOCAL_SLOTS);
  // Returns before *length is set, so the caller must look at the status first.
  if (count > bound) return QRP1_STC_INVALID_BOUND;
  *length = Encoded(body, capacity, [&](StubWriter& w) {
    w.U32(reply.handle);
    w.U32(reply.number);
    // The global head is 12 bytes with this field. The local one is 10, and the alignment before
    // the first entry pads it to 12, so LookupReplySize suits both forms: 2 entries take 16 + 448
    // = 464 bytes.
    if (form == Form::kGlobal) w.U16(bound);
    w.U16(count);
    for (uint32_t i = 0; i < count; ++i) WriteEntry(w, entries[i]);
    w.U32(reply.status);
  });
  return 0;
}

status__t DecodeLookupReply(const uint8_t* body, uint32_t length, Conversion cv, Form form,
                            uint32_t bound, LookupReply* reply, lb__entry_t* results) {
  status__t status = 0;
  bool whole = Decoded([&] {
    StubReader r(body, length, cv);
    reply->handle = r.U32();
    reply->number = r.U32();
    reply->array_size = form == Form::kGlobal ? r.U16() : 0;
    uint32_t count = r.U16();
    if (count > bound) {
      // Leaves the decoder normally, not by a raise, so the result counts as whole and this status
      // reaches the caller.
      status = QRP1_STC_INVALID_BOUND;
      return;
    }
    // The whole rest is checked before any entry lands in the caller's array.
    if (length < LookupReplySize(count)) PFM1__Raise(QRP1_STC_BAD_PKT);
    for (uint32_t i = 0; i < count; ++i) ReadEntry(r, &results[i]);
    reply->status = r.U32();
    // Replaces the 32-bit number from the body with the count of entries actually read.
    reply->number = count;
  });
  // Covers a raise from the reader as well as the size check above.
  if (!whole) return QRP1_STC_BAD_PKT;
  return status;
}

}  // namespace qrp::lbwire
