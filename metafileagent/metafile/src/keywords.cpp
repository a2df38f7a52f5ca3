// Keyword scanning of metafile records and the checks for names already taken.
#include "xdpudp/keywords.h"

#include <cctype>
#include <cstring>
#include <string>

#include "model_support.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB keyword_trace = {"keywords", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* SkipWhite(const char* text) {
  while (IsWhite(*text)) ++text;
  return text;
}

// Keyword parameters that have no place after a filter, in the order they are looked for.
struct ExtraParameter {
  const char* text;
  const char* name;
  int message;
};
constexpr ExtraParameter kExtraParameters[] = {
    {" ATOMIC", "ATOMIC", 141},       {" KEY", "KEY", 143},     {"CAPTION{", "CAPTION", 142},
    {"PRECISION{", "PRECISION", 144}, {"SCALE{", "SCALE", 145}, {"ENUM{", "ENUM", 184}};

// Does a provider of this type serve sources of the letter?
bool Serves(int dpType, char sourceType) {
  switch (sourceType) {
    case QAVP_SOURCE_BASE:
      return dpType == QAVP_DP_APIS || dpType == QAVP_DP_ASFS;
    case QAVP_SOURCE_FILE:
      return dpType == QAVP_DP_FILE || dpType == QAVP_DP_ASFS;
    case QAVP_SOURCE_ODBC:
      return dpType == QAVP_DP_ODBC;
    case QAVP_SOURCE_SCRIPT:
      return dpType == QAVP_DP_SCRP || dpType == QAVP_DP_ASFS;
    case QAVP_SOURCE_SNMP:
    case QAVP_SOURCE_TRAP:
      return dpType == QAVP_DP_SNMP;
    case QAVP_SOURCE_SOCK:
      return dpType == QAVP_DP_SOCK || dpType == QAVP_DP_ASFS;
  }
  return false;
}

}  // namespace

char* QAVP_strstrNoCase(const char* text, const char* search, int searchIsUpper) {
  if (text == nullptr || search == nullptr || *text == '\0' || *search == '\0') return nullptr;
  size_t textLength = strlen(text);
  size_t searchLength = strlen(search);
  if (searchLength > textLength) return nullptr;
  for (size_t at = 0; at + searchLength <= textLength; ++at) {
    size_t i = 0;
    while (i < searchLength && xdpudp::UpperAscii(text[at + i]) == xdpudp::UpperAscii(search[i]))
      ++i;
    if (i == searchLength) return const_cast<char*>(text + at);
  }
  return nullptr;
}

int QAVP_IsLastMetafileToken(const char* record, const char* token, const char* helpText) {
  const char* found = QAVP_strstrNoCase(record, token, 0);
  if (found == nullptr) return 0;
  const char* rest = SkipWhite(found + strlen(token));
  if (*rest == '\0') return 1;
  if (*rest == '@') {
    rest = SkipWhite(rest + 1);
    if (helpText != nullptr && *helpText != '\0' && strcmp(rest, helpText) == 0) return 1;
  }
  return 0;
}

int QAVP_IsAtomicAttr(const char* token, const char* attrName, int* atomic) {
  if (token == nullptr || !xdpudp::StartsNoCase(token, "ATOMIC")) return 0;
  if (atomic != nullptr) *atomic = 1;
  MODEL_DETAIL(keyword_trace, "Attribute <%s> is atomic\n", attrName != nullptr ? attrName : "");
  return 1;
}

void QAVP_CheckForExtraFilterParms(const char* record, char* filterCopy, char** attrEnum) {
  if (filterCopy == nullptr) return;
  char* close = strchr(filterCopy, '}');
  if (close == nullptr || strlen(close + 1) < 3) return;
  char* after = close + 1;
  for (const ExtraParameter& parameter : kExtraParameters) {
    char* found = QAVP_strstrNoCase(after, parameter.text, 1);
    if (found == nullptr) continue;
    *found = '\0';
    MODEL_ERROR(keyword_trace,
                "*** %s parameter ignored after FILTER keyword in metafile record <%s>\n",
                parameter.name, record != nullptr ? record : "");
    QAVP_DisplayValidationMessage(parameter.message, nullptr);
    if (parameter.message == 184 && attrEnum != nullptr) QAV0_FreeStorage(attrEnum);
  }
}

void QAVP_CheckSourceNameTimeStamp(const char* token, int* addSourceName, int* addFileName,
                                   int* addTimeStamp, int* yearMonth) {
  if (token == nullptr) return;
  if (strcmp(token, "ADDSOURCENAME") == 0) {
    *addSourceName = 1;
  } else if (strcmp(token, "ADDFILENAME") == 0) {
    *addFileName = 1;
  } else if (strcmp(token, "ADDTIMESTAMP") == 0) {
    *addTimeStamp = 1;
  } else if (strcmp(token, "ADDTIMESTAMP=YEARMONTH") == 0) {
    *addTimeStamp = 1;
    *yearMonth = 1;
  }
}

int QAVP_IsDuplicateApplicationKey(DP_Anchor* anchor, const char* name, char* nameOut) {
  if (anchor == nullptr || name == nullptr || strlen(name) <= 2 || nameOut == nullptr) return 0;
  // The receive task replaces and frees the list under this lock: read a copy of it.
  std::string held;
  {
    xdpudp::LockHold hold(&anchor->GlobalApplLock);
    if (anchor->ApplNameList == nullptr) return 0;
    held = anchor->ApplNameList;
  }
  std::string key = ";";
  for (int i = 0; i < 3; ++i) key += xdpudp::UpperAscii(name[i]);
  const char* list = held.c_str();
  const char* from = list;
  while (const char* found = strstr(from, key.c_str())) {
    memset(nameOut, 0, QAVP_APPL_NAME_SIZE);
    const char* start = found + 1;
    const char* end = strchr(start, ';');
    if (end == nullptr) {
      MODEL_ERROR(keyword_trace,
                  "Warning: ApplNameList <%s> doesn't contain semicolon terminator.\n", list);
      return 0;
    }
    size_t length = static_cast<size_t>(end - start);
    memcpy(nameOut, start, length < QAVP_APPL_NAME_SIZE - 1 ? length : QAVP_APPL_NAME_SIZE - 1);
    if (!xdpudp::EqualNoCase(std::string_view(start, length), name)) return 1;
    memset(nameOut, 0, QAVP_APPL_NAME_SIZE);
    from = end;
  }
  return 0;
}

int QAVP_IsDuplicateTableName(ApplicationEntry* application, const char* name) {
  if (application == nullptr || application->pTE == nullptr || name == nullptr || *name == '\0')
    return 0;
  size_t n = strnlen(name, QAVP_TABLE_NAME_SIZE - 1);
  xdpudp::LockHold hold(&application->ApplTableLock);
  for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext)
    if (strlen(table->TableName) == n && memcmp(table->TableName, name, n) == 0) return 1;
  return 0;
}

int QAVP_IsDuplicateSourceName(TableEntry* table, SourceEntry* source) {
  if (table == nullptr || table->pSE == nullptr || source == nullptr ||
      source->pSourceNodeName == nullptr)
    return 0;
  xdpudp::LockHold hold(&table->TableSourceLock);
  for (SourceEntry* other = table->pSE; other != nullptr; other = other->pNext) {
    if (other != source && other->pSourceNodeName != nullptr &&
        strcmp(other->pSourceNodeName, source->pSourceNodeName) == 0)
      return 1;
  }
  return 0;
}

int QAVP_IsDPactive(char sourceType) {
  xdpudp::LockHold hold(&DPanchorInfoLock);
  for (DPanchorInfo* info = pFirstDPanchorInfo; info != nullptr; info = info->pNext)
    if (info->pDPAB != nullptr && Serves(info->pDPAB->DPtype, sourceType)) return 1;
  return 0;
}
