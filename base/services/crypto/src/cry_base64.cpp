#include "cry_base64.h"

#include "qbs_trace.h"
#include "qbscore/cry.h"

using qbs::kTraceError;

namespace qbs::cry {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(const unsigned char* bytes, std::size_t length) {
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (length - i == 1) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (length - i == 2) {
    uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

int32_t base64_decode(const char* text, std::size_t length, std::vector<unsigned char>* bytes) {
  bytes->clear();
  bytes->reserve(length / 4 * 3 + 3);
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t at = 0; at < length; at += 4) {
    std::size_t group = length - at < 4 ? length - at : 4;
    if (group < 2) {
      QBS_TRACE(kTraceError, "Cannot Base64 decode text: decode char set too short");
      return CRY_BASE64_FAILED;
    }
    std::size_t significant = group;
    if (group >= 3 && in[at + 2] == '=')
      significant = 2;
    else if (group == 4 && in[at + 3] == '=')
      significant = 3;
    uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int six = 0;
      if (k < significant) {
        six = value_of(in[at + k]);
        if (six < 0) {
          QBS_TRACE(kTraceError, "Cannot Base64 decode text: invalid ASCII char detected");
          return CRY_BASE64_FAILED;
        }
      }
      v = v << 6 | static_cast<uint32_t>(six);
    }
    bytes->push_back(static_cast<unsigned char>(v >> 16));
    if (significant >= 3) bytes->push_back(static_cast<unsigned char>(v >> 8));
    if (significant == 4) bytes->push_back(static_cast<unsigned char>(v));
  }
  return CRY_OK;
}

}  // namespace qbs::cry
