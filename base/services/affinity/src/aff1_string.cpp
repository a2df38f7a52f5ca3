// The affinity work area and its string form.
#include <cctype>
#include <cstring>

#include "qbs_trace.h"
#include "qbscore/aff1.h"
#include "qbscore/bit6.h"

using qbs::kTraceDetail;
using qbs::kTraceError;
using qbs::kTraceFlow;

namespace {

bool symbol_form(const char* text) { return text[0] == '%' || text[0] == '&'; }

// Copies up to `maximum` characters, stopping at white space or a terminator;
// terminates the copy. Returns its length.
uint32_t copy_symbol(char* out, const char* text, uint32_t maximum) {
  uint32_t n = 0;
  while (n < maximum && text[n] && !std::isspace(static_cast<unsigned char>(text[n]))) {
    out[n] = text[n];
    ++n;
  }
  out[n] = '\0';
  return n;
}

}  // namespace

void AFF1_Init(AFF1_base_t* base) {
  if (!base) return;
  std::memset(base->id, '0', 32);
  base->id[32] = '\0';
  std::memset(base->reserved, '0', 8);
  base->reserved[8] = '\0';
  std::memcpy(base->vers, "00", 3);
  std::memset(base->feature, '0', 9);
  base->feature[9] = '\0';
  base->version = 0;
  base->sdidx = -2;
  base->idlen = 32;
  base->entry = nullptr;
}

uint32_t AFF1_FromString(AFF1_base_t* base, const char* text, uint32_t length) {
  if (!base || !text) return 1;
  AFF1_Init(base);
  if (length == 0) return 0;
  char image[kAff1StringLength];
  bool symbol = symbol_form(text);
  if (symbol) {
    std::memset(image, ' ', 24);
    std::memset(image + 24, '0', 19);
  } else {
    std::memset(image, '0', sizeof image);
  }
  std::memcpy(image, text, length < kAff1StringLength ? length : kAff1StringLength);
  if (symbol) {
    // The image's first 24 characters never run past the image.
    char id[25];
    std::memcpy(id, image, 24);
    id[24] = '\0';
    base->idlen = copy_symbol(base->id, id, 24);
    std::memcpy(base->reserved, image + 24, 8);
    std::memcpy(base->vers, image + 32, 2);
    base->version = static_cast<int32_t>(BIT6_ToU32(base->vers, 2));
  } else {
    std::memcpy(base->id, image, 32);
    base->idlen = 32;
    std::memcpy(base->vers, image + 32, 2);
    base->version = static_cast<int32_t>(BIT6_ToBitNumber(base->vers, 2));
  }
  std::memcpy(base->feature, image + 34, 9);
  return 0;
}

void AFF1_ToString(AFF1_base_t* base, char* out) {
  if (!base || !out) return;
  out[kAff1StringLength] = '\0';
  if (symbol_form(base->id)) {
    BIT6_FromU32(static_cast<uint32_t>(base->version), base->vers, 2);
    std::memset(out, ' ', 24);
    std::memcpy(out, base->id, base->idlen < 24 ? base->idlen : 24);
    std::memcpy(out + 24, base->reserved, 8);
  } else {
    int32_t version = base->version < 12 ? base->version : 12;
    BIT6_FromBitNumber(static_cast<uint32_t>(version < 0 ? 0 : version), base->vers, 2);
    std::memcpy(out, base->id, 32);
  }
  base->vers[2] = '\0';
  std::memcpy(out + 32, base->vers, 2);
  std::memcpy(out + 34, base->feature, 9);
}

uint32_t AFF1_SetSystem(AFF1_base_t* base, const char* text, uint32_t length) {
  if (!base || !text) return 1;
  if (length > 0 && symbol_form(text)) {
    char id[25];
    uint32_t n = length < 24 ? length : 24;
    std::memcpy(id, text, n);
    id[n] = '\0';
    base->idlen = copy_symbol(base->id, id, n);
  } else {
    std::memset(base->id, '0', 32);
    std::memcpy(base->id, text, length < 32 ? length : 32);
    base->id[32] = '\0';
    base->idlen = 32;
  }
  base->sdidx = -2;
  base->entry = nullptr;
  return 0;
}

uint32_t AFF1_AddFeature(AFF1_base_t* base, const char* text, uint32_t length) {
  if (!base || !text) return 1;
  if (length < kAff1StringLength) {
    QBS_TRACE(kTraceError, "Error: feature string  <%.*s> is too short", static_cast<int>(length), text);
    return 1;
  }
  if (symbol_form(text)) BIT6_Union(base->reserved, text + 24, 8);
  BIT6_Union(base->feature, text + 34, 9);
  return 0;
}

uint32_t AFF1_SetVersion(AFF1_base_t* base, int32_t version) {
  if (!base) return 1;
  if (version >= 4096) {
    QBS_TRACE(kTraceError, "Error: version <%d> is capped at 4095", version);
    base->version = 4095;
    return 1;
  }
  if (version < 0) {
    QBS_TRACE(kTraceError, "Error: version <%d> is changed to 0", version);
    base->version = 0;
    return 1;
  }
  base->version = version;
  return 0;
}

uint32_t AFF1_Accumulate(AFF1_base_t* base, const char* text, uint32_t length) {
  if (!base || !text) return 1;
  AFF1_base_t t;
  AFF1_FromString(&t, text, length);
  bool t_symbol = symbol_form(t.id);
  if (t_symbol && std::strncmp(t.id, "%Helmora.STATIC193", 18) != 0)
    AFF1_SetSystem(base, t.id, t.idlen);
  if (!t_symbol && !symbol_form(base->id)) BIT6_Union(base->id, t.id, 32);
  if (base->version == 0 || (t.version != 0 && t.version < base->version)) {
    QBS_TRACE(kTraceFlow, "version changed from <%d> to <%d>", base->version, t.version);
    base->version = t.version;
  }
  BIT6_Union(base->reserved, t.reserved, 8);
  BIT6_Union(base->feature, t.feature, 9);
  return 0;
}

uint32_t AFF1_TestFeature(AFF1_base_t* base, const char* text, uint32_t length) {
  if (!base || !text) return 0;
  if (length < kAff1StringLength) {
    QBS_TRACE(kTraceError, "Error: feature string  <%.*s> is too short", static_cast<int>(length), text);
    return 0;
  }
  if (BIT6_HasIntersection(base->feature, text + 34, 9)) return 1;
  if (symbol_form(text)) return static_cast<uint32_t>(BIT6_HasIntersection(base->reserved, text + 24, 8));
  return 0;
}

uint32_t AFF1_StrStaticVersion(const char* text, uint32_t length) {
  if (!text) return 0;
  return BIT6_ToBitNumber(text, length);
}

int VUZ_test(const char* affinity, const char* flags) {
  if (!affinity || !flags || symbol_form(affinity) || symbol_form(flags)) return -1;
  return BIT6_HasIntersection(affinity, flags, kAff1StringLength);
}

void AFF1_Dump(const AFF1_base_t* base) {
  if (!base || !QBS_TRACE_ON(kTraceDetail)) return;
  QBS_TRACE(kTraceDetail, "base:    <%p>", static_cast<const void*>(base));
  if (symbol_form(base->id)) {
    QBS_TRACE(kTraceDetail, "id:      <%.*s>", 24, base->id);
    QBS_TRACE(kTraceDetail, "reserved:<%.*s>", 8, base->reserved);
  } else {
    QBS_TRACE(kTraceDetail, "id:      <%.*s>", 32, base->id);
  }
  QBS_TRACE(kTraceDetail, "version: <%d>", base->version);
  QBS_TRACE(kTraceDetail, "feature: <%.*s>", 9, base->feature);
  QBS_TRACE(kTraceDetail, "sdidx   :<%d>", base->sdidx);
  QBS_TRACE(kTraceDetail, "idlen   :<%d>", base->idlen);
}
