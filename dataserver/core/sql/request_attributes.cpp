// A request's attributes: code page and language are the requester's own, the other
// codes below 99 belong to the data manager.
#include "qfn/ras1.h"
#include "qlbcore/cursor.h"

namespace {

constexpr int32_t kCodePage = 9;
constexpr int32_t kLanguage = 10;
constexpr int32_t kServerNls = 11;
constexpr int32_t kRequesterNls = 12;
constexpr int32_t kFirstInvalid = 99;

using AttributeEntry = int32_t (*)(uint32_t, SQL1_ObjectHeader*, SQL1_AttributeList*, uint32_t,
                                   uint32_t);

int32_t CallDataManager(const SQL1_Request* request, int position, SQL1_AttributeList* list,
                        uint32_t word1, uint32_t word2) {
  auto entry = qlbcore::ObjectEntry<AttributeEntry>(request->dataManagerRequest, position);
  if (entry == nullptr) return SQL1_STALE_HELD_HANDLE;
  return entry(SQL1_HandleWord(request->dataManagerRequest), request->dataManagerRequest.object,
               list, word1, word2);
}

int32_t Invalid(RAS1_EPB* trace, int32_t code) {
  if (qfn::RAS1_Level(trace) & RAS1_ERROR)
    RAS1_Printf(trace, __LINE__, "Invalid Request Attribute - %d", code);
  return SQL1_BAD_ATTRIBUTE;
}

}  // namespace

extern "C" {

int32_t GetReqAttributes(SQL1_Request* request, SQL1_AttributeList* list) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  if (request == nullptr || list == nullptr) return SQL1_BAD_ARGUMENT;
  const uint32_t level = qfn::RAS1_Level(&trace);
  const bool nls = (request->nlsFlags & 0x10001) == 0x10001;
  int32_t status = 0;
  bool forDataManager = false;
  for (int32_t i = 0; i < list->count && status == 0; ++i) {
    SQL1_AttributePair& pair = list->pairs[i];
    if (pair.code == kCodePage || pair.code == kLanguage) {
      if (!nls) {
        if (level & RAS1_ERROR)
          RAS1_Printf(&trace, __LINE__,
                      pair.code == kCodePage
                          ? "NLS is not enabled, Invalid CodePage Attribute - %d"
                          : "NLS is not enabled, Invalid LanguageId Attribute - %d",
                      pair.code);
        status = SQL1_BAD_ATTRIBUTE;
      } else {
        pair.value = pair.code == kCodePage ? request->codePage : request->languageId;
      }
    } else if (pair.code == kServerNls) {
      pair.value = (request->nlsFlags & SQL1_NLS_SERVER_SUPPORT) ? 1 : 0;
    } else if (pair.code == kRequesterNls) {
      pair.value = (request->nlsFlags & SQL1_NLS_REQUESTER_SUPPORT) ? 1 : 0;
    } else if (pair.code < kFirstInvalid) {
      forDataManager = true;
    } else {
      status = Invalid(&trace, pair.code);
    }
  }
  if (status == 0 && forDataManager) {
    if (request->stateFlags & SQL1_REQ_NO_DELIVERY) return SQL1_NOT_SUPPORTED;
    status = CallDataManager(request, 10, list, 0, 0);
    if (status != 0 && (level & RAS1_ERROR))
      RAS1_Printf(&trace, __LINE__, "VDM1 Get Req Attributes error. %d", status);
  }
  if (status == 0 && (level & RAS1_INPUT))
    for (int32_t i = 0; i < list->count; ++i)
      RAS1_Printf(&trace, __LINE__, "Request Attribute[%d/%d] = %d - %d(%#08X)", i, list->count,
                  list->pairs[i].code, list->pairs[i].value,
                  static_cast<unsigned>(list->pairs[i].value));
  return status;
}

int32_t SetReqAttributes(SQL1_Request* request, SQL1_AttributeList* list, uint32_t word1,
                         uint32_t word2) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  if (request == nullptr || list == nullptr) return SQL1_BAD_ARGUMENT;
  const uint32_t level = qfn::RAS1_Level(&trace);
  int32_t codePage = 0, language = 0;
  bool codePageGiven = false, languageGiven = false, forDataManager = false;
  for (int32_t i = 0; i < list->count; ++i) {
    const SQL1_AttributePair& pair = list->pairs[i];
    if (level & RAS1_INPUT)
      RAS1_Printf(&trace, __LINE__, "Attribute[%d/%d] = %d - %d(%#08X)", i, list->count, pair.code,
                  pair.value, static_cast<unsigned>(pair.value));
    if (pair.code == kCodePage || pair.code == kLanguage) {
      if (!(request->nlsFlags & SQL1_NLS_REQUESTER_SUPPORT)) {
        if (level & RAS1_ERROR)
          RAS1_Printf(&trace, __LINE__,
                      "DS Requester National Language Support is not Enabled. %d NLS Attribute "
                      "is invalid.",
                      pair.code);
        return SQL1_BAD_ATTRIBUTE;
      }
      if (!(request->nlsFlags & SQL1_NLS_SERVER_SUPPORT)) {
        if (level & RAS1_ERROR)
          RAS1_Printf(&trace, __LINE__,
                      "DS Server National Language Support is not Available. %d NLS Attribute "
                      "is invalid.",
                      pair.code);
        return SQL1_BAD_ATTRIBUTE;
      }
      (pair.code == kCodePage ? codePage : language) = pair.value;
      (pair.code == kCodePage ? codePageGiven : languageGiven) = true;
      forDataManager = true;
    } else if (pair.code < kFirstInvalid) {
      forDataManager = true;
    } else {
      return Invalid(&trace, pair.code);
    }
  }
  if (!forDataManager) return 0;
  if (request->stateFlags & SQL1_REQ_NO_DELIVERY) return SQL1_NOT_SUPPORTED;
  int32_t status = 0;
  if ((request->nlsFlags & 0x10081) == 0x10081 && (codePageGiven || languageGiven))
    status = SetNLSConversion(request, 0, codePageGiven ? codePage : request->codePage,
                              languageGiven ? language : request->languageId);
  if (status == 0) {
    status = CallDataManager(request, 11, list, word1, word2);
    if (status != 0 && (level & RAS1_ERROR))
      RAS1_Printf(&trace, __LINE__, "VDM1 Set Req Attributes error. %d", status);
  }
  if (status != 0) return status;
  for (int32_t i = 0; i < list->count; ++i) {
    const SQL1_AttributePair& pair = list->pairs[i];
    if (pair.code == kCodePage) {
      if (pair.value > 0) request->codePage = pair.value;
      request->nlsFlags = (request->nlsFlags & ~0xE000u) | SQL1_NLS_CODE_PAGE_SET;
    } else if (pair.code == kLanguage) {
      request->languageId = pair.value;
      request->nlsFlags = (request->nlsFlags & ~0xE00u) | SQL1_NLS_LANGUAGE_SET;
    }
  }
  return 0;
}

}  // extern "C"
