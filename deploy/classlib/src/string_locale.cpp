// The process-wide locale behind every narrow conversion of QPL::String. It is set up at
// the first conversion, under a mutex rather than a once-flag, so that a failed set-up
// is tried again at the next conversion.
#include <mutex>

#include "locale_setup.h"
#include "qlctext/nls2.h"
#include "qpl/string.h"
#include "trace.h"

namespace QPL {
namespace {

constexpr uint32_t kJapaneseLanguageId = 0x188000B;  // the ja_JP row of the locale table
constexpr uint32_t kCodepage33722 = 33722;

std::mutex& SetupLock() {
  static std::mutex lock;
  return lock;
}

uint32_t test_codepage = 0;  // 0: the code page the national-language layer reports

}  // namespace

void detail::SetProcessCodepageForTest(uint32_t codepage) {
  std::lock_guard<std::mutex> hold(SetupLock());
  test_codepage = codepage;
}

bool String::_initialized = false;
NLS2_Locale* String::_locale = nullptr;

bool String::initialize() {
  QPL_TRACE_DECLARE();
  int32_t status = 0;
  if (_locale) NLS2_ReleaseLocale(_locale);
  _locale = NLS2_GetLocale(0, 0, 0, &status);
  if (!_locale) return false;
  uint32_t codepage = test_codepage ? test_codepage : NLS2_GetLocaleCodepageId(_locale, &status);
  RAS1_TRACE(RAS1_DETAIL, "codepage=%d\n", static_cast<int>(codepage));
  uint32_t substitute = 0;
  if (codepage == NLS2_CP943) {
    RAS1_TRACE(RAS1_DETAIL, "codepage NLS2_CP943 detected, switching to NLS2_CP932\n");
    substitute = NLS2_CP932;
  } else if (codepage == kCodepage33722) {
    RAS1_TRACE(RAS1_DETAIL, "codepage 33722 detected, switching to 1208\n");
    substitute = NLS2_UTF_8;
  }
  if (substitute) {
    NLS2_ReleaseLocale(_locale);
    _locale = NLS2_GetLocale(kJapaneseLanguageId, substitute, 0, &status);
  }
  return _locale != nullptr;
}

NLS2_Locale* String::locale() {
  std::lock_guard<std::mutex> hold(SetupLock());
  if (!_initialized) _initialized = initialize();
  return _initialized ? _locale : nullptr;
}

}  // namespace QPL
