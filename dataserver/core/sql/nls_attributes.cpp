// Checking the code page and language a path or request is given.
#include "qfn/ras1.h"
#include "qlbcore/sql1.h"
#include "qlctext/nls2.h"

namespace {

// The national-language library answers a code page it has no converter for with ICU's
// file-access failure, and a language it lacks with its own not-found status; both are
// reported as the "not known" answer 33 of the messages.
constexpr int32_t kNotKnown = 33;
constexpr int32_t kNoConverter = 4;

bool codePageNotKnown(int32_t answer) { return answer == kNotKnown || answer == kNoConverter; }
bool languageNotKnown(int32_t answer) {
  return answer == kNotKnown || answer == NLS2_LANGUAGE_NOT_FOUND;
}
constexpr int32_t kNameBuffer = 33;

const char* kindName(int32_t kind) {
  switch (kind) {
    case SQL1_KIND_PATH:
      return "Path";
    case SQL1_KIND_REQUEST:
      return "Request";
    case SQL1_KIND_CURSOR:
      return "Cursor";
    default:
      return "SQL1";
  }
}

}  // namespace

extern "C" int32_t ValidateNLSAttr(void* object, int32_t kind, int32_t codePage,
                                   int32_t languageId) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  const bool errors = (flow.Level() & RAS1_ERROR) != 0;
  char name[kNameBuffer];
  if (codePage > 0) {
    const int32_t answer = NLS2_GetCodepageName(static_cast<uint32_t>(codePage), name, sizeof name);
    if (codePageNotKnown(answer)) {
      if (errors)
        RAS1_Printf(&trace, __LINE__,
                    "%s NLS1 Attribute error %d. Invalid CodePage %d %d-%p status %d",
                    kindName(kind), kNotKnown, codePage, kind, object, SQL1_UNKNOWN_CODE_PAGE);
      return flow.Exit(__LINE__, SQL1_UNKNOWN_CODE_PAGE);
    }
    if (answer != 0) {
      if (errors)
        RAS1_Printf(&trace, __LINE__, "%s NLS1 Attribute error %d. CodePage %d  %d-%p status %d",
                    kindName(kind), answer, codePage, kind, object, SQL1_NLS_FAILURE);
      return flow.Exit(__LINE__, SQL1_NLS_FAILURE);
    }
  }
  if (languageId > 0) {
    const int32_t answer =
        NLS2_GetLanguageName(static_cast<uint32_t>(languageId), name, sizeof name);
    if (languageNotKnown(answer)) {
      if (errors)
        RAS1_Printf(&trace, __LINE__,
                    "%s NLS1 Attribute error %d. Invalid Language %d %d-%p status %d",
                    kindName(kind), kNotKnown, languageId, kind, object, SQL1_UNKNOWN_LANGUAGE);
      return flow.Exit(__LINE__, SQL1_UNKNOWN_LANGUAGE);
    }
    if (answer != 0) {
      if (errors)
        RAS1_Printf(&trace, __LINE__,
                    "%s NLS1 Attribute error %d. LanguageId 0x%.08X %d-%p status %d",
                    kindName(kind), answer, languageId, kind, object, SQL1_NLS_FAILURE);
      return flow.Exit(__LINE__, SQL1_NLS_FAILURE);
    }
  }
  return flow.Exit(__LINE__, SQL1_OK);
}
