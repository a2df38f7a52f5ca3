// The process-wide locale behind every narrow conversion of QPL::String. ICU on this
// platform always reports UTF-8 as the process's code page: well-formed text is then
// converted directly (direct_utf8.h), and the locale, with the national-language module
// that makes it, is set up only at the first conversion that needs the converter. It is
// set up under a mutex rather than a once-flag, so that a failed set-up is tried again at
// the next conversion.
#include <unicode/platform.h>

#include <mutex>

#include "icu_calls.h"
#include "locale_setup.h"
#include "qlctext/nls2.h"
#include "qpl/string.h"
#include "trace.h"

static_assert(U_CHARSET_IS_UTF8, "the process's code page is taken to be ICU's UTF-8");

namespace QPL {
namespace {

constexpr uint32_t kJapaneseLanguageId = 0x188000B;  // the ja_JP row of the locale table
constexpr uint32_t kCodepage33722 = 33722;

std::mutex& SetupLock() {
  static std::mutex lock;
  return lock;
}

uint32_t test_codepage = 0;  // 0: the code page the national-language layer reports
bool codepage_traced = false;

}  // namespace

void detail::SetProcessCodepageForTest(uint32_t codepage) {
  std::lock_guard<std::mutex> hold(SetupLock());
  test_codepage = codepage;
}

bool detail::ProcessTextIsUtf8() {
  QPL_TRACE_DECLARE();
  std::lock_guard<std::mutex> hold(SetupLock());
  if (test_codepage != 0) return false;
  if (!codepage_traced) {
    RAS1_TRACE(RAS1_DETAIL, "codepage=%d\n", static_cast<int>(NLS2_UTF_8));
    codepage_traced = true;
  }
  return true;
}

bool String::_initialized = false;
NLS2_Locale* String::_locale = nullptr;

bool String::initialize() {
  QPL_TRACE_DECLARE();
  const detail::IcuCalls* icu = detail::Icu();
  if (!icu) return false;
  int32_t status = 0;
  if (_locale) icu->releaseLocale(_locale);
  _locale = icu->getLocale(0, 0, 0, &status);
  if (!_locale) return false;
  uint32_t codepage = test_codepage ? test_codepage : icu->codepageId(_locale, &status);
  if (!codepage_traced) RAS1_TRACE(RAS1_DETAIL, "codepage=%d\n", static_cast<int>(codepage));
  codepage_traced = true;
  uint32_t substitute = 0;
  if (codepage == NLS2_CP943) {
    RAS1_TRACE(RAS1_DETAIL, "codepage NLS2_CP943 detected, switching to NLS2_CP932\n");
    substitute = NLS2_CP932;
  } else if (codepage == kCodepage33722) {
    RAS1_TRACE(RAS1_DETAIL, "codepage 33722 detected, switching to 1208\n");
    substitute = NLS2_UTF_8;
  }
  if (substitute) {
    icu->releaseLocale(_locale);
    _locale = icu->getLocale(kJapaneseLanguageId, substitute, 0, &status);
  }
  return _locale != nullptr;
}

NLS2_Locale* String::locale() {
  std::lock_guard<std::mutex> hold(SetupLock());
  if (!_initialized) _initialized = initialize();
  return _initialized ? _locale : nullptr;
}

}  // namespace QPL
