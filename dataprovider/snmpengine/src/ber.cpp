// BER primitives.
#include "ber.h"

#include <cstring>

#include "qfn/ber.h"

namespace gnxhost::ber {

namespace {

void Advance(Reader* r, uint32_t n) {
  r->p += n;
  r->remaining -= n;
}

}  // namespace

bool ReadLength(Reader* r, uint32_t* length) {
  size_t used = qfn::ber::ReadLength(r->p, r->remaining, length, 3);
  if (used == 0) return false;
  Advance(r, static_cast<uint32_t>(used));
  return true;
}

bool ReadHeader(Reader* r, uint8_t* tag, uint32_t* length) {
  uint32_t identifier = 0;
  if (r->remaining < 2 || qfn::ber::ReadTag(r->p, r->remaining, &identifier, 1) == 0) return false;
  *tag = static_cast<uint8_t>(identifier);
  Advance(r, 1);
  if (!ReadLength(r, length)) return false;
  return *length <= r->remaining;
}

bool ReadSignedContent(const uint8_t* content, uint32_t length, int32_t* value, uint8_t* reported_tag) {
  // Five octets hold every 32-bit number (a leading zero before an unsigned one).
  int64_t v = 0;
  if (length > 5 || !qfn::ber::ReadSigned(content, length, &v)) return false;
  *value = static_cast<int32_t>(v);
  *reported_tag = 0x02;
  if (length > 4 && !(content[0] & 0x80)) *reported_tag = 0x42;
  return true;
}

bool ReadInteger(Reader* r, int32_t* value, uint8_t* reported_tag) {
  uint8_t tag;
  uint32_t length;
  if (!ReadHeader(r, &tag, &length) || tag != 0x02) return false;
  if (!ReadSignedContent(r->p, length, value, reported_tag)) return false;
  Advance(r, length);
  return true;
}

bool ReadUnsigned(const uint8_t* content, uint32_t length, uint32_t* value) {
  // Five octets hold every 32-bit number (a leading zero before a large one).
  uint64_t v = 0;
  if (length > 5 || !qfn::ber::ReadUnsigned(content, length, &v)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool ReadUnsigned64(const uint8_t* content, uint32_t length, uint64_t* value) {
  return qfn::ber::ReadUnsigned(content, length, value);
}

StringResult ReadOctetString(Reader* r, uint8_t expected_tag, uint32_t max, const uint8_t** content,
                             uint32_t* length) {
  uint8_t tag;
  if (!ReadHeader(r, &tag, length) || tag != expected_tag) return StringResult::kMalformed;
  if (*length > max) return StringResult::kTooLong;
  *content = r->p;
  r->p += *length;
  r->remaining -= *length;
  return StringResult::kOk;
}

bool DecodeOid(const uint8_t* content, uint32_t length, uint32_t* out, uint32_t capacity,
               uint32_t* count) {
  size_t n = 0;
  if (!qfn::ber::ReadObjectIdentifier(content, length, out, capacity, &n)) return false;
  *count = static_cast<uint32_t>(n);
  return true;
}

int32_t PutBytes(Writer* w, const uint8_t* data, uint32_t length) {
  if (w->Room() < length) return SNMP_RC_OUT_OF_BUFFER;
  w->p -= length;
  if (length) std::memcpy(w->p, data, length);
  return SNMP_RC_OK;
}

int32_t PutHeader(Writer* w, uint8_t tag, uint32_t length) {
  uint8_t header[1 + qfn::ber::kMaxLength];
  header[0] = tag;
  size_t size = 1 + qfn::ber::WriteLength(header + 1, length);
  return PutBytes(w, header, static_cast<uint32_t>(size));
}

int32_t PutInteger(Writer* w, int32_t value) {
  uint8_t content[qfn::ber::kMaxInteger];
  uint32_t size = static_cast<uint32_t>(qfn::ber::WriteSigned(content, value));
  int32_t rc = PutBytes(w, content, size);
  return rc ? rc : PutHeader(w, 0x02, size);
}

int32_t PutUnsigned(Writer* w, uint8_t tag, uint64_t value) {
  uint8_t content[qfn::ber::kMaxInteger];
  uint32_t size = static_cast<uint32_t>(qfn::ber::WriteUnsigned(content, value));
  int32_t rc = PutBytes(w, content, size);
  return rc ? rc : PutHeader(w, tag, size);
}

int32_t PutOctetString(Writer* w, uint8_t tag, const uint8_t* data, uint32_t length) {
  if (w->Room() < length + 4) return SNMP_RC_OUT_OF_BUFFER;
  int32_t rc = PutBytes(w, data, length);
  return rc ? rc : PutHeader(w, tag, length);
}

int32_t PutOid(Writer* w, const uint32_t* subids, uint32_t count) {
  if (count > 0 && qfn::ber::ObjectIdentifierSize(subids, count) == 0) return SNMP_RC_INVALID_OID;
  // The writer fills backwards: the last sub-identifier first, the header last.
  uint8_t* end = w->p;
  uint8_t octets[qfn::ber::kMaxSubidentifier];
  for (uint32_t i = count; i > 2; --i) {
    size_t n = qfn::ber::WriteSubidentifier(octets, subids[i - 1]);
    if (int32_t rc = PutBytes(w, octets, static_cast<uint32_t>(n))) return rc;
  }
  if (count > 0) {
    uint64_t first = uint64_t{40} * subids[0] + (count >= 2 ? subids[1] : 0);
    size_t n = qfn::ber::WriteSubidentifier(octets, first);
    if (int32_t rc = PutBytes(w, octets, static_cast<uint32_t>(n))) return rc;
  }
  return PutHeader(w, 0x06, static_cast<uint32_t>(end - w->p));
}

}  // namespace gnxhost::ber
