// Setting up a request's national-language conversion for a code page and language.
#include "qfn/ras1.h"
#include "qlbcore/request.h"

namespace {

constexpr uint32_t kDuringCreation = 0x1;

void ReleaseLocale(SQL1_Request* request) {
  if (request->locale != nullptr) NLS2_ReleaseLocale(request->locale);
  request->locale = nullptr;
}

// Gets or adjusts the request's locale; with code page 0 the locale's code page goes to
// *localeCodePage.
int32_t PrepareLocale(RAS1_EPB* trace, SQL1_Request* request, int32_t codePage, int32_t languageId,
                      int32_t* localeCodePage) {
  const bool errors = (qfn::RAS1_Level(trace) & RAS1_ERROR) != 0;
  if (request->locale == nullptr) {
    int32_t status = 0;
    request->locale = NLS2_GetLocale(static_cast<uint32_t>(languageId),
                                     static_cast<uint32_t>(codePage), 0, &status);
    if (request->locale == nullptr || status > 0) {
      if (errors)
        RAS1_Printf(trace, __LINE__,
                    "GetLocale error %d. CodePage %d Language 0x%.08x For %p status %d", status,
                    codePage, languageId, static_cast<void*>(request), SQL1_NLS_FAILURE);
      ReleaseLocale(request);
      return SQL1_NLS_FAILURE;
    }
  } else {
    if (int32_t status = NLS2_SetLocaleNumInfo(request->locale, NLS2_LANGUAGE_ID,
                                               static_cast<uint32_t>(languageId), 0);
        status > 0) {
      if (errors)
        RAS1_Printf(trace, __LINE__,
                    "SetLocaleNumInfo LanguageId error %d. LanguageId %d request %p status %d",
                    status, languageId, static_cast<void*>(request), SQL1_NLS_FAILURE);
      return SQL1_NLS_FAILURE;
    }
    if (int32_t status = NLS2_SetLocaleNumInfo(request->locale, NLS2_CODEPAGE_ID,
                                               static_cast<uint32_t>(codePage), 0);
        status > 0) {
      if (errors)
        RAS1_Printf(trace, __LINE__,
                    "SetLocaleNumInfo CodePageId error %d. CodePage %d For %p status %d", status,
                    codePage, static_cast<void*>(request), SQL1_NLS_FAILURE);
      return SQL1_NLS_FAILURE;
    }
  }
  if (codePage == 0) {
    int32_t status = 0;
    const uint32_t fromLocale = NLS2_GetLocaleNumInfo(request->locale, NLS2_CODEPAGE_ID, &status);
    if (status > 0) {
      request->codePage = 0;
      if (errors)
        RAS1_Printf(trace, __LINE__,
                    "NLS2_GetLocaleNumInfo CodePageId error %d CodePage %d LanguageId 0x%.08X "
                    "request %p status %d",
                    status, codePage, languageId, static_cast<void*>(request), SQL1_NLS_FAILURE);
      return SQL1_NLS_FAILURE;
    }
    *localeCodePage = static_cast<int32_t>(fromLocale);
  }
  return SQL1_OK;
}

}  // namespace

extern "C" {

int32_t SetNLSConversion(SQL1_Request* request, uint32_t mode, int32_t codePage,
                         int32_t languageId) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (request == nullptr) return flow.Exit(__LINE__, SQL1_BAD_ARGUMENT);
  try {
    int32_t localeCodePage = codePage;
    if (codePage == NLS2_UTF_8) {
      request->stateFlags &= ~SQL1_REQ_NLS_CONVERSION;
    } else {
      const int32_t status = PrepareLocale(&trace, request, codePage, languageId, &localeCodePage);
      ReleaseLocale(request);
      if (status != SQL1_OK) return flow.Exit(__LINE__, status);
    }
    int32_t status = SQL1_OK;
    if ((mode & kDuringCreation) == 0) {
      request->stateFlags &=
          ~(SQL1_REQ_NLS_CONVERSION | SQL1_REQ_NLS_PASSTHRU | SQL1_REQ_TYPES_MAPPED);
      status = RefreshSqlvars(request);
    } else {
      request->stateFlags &= ~(SQL1_REQ_NLS_CONVERSION | SQL1_REQ_NLS_PASSTHRU);
    }
    const bool flowTrace = (flow.Level() & RAS1_FLOW) != 0;
    if (status != SQL1_OK) {
      if (flow.Level() & RAS1_ERROR)
        RAS1_Printf(&trace, __LINE__,
                    "Error RefreshSqlvars CodePage %d/%d Language 0x%.08X For %p flags 0x%.08x",
                    request->codePage, codePage, languageId, static_cast<void*>(request),
                    request->stateFlags);
      return flow.Exit(__LINE__, status);
    }
    if (codePage == NLS2_UTF_8) {
      request->stateFlags |= SQL1_REQ_NLS_PASSTHRU;
      if (flowTrace)
        RAS1_Printf(&trace, __LINE__,
                    "NLS Passthru NLS2_UTF_8 codePage %d set. Prev. CodePage %d Language 0x%.08x "
                    "Request %p flags 0x%.08x",
                    NLS2_UTF_8, request->codePage, request->languageId, static_cast<void*>(request),
                    request->stateFlags);
    } else {
      request->stateFlags |= SQL1_REQ_NLS_CONVERSION;
      if (flowTrace)
        RAS1_Printf(&trace, __LINE__,
                    "NLS Conversion set CodePage %d->%d Language 0x%.08x For %p flags 0x%.08x",
                    request->codePage, localeCodePage, languageId, static_cast<void*>(request),
                    request->stateFlags);
      if (codePage == 0) request->codePage = localeCodePage;
    }
    return flow.Exit(__LINE__, SQL1_OK);
  } catch (...) {
    if (flow.Level() & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__,
                  "SQL1_SetupNLS Abend detected. CodePage %d Language 0x%.08x status %d", codePage,
                  languageId, SQL1_NLS_SETUP_ABEND);
    return flow.Exit(__LINE__, SQL1_NLS_SETUP_ABEND);
  }
}

}  // extern "C"
