// Codesets that have no table file but that ICU knows: the client's converter
// handles fall back to these before the process codeset.
#include <unicode/ucnv.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/debug.h"
#include "codeset/codeset_lib.h"

namespace qbscore {

namespace {

UConverter* open_converter(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status)) return nullptr;
  // Characters without a mapping are reported, so the codeset's own counting applies.
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return cnv;
}

bool is_stateful(UConverter* cnv) {
  switch (ucnv_getType(cnv)) {
    case UCNV_EBCDIC_STATEFUL:
    case UCNV_ISO_2022:
    case UCNV_HZ:
    case UCNV_UTF7:
    case UCNV_IMAP_MAILBOX:
    case UCNV_SCSU:
    case UCNV_BOCU1:
    case UCNV_LMBCS_1:
    case UCNV_ISCII:
      return true;
    default:
      return false;
  }
}

bool all_digits(const std::string& s) {
  for (char c : s) {
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  }
  return !s.empty();
}

}  // namespace

Codeset* codeset_open_icu(const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  std::string n(name);
  UConverter* cnv = nullptr;
  // Code-page numbers are known to ICU by their "cp", "windows-" and "ibm-" names.
  if (all_digits(n)) {
    cnv = open_converter("cp" + n);
    if (cnv == nullptr) cnv = open_converter("windows-" + n);
    if (cnv == nullptr) cnv = open_converter("ibm-" + n);
  } else {
    cnv = open_converter(n);
  }
  if (cnv == nullptr) return nullptr;
  if (is_stateful(cnv)) {
    // Characters are converted one at a time, so shift states cannot be carried.
    ldap_debug_printf(LDBG_XLATE, "codeset_open_icu: %s keeps shift states; not used\n", name);
    ucnv_close(cnv);
    return nullptr;
  }
  auto* cs = static_cast<Codeset*>(calloc(1, sizeof(Codeset)));
  if (cs == nullptr) {
    ucnv_close(cnv);
    return nullptr;
  }
  cs->type = kCsIcu;
  strncpy(cs->name, name, sizeof cs->name - 1);
  cs->icu = cnv;
  return cs;
}

void icu_codeset_detach(Codeset* cs) {
  if (cs && cs->icu) ucnv_close(static_cast<UConverter*>(cs->icu));
  if (cs) cs->icu = nullptr;
}

int icu_decode_one(Codeset* cs, const uint8_t* in, size_t inleft, uint32_t* value, size_t* used) {
  auto* cnv = static_cast<UConverter*>(cs->icu);
  // A character is at most four bytes in the codesets ICU serves here.
  size_t take = inleft < 4 ? inleft : 4;
  for (size_t n = 1; n <= take; ++n) {
    ucnv_resetToUnicode(cnv);
    UChar units[4];
    UChar* target = units;
    const char* source = reinterpret_cast<const char*>(in);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(cnv, &target, units + 4, &source, source + n, nullptr, true, &status);
    if (status == U_TRUNCATED_CHAR_FOUND) continue;
    if (U_FAILURE(status)) {
      *used = n;
      return 3;
    }
    if (target == units) continue;  // a shift byte alone: take more
    if (target - units >= 2 && U16_IS_LEAD(units[0]) && U16_IS_TRAIL(units[1])) {
      *value = U16_GET_SUPPLEMENTARY(units[0], units[1]);
    } else {
      *value = units[0];
    }
    *used = n;
    return 0;
  }
  if (take < 4 && inleft == take) return 2;
  *used = 1;
  return 3;
}

int icu_encode_one(Codeset* cs, uint32_t value, uint8_t* out, size_t room, size_t* written) {
  auto* cnv = static_cast<UConverter*>(cs->icu);
  ucnv_resetFromUnicode(cnv);
  UChar units[2];
  int32_t count = 0;
  if (value > 0xFFFF) {
    units[0] = U16_LEAD(value);
    units[1] = U16_TRAIL(value);
    count = 2;
  } else {
    units[0] = static_cast<UChar>(value);
    count = 1;
  }
  const UChar* source = units;
  char* target = reinterpret_cast<char*>(out);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_fromUnicode(cnv, &target, target + room, &source, units + count, nullptr, true, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) return 1;
  if (U_FAILURE(status)) return 3;
  *written = static_cast<size_t>(target - reinterpret_cast<char*>(out));
  return 0;
}

}  // namespace qbscore
