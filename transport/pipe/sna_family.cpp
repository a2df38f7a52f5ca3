// The SNA address family: operations on 90-byte SNA endpoint addresses.

#include <cstdio>
#include <cstring>

#include "pipe_trace.h"
#include "qtr/driver.h"
#include "sna.h"

QTRP_TRACE_UNIT();

namespace {

uint8_t* bytes_of(const QTR1_ad_t* address) { return static_cast<uint8_t*>(address->bytes); }

QTR1_stc_t copy_whole(QTR1_ad_t* out, const QTR1_ad_t* in) {
  if (out->length < in->length) return QTR1_STC_BUFTOOSMALL;
  memmove(out->bytes, in->bytes, in->length);
  out->length = in->length;
  return QTR1_STC_OK;
}

QTR1_stc_t inq_endpoint(const QTR1_ad_t* address, uint32_t* endpoint) {
  if (address->length < 2) return QTR1_STC_INVALIDLENGTH;
  const uint8_t* p = bytes_of(address);
  *endpoint = static_cast<uint32_t>(p[0] << 8 | p[1]);
  return QTR1_STC_OK;
}

QTR1_stc_t set_endpoint(QTR1_ad_t* address, uint32_t endpoint) {
  uint8_t* p = bytes_of(address);
  if (address->length < QTRS_ADDRESS_LENGTH) memset(p + 2, EBCDIC_BLANK, QTRS_ADDRESS_LENGTH - 2);
  p[0] = static_cast<uint8_t>(endpoint >> 8);
  p[1] = static_cast<uint8_t>(endpoint);
  address->length = QTRS_ADDRESS_LENGTH;
  return QTR1_STC_OK;
}

constexpr char kNameSet[] = "$@#_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

QTR1_stc_t from_name(const QTR1_avt_t*, const char* text, uint32_t length, QTR1_ad_t* out) {
  char copy[255];
  if (length > 254) length = 254;
  memcpy(copy, text, length);
  copy[length] = '\0';
  char fields[4][65] = {};
  char rest[255] = "";
  char format[512];
  snprintf(format, sizeof format, "%%8[%s].%%8[%s].%%8[%s].%%64[%s /.] %%s", kNameSet, kNameSet,
           kNameSet, kNameSet);
  int found = sscanf(copy, format, fields[0], fields[1], fields[2], fields[3], rest);
  if (found != 4) {
    QTRP_TRACE(RAS1_ERROR, "iFields=%d %s", found, copy);
    return QTR1_STC_INVALIDNAMEFORMAT;
  }
  if (out->length < QTRS_ADDRESS_LENGTH) return QTR1_STC_BUFTOOSMALL;
  uint8_t* p = bytes_of(out);
  p[0] = p[1] = 0;
  memset(p + 2, ' ', QTRS_ADDRESS_LENGTH - 2);
  const uint32_t places[4] = {SNA_NETWORK, SNA_LU, SNA_MODE, SNA_PROGRAM};
  for (int i = 0; i < 4; ++i) memcpy(p + places[i], fields[i], strlen(fields[i]));
  QTRP1_ToEBCDIC(p + 2, QTRS_ADDRESS_LENGTH - 2);
  out->length = QTRS_ADDRESS_LENGTH;
  return QTR1_STC_OK;
}

QTR1_stc_t to_name(const QTR1_ad_t* address, char* text, uint32_t* size) {
  if (address->length < QTRS_ADDRESS_LENGTH) return QTR1_STC_INVALIDLENGTH;
  QTRS1_strings_t parts;
  QTRS1_GetStrings(address, &parts);
  const uint32_t lengths[4] = {parts.network_length, parts.lu_length, parts.mode_length,
                               parts.program_length};
  for (uint32_t l : lengths)
    if (l == 0) return QTR1_STC_CANTGETLOCALNAME;
  uint32_t need = lengths[0] + lengths[1] + lengths[2] + lengths[3] + 3;
  if (*size < need) {
    QTRP_TRACE(RAS1_ERROR, "*namelen=%u lenNet=%u lenLu=%u lenMode=%u lenTp=%u", *size, lengths[0],
               lengths[1], lengths[2], lengths[3]);
    return QTR1_STC_BUFTOOSMALL;
  }
  const char* names[4] = {parts.network, parts.lu, parts.mode, parts.program};
  uint32_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text[at++] = '.';
    memcpy(text + at, names[i], lengths[i]);
    at += lengths[i];
  }
  memset(text + at, 0, *size - at);
  *size = need;
  return QTR1_STC_OK;
}

QTR1_stc_t copy(QTR1_ad_t* out, const QTR1_ad_t* in, uint32_t selection) {
  if (in->length < QTRS_ADDRESS_LENGTH) return QTR1_STC_INVALIDLENGTH;
  uint8_t* to = bytes_of(out);
  const uint8_t* from = bytes_of(in);
  out->length = in->length;
  if (selection & 1) memcpy(to, from, 2);
  if (selection & 2) memcpy(to + 2, from + 2, QTRS_ADDRESS_LENGTH - 2);
  return QTR1_STC_OK;
}

QTR1_stc_t compare(const QTR1_ad_t* a, const QTR1_ad_t* b, uint32_t selection) {
  if (a->length < QTRS_ADDRESS_LENGTH || b->length < QTRS_ADDRESS_LENGTH) return QTR1_STC_NOTEQUAL;
  const uint8_t* x = bytes_of(a);
  const uint8_t* y = bytes_of(b);
  if ((selection & 1) && memcmp(x, y, 2) != 0) return QTR1_STC_NOTEQUAL;
  if ((selection & 2) && memcmp(x + 2, y + 2, QTRS_ADDRESS_LENGTH - 2) != 0) return QTR1_STC_NOTEQUAL;
  if ((selection & 4) && memcmp(x + 2, y + 2, 16) != 0) return QTR1_STC_NOTEQUAL;
  return QTR1_STC_OK;
}

uint32_t address_options(QTR1_ad_t* address, uint32_t option, void* argument) {
  if (option != QTR1_AVT_OPTION_HASH) return 0;
  const uint8_t* p = bytes_of(address);
  uint16_t hash = 0;
  uint32_t i = 0;
  for (; i + 1 < address->length; i += 2) {
    uint16_t word;
    memcpy(&word, p + i, 2);
    hash ^= word;
  }
  if (i < address->length) hash ^= static_cast<uint16_t>(p[i] << 8);
  memcpy(argument, &hash, 2);
  return 0;
}

const QTR1_avt_t kFamily = {
    QTRS_ADDRESS_LENGTH, QTRS_ADDRESS_LENGTH, QTRS_ADDRESS_LENGTH, copy_whole, copy_whole,
    inq_endpoint,        set_endpoint,        from_name,           to_name,    copy,
    compare,             address_options,     nullptr,
};

}  // namespace

extern "C" const QTR1_avt_t* QTRS0_AddressFamily(void) { return &kFamily; }

extern "C" void QTRS1_GetStrings(const QTR1_ad_t* address, QTRS1_strings_t* result) {
  memset(result, 0, sizeof *result);
  memset(result->network, ' ', sizeof result->network + sizeof result->lu + sizeof result->mode +
                                   sizeof result->program);
  if (address->length < QTRS_ADDRESS_LENGTH) return;
  const uint8_t* p = bytes_of(address);
  struct Field {
    uint32_t offset, width;
    uint32_t* length;
    char* out;
  } fields[] = {{SNA_NETWORK, 8, &result->network_length, result->network},
                {SNA_LU, 8, &result->lu_length, result->lu},
                {SNA_MODE, 8, &result->mode_length, result->mode},
                {SNA_PROGRAM, 64, &result->program_length, result->program}};
  for (const Field& f : fields) {
    const uint8_t* start = p + f.offset;
    uint32_t length = f.width;
    if (start[0] == 0) {
      length = 1;
    } else {
      const void* blank = memchr(start, EBCDIC_BLANK, f.width);
      if (blank) length = static_cast<uint32_t>(static_cast<const uint8_t*>(blank) - start);
    }
    memcpy(f.out, start, length);
    QTRP1_FromEBCDIC(f.out, length);
    *f.length = length;
  }
}
