// UTF-8 column values into the request's code page, with the traces of a cut value and of
// a failure.
#include "column_nls.h"

#include "qfn/ras1.h"
#include "qlctext/nls2.h"

namespace qlbreq::rowsets {

namespace {

// Decides whether a rowset's UTF-8 values need translating for a request, and translates one value
// at a time into the request's code page. The outcome is reduced to three results: success, a cut
// value that can still be used, or a failure.
RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

constexpr uint32_t kUtf8CodePage = 1208;
// Both bits must be set: options of 0x1 alone do not turn translation on.
constexpr uint32_t kTranslationOptions = 0x10001;
constexpr uint32_t kDumpLevel = RAS1_ERROR | RAS1_DETAIL;

}  // namespace

ColumnTranslation ColumnTranslation::Of(const Rowset& rowset, const SQL1_Request* request) {
  ColumnTranslation translation;
  translation.applies = (rowset.options & kTranslationOptions) == kTranslationOptions &&
                        request != nullptr && (request->nlsFlags & SQL1_NLS_HAS_VARIABLES) != 0 &&
                        (request->stateFlags & SQL1_REQ_NLS_CONVERSION) != 0;
  // The target is set only when translation applies, so callers must check applies first.
  if (translation.applies) translation.target = static_cast<uint32_t>(request->codePage);
  return translation;
}

int32_t TranslateValue(const ColumnTranslation& translation, const TranslatedValue& value,
                       int32_t* outputLength) {
  int32_t consumed = 0;
  int32_t status = 0;
  // A negative result gives an output length of 0, so the caller never sees a negative length.
  const int32_t result = NLS2_TranslateString(
      translation.target, reinterpret_cast<char*>(value.output), value.capacity, kUtf8CodePage,
      reinterpret_cast<const char*>(value.input), value.inputLength, &consumed, value.options,
      &status);
  *outputLength = result < 0 ? 0 : result;
  // Below 0 is a warning: an output that fills its room exactly has no NUL after it.
  if (status <= 0) return 0;
  // An overflow counts as a cut value only if a length came back; with a negative result it is
  // handled as a failure below.
  if (status == NLS2_BUFFER_OVERFLOW && result >= 0) {
    RAS1_Printf(&trace, __LINE__,
                "NLS column %.*s/%d/%d translate data truncation. codepage %d->%d at in=%d/%d "
                "out=%d/%d status %d",
                value.nameWidth, value.name, value.declaredLength, value.sqlType, kUtf8CodePage,
                translation.target, consumed, value.inputLength, result, value.capacity, status);
    // Both level bits are required, so column data is not dumped at error level alone.
    if ((qfn::RAS1_Level(&trace) & kDumpLevel) == kDumpLevel) {
      RAS1_Dump(&trace, __LINE__, value.input, static_cast<size_t>(value.inputLength), "input");
      RAS1_Dump(&trace, __LINE__, value.output, static_cast<size_t>(*outputLength), "output");
    }
    return VRS_TRUNCATED;
  }
  RAS1_Printf(&trace, __LINE__, "NLS2_TranslateString error %d %d. column %.*s status %d", status,
              result, value.nameWidth, value.name, VRS_TRANSLATION_FAILED);
  return VRS_TRANSLATION_FAILED;
}

}  // namespace qlbreq::rowsets
