/*
 * Builds lookup tables for a code page from an ICU converter and answers conversions from them, so
 * ICU is needed only while building. codepageTables builds a page's tables on first request by
 * encoding each BMP unit outside the surrogates and recording the result in both directions. The
 * object in those tables points back to them through its data, and that is how GCEncode, GCDecode
 * and GCByteLength find them. An object without data gets the replacement character from GCDecode
 * and 0 from the other two.
 */
#include "codepage_data.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <map>
#include <memory>
#include <mutex>

namespace globalc {
namespace {

constexpr uint8_t kEnter = 0x0E;  // shift out of single-byte mode (EBCDIC SO)
constexpr uint8_t kLeave = 0x0F;  // shift back (EBCDIC SI)
constexpr uint16_t kReplacement = 0xFFFD;

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Puts the count in the top byte, so that characters of different lengths cannot share a key: the
// two bytes 81 40 give 0x02008140.
uint32_t decodeKey(const uint8_t* bytes, int count) {
  uint32_t key = static_cast<uint32_t>(count) << 24;
  for (int i = 0; i < count; ++i) key |= static_cast<uint32_t>(bytes[i]) << (8 * (count - 1 - i));
  return key;
}

// Bytes of one unit, without the shift bytes of a stateful page; 0 when unmapped.
int encodeOne(UConverter* c, char16_t unit, bool stateful, uint8_t* out) {
  char buffer[8];
  UErrorCode err = U_ZERO_ERROR;
  ucnv_resetFromUnicode(c);
  int32_t n = ucnv_fromUChars(c, buffer, sizeof buffer, &unit, 1, &err);
  if (U_FAILURE(err) || n <= 0) return 0;
  const auto* b = reinterpret_cast<const uint8_t*>(buffer);
  // ICU wraps a lone double-byte character in shifts, as 0E b1 b2 0F; just the middle two are
  // kept.
  if (stateful && n == 4 && b[0] == kEnter && b[3] == kLeave) {
    out[0] = b[1];
    out[1] = b[2];
    return 2;
  }
  if (n > 3 || (stateful && n != 1)) return 0;
  for (int i = 0; i < n; ++i) out[i] = b[i];
  return n;
}

uint16_t decodeSingle(UConverter* c, uint8_t byte) {
  char16_t unit[2];
  char source = static_cast<char>(byte);
  UErrorCode err = U_ZERO_ERROR;
  ucnv_resetToUnicode(c);
  int32_t n = ucnv_toUChars(c, unit, 2, &source, 1, &err);
  return U_SUCCESS(err) && n == 1 ? unit[0] : kReplacement;
}

std::unique_ptr<CodepageTables> build(const GCObject& codepage, const char* icuName) {
  UErrorCode err = U_ZERO_ERROR;
  ConverterPtr c(ucnv_open(icuName, &err));
  if (U_FAILURE(err)) return nullptr;
  // With the stop callbacks ICU reports an unmapped character as an error. Its default would write
  // the substitute, and the unit would look mapped.
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return nullptr;

  auto t = std::make_unique<CodepageTables>();
  GCCodepageData& d = t->data;
  bool stateful = ucnv_getType(c.get()) == UCNV_EBCDIC_STATEFUL;
  d.shiftSensitive = stateful ? 1 : 0;
  d.enterByte = stateful ? kEnter : 0;
  d.leaveByte = stateful ? kLeave : 0;
  d.maxCharLength = stateful ? 2 : static_cast<uint8_t>(ucnv_getMaxCharSize(c.get()));
  for (uint8_t& length : d.charLength) length = 1;

  t->encode.resize(0x10000);
  for (uint32_t u = 0; u < 0x10000; ++u) {
    // Surrogates are no characters on their own; their entries keep the count 0.
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    auto& entry = t->encode[u];
    int n = encodeOne(c.get(), static_cast<char16_t>(u), stateful, &entry[1]);
    entry[0] = static_cast<uint8_t>(n);
    if (n == 0) continue;
    // emplace keeps an existing entry, so if two units encode to the same bytes, the lower one
    // wins.
    t->decode.emplace(decodeKey(&entry[1], n), static_cast<uint16_t>(u));
    // Indexed by the lead byte: in UTF-8, U+20AC is E2 82 AC, so the length for E2 becomes 3.
    if (!stateful) d.charLength[entry[1]] = static_cast<uint8_t>(n);
  }
  if (ucnv_getType(c.get()) == UCNV_UTF8) {
    // These leads start characters above the BMP, which the loop over units does not reach.
    for (int lead = 0xF0; lead <= 0xF4; ++lead) d.charLength[lead] = 4;
  }
  for (int b = 0; b < 256; ++b) {
    d.singleByte[b] = d.charLength[b] == 1 ? decodeSingle(c.get(), static_cast<uint8_t>(b))
                                           : kReplacement;
  }
  char sub[8];
  int8_t subLength = sizeof sub;
  err = U_ZERO_ERROR;
  ucnv_getSubstChars(c.get(), sub, &subLength, &err);
  if (U_SUCCESS(err) && subLength >= 1 && subLength <= 3) {
    t->substitution[0] = static_cast<uint8_t>(subLength);
    for (int i = 0; i < subLength; ++i) t->substitution[1 + i] = static_cast<uint8_t>(sub[i]);
  }
  // Stateful pages substitute in single-byte mode.
  if (stateful) t->substitution = {1, 0x3F, 0, 0};

  // Both pointers lead into this heap object, so it may change owner, but a copy would still point
  // at the original.
  d.conversion = t.get();
  t->object = codepage;
  t->object.data = &t->data;
  return t;
}

}  // namespace

const CodepageTables* codepageTables(const GCObject& codepage, const char* icuName) {
  static std::mutex mutex;
  static std::map<uint16_t, std::unique_ptr<CodepageTables>> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = loaded.find(codepage.id);
  // A failed build is stored as null and not tried again. The key is the id alone, so a later call
  // with another icuName gets the first result.
  if (it == loaded.end()) it = loaded.emplace(codepage.id, build(codepage, icuName)).first;
  return it->second.get();
}

}  // namespace globalc

using namespace globalc;

namespace {
const CodepageTables* tablesOf(const GCObject* codepage) {
  if (codepage == nullptr || codepage->data == nullptr) return nullptr;
  return static_cast<const CodepageTables*>(codepage->data->conversion);
}
}  // namespace

extern "C" {

uint16_t GCDecode(const GCObject* codepage, const uint8_t* bytes, int length) {
  const CodepageTables* t = tablesOf(codepage);
  if (t == nullptr || length < 1 || length > 3) return 0xFFFD;
  if (length == 1) return t->data.singleByte[bytes[0]];
  auto it = t->decode.find(decodeKey(bytes, length));
  return it != t->decode.end() ? it->second : 0xFFFD;
}

int GCEncode(const GCObject* codepage, uint16_t unit, uint8_t* out, int outSize) {
  const CodepageTables* t = tablesOf(codepage);
  if (t == nullptr) return 0;
  // An unmapped unit takes the substitute, whose count is 0 if ICU supplied none that fits.
  const auto& entry = t->encode[unit][0] != 0 ? t->encode[unit] : t->substitution;
  int count = entry[0];
  // Nothing is written unless the whole character fits.
  if (count > outSize) return 0;
  for (int i = 0; i < count; ++i) out[i] = entry[1 + i];
  return count;
}

int GCByteLength(const GCObject* codepage, const uint8_t* text, int textLength, int count) {
  const CodepageTables* t = tablesOf(codepage);
  if (t == nullptr) return 0;
  const GCCodepageData& d = t->data;
  int position = 0;
  bool doubleByte = false;
  for (int chars = 0; chars < count && position < textLength;) {
    uint8_t b = text[position];
    int length;
    if (d.shiftSensitive) {
      // Shift bytes add to the position but not to the characters: for 0E 41 42 0F C1 and a count
      // of 2 the result is 5.
      if (b == d.enterByte || b == d.leaveByte) {
        doubleByte = b == d.enterByte;
        ++position;
        continue;
      }
      length = doubleByte ? d.maxCharLength : 1;
    } else {
      length = d.charLength[b];
    }
    // A character cut off by the end of the text is not counted.
    if (position + length > textLength) break;
    position += length;
    ++chars;
  }
  return position;
}

}  // extern "C"
