// Base64 (RFC 4648) for basic authentication texts. These texts carry credentials, so
// nothing here traces the text or the result.
#include <cstring>

#include "qfn/ras1.h"
#include "xdpudp/encodings.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB base64_trace = {"base64", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kMaxDecoded = 511;

int SixBits(unsigned char c) {
  const char* at = c != '\0' ? strchr(kAlphabet, c) : nullptr;
  return at != nullptr ? static_cast<int>(at - kAlphabet) : 0;  // outside the alphabet: 0
}

}  // namespace

int QAV0_EncodeBase64(const char* text, char* out, size_t out_size) {
  if (text == nullptr || *text == '\0' || out == nullptr) {
    RAS1_Printf(&base64_trace, __LINE__, "No input string was provided\n");
    return 0;
  }
  size_t length = strlen(text);
  size_t needed = (length + 2) / 3 * 4 + 1;
  if (needed > out_size) {
    RAS1_Printf(&base64_trace, __LINE__,
                "*****Base64 result of %zu bytes does not fit the output of %zu bytes\n", needed,
                out_size);
    return 0;
  }
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  char* o = out;
  for (size_t i = 0; i < length; i += 3) {
    size_t left = length - i;
    uint32_t group = in[i] << 16;
    if (left > 1) group |= in[i + 1] << 8;
    if (left > 2) group |= in[i + 2];
    *o++ = kAlphabet[(group >> 18) & 0x3F];
    *o++ = kAlphabet[(group >> 12) & 0x3F];
    *o++ = left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    *o++ = left > 2 ? kAlphabet[group & 0x3F] : '=';
  }
  *o = '\0';
  return 1;
}

int QAV0_DecodeBase64(const char* text, char* out, size_t out_size) {
  if (text == nullptr || *text == '\0' || out == nullptr || out_size == 0) {
    RAS1_Printf(&base64_trace, __LINE__, "No input string was provided\n");
    return 0;
  }
  size_t length = strlen(text);
  size_t produced = 0;
  unsigned char decoded[kMaxDecoded + 3];
  for (size_t i = 0; i < length && produced < kMaxDecoded; i += 4) {
    size_t chars = length - i < 4 ? length - i : 4;
    uint32_t group = 0;
    size_t data_chars = 0;
    for (size_t k = 0; k < 4; ++k) {
      unsigned char c = k < chars ? static_cast<unsigned char>(text[i + k]) : '=';
      if (c == '=' ) {
        group <<= 6;
        continue;
      }
      if (data_chars == k) ++data_chars;  // data only up to the first "="
      group = (group << 6) | static_cast<uint32_t>(SixBits(c));
    }
    size_t bytes = data_chars == 4 ? 3 : data_chars == 3 ? 2 : data_chars == 2 ? 1 : 0;
    for (size_t b = 0; b < bytes; ++b) decoded[produced++] = static_cast<unsigned char>(group >> (16 - 8 * b));
    if (bytes < 3) break;  // "=" or a short last group ends the data
  }
  if (produced > kMaxDecoded) produced = kMaxDecoded;
  // The result is a string: a decoded zero byte ends it.
  size_t text_length = strnlen(reinterpret_cast<const char*>(decoded), produced);
  if (text_length + 1 > out_size) {
    RAS1_Printf(&base64_trace, __LINE__,
                "*****Base64 decoded result of %zu bytes does not fit the output of %zu bytes\n",
                text_length + 1, out_size);
    return 0;
  }
  memcpy(out, decoded, text_length);
  out[text_length] = '\0';
  return 1;
}
