// The check sum, byte reversal and record scrambling.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "xdpudp/codepage.h"
#include "xdpudp/encodings.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB scramble_trace = {"scramble", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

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
