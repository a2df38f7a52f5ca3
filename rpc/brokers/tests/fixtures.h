// Hand-written body fixtures for the broker interfaces: bytes placed at the
// offsets of the layouts, in either byte order, independent of the codec.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "qrp/lbif.h"

namespace fixture {

struct Body {
  std::vector<uint8_t> bytes;
  explicit Body(size_t size) : bytes(size, 0) {}
  Body& At(size_t offset, std::initializer_list<uint8_t> values) {
    size_t i = offset;
    for (uint8_t v : values) bytes.at(i++) = v;
    return *this;
  }
  Body& Text(size_t offset, const char* text) {
    for (size_t i = 0; text[i]; ++i) bytes.at(offset + i) = static_cast<uint8_t>(text[i]);
    return *this;
  }
  Body& U32(size_t offset, uint32_t v, bool big) {
    return big ? At(offset, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)})
               : At(offset, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
  Body& U16(size_t offset, uint16_t v, bool big) {
    return big ? At(offset, {uint8_t(v >> 8), uint8_t(v)})
               : At(offset, {uint8_t(v), uint8_t(v >> 8)});
  }
  uint8_t* data() { return bytes.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
};

// The sample entry every fixture carries: three UUIDs, flags 5, annotation
// "Disk", a 16-byte ip.udp address whose bytes look like EBCDIC letters (so
// that a translation of address bytes would show).
inline lb__entry_t SampleEntry() {
  lb__entry_t e{};
  e.object = {0x11223344, 0x5566, 0x7788, 0x02, {0x81, 0x00, 0xC8, 0x66, 0x01, 0x02, 0x03}};
  e.type = {0xA1A2A3A4, 0xB1B2, 0xC1C2, 0x0D, {1, 2, 3, 4, 5, 6, 7}};
  e.interface = {0x01020304, 0x0506, 0x0708, 0x09, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
  e.flags = 5;
  strcpy(e.annotation, "Disk");
  e.saddr_len = 16;
  e.saddr[0] = 0x02;
  const uint8_t bytes[] = {0xC1, 0xC2, 0xC3, 0xC4, 0x7F, 0x00, 0x00, 0x01};
  memcpy(e.saddr + 2, bytes, sizeof bytes);
  return e;
}

// The sample entry's three UUIDs, one after the other from offset.
inline void PutSampleUuids(Body& b, size_t at, bool big) {
  if (big) {
    b.At(at + 0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    b.At(at + 16, {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xC1, 0xC2});
    b.At(at + 32, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  } else {
    b.At(at + 0, {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77});
    b.At(at + 16, {0xA4, 0xA3, 0xA2, 0xA1, 0xB2, 0xB1, 0xC2, 0xC1});
    b.At(at + 32, {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07});
  }
  b.At(at + 8, {0x02, 0x81, 0x00, 0xC8, 0x66, 0x01, 0x02, 0x03});
  b.At(at + 24, {0x0D, 1, 2, 3, 4, 5, 6, 7});
  b.At(at + 40, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10});
}

// The sample entry at offset in a body, integers in the given order; the
// annotation in EBCDIC when asked.
inline void PutSampleEntry(Body& b, size_t at, bool big, bool ebcdic = false) {
  PutSampleUuids(b, at, big);
  b.U32(at + 48, 5, big);
  if (ebcdic)
    b.At(at + 52, {0xC4, 0x89, 0xA2, 0x92});  // "Disk" in EBCDIC
  else
    b.Text(at + 52, "Disk");
  b.U32(at + 116, 16, big);
  b.U16(at + 120, 0x0002, big);
  b.At(at + 122, {0xC1, 0xC2, 0xC3, 0xC4, 0x7F, 0x00, 0x00, 0x01});
}

inline bool SameEntry(const lb__entry_t& a, const lb__entry_t& b) {
  return memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace fixture
