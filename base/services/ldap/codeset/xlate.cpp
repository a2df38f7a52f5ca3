// The translation core between the local code page and UTF-8 (or UCS-2): four
// process-wide converter slots under one lock, the public translation operations
// and the BER string translation.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "ber/ber_internal.h"
#include "client/debug.h"
#include "client/env.h"
#include "client/ldap_settings.h"
#include "codeset/codeset.h"
#include "qbscore/ldap.h"

namespace qbscore {

namespace {

// Every translation holds this from opening the slot until the conversion is done.
std::mutex& xlate_mutex() {
  // Allocated once and never deleted, so translations that run during static destruction still
  // find the mutex.
  static auto* m = new std::mutex();
  return *m;
}

bool unicode_route() {
  // The setting is read again at each conversion, and only its first letter counts; without it the
  // direct route is used.
  const char* v = ReadLdapSetting(settings::kUseUnicode);
  return v && (v[0] == 'y' || v[0] == 'Y');
}

// Takes over the malloc block and frees it; null becomes an empty string.
std::string text_or_empty(char* owned) {
  std::string s = owned ? owned : "";
  free(owned);
  return s;
}

void locale_line(const char* label) {
  // Checked first so that the name lookups and their allocations are skipped when nothing would be
  // printed.
  if (!ldap_debug_on(LDBG_XLATE)) return;
  std::string codepage = text_or_empty(ldap_get_iconv_local_codepage());
  if (codepage.empty()) return;
  std::string locale = text_or_empty(ldap_get_ctype_locale());
  ldap_debug_printf(LDBG_XLATE, "%s() locale: %s\tcodeset: %s\n", label, locale.c_str(), codepage.c_str());
}

void dump(const char* label, const char* when, const void* data, size_t len) {
  if (!ldap_debug_on(LDBG_XLATE)) return;
  std::string title = std::string(label) + " input data ( " + when + " ):";
  ldap_hex_dump(data, static_cast<long>(len), title.c_str());
}

int public_xlate(const char* label, const char* target, int direction, const char* in, uint32_t* inlen, char* out,
                 uint32_t* outleft) {
  if (in == nullptr || inlen == nullptr || out == nullptr || outleft == nullptr) return LDAP_PARAM_ERROR;
  locale_line(label);
  dump(label, "before", in, *inlen);
  // The conversion counts *outleft down, so the starting value is kept to work out the output
  // length: 100 before and 88 after means 12 bytes to dump.
  uint32_t space = *outleft;
  const char* ip = in;
  char* op = out;
  // Works on copies of the two pointers, so the caller learns of progress only through *inlen and
  // *outleft. The dump that follows also shows partial output after a failure.
  int rc = ldap_xlate_convert(&ip, inlen, &op, outleft, target, direction);
  dump(label, "after", out, space - *outleft);
  return rc;
}

// The BER string translation: a new buffer of three times the input replaces the text.
int xlate_string(const char* label, int direction, char** text, ber_len_t* len, int free_input) {
  locale_line(label);
  dump(label, "before", *text, *len);
  // One local byte can grow to three in UTF-8, as a euro sign does.
  size_t cap = 3 * static_cast<size_t>(*len);
  // The extra zeroed byte is not offered to the converter, so the result stays terminated even
  // when it fills the buffer.
  char* out = static_cast<char*>(calloc(cap + 1, 1));
  if (out == nullptr) return LDAP_NO_MEMORY;
  const char* ip = *text;
  char* op = out;
  uint32_t inlen = static_cast<uint32_t>(*len);
  uint32_t left = static_cast<uint32_t>(cap);
  int rc = ldap_xlate_convert(&ip, &inlen, &op, &left, "UTF-8", direction);
  if (rc == 0 && inlen != 0) rc = LDAP_LOCAL_ERROR;  // a converter that stopped short
  if (rc != 0) {
    // On failure the caller keeps its text and length unchanged, whatever free_input says.
    free(out);
    return rc;
  }
  // The old text goes only once the new one is complete; with free_input set it must come from
  // malloc.
  if (free_input) free(*text);
  *text = out;
  *len = cap - left;
  dump(label, "after", out, *len);
  return 0;
}

}  // namespace

// Direction 0 is local to UTF-8, 1 is UTF-8 to local, 2 is local to UCS-2 and 3 is UCS-2 to local.
// In each case the slot is opened first and run only if that succeeds.
int ldap_xlate_convert(const char** in, uint32_t* inlen, char** out, uint32_t* outleft, const char* target,
                       int direction) {
  // Opening and running share one hold of the lock because a reopen on another thread would close
  // the handle in use.
  std::lock_guard<std::mutex> guard(xlate_mutex());
  // The converters may advance *out; it is put back at the end, so callers measure output by
  // *outleft.
  char* start = *out;
  bool unicode = unicode_route();
  int rc = 0;
  switch (direction) {
    case 0:
      if (unicode) {
        // The route runs local text through UCS-2 units, so its slot holds a UCS-2 converter.
        rc = xlate_open_slot(kSlotLocalToUcs2, "UCS-2", 1, direction);
        if (rc == 0) rc = ldap_xlate_codepage(xlate_slot(kSlotLocalToUcs2), in, inlen, out, outleft);
      } else {
        rc = xlate_open_slot(kSlotLocalToUtf8, target, 1, direction);
        if (rc == 0) rc = xlate_run_chunked(xlate_slot(kSlotLocalToUtf8), in, inlen, out, outleft);
      }
      break;
    case 1:
      if (unicode) {
        rc = xlate_open_slot(kSlotUcs2ToLocal, "UCS-2", 0, direction);
        // This route ignores target too: the UTF-8 is decoded here and the converter sees only
        // UCS-2 units.
        if (rc == 0) rc = utf8_transform_then_translate(xlate_slot(kSlotUcs2ToLocal), in, inlen, out, outleft);
      } else {
        rc = xlate_open_slot(kSlotUtf8ToLocal, target, 0, direction);
        if (rc == 0) rc = xlate_run_chunked(xlate_slot(kSlotUtf8ToLocal), in, inlen, out, outleft);
      }
      break;
    case 2:
      // Directions 2 and 3 share their slots with the Unicode route, and an open slot is reused
      // without comparing targets, so target has to be UCS-2 here.
      rc = xlate_open_slot(kSlotLocalToUcs2, target, 1, direction);
      if (rc == 0) rc = xlate_run_chunked(xlate_slot(kSlotLocalToUcs2), in, inlen, out, outleft);
      break;
    case 3:
      rc = xlate_open_slot(kSlotUcs2ToLocal, target, 0, direction);
      if (rc == 0) rc = xlate_run_chunked(xlate_slot(kSlotUcs2ToLocal), in, inlen, out, outleft);
      break;
    default:
      break;
  }
  *out = start;
  return rc;
}

int xlate_local_to_utf8(char** text, ber_len_t* len, int free_input) {
  return xlate_string("xlate_local_to_utf8", 0, text, len, free_input);
}

int xlate_utf8_to_local(char** text, ber_len_t* len, int free_input) {
  return xlate_string("xlate_utf8_to_local", 1, text, len, free_input);
}

int ldap_xlate_local_to_utf8(const char* in, uint32_t* inlen, char* out, uint32_t* outleft) {
  return public_xlate("ldap_xlate_local_to_utf8", "UTF-8", 0, in, inlen, out, outleft);
}
int ldap_xlate_utf8_to_local(const char* in, uint32_t* inlen, char* out, uint32_t* outleft) {
  return public_xlate("ldap_xlate_utf8_to_local", "UTF-8", 1, in, inlen, out, outleft);
}
int ldap_xlate_local_to_unicode(const char* in, uint32_t* inlen, char* out, uint32_t* outleft) {
  return public_xlate("ldap_xlate_local_to_unicode", "UCS-2", 2, in, inlen, out, outleft);
}
int ldap_xlate_unicode_to_local(const char* in, uint32_t* inlen, char* out, uint32_t* outleft) {
  return public_xlate("ldap_xlate_unicode_to_local", "UCS-2", 3, in, inlen, out, outleft);
}

}  // namespace qbscore
