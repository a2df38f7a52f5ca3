// BER primitives.
#include "qfn/ber.h"

namespace qfn::ber {

namespace {

constexpr uint8_t kHighTagNumber = 0x1F;
constexpr uint8_t kMore = 0x80;  // on length octets: the long form; on base-128 octets: more follow

}  // namespace

// ---- Reading ------------------------------------------------------------------------------

size_t ReadTag(const uint8_t* in, size_t size, uint32_t* tag, size_t maxOctets) {
  if (size == 0 || maxOctets == 0) return 0;
  uint32_t value = in[0];
  if ((in[0] & kHighTagNumber) != kHighTagNumber) {
    *tag = value;
    return 1;
  }
  for (size_t i = 1; i < size && i < maxOctets && i < 4; ++i) {
    value = value << 8 | in[i];
    if ((in[i] & kMore) == 0) {
      *tag = value;
      return i + 1;
    }
  }
  return 0;
}

size_t ReadLength(const uint8_t* in, size_t size, uint32_t* length, size_t maxOctets) {
  if (size == 0) return 0;
  if ((in[0] & kMore) == 0) {
    *length = in[0];
    return 1;
  }
  size_t octets = in[0] & 0x7F;
  if (octets == 0 || octets > maxOctets || octets > 4 || octets > size - 1) return 0;
  uint32_t value = 0;
  for (size_t i = 1; i <= octets; ++i) value = value << 8 | in[i];
  *length = value;
  return 1 + octets;
}

bool ReadSigned(const uint8_t* content, size_t length, int64_t* value) {
  if (length > 8) return false;
  uint64_t v = (length > 0 && (content[0] & 0x80)) ? ~uint64_t{0} : 0;
  for (size_t i = 0; i < length; ++i) v = v << 8 | content[i];
  *value = static_cast<int64_t>(v);
  return true;
}

bool ReadUnsigned(const uint8_t* content, size_t length, uint64_t* value) {
  if (length > 9 || (length == 9 && content[0] != 0)) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < length; ++i) v = v << 8 | content[i];
  *value = v;
  return true;
}

size_t ReadSubidentifier(const uint8_t* in, size_t size, uint32_t* value) {
  uint64_t v = 0;
  for (size_t i = 0; i < size; ++i) {
    v = v << 7 | (in[i] & 0x7F);
    if (v > 0xFFFFFFFFu) return 0;
    if ((in[i] & kMore) == 0) {
      *value = static_cast<uint32_t>(v);
      return i + 1;
    }
  }
  return 0;  // the last octet still said more follow
}

bool ReadObjectIdentifier(const uint8_t* content, size_t length, uint32_t* arcs, size_t capacity,
                          size_t* count) {
  size_t n = 0;
  for (size_t at = 0; at < length;) {
    uint32_t v = 0;
    size_t used = ReadSubidentifier(content + at, length - at, &v);
    if (used == 0) return false;
    at += used;
    if (n == 0) {
      // The first sub-identifier joins two arcs; a first arc of 2 takes any second.
      if (capacity < 2) return false;
      arcs[0] = v < 80 ? v / 40 : 2;
      arcs[1] = v - arcs[0] * 40;
      n = 2;
    } else {
      if (n >= capacity) return false;
      arcs[n++] = v;
    }
  }
  *count = n;
  return true;
}

// ---- Writing ------------------------------------------------------------------------------

size_t LengthSize(uint32_t length) {
  if (length < 0x80) return 1;
  if (length <= 0xFF) return 2;
  if (length <= 0xFFFF) return 3;
  if (length <= 0xFFFFFF) return 4;
  return 5;
}

size_t WriteLength(uint8_t* out, uint32_t length) {
  size_t size = LengthSize(length);
  if (size == 1) {
    out[0] = static_cast<uint8_t>(length);
    return 1;
  }
  return WriteLength(out, length, size - 1);
}

size_t WriteLength(uint8_t* out, uint32_t length, size_t octets) {
  out[0] = static_cast<uint8_t>(kMore | octets);
  for (size_t i = 0; i < octets; ++i)
    out[1 + i] = static_cast<uint8_t>(length >> (8 * (octets - 1 - i)));
  return 1 + octets;
}

size_t SignedSize(int64_t value) {
  size_t size = 1;
  // Each further octet doubles the range by 8 bits; stop where the value fits.
  while (size < 8) {
    int64_t limit = int64_t{1} << (8 * size - 1);
    if (value >= -limit && value < limit) break;
    ++size;
  }
  return size;
}

size_t WriteSigned(uint8_t* out, int64_t value) {
  size_t size = SignedSize(value);
  uint64_t bits = static_cast<uint64_t>(value);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * (size - 1 - i)));
  return size;
}

size_t UnsignedSize(uint64_t value) {
  size_t size = 1;
  while (size < 8 && (value >> (8 * size)) != 0) ++size;
  // A top bit set would read back as a sign: a zero octet goes in front.
  if ((value >> (8 * size - 1)) & 1) ++size;
  return size;
}

size_t WriteUnsigned(uint8_t* out, uint64_t value) {
  size_t size = UnsignedSize(value);
  for (size_t i = 0; i < size; ++i) {
    size_t shift = 8 * (size - 1 - i);
    out[i] = shift < 64 ? static_cast<uint8_t>(value >> shift) : 0;
  }
  return size;
}

size_t SubidentifierSize(uint64_t value) {
  size_t size = 1;
  while (size < kMaxSubidentifier && (value >> (7 * size)) != 0) ++size;
  return size;
}

size_t WriteSubidentifier(uint8_t* out, uint64_t value) {
  size_t size = SubidentifierSize(value);
  for (size_t i = 0; i < size; ++i) {
    uint8_t septet = static_cast<uint8_t>((value >> (7 * (size - 1 - i))) & 0x7F);
    out[i] = i + 1 < size ? static_cast<uint8_t>(septet | kMore) : septet;
  }
  return size;
}

namespace {

bool IsIdentifier(const uint32_t* arcs, size_t count) {
  if (count == 0 || arcs[0] > 2) return false;
  return count < 2 || arcs[0] == 2 || arcs[1] < 40;
}

uint64_t FirstSubidentifier(const uint32_t* arcs, size_t count) {
  return uint64_t{40} * arcs[0] + (count >= 2 ? arcs[1] : 0);
}

}  // namespace

size_t ObjectIdentifierSize(const uint32_t* arcs, size_t count) {
  if (!IsIdentifier(arcs, count)) return 0;
  size_t size = SubidentifierSize(FirstSubidentifier(arcs, count));
  for (size_t i = 2; i < count; ++i) size += SubidentifierSize(arcs[i]);
  return size;
}

size_t WriteObjectIdentifier(uint8_t* out, const uint32_t* arcs, size_t count) {
  if (!IsIdentifier(arcs, count)) return 0;
  size_t size = WriteSubidentifier(out, FirstSubidentifier(arcs, count));
  for (size_t i = 2; i < count; ++i) size += WriteSubidentifier(out + size, arcs[i]);
  return size;
}

}  // namespace qfn::ber
