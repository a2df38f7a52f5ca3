// EBCDIC form of network data, the check sum, byte reversal and record scrambling.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "xdpudp/encodings.h"

namespace {

RAS1_EPB scramble_trace = {"scramble", __FILE__, "XDPUDP", 0, 0};

// ASCII to EBCDIC code page 037, one entry per ASCII byte.
constexpr uint8_t kAsciiToEbcdic[128] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x2E, 0x2F, 0x16, 0x05, 0x25, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x3C, 0x3D, 0x32, 0x26, 0x18, 0x19, 0x3F, 0x27, 0x1C, 0x1D, 0x1E, 0x1F,
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1, 0x07,
};
constexpr uint8_t kEbcdicQuestionMark = 0x6F;

// The scramble alphabet is this product's own (any order of printable characters works,
// as long as every writer of scrambled files uses the same one). Ours: the 94 visible
// ASCII characters in a fixed shuffled order.
constexpr char kScrambleAlphabet[] =
    ",zr=U&6Fl]J\"pi:|xsQB;c@V3Z49AT+oI`hjk}RE7OmM/Sw\\{C)d<Yb[?*(0^!q-1~tD>.XnPaf%58HeKuW#G'vLN$gy_2";

int ScrambleLength() { return static_cast<int>(strlen(kScrambleAlphabet)); }

char* Walk(char* record, int32_t seed, int direction) {
  if (record == nullptr) return nullptr;
  const int length = ScrambleLength();
  int64_t t = seed;
  for (int64_t k = 1; record[k - 1] != '\0'; ++k) {
    char& c = record[k - 1];
    const char* at = strchr(kScrambleAlphabet, c);
    if (c != '\0' && at != nullptr) {
      int64_t p = at - kScrambleAlphabet;
      int64_t q = ((p + direction * t) % length + length) % length;
      c = kScrambleAlphabet[q];
    }
    t = (k % 2 != 0) ? t - k : t + k;
    t %= length;  // only t mod L matters; keeps t bounded on long records
  }
  return record;
}

}  // namespace

void QAV0_ConvertASCIItoEBCDIC(char* buffer, int length) {
  if (buffer == nullptr) return;
  for (int i = 0; i < length; ++i) {
    auto b = static_cast<uint8_t>(buffer[i]);
    buffer[i] = static_cast<char>(b < 0x80 ? kAsciiToEbcdic[b] : kEbcdicQuestionMark);
  }
}

void QAV0_ConvertDataToNetwork(char* buffer, int length) {
  if (buffer == nullptr) return;
  for (int i = 0; i < length; ++i) {
    auto b = static_cast<uint8_t>(buffer[i]);
    if (b >= 0x80 && (RAS1_Sync(&scramble_trace) & RAS1_DETAIL))
      RAS1_Printf(&scramble_trace, __LINE__,
                  "Warning: *src %d exceeds ascii_to_ebcdic array size, substituting question mark\n",
                  b);
  }
  QAV0_ConvertASCIItoEBCDIC(buffer, length);
}

uint16_t QAV0_ComputeCheckSum(const void* data, int size, int no_conversion) {
  if (size <= 0 || data == nullptr) {
    RAS1_Printf(&scramble_trace, __LINE__, "****Error: Received invalid DataSize value %d\n", size);
    return 0;
  }
  size_t words = (static_cast<size_t>(size) + 3) / 4;
  std::vector<uint8_t> copy(words * 4, 0);
  memcpy(copy.data(), data, static_cast<size_t>(size));
  if (no_conversion == 0) QAV0_ConvertDataToNetwork(reinterpret_cast<char*>(copy.data()), size);
  uint32_t sum = 0;
  for (size_t i = 0; i < copy.size(); i += 4) {
    const uint8_t* b = &copy[i];
    sum += qfn::LoadLE16(b) + qfn::LoadLE16(b + 2);
    sum += b[0] + 256u * b[2];
  }
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum = (sum >> 16) + sum;
  uint8_t folded[2];
  qfn::StoreLE16(folded, static_cast<uint16_t>(~sum & 0xFFFF));
  return qfn::LoadBE16(folded);  // the low 16 bits as they read in network byte order
}

void QAV0_ConvertShortEndian(uint16_t* value) {
  if (value != nullptr) qfn::Swap16(reinterpret_cast<uint8_t*>(value));
}

void QAV0_ConvertLongEndian(uint32_t* value) {
  if (value != nullptr) qfn::Swap32(reinterpret_cast<uint8_t*>(value));
}

void QAV0_CheckIntegerEndian(int size, void* value) {
  if (value == nullptr) return;
  if (size == 2) qfn::Swap16(static_cast<uint8_t*>(value));
  else if (size == 4) qfn::Swap32(static_cast<uint8_t*>(value));
}

char* QAV0_DecipherMetaRecord(char* record, int32_t seed) { return Walk(record, seed, -1); }
char* QAV0_EncipherRecord(char* record, int32_t seed) { return Walk(record, seed, +1); }

bool QAV0_ExtractXMLfield() { return false; }
