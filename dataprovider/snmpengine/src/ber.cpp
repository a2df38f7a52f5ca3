// BER primitives.
#include "ber.h"

#include <cstring>

namespace gnxhost::ber {

bool ReadLength(Reader* r, uint32_t* length) {
  if (r->remaining < 1) return false;
  uint8_t first = *r->p;
  if (first < 0x80) {
    *length = first;
    r->p++;
    r->remaining--;
    return true;
  }
  uint32_t count = first & 0x7f;
  if (count == 0 || count > 3 || r->remaining < 1 + count) return false;
  uint32_t value = 0;
  for (uint32_t i = 1; i <= count; ++i) value = value << 8 | r->p[i];
  r->p += 1 + count;
  r->remaining -= 1 + count;
  *length = value;
  return true;
}

bool ReadHeader(Reader* r, uint8_t* tag, uint32_t* length) {
  if (r->remaining < 2) return false;
  if ((*r->p & 0x1f) == 0x1f) return false;
  *tag = *r->p;
  r->p++;
  r->remaining--;
  if (!ReadLength(r, length)) return false;
  return *length <= r->remaining;
}

bool ReadSignedContent(const uint8_t* content, uint32_t length, int32_t* value, uint8_t* reported_tag) {
  // Five octets hold every 32-bit number (a leading zero before an unsigned one).
  if (length > 5) return false;
  uint32_t v = (length && (content[0] & 0x80)) ? 0xffffffffu : 0;
  for (uint32_t i = 0; i < length; ++i) v = v << 8 | content[i];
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
  r->p += length;
  r->remaining -= length;
  return true;
}

bool ReadUnsigned(const uint8_t* content, uint32_t length, uint32_t* value) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < length; ++i) v = v << 8 | content[i];
  *value = v;
  return true;
}

bool ReadUnsigned64(const uint8_t* content, uint32_t length, uint64_t* value) {
  // Nine octets hold every 64-bit number (a leading zero before a large one).
  if (length > 9) return false;
  uint64_t v = 0;
  for (uint32_t i = 0; i < length; ++i) v = v << 8 | content[i];
  *value = v;
  return true;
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
  uint32_t n = 0;
  uint32_t i = 0;
  while (i < length) {
    uint64_t v = 0;
    for (;;) {
      if (i >= length) return false;  // continuation bit on the last octet
      uint8_t o = content[i++];
      v = v << 7 | (o & 0x7f);
      if (v > 0xffffffffu) return false;
      if (!(o & 0x80)) break;
    }
    if (n == 0) {
      if (capacity < 2) return false;
      if (v / 40 < 2) {
        out[0] = static_cast<uint32_t>(v / 40);
        out[1] = static_cast<uint32_t>(v % 40);
      } else {
        out[0] = 2;
        out[1] = static_cast<uint32_t>(v - 80);
      }
      n = 2;
    } else {
      if (n >= capacity) return false;
      out[n++] = static_cast<uint32_t>(v);
    }
  }
  *count = n;
  return true;
}

int32_t PutBytes(Writer* w, const uint8_t* data, uint32_t length) {
  if (w->Room() < length) return SNMP_RC_OUT_OF_BUFFER;
  w->p -= length;
  if (length) std::memcpy(w->p, data, length);
  return SNMP_RC_OK;
}

int32_t PutHeader(Writer* w, uint8_t tag, uint32_t length) {
  uint8_t header[5];
  uint32_t n = 0;
  if (length < 0x80) {
    header[n++] = static_cast<uint8_t>(length);
  } else if (length < 0x100) {
    header[n++] = 0x81;
    header[n++] = static_cast<uint8_t>(length);
  } else if (length < 0x10000) {
    header[n++] = 0x82;
    header[n++] = static_cast<uint8_t>(length >> 8);
    header[n++] = static_cast<uint8_t>(length);
  } else {
    header[n++] = 0x83;
    header[n++] = static_cast<uint8_t>(length >> 16);
    header[n++] = static_cast<uint8_t>(length >> 8);
    header[n++] = static_cast<uint8_t>(length);
  }
  uint8_t all[6];
  all[0] = tag;
  std::memcpy(all + 1, header, n);
  return PutBytes(w, all, n + 1);
}

int32_t PutInteger(Writer* w, int32_t value) {
  uint8_t content[4];
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) content[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  uint32_t start = 0;
  // Drop leading octets that only repeat the sign.
  while (start < 3 && ((content[start] == 0x00 && !(content[start + 1] & 0x80)) ||
                       (content[start] == 0xff && (content[start + 1] & 0x80)))) {
    ++start;
  }
  int32_t rc = PutBytes(w, content + start, 4 - start);
  return rc ? rc : PutHeader(w, 0x02, 4 - start);
}

int32_t PutUnsigned(Writer* w, uint8_t tag, uint64_t value) {
  uint8_t content[9];
  content[0] = 0;
  for (int i = 0; i < 8; ++i) content[1 + i] = static_cast<uint8_t>(value >> (56 - 8 * i));
  uint32_t start = 1;
  while (start < 8 && content[start] == 0) ++start;
  if (content[start] & 0x80) --start;
  int32_t rc = PutBytes(w, content + start, 9 - start);
  return rc ? rc : PutHeader(w, tag, 9 - start);
}

int32_t PutOctetString(Writer* w, uint8_t tag, const uint8_t* data, uint32_t length) {
  if (w->Room() < length + 4) return SNMP_RC_OUT_OF_BUFFER;
  int32_t rc = PutBytes(w, data, length);
  return rc ? rc : PutHeader(w, tag, length);
}

int32_t PutOid(Writer* w, const uint32_t* subids, uint32_t count) {
  uint8_t* end = w->p;
  if (count >= 1) {
    if (subids[0] > 2 || (count >= 2 && subids[0] < 2 && subids[1] >= 40)) return SNMP_RC_INVALID_OID;
  }
  auto put_subid = [&](uint64_t v) -> int32_t {
    uint8_t octets[10];
    uint32_t n = 0;
    do {
      octets[9 - n] = static_cast<uint8_t>((v & 0x7f) | (n ? 0x80 : 0));
      v >>= 7;
      ++n;
    } while (v);
    return PutBytes(w, octets + 10 - n, n);
  };
  for (uint32_t i = count; i > 2; --i) {
    if (int32_t rc = put_subid(subids[i - 1])) return rc;
  }
  if (count >= 2) {
    if (int32_t rc = put_subid(uint64_t{40} * subids[0] + subids[1])) return rc;
  } else if (count == 1) {
    if (int32_t rc = put_subid(uint64_t{40} * subids[0])) return rc;
  }
  return PutHeader(w, 0x06, static_cast<uint32_t>(end - w->p));
}

}  // namespace gnxhost::ber
