// NLS2_Findstr: exact search of one string inside another, optionally after
// lower-casing both.
#include <unicode/ustring.h>

#include "converter_cache.h"
#include "locale_list.h"
#include "nls2_internal.h"
#include "trace.h"
#include "work_buffer.h"
#include "utf16_text.h"

namespace qlctext {
namespace {

// Kept apart from the answers 1 (found) and 0 (not found), so a failed conversion is not read as a
// missing match.
constexpr int32_t kFailed = -1;

// Lower-cases the text into a zero-filled buffer of its length plus one unit;
// a lower-cased form longer than the text fails.
int32_t lowerCase(const Utf16Text& text, const char* icuLocale, RAS1_EPB* trace, int line,
                  std::unique_ptr<WorkBuffer>& out) {
  out = std::make_unique<WorkBuffer>(trace, line, text.length() + 1);
  if (out->data() == nullptr) return NLS2_NO_MEMORY;
  UErrorCode err = U_ZERO_ERROR;
  // The capacity given is one unit less than the buffer holds, so the last unit stays zero and
  // ends the string even when the result fills the rest. Some letters grow: U+0130 becomes two
  // units in most locales, and a text of just that letter overflows and fails.
  u_strToLower(out->data(), text.length(), text.data(), text.length(), icuLocale, &err);
  return U_FAILURE(err) ? err : 0;
}

}  // namespace
}  // namespace qlctext

using namespace qlctext;

extern "C" int32_t NLS2_Findstr(NLS2_Locale* locale, const char* string1, int32_t length1,
                                const char* string2, int32_t length2, uint32_t options) {
  NLS2_TRACE_FUNCTION();
  LocaleSnapshot snap;
  if (!snapshotLocale(locale, snap) || string1 == nullptr || string2 == nullptr)
    RAS1_RETURN(kFailed);
  int32_t status = 0;
  ConverterLoan converter = borrowCodepage(snap.codepage, &status);
  if (!converter) RAS1_RETURN(kFailed);
  Utf16Text text1, text2;
  int32_t width = converter.terminatorWidth();
  if (text1.load(converter.get(), width, string1, length1, &RAS1__EPB_, __LINE__) > 0 ||
      text2.load(converter.get(), width, string2, length2, &RAS1__EPB_, __LINE__) > 0)
    RAS1_RETURN(kFailed);

  const char16_t* haystack = text1.data();
  const char16_t* needle = text2.data();
  // Declared outside the block because haystack and needle may point into these buffers until the
  // search is done.
  std::unique_ptr<WorkBuffer> lower1, lower2;
  if (options & IGNORECASE) {
    if (lowerCase(text1, snap.icuLocale, &RAS1__EPB_, __LINE__, lower1) != 0 ||
        lowerCase(text2, snap.icuLocale, &RAS1__EPB_, __LINE__, lower2) != 0)
      RAS1_RETURN(kFailed);
    haystack = lower1->data();
    needle = lower2->data();
  }
  // u_strstr works on zero-terminated text, so a zero unit inside either string ends it there. An
  // empty needle is found in any haystack, giving 1.
  RAS1_RETURN(u_strstr(haystack, needle) != nullptr ? 1 : 0);
}
