// Data representation conversion: scalar arrays, strings and floating-point
// values from a sender's representation into the local one, the character
// tables, and the runtime's storage routines for stubs and packets.
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "packet_header.h"

namespace {

// Turns data in a sender's representation into the local one, guided by a drep word that packs
// integer order, character set and float format. QRPR1_ConvertArray picks a conversion by type
// code and returns the position after its output, while strings and floats go on to the routines
// that stubs can also call directly. Floating-point values are first copied to a local buffer, put
// into the byte order the decoder expects, and then rebuilt as IEEE bits. The allocation routines
// at the end raise on failure instead of returning null for a nonzero size.
const uint8_t kAsciiToEbcdic[256] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x2E, 0x2F, 0x16, 0x05, 0x25, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x3C, 0x3D, 0x32, 0x26, 0x18, 0x19, 0x3F, 0x27, 0x1C, 0x1D, 0x1E, 0x1F,
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xAD, 0xE0, 0xBD, 0x5F, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1, 0x07,
    // Bytes 128 to 255 have no EBCDIC counterpart here: they become 0x6F ("?").
    0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F,
    0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F,
    0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F,
    0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F,
    0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F,
    0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F,
    0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F,
    0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F, 0x6F,
};

const uint8_t kEbcdicToAscii[256] = {
    0x00, 0x01, 0x02, 0x03, 0x3F, 0x09, 0x3F, 0x10, 0x3F, 0x3F, 0x3F, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x3F, 0x0A, 0x08, 0x3F, 0x18, 0x19, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x1C, 0x3F, 0x3F, 0x0A, 0x17, 0x1B, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x05, 0x06, 0x07,
    0x00, 0x00, 0x16, 0x00, 0x3F, 0x1E, 0x3F, 0x04, 0x3F, 0x3F, 0x3F, 0x3F, 0x14, 0x15, 0x00, 0x1A,
    0x20, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x2E, 0x3C, 0x28, 0x2B, 0x7C,
    0x26, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x21, 0x24, 0x2A, 0x29, 0x3B, 0x5E,
    0x2D, 0x2F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22,
    0x3F, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x3F, 0x3F, 0x3F, 0x5B, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x5D, 0x3F, 0x3F,
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x7D, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x5C, 0x3F, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x7C, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
};

// The first field is the block size, which QRPR1_InitData treats separately when it copies this
// record.
const QRPR1_static_t kStatic = {80, QRP_LOCAL_DREP, kAsciiToEbcdic, kEbcdicToAscii, {}};

// The low four bits hold the integer order, the next four the character set, and the byte above
// them the float format. For example, 0x0110 gives order 0, character set 1 and float format 1.
uint32_t IntOrder(uint32_t drep) { return drep & 0x0F; }
uint32_t CharSet(uint32_t drep) { return (drep >> 4) & 0x0F; }
uint32_t FloatFormat(uint32_t drep) { return (drep >> 8) & 0xFF; }

// Copies the input to v first, so source and destination may be the same address. The width must
// not exceed 8.
void Reverse(const uint8_t* source, uint8_t* destination, int width) {
  uint8_t v[8];
  memcpy(v, source, width);
  for (int i = 0; i < width; ++i) destination[i] = v[width - 1 - i];
}

// Expects VAX byte order: 16-bit words with the low byte first, and the word holding sign and
// exponent in front. VAX uses bias 128 with a fraction of the form 0.1f, IEEE uses bias 127 with
// 1.f, so the stored exponent drops by 2. For 1.0 the bytes 80 40 00 00 give e = 129, then 127,
// and the result 0x3F800000.
uint32_t VaxF(const uint8_t* b) {
  uint32_t s = (b[1] >> 7) & 1;
  uint32_t e = ((b[1] & 0x7Fu) << 1) | (b[0] >> 7);
  uint32_t f = ((b[0] & 0x7Fu) << 16) | (static_cast<uint32_t>(b[3]) << 8) | b[2];
  // A zero exponent means zero when the sign is clear, whatever the fraction holds. With the sign
  // set it is a VAX reserved operand, which becomes an IEEE NaN.
  if (e == 0) return s ? 0xFFBFFFFF : 0;
  // Exponent 1 has no IEEE counterpart; it becomes the smallest normal value.
  if (e < 2) e = 2 + 1;
  return (s << 31) | ((e - 2) << 23) | f;
}

// The same scheme as VaxF with an 11-bit exponent and bias 1024 against 1023, so the difference is
// again 2. For 1.0, b[0] = 0x10 and b[1] = 0x40 give e = 1025, then 1023, and a high word of
// 0x3FF00000.
void VaxG(const uint8_t* b, uint32_t* high, uint32_t* low) {
  uint32_t s = (b[1] >> 7) & 1;
  uint32_t e = ((b[1] & 0x7Fu) << 4) | (b[0] >> 4);
  uint32_t hf = ((b[0] & 0x0Fu) << 16) | (static_cast<uint32_t>(b[3]) << 8) | b[2];
  // Each 16-bit word has its low byte first, but the more significant word comes first, hence the
  // index order 5, 4, 7, 6.
  uint32_t lf = (static_cast<uint32_t>(b[5]) << 24) | (static_cast<uint32_t>(b[4]) << 16) |
                (static_cast<uint32_t>(b[7]) << 8) | b[6];
  if (e == 0) {
    *high = *low = s ? 0xFFF7FFFF : 0;
    return;
  }
  if (e < 2) e = 3;
  *high = (s << 31) | ((e - 2) << 20) | hf;
  *low = lf;
}

// w is the Cray word read as a native 64-bit value (after byte order fix).
void Cray(uint64_t w, uint32_t* high, uint32_t* low) {
  // A Cray word has a sign, a 15-bit exponent with bias 16384 and a 48-bit mantissa whose leading
  // 1 is stored. IEEE leaves that bit out, so it is masked off and the exponent becomes e - 1 +
  // 1023. For 1.0, e = 1 and mh = 0x8000 give 1023 and a high word of 0x3FF00000. Values too large
  // become infinity and values too small become zero, both with their sign. A word of all zero
  // bits has e = -16384 and becomes zero in the last branch.
  uint32_t s = static_cast<uint32_t>(w >> 63) << 31;
  int32_t e = static_cast<int32_t>((w >> 48) & 0x7FFF) - 16384;
  uint32_t mh = static_cast<uint32_t>((w >> 32) & 0xFFFF);
  uint32_t ml = static_cast<uint32_t>(w);
  if (e == 0 && mh == 0 && ml == 0) {
    *high = s;
    *low = 0;
  } else if (e - 1 >= 1024) {
    *high = s | 0x7FF00000;
    *low = 0;
  } else if (e - 1 >= -1023) {
    *high = s | (static_cast<uint32_t>(e + 1022) << 20) | ((mh & 0x7FFF) << 5) | (ml >> 27);
    *low = ml << 5;
  } else {
    *high = s;
    *low = 0;
  }
}

// Joins the halves as a number and stores it in the host's own byte order, so callers need no swap
// afterwards.
void StoreDouble(uint32_t high, uint32_t low, uint8_t* destination) {
  uint64_t bits = (static_cast<uint64_t>(high) << 32) | low;
  memcpy(destination, &bits, 8);
}

}  // namespace

extern "C" const QRPR1_static_t* QRPR1_StaticData(void) { return &kStatic; }

// The caller must set block->size to the room it has before the call. A caller with 16 bytes gets
// the first 16 bytes of the record and nothing beyond them.
extern "C" QRPR1_static_t* QRPR1_InitData(QRPR1_static_t* block) {
  uint32_t size = block->size;
  uint32_t n = size < sizeof kStatic ? size : sizeof kStatic;
  memcpy(block, &kStatic, n);
  // The copy has just overwritten the size field, so the caller's own value is put back.
  block->size = size;
  return block;
}

// The destination must have room for the whole string and its terminator; no length is passed.
extern "C" void rpc__cvt_string(uint32_t sender, uint32_t local, const uint8_t* source,
                                uint8_t* destination) {
  if (CharSet(sender) == CharSet(local)) {
    size_t n = strlen(reinterpret_cast<const char*>(source));
    memmove(destination, source, n + 1);
    return;
  }
  const uint8_t* table = CharSet(local) != 0 ? kAsciiToEbcdic : kEbcdicToAscii;
  size_t i = 0;
  // The end test comes after the write, so the terminator is converted too; both tables map 0 to
  // 0.
  do {
    destination[i] = table[source[i]];
  } while (source[i++] != 0);
}

extern "C" void QRPR_ConvertFloat(uint32_t sender, uint32_t local, const uint8_t* source,
                                  uint8_t* destination, uint8_t long_float) {
  int width = long_float ? 8 : 4;
  bool same_order = IntOrder(sender) == IntOrder(local);
  uint8_t b[8];
  // Working on a copy lets the result be written over the source.
  memcpy(b, source, width);
  switch (FloatFormat(sender)) {
    case 1: {  // VAX
      // The VAX decoders want the low byte of each 16-bit word first. A sender with another
      // integer order has the bytes of each pair exchanged, and the order of the pairs stays as it
      // is.
      if (IntOrder(sender) != 1)
        for (int i = 0; i < width; i += 2) std::swap(b[i], b[i + 1]);
      if (long_float) {
        uint32_t high, low;
        VaxG(b, &high, &low);
        StoreDouble(high, low, destination);
      } else {
        uint32_t bits = VaxF(b);
        memcpy(destination, &bits, 4);
      }
      return;
    }
    case 2: {  // Cray
      // Cray() takes a native 64-bit number, so the bytes must be in local order before they are
      // loaded into w.
      if (!same_order) Reverse(b, b, width);
      if (!long_float) {
        memcpy(destination, b, 4);
        return;
      }
      uint64_t w;
      memcpy(&w, b, 8);
      uint32_t high, low;
      Cray(w, &high, &low);
      StoreDouble(high, low, destination);
      return;
    }
    default:
      // IEEE, and formats this runtime cannot convert (hexadecimal mainframe
      // floats), which are passed on in byte order only.
      if (same_order) {
        memmove(destination, b, width);
      } else {
        Reverse(b, destination, width);
      }
      return;
  }
}

extern "C" void rpc__cvt_short_float(uint32_t sender, uint32_t local, const uint8_t* source,
                                     uint8_t* destination) {
  QRPR_ConvertFloat(sender, local, source, destination, 0);
}

extern "C" void rpc__cvt_long_float(uint32_t sender, uint32_t local, const uint8_t* source,
                                    uint8_t* destination) {
  QRPR_ConvertFloat(sender, local, source, destination, 1);
}

// For numeric types count is the number of elements, not bytes: type 7 with count 3 writes 12
// bytes and returns destination + 12.
extern "C" uint8_t* QRPR1_ConvertArray(uint32_t drep, uint32_t type, const uint8_t* source,
                                       uint8_t* destination, uint32_t count) {
  const uint32_t local = QRP_LOCAL_DREP;
  bool swap = IntOrder(drep) != IntOrder(local);
  switch (type) {
    case 2: {
      if (CharSet(drep) == CharSet(local)) {
        memmove(destination, source, count);
      } else {
        const uint8_t* table = CharSet(local) == 0 ? kEbcdicToAscii : kAsciiToEbcdic;
        for (uint32_t i = 0; i < count; ++i) destination[i] = table[source[i]];
      }
      return destination + count;
    }
    case 5: case 6: case 7: case 8: case 9: case 10: {
      int width = type <= 6 ? 2 : type <= 8 ? 4 : 8;
      for (uint32_t i = 0; i < count; ++i) {
        if (swap) {
          Reverse(source + i * width, destination + i * width, width);
        } else {
          memmove(destination + i * width, source + i * width, width);
        }
      }
      return destination + static_cast<size_t>(count) * width;
    }
    case 11: case 12: {
      int width = type == 11 ? 4 : 8;
      // A plain copy needs both the same float format and the same byte order; if either differs,
      // each element goes through QRPR_ConvertFloat.
      bool copy = FloatFormat(drep) == FloatFormat(local) && !swap;
      for (uint32_t i = 0; i < count; ++i) {
        if (copy) {
          memmove(destination + i * width, source + i * width, width);
        } else {
          QRPR_ConvertFloat(drep, local, source + i * width, destination + i * width,
                            type == 12);
        }
      }
      return destination + static_cast<size_t>(count) * width;
    }
    case 13: {
      // The string starts with a 2-byte length in the sender's order. It is not copied to the
      // destination and serves only to compute the returned position; the characters are copied up
      // to their terminator.
      uint16_t length = swap ? qrp::hdr::LoadBE16(source) : qrp::hdr::LoadLE16(source);
      if (CharSet(drep) != CharSet(local)) {
        rpc__cvt_string(drep, local, source + 2, destination);
      } else {
        size_t n = strlen(reinterpret_cast<const char*>(source + 2));
        memmove(destination, source + 2, n + 1);
      }
      return destination + length;
    }
    default:
      memmove(destination, source, count);
      return destination + count;
  }
}

// A size of 0 returns null without an error. Otherwise the result is never null, because a failed
// malloc raises.
extern "C" void* rpc__malloc(size_t size) {
  RAS1_DECLARE("QRP");
  if (size == 0) return nullptr;
  void* block = malloc(size);
  if (block == nullptr) PFM1__Raise(QRP0_Code(&RAS1__EPB_, __LINE__, QRP1_STC_CANT_MALLOC));
  return block;
}

extern "C" void rpc__free(void* block) { free(block); }

extern "C" uint8_t* rpc__alloc_pkt(uint32_t body_length) {
  // Widened to size_t before the addition, so a large body_length does not wrap in 32 bits where
  // size_t is wider.
  return static_cast<uint8_t*>(rpc__malloc(static_cast<size_t>(qrp::hdr::kSize) + body_length));
}

extern "C" void rpc__free_pkt(uint8_t* packet) { rpc__free(packet); }

// Takes the source first, unlike memmove. Zero and negative lengths copy nothing, and the regions
// may overlap.
extern "C" void rpc__block_copy(const void* source, void* destination, int32_t length) {
  if (length == -1 || length <= 0) return;
  memmove(destination, source, static_cast<size_t>(length));
}
