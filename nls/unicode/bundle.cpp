// Resource bundles (message catalogues) and byte-order-mark detection.
#include <unicode/ucnv.h>
#include <unicode/ures.h>

#include "locale_list.h"
#include "nls2_internal.h"
#include "trace.h"

using namespace qlctext;

extern "C" {

// Thin wrappers over ICU that trace the call and hand ICU's error code back as a plain integer
// status. A bundle is opened for the locale's ICU name, queried by key and finally closed by the
// caller. ICU warnings are negative and not failures, so a nonzero status can accompany a valid
// result.
const char* NLS2_detectUnicodeSignature(const char* bytes, int32_t byteCount,
                                        int32_t* signatureLength, int32_t* status) {
  NLS2_TRACE_FUNCTION();
  UErrorCode err = U_ZERO_ERROR;
  int32_t length = 0;
  const char* name = ucnv_detectUnicodeSignature(bytes, byteCount, &length, &err);
  if (signatureLength != nullptr) *signatureLength = length;
  if (status != nullptr) *status = err;
  return name;
}

NLS2_UResourceBundle* NLS2_ResourceOpen(const char* packageName, NLS2_Locale* locale,
                                        int32_t* status) {
  NLS2_TRACE_FUNCTION();
  *status = 0;
  // The ICU name is taken from a snapshot of the locale, and an invalid locale ends the call
  // before ICU is reached.
  LocaleSnapshot snap;
  if (!snapshotLocale(locale, snap)) {
    *status = NLS2_INVALID_LOCALE;
    return nullptr;
  }
  UErrorCode err = U_ZERO_ERROR;
  UResourceBundle* bundle = ures_open(packageName, snap.icuLocale, &err);
  *status = err;
  if (U_FAILURE(err)) {
    NLS2_TRACE(kTraceDetail, "ures_open(%s, %s) failed, status %d",
               packageName != nullptr ? packageName : "(null)", snap.icuLocale, err);
    // ICU accepts null here, so this holds whether or not the failed open produced a bundle.
    ures_close(bundle);
    return nullptr;
  }
  return bundle;
}

void NLS2_ResourceClose(NLS2_UResourceBundle* bundle) {
  NLS2_TRACE_FUNCTION();
  ures_close(bundle);
}

// The text belongs to the bundle's data: the caller must not free it, nor use it after closing the
// bundle. On failure null is returned, whatever *length holds.
const char16_t* NLS2_GetStringByKey(NLS2_UResourceBundle* bundle, const char* key,
                                    int32_t* length, int32_t* status) {
  NLS2_TRACE_FUNCTION();
  *status = 0;
  UErrorCode err = U_ZERO_ERROR;
  int32_t stringLength = 0;
  const UChar* text = ures_getStringByKey(bundle, key, &stringLength, &err);
  *status = err;
  if (length != nullptr) *length = stringLength;
  return U_FAILURE(err) ? nullptr : text;
}

}  // extern "C"
