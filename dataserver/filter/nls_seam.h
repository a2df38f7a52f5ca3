// The few national-language services the filter engine needs: a locale for a
// language id, collation, containment search and UTF-8 character lengths.
// Kept behind this seam until the suite's national-language library is in
// place; the calls mirror that library's.
#pragma once

#include <cstdint>
#include <memory>

namespace qlbsieve::nls {

struct Locale;

void releaseLocale(Locale* locale);
struct LocaleRelease {
  void operator()(Locale* l) const { releaseLocale(l); }
};
using LocalePtr = std::unique_ptr<Locale, LocaleRelease>;

// Statuses of the locale layer.
constexpr int32_t kNotInMap = 37;
constexpr int32_t kInvalidLocale = 38;
constexpr int32_t kBadLanguage33 = 33;
constexpr int32_t kBadLanguage39 = 39;

// Options of the collation compare and the containment search.
constexpr uint32_t kTrimTrailing = 0x20000;
constexpr uint32_t kCharCounts = 0x80;
constexpr uint32_t kCaseBlind = 0x40;

// A locale for the language id with UTF-8 text; status 0 or the layer's error.
LocalePtr getLocale(uint32_t languageId, int32_t& status);
// Changes the locale's language; 0, or the layer's error.
int32_t setLanguage(Locale* locale, uint32_t languageId);

// -1, 0 or 1 as a collates below, equal to or above b; on failure 0 and
// status set. Lengths are byte counts (or character counts with kCharCounts).
int32_t strcoll(Locale* locale, const uint8_t* a, int32_t lenA, const uint8_t* b, int32_t lenB,
                uint32_t options, int32_t& status);
// 1 when the needle occurs in the text, 0 when not, -1 on failure.
int32_t findstr(Locale* locale, const uint8_t* text, int32_t len, const uint8_t* needle,
                int32_t needleLen, uint32_t options);
// Byte length of the UTF-8 character starting at p.
int32_t byteLength(Locale* locale, const uint8_t* p, int32_t& status);

}  // namespace qlbsieve::nls
