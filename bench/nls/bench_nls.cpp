// Per-call cost of NLS2_TranslateString and NLS2_Strcoll against ICU used
// directly: once with converters and collator kept open, once opening and
// closing them on every call (what the layer would pay without its
// per-thread cache), and for collation also ICU's comparison of UTF-8 text as
// it stands (ucol_strcollUTF8).
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <cstring>
#include <string>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qlctext/nls2.h"

namespace {

// Times two NLS2 calls beside the same work done directly through ICU, on short fixed inputs. The
// ICU variants differ in where their converters and collators are opened: before the loop, so that
// only the work is timed, or inside it, so that opening and closing are timed as well. Every loop
// checks its result and stops at the first wrong one, so that no time is reported for work that
// failed. The table at the end sets each NLS2 benchmark against its ICU counterparts.
const std::string kLatin1 = "Monitoring agent caf\xE9 status: r\xE9sum\xE9 of 42 situations";
// The two words differ only in their last letter, so a comparison has to go through all 22
// characters, and the first must sort before the second.
const char* kWord1 = "situation_status_alpha";
const char* kWord2 = "situation_status_alphb";

// Sets ICU's default locale for the whole process. BM_Strcoll needs it because it passes no locale
// name, whereas the ICU benchmarks open en_US by name.
void pinLocale() {
  UErrorCode err = U_ZERO_ERROR;
  uloc_setDefault("en_US", &err);
}

void BM_TranslateString(benchmark::State& state) {
  // The input has 53 bytes, three of them é, which takes two bytes in UTF-8. The result is thus 56
  // bytes, and the terminator fits as well.
  char dest[256];
  for (auto _ : state) {
    int32_t consumed = 0, status = 0;
    // 819 is the code page of Latin-1, the source, and 1208 that of UTF-8, the target; the ICU
    // variants open the same pair.
    int32_t n = NLS2_TranslateString(1208, dest, sizeof dest, 819, kLatin1.data(),
                                     static_cast<int32_t>(kLatin1.size()), &consumed,
                                     NLS2_NULL_TERMINATE, &status);
    if (!qbench::Require(state, status == 0 && n > 0, "the translation failed")) break;
  }
}
BENCHMARK(BM_TranslateString);

void BM_TranslateIcuKeptOpen(benchmark::State& state) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* from = ucnv_openCCSID(819, UCNV_IBM, &err);
  UConverter* to = ucnv_open("utf-8", &err);
  char dest[256];
  for (auto _ : state) {
    // ucnv_convertEx moves both pointers forward, so each iteration has to set them back to the
    // start.
    char* target = dest;
    const char* source = kLatin1.data();
    // Needed because ICU calls do nothing when handed a failed code. A converter that could not be
    // opened is null, which ucnv_convertEx itself reports as an error, so the reset does not hide
    // it.
    err = U_ZERO_ERROR;
    // The null pivot arguments select ICU's internal buffer, which is allowed only with flush
    // true. The reset flag puts both kept-open converters back into their initial state for each
    // call.
    ucnv_convertEx(to, from, &target, dest + sizeof dest, &source,
                   kLatin1.data() + kLatin1.size(), nullptr, nullptr, nullptr, nullptr, true,
                   true, &err);
    if (!qbench::Require(state, U_SUCCESS(err), "the conversion failed")) break;
  }
  ucnv_close(from);
  ucnv_close(to);
}
BENCHMARK(BM_TranslateIcuKeptOpen);

void BM_TranslateIcuOpenPerCall(benchmark::State& state) {
  char dest[256];
  for (auto _ : state) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* from = ucnv_openCCSID(819, UCNV_IBM, &err);
    UConverter* to = ucnv_open("utf-8", &err);
    char* target = dest;
    const char* source = kLatin1.data();
    ucnv_convertEx(to, from, &target, dest + sizeof dest, &source, kLatin1.data() + kLatin1.size(),
                   nullptr, nullptr, nullptr, nullptr, true, true, &err);
    // Closed before the check, since a failed check leaves the loop at once.
    ucnv_close(from);
    ucnv_close(to);
    if (!qbench::Require(state, U_SUCCESS(err), "the conversion failed")) break;
  }
}
BENCHMARK(BM_TranslateIcuOpenPerCall);

void BM_Strcoll(benchmark::State& state) {
  pinLocale();
  int32_t status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(0, 1208, 0, &status);
  // A null result gets a second try with 0 in place of 1208. The locale is obtained and released
  // outside the loop, so only the comparison is timed.
  if (locale == nullptr) locale = NLS2_GetLocale(0, 0, 0, &status);
  for (auto _ : state) {
    int32_t order = NLS2_Strcoll(locale, kWord1, -1, kWord2, -1, SORT_IGNORETRAILING, &status);
    if (!qbench::Require(state, status == 0 && order < 0, "the comparison failed")) break;
  }
  NLS2_ReleaseLocale(locale);
}
BENCHMARK(BM_Strcoll);

// Convert both strings to UTF-16 and compare, as the layer does: whether the first sorts
// before the second (false too when a conversion failed).
bool FirstBeforeSecond(UConverter* converter, UCollator* collator) {
  // 64 units hold the 22 characters and the terminator of either word.
  UChar a[64], b[64];
  UErrorCode err = U_ZERO_ERROR;
  // One code serves both conversions: if this one fails, the next does nothing, and the test at
  // the end keeps ucol_strcoll from reading unfilled arrays.
  int32_t na = ucnv_toUChars(converter, a, 64, kWord1, -1, &err);
  int32_t nb = ucnv_toUChars(converter, b, 64, kWord2, -1, &err);
  return U_SUCCESS(err) && ucol_strcoll(collator, a, na, b, nb) == UCOL_LESS;
}

void BM_StrcollIcuKeptOpen(benchmark::State& state) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("utf-8", &err);
  UCollator* collator = ucol_open("en_US", &err);
  ucol_setStrength(collator, UCOL_TERTIARY);
  for (auto _ : state)
    if (!qbench::Require(state, FirstBeforeSecond(converter, collator), "the comparison failed"))
      break;
  ucol_close(collator);
  ucnv_close(converter);
}
BENCHMARK(BM_StrcollIcuKeptOpen);

void BM_StrcollIcuOpenPerCall(benchmark::State& state) {
  for (auto _ : state) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("utf-8", &err);
    UCollator* collator = ucol_open("en_US", &err);
    ucol_setStrength(collator, UCOL_TERTIARY);
    // err covers both opens, because ucol_open does nothing once ucnv_open has failed. The && then
    // keeps a null converter or collator from being used.
    const bool ordered = U_SUCCESS(err) && FirstBeforeSecond(converter, collator);
    ucol_close(collator);
    ucnv_close(converter);
    if (!qbench::Require(state, ordered, "the comparison failed")) break;
  }
}
BENCHMARK(BM_StrcollIcuOpenPerCall);

// What a UTF-8 user of ICU calls: the collator compares the UTF-8 text itself.
void BM_StrcollIcuUtf8(benchmark::State& state) {
  UErrorCode err = U_ZERO_ERROR;
  UCollator* collator = ucol_open("en_US", &err);
  ucol_setStrength(collator, UCOL_TERTIARY);
  for (auto _ : state) {
    // A fresh code for each comparison, kept apart from err, so that the check below judges this
    // call alone.
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult order = ucol_strcollUTF8(collator, kWord1, -1, kWord2, -1, &status);
    if (!qbench::Require(state, U_SUCCESS(status) && order == UCOL_LESS, "the comparison failed"))
      break;
  }
  ucol_close(collator);
}
BENCHMARK(BM_StrcollIcuUtf8);

}  // namespace

QBENCH_MAIN({{"time per call: NLS2_TranslateString / ICU kept open", "BM_TranslateString",
              "BM_TranslateIcuKeptOpen"},
             {"time per call: NLS2_TranslateString / ICU opened per call", "BM_TranslateString",
              "BM_TranslateIcuOpenPerCall"},
             {"time per call: NLS2_Strcoll / ICU kept open", "BM_Strcoll", "BM_StrcollIcuKeptOpen"},
             {"time per call: NLS2_Strcoll / ICU opened per call", "BM_Strcoll",
              "BM_StrcollIcuOpenPerCall"},
             {"time per call: NLS2_Strcoll on UTF-8 / ICU ucol_strcollUTF8", "BM_Strcoll",
              "BM_StrcollIcuUtf8"}})
