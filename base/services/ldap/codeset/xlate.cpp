// Translation of BER strings between the local code page and UTF-8.
//
// The local code page is UTF-8 unless LDAP_CODEPAGE names another one; the
// conversion itself goes through ICU converters.
#include <unicode/ucnv.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "ber/ber_internal.h"
#include "client/debug.h"

namespace qbscore {

namespace {

std::mutex g_xlate_mutex;  // every translation holds it

std::string local_codepage() {
  const char* cp = ldap_getenv("LDAP_CODEPAGE");
  if (cp && *cp) return cp;
  return "UTF-8";
}

bool is_utf8_name(const std::string& name) {
  return strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0;
}

int convert(const char* to, const char* from, char** text, ber_len_t* len, int free_input) {
  std::lock_guard<std::mutex> guard(g_xlate_mutex);
  ber_len_t inlen = *len;
  size_t outcap = static_cast<size_t>(inlen) * 3 + 1;
  char* out = static_cast<char*>(calloc(outcap, 1));
  if (out == nullptr) return 90;
  UErrorCode status = U_ZERO_ERROR;
  int32_t written = ucnv_convert(to, from, out, static_cast<int32_t>(outcap), *text, static_cast<int32_t>(inlen), &status);
  if (U_FAILURE(status)) {
    free(out);
    if (status == U_BUFFER_OVERFLOW_ERROR) return 160;
    if (status == U_TRUNCATED_CHAR_FOUND) return 161;
    if (status == U_ILLEGAL_CHAR_FOUND || status == U_INVALID_CHAR_FOUND) return 162;
    return 82;
  }
  if (free_input) free(*text);
  *text = out;
  *len = static_cast<ber_len_t>(written);
  return 0;
}

int copy_through(char** text, ber_len_t* len, int free_input) {
  char* out = static_cast<char*>(malloc(static_cast<size_t>(*len) + 1));
  if (out == nullptr) return 90;
  memcpy(out, *text, *len);
  out[*len] = '\0';
  if (free_input) free(*text);
  *text = out;
  return 0;
}

}  // namespace

int xlate_local_to_utf8(char** text, ber_len_t* len, int free_input) {
  std::string local = local_codepage();
  ldap_debug_printf(LDBG_XLATE, "xlate_local_to_utf8() locale: %s\tcodeset: %s\n", "C", local.c_str());
  if (is_utf8_name(local)) return copy_through(text, len, free_input);
  return convert("UTF-8", local.c_str(), text, len, free_input);
}

int xlate_utf8_to_local(char** text, ber_len_t* len, int free_input) {
  std::string local = local_codepage();
  ldap_debug_printf(LDBG_XLATE, "xlate_utf8_to_local() locale: %s\tcodeset: %s\n", "C", local.c_str());
  if (is_utf8_name(local)) return copy_through(text, len, free_input);
  return convert(local.c_str(), "UTF-8", text, len, free_input);
}

}  // namespace qbscore
