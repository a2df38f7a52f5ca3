// The Unicode transforms between UTF-8 and big-endian Unicode units, and code-page names.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/client_internal.h"
#include "codeset/codeset.h"

namespace qbscore {

// Converts between UTF-8 and big-endian units of a given byte width, and supplies a code-page name
// with a default for a null or empty one. Both converters collect their result first and then
// return it in a malloc block that the caller frees; on failure the output pointer stays null and
// the length zero. Decoding starts from the caller's width, raised to at least two, and widens
// every unit to suit the longest sequence met.
char* ldap_get_iconv_compliant_codepage(const char* name) {
  const char* use = name;
  if (name == nullptr) {
    ldap_debug_printf(LDBG_TRACE, "ldap_get_iconv_compliant_codepage() \n");
    use = "ISO8859-1";
    ldap_debug_printf(LDBG_TRACE, "ldap_get_iconv_compliant_codepage(): using default: %s\n", use);
  } else {
    ldap_debug_printf(LDBG_TRACE, "ldap_get_iconv_compliant_codepage(): %s\n", name);
    if (*name == '\0') {
      use = "ISO8859-1";
      ldap_debug_printf(LDBG_TRACE, "ldap_get_iconv_compliant_codepage(): replacing empty string with default: %s\n", use);
    }
  }
  if (strcmp(use, "HELMORA-932") == 0) use = "HELMORA-943";
  return ldap_strdup(use);
}

// Each unit, read most significant byte first, becomes its UTF-8 form (up to seven bytes).
int convert_UniCodetoUTF8(const unsigned char* in, uint32_t len, int width, unsigned char** out, uint32_t* outlen) {
  *out = nullptr;
  *outlen = 0;
  // The width is tested first because a zero width would divide by zero; a trailing partial unit,
  // such as 3 bytes at width 2, is refused before anything is written.
  if (width < 1 || len % static_cast<uint32_t>(width) != 0) return LDAP_ENCODING_ERROR;
  std::vector<unsigned char> buf;
  buf.reserve(len * 110 / 100 + 1);
  for (uint32_t i = 0; i < len; i += static_cast<uint32_t>(width)) {
    uint64_t v = 0;
    for (int b = 0; b < width; ++b) v = (v << 8) | in[i + static_cast<uint32_t>(b)];
    auto cont = [&](int shift) { buf.push_back(static_cast<unsigned char>(0x80 | ((v >> shift) & 0x3F))); };
    if (v < 0x80) {
      buf.push_back(static_cast<unsigned char>(v));
    } else if (v < 0x800) {
      buf.push_back(static_cast<unsigned char>(0xC0 | (v >> 6)));
      cont(0);
    } else if (v < 0x10000) {
      // For example 0x20AC gives 0xE0 | 2 = E2, then 82 from cont(6) and AC from cont(0).
      buf.push_back(static_cast<unsigned char>(0xE0 | (v >> 12)));
      cont(6);
      cont(0);
    } else if (v < 0x200000) {
      buf.push_back(static_cast<unsigned char>(0xF0 | (v >> 18)));
      cont(12);
      cont(6);
      cont(0);
    } else if (v <= 0x3FFFFFF) {
      buf.push_back(static_cast<unsigned char>(0xF8 | (v >> 24)));
      for (int s = 18; s >= 0; s -= 6) cont(s);
    } else if (v <= 0x7FFFFFFF) {
      buf.push_back(static_cast<unsigned char>(0xFC | ((v >> 30) & 0x01)));
      for (int s = 24; s >= 0; s -= 6) cont(s);
    } else {
      // The lead byte FE carries no value bits; the next byte holds two and the last five hold six
      // each, 32 bits in all.
      buf.push_back(0xFE);
      buf.push_back(static_cast<unsigned char>(0x80 | ((v >> 30) & 0x03)));
      for (int s = 24; s >= 0; s -= 6) cont(s);
    }
  }
  // malloc(0) may return null, which would be mistaken for lack of memory, so an empty result
  // still gets one byte.
  auto* block = static_cast<unsigned char*>(malloc(buf.size() ? buf.size() : 1));
  if (block == nullptr) return LDAP_NO_MEMORY;
  if (!buf.empty()) memcpy(block, buf.data(), buf.size());
  *out = block;
  *outlen = static_cast<uint32_t>(buf.size());
  return 0;
}

int convert_UTF8toUniCode(const unsigned char* in, uint32_t len, unsigned char** out, uint32_t* outlen, int* width) {
  *out = nullptr;
  *outlen = 0;
  int w = *width < 2 ? 2 : *width;
  std::vector<uint32_t> values;
  for (uint32_t i = 0; i < len;) {
    unsigned char b = in[i];
    int n;
    uint32_t v;
    if (b < 0x80) {
      n = 1;
      v = b;
    } else if (b < 0xC0) {
      // A continuation byte cannot begin a character.
      return LDAP_DECODING_ERROR;
    } else if (b < 0xE0) {
      n = 2;
      v = b & 0x1F;
    } else if (b < 0xF0) {
      n = 3;
      v = b & 0x0F;
    } else if (b < 0xF8) {
      n = 4;
      v = b & 0x07;
    } else if (b < 0xFC) {
      n = 5;
      v = b & 0x03;
    } else if (b < 0xFE) {
      n = 6;
      v = b & 0x01;
    } else {
      n = 7;
      v = 0;
    }
    if (i + static_cast<uint32_t>(n) > len) return LDAP_DECODING_ERROR;
    for (int k = 1; k < n; ++k) {
      unsigned char c = in[i + static_cast<uint32_t>(k)];
      // In the seven-byte form the second byte gives just two bits, matching what
      // convert_UniCodetoUTF8 writes.
      v = (n == 7 && k == 1) ? (c & 0x03) : ((v << 6) | (c & 0x3F));
    }
    // Up to three bytes carry 16 bits, four carry 21 and so need three bytes, and longer forms
    // need four.
    int need = n <= 3 ? 2 : n == 4 ? 3 : 4;
    if (need > w) w = need;
    values.push_back(v);
    i += static_cast<uint32_t>(n);
  }
  size_t size = values.size() * static_cast<size_t>(w);
  auto* block = static_cast<unsigned char*>(malloc(size ? size : 1));
  if (block == nullptr) return LDAP_NO_MEMORY;
  size_t p = 0;
  for (uint32_t v : values) {
    // The width is known only after the whole input is read, so writing waits until now. "A"
    // followed by U+1F600 gives width 3 and the bytes 00 00 41 01 F6 00.
    for (int b = w - 1; b >= 0; --b) block[p++] = static_cast<unsigned char>(v >> (8 * b));
  }
  *out = block;
  *outlen = static_cast<uint32_t>(size);
  *width = w;
  return 0;
}

}  // namespace qbscore
