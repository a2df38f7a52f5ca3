#include "wire.h"

#include <cstring>

#include "qfn/bytes.h"

namespace qrp::lbwire {

namespace {

uint32_t IntFormat(uint32_t drep) { return drep & 0x0F; }
uint32_t CharSet(uint32_t drep) { return (drep >> 4) & 0x0F; }
uint32_t FloatFormat(uint32_t drep) { return (drep >> 8) & 0xFF; }

}  // namespace

Conversion ConversionFrom(uint32_t sender_drep, uint32_t local_drep, const uint8_t* ascii_to_ebcdic,
                          const uint8_t* ebcdic_to_ascii) {
  Conversion cv;
  cv.big_endian = IntFormat(sender_drep) == 0;
  if ((CharSet(sender_drep) != 0) != (CharSet(local_drep) != 0))
    cv.chars = CharSet(local_drep) != 0 ? ascii_to_ebcdic : ebcdic_to_ascii;
  return cv;
}

bool SameRepresentation(uint32_t a, uint32_t b) {
  return IntFormat(a) == IntFormat(b) && CharSet(a) == CharSet(b) &&
         FloatFormat(a) == FloatFormat(b);
}

// ---- Reader ----------------------------------------------------------------------------

const uint8_t* Reader::Take(uint32_t n) {
  if (!ok_ || at_ > length_ || n > length_ - at_) {
    ok_ = false;
    return nullptr;
  }
  const uint8_t* p = body_ + at_;
  at_ += n;
  return p;
}

uint16_t Reader::U16() {
  const uint8_t* p = Take(2);
  if (p == nullptr) return 0;
  return qfn::Load16(p, cv_.big_endian);
}

uint32_t Reader::U32() {
  Align();
  const uint8_t* p = Take(4);
  if (p == nullptr) return 0;
  return qfn::Load32(p, cv_.big_endian);
}

uuid__t Reader::Uuid() {
  uuid__t u{};
  u.time_high = U32();
  u.time_low = U16();
  u.reserved = U16();
  const uint8_t* p = Take(8);
  if (p == nullptr) return uuid__t{};
  u.family = p[0];
  memcpy(u.host, p + 1, 7);
  return u;
}

void Reader::Chars(char* out, uint32_t n) {
  const uint8_t* p = Take(n);
  if (p == nullptr) {
    memset(out, 0, n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<char>(cv_.chars ? cv_.chars[p[i]] : p[i]);
}

void Reader::Bytes(uint8_t* out, uint32_t n) {
  const uint8_t* p = Take(n);
  if (p == nullptr) {
    memset(out, 0, n);
    return;
  }
  memcpy(out, p, n);
}

void Reader::Align() {
  uint32_t aligned = (at_ + 3) & ~3u;
  if (aligned > length_) ok_ = false;
  at_ = aligned;
}

void Reader::Entry(lb__entry_t* e) {
  Align();
  e->object = Uuid();
  e->type = Uuid();
  e->interface = Uuid();
  e->flags = U32();
  Chars(e->annotation, sizeof e->annotation);
  e->saddr_len = U32();
  uint16_t family = U16();
  e->saddr[0] = static_cast<uint8_t>(family);
  e->saddr[1] = static_cast<uint8_t>(family >> 8);
  Bytes(e->saddr + 2, sizeof e->saddr - 2);
}

// ---- Writer ----------------------------------------------------------------------------

uint8_t* Writer::Take(uint32_t n) {
  if (!ok_ || at_ > capacity_ || n > capacity_ - at_) {
    ok_ = false;
    return nullptr;
  }
  uint8_t* p = body_ + at_;
  at_ += n;
  return p;
}

void Writer::U16(uint16_t v) {
  if (uint8_t* p = Take(2)) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
}

void Writer::U32(uint32_t v) {
  Align();
  if (uint8_t* p = Take(4)) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
  }
}

void Writer::Uuid(const uuid__t& u) {
  U32(u.time_high);
  U16(u.time_low);
  U16(u.reserved);
  if (uint8_t* p = Take(8)) {
    p[0] = u.family;
    memcpy(p + 1, u.host, 7);
  }
}

void Writer::Chars(const char* text, uint32_t n) {
  if (uint8_t* p = Take(n)) memcpy(p, text, n);
}

void Writer::Bytes(const uint8_t* data, uint32_t n) {
  if (uint8_t* p = Take(n)) memcpy(p, data, n);
}

void Writer::Align() {
  uint32_t pad = ((at_ + 3) & ~3u) - at_;
  if (pad == 0) return;
  if (uint8_t* p = Take(pad)) memset(p, 0, pad);
}

void Writer::Entry(const lb__entry_t& e) {
  Align();
  Uuid(e.object);
  Uuid(e.type);
  Uuid(e.interface);
  U32(e.flags);
  Chars(e.annotation, sizeof e.annotation);
  U32(e.saddr_len);
  U16(static_cast<uint16_t>(e.saddr[0] | e.saddr[1] << 8));
  Bytes(e.saddr + 2, sizeof e.saddr - 2);
}

// ---- Requests ----------------------------------------------------------------------------

uint32_t EncodeUpdate(uint8_t* body, uint32_t capacity, const lb__pid_t* partition,
                      const lb__entry_t& entry) {
  Writer w(body, capacity);
  if (partition) w.Chars(partition->name, kPartitionSize);
  w.Entry(entry);
  return w.length();
}

bool DecodeUpdate(const uint8_t* body, uint32_t length, Conversion cv, lb__pid_t* partition,
                  lb__entry_t* entry) {
  Reader r(body, length, cv);
  if (partition) r.Chars(partition->name, kPartitionSize);
  r.Entry(entry);
  return r.ok();
}

uint32_t EncodeLookup(uint8_t* body, uint32_t capacity, const lb__pid_t* partition,
                      const LookupArgs& args) {
  Writer w(body, capacity);
  if (partition) w.Chars(partition->name, kPartitionSize);
  w.Uuid(args.object);
  w.Uuid(args.type);
  w.Uuid(args.interface);
  w.Chars(args.annotation, sizeof args.annotation);
  w.U32(args.handle);
  w.U32(args.maximum);
  return w.length();
}

bool DecodeLookup(const uint8_t* body, uint32_t length, Conversion cv, lb__pid_t* partition,
                  LookupArgs* args) {
  Reader r(body, length, cv);
  if (partition) r.Chars(partition->name, kPartitionSize);
  args->object = r.Uuid();
  args->type = r.Uuid();
  args->interface = r.Uuid();
  r.Chars(args->annotation, sizeof args->annotation);
  args->handle = r.U32();
  args->maximum = r.U32();
  return r.ok();
}

uint32_t EncodeQuery(uint8_t* body, uint32_t capacity, const lb__pid_t& partition) {
  Writer w(body, capacity);
  w.Chars(partition.name, kPartitionSize);
  return w.length();
}

bool DecodeQuery(const uint8_t* body, uint32_t length, Conversion cv, lb__pid_t* partition) {
  Reader r(body, length, cv);
  r.Chars(partition->name, kPartitionSize);
  return r.ok();
}

// ---- Replies -------------------------------------------------------------------------------

uint32_t EncodeStatus(uint8_t* body, uint32_t capacity, status__t status) {
  Writer w(body, capacity);
  w.U32(status);
  return w.length();
}

bool DecodeStatus(const uint8_t* body, uint32_t length, Conversion cv, status__t* status) {
  Reader r(body, length, cv);
  *status = r.U32();
  return r.ok();
}

uint32_t EncodeQueryReply(uint8_t* body, uint32_t capacity, uint32_t word,
                          const lb__query_t& record, status__t status) {
  Writer w(body, capacity);
  w.U32(word);
  w.Chars(record.driver, sizeof record.driver);
  w.U32(record.code);
  w.U32(status);
  return w.length();
}

bool DecodeQueryReply(const uint8_t* body, uint32_t length, Conversion cv, uint32_t* word,
                      lb__query_t* record, status__t* status) {
  Reader r(body, length, cv);
  *word = r.U32();
  r.Chars(record->driver, sizeof record->driver);
  record->code = r.U32();
  *status = r.U32();
  return r.ok();
}

status__t EncodeLookupReply(uint8_t* body, uint32_t capacity, Form form, const LookupReply& reply,
                            const lb__entry_t* entries, uint32_t* length) {
  uint16_t count = static_cast<uint16_t>(reply.number);
  Writer w(body, capacity);
  w.U32(reply.handle);
  w.U32(reply.number);
  if (form == Form::kGlobal) {
    uint16_t size = static_cast<uint16_t>(reply.array_size);
    w.U16(size);
    w.U16(count);
    if (count > size) return QRP1_STC_INVALID_BOUND;
  } else {
    w.U16(count);
    if (count > LB_LOCAL_SLOTS) return QRP1_STC_INVALID_BOUND;
  }
  for (uint32_t i = 0; i < count; ++i) w.Entry(entries[i]);
  w.U32(reply.status);
  *length = w.length();
  return 0;
}

status__t DecodeLookupReply(const uint8_t* body, uint32_t length, Conversion cv, Form form,
                            uint32_t bound, LookupReply* reply, lb__entry_t* results) {
  Reader r(body, length, cv);
  reply->handle = r.U32();
  reply->number = r.U32();
  reply->array_size = form == Form::kGlobal ? r.U16() : 0;
  uint32_t count = r.U16();
  if (!r.ok()) return QRP1_STC_BAD_PKT;
  if (count > bound) return QRP1_STC_INVALID_BOUND;
  // The whole rest is checked before any entry lands in the caller's array.
  if (length < LookupReplySize(count)) return QRP1_STC_BAD_PKT;
  for (uint32_t i = 0; i < count; ++i) r.Entry(&results[i]);
  reply->status = r.U32();
  reply->number = count;
  return r.ok() ? 0 : QRP1_STC_BAD_PKT;
}

}  // namespace qrp::lbwire
