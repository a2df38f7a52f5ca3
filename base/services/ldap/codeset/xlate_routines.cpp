// The routines around the translation core: filling a converter slot for the
// local code page, running a converter in chunks, and the routes through UCS-2.
// All of them run under the core's lock.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/debug.h"
#include "client/env.h"
#include "client/ldap_settings.h"
#include "codeset/codeset.h"
#include "qbscore/ldap.h"

namespace qbscore {

namespace {

// Keeps four process-wide converter handles and runs them over the caller's buffers, directly or
// by way of UCS-2. xlate_open_slot settles the locale and local code page, then opens a handle
// that stays in its slot until a reopen is asked for. xlate_run_chunked does the converting:
// ldap_xlate_codepage runs it first and encodes the units as UTF-8, while
// utf8_transform_then_translate decodes UTF-8 first and runs it last. A slot must be open before
// its handle is run.
IconvHandle* g_slots[4] = {nullptr, nullptr, nullptr, nullptr};

std::string take_text(char* owned) {
  std::string s = owned ? owned : "";
  free(owned);
  return s;
}

// Result codes of conversion failures.
constexpr int kOutputOverflow = 160;
constexpr int kInputTruncated = 161;
constexpr int kUnusableInput = 162;
constexpr int kNoCodePoint = 163;

}  // namespace

// Null stands both for a slot number out of range and for a slot not yet opened.
IconvHandle* xlate_slot(int slot) { return slot >= 0 && slot < 4 ? g_slots[slot] : nullptr; }

int xlate_open_slot(int slot, const char* target, int towards_target, int reopen_direction) {
  if (slot < 0 || slot > 3 || target == nullptr) return LDAP_LOCAL_ERROR;
  bool reopen = ldap_take_reopen_flag(reopen_direction);
  // An open slot is reused whatever target is passed, unless the flag for this direction asks for
  // a reopen.
  if (g_slots[slot] != nullptr && !reopen) return 0;
  if (!ldap_locale_is_set()) {
    if (ldap_set_locale("") != 0) {
      // An environment naming a locale this system lacks still translates, in the C
      // locale, keeping a code page the caller chose.
      std::string chosen = ldap_codepage_is_set() ? take_text(ldap_get_iconv_local_codepage()) : "";
      if (ldap_set_locale("C") != 0) return LDAP_LOCAL_ERROR;
      if (!chosen.empty() && ldap_set_iconv_codepage(chosen.c_str()) != 0) return LDAP_LOCAL_ERROR;
    }
    ldap_take_reopen_flag(reopen_direction);  // raised by the set-up itself
    std::string locale = take_text(ldap_get_ctype_locale());
    std::string codepage = take_text(ldap_get_iconv_local_codepage());
    ldap_debug_printf(LDBG_XLATE, "Setting xlate defaults - locale %s\tcodeset: %s\n", locale.c_str(), codepage.c_str());
  }
  if (reopen && g_slots[slot] != nullptr) {
    // Nobody else holds a slot's handle: it can go with the old code page.
    iconv_close(g_slots[slot]);
    // Clearing the slot is essential: xlate_slot_open_handle accepts any filled slot, so a closed
    // handle left here would be used again.
    g_slots[slot] = nullptr;
  }
  if (!ldap_codepage_is_set() && ldap_set_iconv_codepage(nullptr) != 0) return LDAP_LOCAL_ERROR;
  std::string local = take_text(ldap_get_iconv_local_codepage());
  // Taken once more in case setting the code page raised it, which would make the next call reopen
  // a fresh converter.
  ldap_take_reopen_flag(reopen_direction);
  const char* backslash = ReadLdapSetting(settings::kBackslash);
  bool path_mode = backslash && (strcmp(backslash, "YES") == 0 || strcmp(backslash, "yes") == 0);
  ldap_debug_printf(LDBG_XLATE, "local code page is %s\n", local.c_str());
  // With target "UTF-8" and local page "ISO8859-1", a set towards_target converts from ISO8859-1
  // to UTF-8, and a zero one the other way.
  std::string to = towards_target ? target : local;
  std::string from = towards_target ? local : target;
  // The option goes on the destination name in both directions, and only the exact spellings "YES"
  // and "yes" turn it on.
  if (path_mode) to += "@path=yes";
  return xlate_slot_open_handle(slot, to.c_str(), from.c_str());
}

int xlate_slot_open_handle(int slot, const char* target, const char* source) {
  if (slot < 0 || slot > 3) return LDAP_LOCAL_ERROR;
  if (g_slots[slot] != nullptr) return 0;
  IconvHandle* h = iconv_open(target, source);
  if (h == nullptr) {
    ldap_debug_printf(LDBG_XLATE, "iconv_open(%s,%s) failed\n", target, source);
    return LDAP_LOCAL_ERROR;
  }
  // Stored only after a successful open, so after a failure the slot stays empty and the next call
  // tries again.
  g_slots[slot] = h;
  ldap_debug_printf(LDBG_XLATE, "iconv_open(%s,%s) successful; handle = %p\n", target, source, static_cast<void*>(h));
  return 0;
}

int xlate_run_chunked(IconvHandle* h, const char** in, uint32_t* inlen, char** out, uint32_t* outleft) {
  // A first failure that sets no errno then reaches the default case instead of matching a stale
  // value.
  errno = 0;
  if (*inlen == 0) return 0;
  int other_failures = 0;
  uint32_t left = *inlen;
  for (;;) {
    uint32_t chunk = left < kXlateChunk ? left : kXlateChunk;
    uint32_t chunk_left = chunk;
    int rc = iconv(h, in, &chunk_left, out, outleft);
    uint32_t used = chunk - chunk_left;
    left -= used;
    *inlen = left;
    if (rc == 0) {
      // A pass that succeeds but uses nothing ends the loop too, so callers must check *inlen to
      // know that all input was converted.
      if (left == 0 || used == 0) return 0;
      continue;
    }
    int code;
    switch (errno) {
      case ENOENT:
        return kNoCodePoint;
      case EILSEQ:
        return kUnusableInput;
      case E2BIG:
        code = kOutputOverflow;
        break;
      case EINVAL:
        // left + used is what remained before this pass, so the test below holds only if input
        // extends beyond the chunk. With kXlateChunk + 1 bytes and a two-byte character across the
        // boundary, this pass uses kXlateChunk - 1 and the next gets both bytes.
        code = kInputTruncated;
        // A character cut by the chunk's end is whole in the next chunk.
        if (chunk < left + used && used > 0) continue;
        break;
      default:
        code = LDAP_LOCAL_ERROR;
        // One unlisted failure is tolerated if it consumed input; a second ends the run.
        if (++other_failures > 1) return LDAP_LOCAL_ERROR;
        break;
    }
    // After some progress the loop tries again, so a full output buffer is normally reported by
    // the pass that consumes nothing.
    if (used == 0 || left == 0) return code;
  }
}

int ldap_xlate_codepage(IconvHandle* h, const char** in, uint32_t* inlen, char** out, uint32_t* outleft) {
  // Each two-byte unit yields at least one UTF-8 byte, so this is more than enough to fill the
  // output: room for 10 gives 30 bytes, or 15 units.
  uint32_t scratch_size = 3 * *outleft;
  char* scratch = static_cast<char*>(malloc(scratch_size + 1));
  if (scratch == nullptr) return LDAP_NO_MEMORY;
  char* sp = scratch;
  uint32_t sleft = scratch_size;
  int rc = xlate_run_chunked(h, in, inlen, &sp, &sleft);
  uint32_t units = scratch_size - sleft;
  if (ldap_debug_on(LDBG_XLATE)) ldap_hex_dump(scratch, units, "ldap_xlate_codepage(): ( unicode ):");
  ldap_debug_printf(LDBG_XLATE, "calling convert_UniCodetoUTF8():\n");
  ldap_debug_printf(LDBG_XLATE, "\toutlen1 - outbytesleft1 = inlen1 : %u - %u = %u\n", scratch_size, sleft, units);
  unsigned char* utf8 = nullptr;
  uint32_t utf8_len = 0;
  // Runs even after a failed conversion, so the part already converted is delivered. An odd last
  // byte is masked off because the encoder refuses partial units.
  int crc = convert_UniCodetoUTF8(reinterpret_cast<unsigned char*>(scratch), units & ~1u, 2, &utf8, &utf8_len);
  // The converter's own error takes precedence over the encoder's.
  if (rc == 0) rc = crc;
  if (crc == 0) {
    uint32_t n = utf8_len < *outleft ? utf8_len : *outleft;
    memcpy(*out, utf8, n);
    *out += n;
    *outleft -= n;
    // What does not fit is reported, never dropped quietly.
    if (rc == 0 && n < utf8_len) rc = kOutputOverflow;
  }
  free(utf8);
  free(scratch);
  return rc;
}

int utf8_transform_then_translate(IconvHandle* h, const char** in, uint32_t* inlen, char** out, uint32_t* outleft) {
  ldap_debug_printf(LDBG_XLATE, "utf8_transform_then_translate()\n");
  unsigned char* wide = nullptr;
  uint32_t wide_len = 0;
  int width = 2;
  int rc = convert_UTF8toUniCode(reinterpret_cast<const unsigned char*>(*in), *inlen, &wide, &wide_len, &width);
  // A failed decode leaves wide null, so there is nothing to free.
  if (rc != 0) return rc;
  // Values beyond 16 bits travel on as surrogate pairs of 16-bit units.
  std::vector<unsigned char> units;
  units.reserve(wide_len);
  for (uint32_t i = 0; i + static_cast<uint32_t>(width) <= wide_len; i += static_cast<uint32_t>(width)) {
    uint32_t v = 0;
    for (int b = 0; b < width; ++b) v = (v << 8) | wide[i + static_cast<uint32_t>(b)];
    auto push = [&units](uint32_t u) {
      units.push_back(static_cast<unsigned char>(u >> 8));
      units.push_back(static_cast<unsigned char>(u));
    };
    // Values above 0x10FFFF have no surrogate pair and become the replacement character U+FFFD.
    if (v > 0x10FFFF) {
      push(0xFFFD);
    } else if (v > 0xFFFF) {
      // For U+1F600 the offset is 0xF600; its upper bits 0x3D give D83D and its lower ten bits
      // 0x200 give DE00.
      push(0xD800 | ((v - 0x10000) >> 10));
      push(0xDC00 | ((v - 0x10000) & 0x3FF));
    } else {
      push(v);
    }
  }
  free(wide);
  if (ldap_debug_on(LDBG_XLATE)) ldap_hex_dump(units.data(), static_cast<long>(units.size()), "( Unicode ):");
  const char* up = reinterpret_cast<const char*>(units.data());
  uint32_t ulen = static_cast<uint32_t>(units.size());
  char* start = *out;
  rc = xlate_run_chunked(h, &up, &ulen, out, outleft);
  // Units left over cannot be counted back into UTF-8 bytes here, so the input advances only when
  // everything was converted; otherwise *inlen keeps its full value.
  if (rc == 0 && ulen == 0) {
    *in += *inlen;
    *inlen = 0;
  }
  *out = start;
  return rc;
}

}  // namespace qbscore
