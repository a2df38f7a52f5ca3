// Translation between the local code page and UTF-8 (and UCS-2).
//
// The local code page is UTF-8 unless LDAP_CODEPAGE or the client's code-page
// routines choose another; conversions go through ICU converters under one
// process-wide lock.
#include <unicode/ucnv.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "ber/ber_internal.h"
#include "client/debug.h"
#include "client/env.h"
#include "codeset/codeset.h"

namespace qbscore {

namespace {

std::mutex g_xlate_mutex;

// Vendor code-page names map to names the converter library knows.
std::string converter_name(std::string name) {
  bool digits = !name.empty();
  for (char c : name) digits = digits && isdigit(static_cast<unsigned char>(c));
  if (digits) return "cp" + name;
  if (name.rfind("ISO8859", 0) == 0 && name.size() > 7) {
    std::string part = name.substr(7);
    if (!part.empty() && part[0] == '-') part.erase(0, 1);
    return "ISO-8859-" + part;
  }
  if (name == "UCS-2") return "UTF-16BE";
  return name;
}

std::string local_codepage() {
  if (!ldap_codepage_is_set()) ldap_set_iconv_codepage(nullptr);
  char* cp = ldap_get_iconv_local_codepage();
  std::string name = cp ? cp : "UTF-8";
  free(cp);
  return name;
}

bool is_utf8_name(const std::string& name) {
  return strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0;
}

int map_status(UErrorCode status) {
  if (status == U_BUFFER_OVERFLOW_ERROR) return 160;
  if (status == U_TRUNCATED_CHAR_FOUND) return 161;
  if (status == U_ILLEGAL_CHAR_FOUND || status == U_INVALID_CHAR_FOUND) return 162;
  return 82;
}

// Converts into the caller's buffer; outleft shrinks by the bytes written.
int convert_into(const std::string& to, const std::string& from, const char* in, uint32_t* inlen, char* out,
                 uint32_t* outleft) {
  std::lock_guard<std::mutex> guard(g_xlate_mutex);
  if (*inlen == 0) return 0;
  if (to == from) {
    if (*inlen > *outleft) return 160;
    memcpy(out, in, *inlen);
    *outleft -= *inlen;
    *inlen = 0;
    return 0;
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t written = ucnv_convert(converter_name(to).c_str(), converter_name(from).c_str(), out,
                                 static_cast<int32_t>(*outleft), in, static_cast<int32_t>(*inlen), &status);
  if (U_FAILURE(status)) return map_status(status);
  *outleft -= static_cast<uint32_t>(written);
  *inlen = 0;
  return 0;
}

int convert_alloc(const std::string& to, const std::string& from, char** text, ber_len_t* len, int free_input) {
  uint32_t outcap = *len * 3 + 1;
  char* out = static_cast<char*>(calloc(outcap, 1));
  if (out == nullptr) return 90;
  uint32_t inlen = *len, left = outcap;
  int rc = is_utf8_name(to) && is_utf8_name(from) ? convert_into("UTF-8", "UTF-8", *text, &inlen, out, &left)
                                                  : convert_into(to, from, *text, &inlen, out, &left);
  if (rc != 0) {
    free(out);
    return rc;
  }
  if (free_input) free(*text);
  *text = out;
  *len = outcap - left;
  return 0;
}

int public_xlate(const char* label, int direction, const char* in, uint32_t* inlen, char* out, uint32_t* outleft) {
  if (in == nullptr || inlen == nullptr || out == nullptr || outleft == nullptr) return 89;
  std::string local = local_codepage();
  ldap_debug_printf(LDBG_XLATE, "%s() locale: %s\tcodeset: %s\n", label, "C", local.c_str());
  ldap_take_reopen_flag(direction);
  if (is_utf8_name(local)) local = "UTF-8";
  switch (direction) {
    case 0: return convert_into("UTF-8", local, in, inlen, out, outleft);
    case 1: return convert_into(local, "UTF-8", in, inlen, out, outleft);
    case 2: return convert_into("UCS-2", local, in, inlen, out, outleft);
    case 3: return convert_into(local, "UCS-2", in, inlen, out, outleft);
    default: return 0;
  }
}

}  // namespace

int xlate_local_to_utf8(char** text, ber_len_t* len, int free_input) {
  std::string local = local_codepage();
  ldap_debug_printf(LDBG_XLATE, "xlate_local_to_utf8() locale: %s\tcodeset: %s\n", "C", local.c_str());
  return convert_alloc("UTF-8", local, text, len, free_input);
}

int xlate_utf8_to_local(char** text, ber_len_t* len, int free_input) {
  std::string local = local_codepage();
  ldap_debug_printf(LDBG_XLATE, "xlate_utf8_to_local() locale: %s\tcodeset: %s\n", "C", local.c_str());
  return convert_alloc(local, "UTF-8", text, len, free_input);
}

int ldap_xlate_local_to_utf8(const char* in, uint32_t* inlen, char* out, uint32_t* outleft) {
  return public_xlate("ldap_xlate_local_to_utf8", 0, in, inlen, out, outleft);
}
int ldap_xlate_utf8_to_local(const char* in, uint32_t* inlen, char* out, uint32_t* outleft) {
  return public_xlate("ldap_xlate_utf8_to_local", 1, in, inlen, out, outleft);
}
int ldap_xlate_local_to_unicode(const char* in, uint32_t* inlen, char* out, uint32_t* outleft) {
  return public_xlate("ldap_xlate_local_to_unicode", 2, in, inlen, out, outleft);
}
int ldap_xlate_unicode_to_local(const char* in, uint32_t* inlen, char* out, uint32_t* outleft) {
  return public_xlate("ldap_xlate_unicode_to_local", 3, in, inlen, out, outleft);
}

}  // namespace qbscore
