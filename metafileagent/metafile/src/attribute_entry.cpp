// Attribute entries: the type, the size of the value area and the largest value of each
// attribute, its help text and delimiters.
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "model_support.h"
#include "xdpudp/codepage.h"
#include "xdpudp/entries.h"
#include "xdpudp/filters.h"
#include "xdpudp/storage.h"
#include "xdpudp/threads.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB attribute_trace = {"attribute_entry", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int64_t kLargest32 = 2147483647;
constexpr int64_t kLargestUnsigned32 = 4294967295LL;
constexpr int64_t kLargest64 = INT64_MAX;
constexpr int32_t kArea64 = 24;

// The six 64-bit type words and the characters they are stored as.
struct Word64 {
  const char* word;
  char stored;
};
constexpr Word64 kWords64[] = {{"A64", '-'}, {"C64", '+'}, {"G64", '&'},
                               {"?64", '.'}, {"#64", '>'}, {"%64", '<'}};

char Stored64(const char* typeSpec) {
  for (const Word64& word : kWords64)
    if (strcmp(typeSpec, word.word) == 0) return word.stored;
  return 0;
}

bool Is64BitCharacter(char c) { return strchr("&+-.><", c) != nullptr && c != '\0'; }
bool IsTextType(char c) { return strchr("DRNZKU", c) != nullptr && c != '\0'; }
bool IsKnownType(char c) { return c != '\0' && strchr("ACGISLTKDRNZU?#%&+-.><", c) != nullptr; }

// The value area and the largest value of the attribute; false when the type needs a size
// that was not given.
struct Sizes {
  int32_t area = 0;
  int64_t largest = 0;
};

const char* ApplicationName(const SourceEntry* source) {
  const TableEntry* table = source->pOwnTable;
  return table != nullptr && table->pAE != nullptr ? table->pAE->ApplName : nullptr;
}

bool SizeTheValue(DP_Anchor* anchor, const SourceEntry* source, const char* name, char type,
                  bool is64, const char* maxSizeText, Sizes* sizes) {
  bool given = maxSizeText != nullptr && isdigit(static_cast<unsigned char>(maxSizeText[0])) != 0;
  if (!given) {
    if (is64)
      *sizes = {kArea64, kLargest64};
    else if (type == 'S')
      *sizes = {2, 1};
    else if (strchr("GCA?#%", type) != nullptr)
      *sizes = {4, kLargest32};
    else if (type == 'T')
      *sizes = {16, 0};
    else if (type == 'K')
      *sizes = {1, 1};
    else {
      MODEL_ERROR(attribute_trace,
                  "***** maximum size not specified for Display, Record, or Last attribute type, "
                  "attribute <%s> ignored\n",
                  name);
      QAVP_DisplayValidationMessage(41, nullptr);
      return false;
    }
    return true;
  }
  if (is64) {
    long long value = strtoll(maxSizeText, nullptr, 10);
    if (value < 0) {
      MODEL_DETAIL(attribute_trace, "Changing maximum size from %s to %lld for attribute <%s>\n",
                   maxSizeText, static_cast<long long>(kLargest64), name);
      value = kLargest64;
    }
    *sizes = {kArea64, value};
  } else if (IsTextType(type)) {
    // A 32-bit count: larger texts are held to the largest int.
    long long value = strtoll(maxSizeText, nullptr, 10);
    int64_t size = value > INT_MAX ? INT_MAX : value;
    const TableEntry* table = source->pOwnTable;
    if (type == 'U' && table != nullptr && table->pAE != nullptr &&
        !QAVP_IsZJprovidedApplication(anchor, table->pAE))
      size *= 3;
    sizes->largest = size;
    sizes->area = static_cast<int32_t>(size);
    if (size > QAVP_MAX_VALUE_AREA) {
      sizes->area = QAVP_MAX_VALUE_AREA;
      const char* application = ApplicationName(source);
      if (application != nullptr)
        MODEL_ERROR(attribute_trace,
                    "Warning: max data size for attribute <%s> type: %c changed from %lld to %d in "
                    "application <%s> table <%s>\n",
                    name, type, static_cast<long long>(size), QAVP_MAX_VALUE_AREA, application,
                    table->TableName);
      else
        MODEL_ERROR(attribute_trace,
                    "Warning: max data size for attribute <%s> type: %c changed from %lld to %d\n",
                    name, type, static_cast<long long>(size), QAVP_MAX_VALUE_AREA);
      QAVP_DisplayValidationMessage(54, std::to_string(size).c_str());
    }
  } else if (type == 'S') {
    *sizes = {2, 1};
  } else if (type == 'T') {
    *sizes = {16, 0};
  } else if (type == '?' || type == '#' || type == '%') {
    *sizes = {4, kLargest32};
  } else {
    double value = strtod(maxSizeText, nullptr);
    if (value > static_cast<double>(kLargest32)) {
      MODEL_DETAIL(attribute_trace,
                   "Maximum attribute value size changed from %f to %u for attribute <%s>\n", value,
                   static_cast<unsigned>(kLargestUnsigned32), name);
      sizes->largest = kLargestUnsigned32;
    } else {
      sizes->largest = static_cast<int64_t>(value);
    }
    sizes->area = sizes->largest < 32768 ? 2 : 4;
  }
  return true;
}

LastAttributeInfo* NewLastAttributeInfo(const char* name) {
  auto* info = static_cast<LastAttributeInfo*>(QAV0_GetStorage(sizeof(LastAttributeInfo)));
  if (info == nullptr) return nullptr;
  info->LastValue = QAVP_NO_LAST_VALUE;
  info->LastTime = time(nullptr);
  if (strcmp(name, "Agent_Name") == 0) {
    info->AgentName = static_cast<char*>(QAV0_GetStorage(QAVP_AGENT_NAME_SIZE));
    if (info->AgentName == nullptr) QAV0_FreeStorage(&info);
  }
  return info;
}

// Copies the help text into the table's help buffer; a text that does not fit the rest of
// the buffer is cut to fit.
char* PlaceHelpText(TableEntry* table, const char* helpText, const char* name) {
  if (table == nullptr || table->pHelpNext == nullptr) return nullptr;
  size_t room = static_cast<size_t>(table->pHelpEnd - table->pHelpNext);
  if (room < 2) {
    MODEL_ERROR(attribute_trace,
                "Help buffer of table <%s> is full, no help text for attribute <%s>\n",
                table->TableName, name);
    return nullptr;
  }
  size_t length = strnlen(helpText, QAVP_HELP_TEXT_MAX);
  if (length > room - 1) {
    MODEL_ERROR(attribute_trace,
                "Help text of attribute <%s> cut from %d to %d characters to fit the help buffer "
                "of table <%s>\n",
                name, static_cast<int>(length), static_cast<int>(room - 1), table->TableName);
    length = room - 1;
  }
  char* text = table->pHelpNext;
  memcpy(text, helpText, length);
  text[length] = '\0';
  for (char* c = text; *c != '\0'; ++c)
    if (*c == ';') *c = '.';
  table->pHelpNext += length + 1;
  return text;
}

}  // namespace

int QAVP_IsNumericAttributeType(char typeCode) {
  return typeCode != '\0' && strchr("#%&+-.<>?ACGILS", typeCode) != nullptr ? 1 : 0;
}

int QAVP_IsNumericAttributeValue(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  for (const char* c = text; *c != '\0'; ++c)
    if (isdigit(static_cast<unsigned char>(*c)) == 0) return 0;
  return 1;
}

AttributeEntry* QAVP_InitializeAttrEntry(DP_Anchor* anchor, SourceEntry* source, const char* name,
                                         char* typeSpec, const char* maxSizeText, int isKey,
                                         int isAtomic, const char* helpText, char* filterText) {
  if (name == nullptr) {
    MODEL_ERROR(attribute_trace, "***** Incomplete attribute specification, ignored\n");
    QAVP_DisplayValidationMessage(39, nullptr);
    return nullptr;
  }
  if (!QAV0_IsSourceASCII(name, static_cast<int>(strlen(name)))) {
    MODEL_ERROR(attribute_trace, "*** Non-ASCII attribute name <%s> is not allowed, ignored\n",
                name);
    QAVP_DisplayValidationMessage(39, nullptr);
    return nullptr;
  }
  if (typeSpec == nullptr || source == nullptr) {
    MODEL_ERROR(attribute_trace, "***** Attribute specification for <%s> is incomplete, ignored\n",
                name);
    QAVP_DisplayValidationMessage(39, nullptr);
    return nullptr;
  }
  char type = typeSpec[0];
  bool hasDelimiter =
      source->pAttrDelimiterBegin != nullptr || source->pAttrDelimiterEnd != nullptr;
  if ((type == 'I' || type == 'L') && hasDelimiter) {
    MODEL_ERROR(attribute_trace,
                "***** Short or long type valid only without delimiter, attribute <%s> ignored\n",
                name);
    QAVP_DisplayValidationMessage(48, nullptr);
    return nullptr;
  }
  char stored64 = Stored64(typeSpec);
  if (stored64 == 0 && !IsKnownType(type)) {
    MODEL_ERROR(attribute_trace,
                "***** invalid attribute type %s specified, attribute <%s> ignored\n", typeSpec,
                name);
    QAVP_DisplayValidationMessage(40, typeSpec);
    return nullptr;
  }
  bool is64 = stored64 != 0 || Is64BitCharacter(type);

  Sizes sizes;
  if (!SizeTheValue(anchor, source, name, type, is64, maxSizeText, &sizes)) return nullptr;
  if (type == 'I') {
    typeSpec[0] = type = 'G';
    sizes = {2, 32767};
  } else if (type == 'L') {
    typeSpec[0] = type = 'G';
    sizes = {4, kLargest32};
  }
  if (type == 'D' || type == 'N' || type == 'U') sizes.area = (sizes.area + 3) / 4 * 4;

  auto* attribute =
      static_cast<AttributeEntry*>(QAV0_GetStorage(QAVP_AttributeEntrySize(sizes.area)));
  if (attribute == nullptr) {
    MODEL_ERROR(attribute_trace,
                "***** Unable to obtain storage for AttributeEntry <%s>, Type %c, Size %d\n", name,
                type, sizes.area);
    return nullptr;
  }
  attribute->KeyAttr = isKey != 0 ? 1 : 0;
  attribute->AtomicAttr = isAtomic != 0 ? 1 : 0;
  TableEntry* table = source->pOwnTable;
  if (helpText != nullptr) attribute->AttrHelpText = PlaceHelpText(table, helpText, name);

  size_t nameLength = strlen(name);
  bool cut = nameLength > QAVP_ATTR_NAME_SIZE - 1;
  strncpy(attribute->AttrName, name, QAVP_ATTR_NAME_SIZE - 1);
  if (cut) QAVP_DisplayValidationMessage(29, "200");
  QAV0_SubValidNameCharacter(attribute->AttrName);
  if (!cut && strcmp(attribute->AttrName, name) != 0)
    QAVP_DisplayValidationMessage(28, attribute->AttrName);
  attribute->AttrAccessible = 1;
  if (attribute->AttrName[0] == '-') {
    memmove(attribute->AttrName, attribute->AttrName + 1, strlen(attribute->AttrName));
    attribute->AttrAccessible = 0;
  }

  attribute->MaxAttrValueSize = sizes.area;
  attribute->AttrSpecSize = sizes.largest;
  if (type == '?' || type == '%' || type == '#') {
    attribute->LastAttributeInfo = NewLastAttributeInfo(attribute->AttrName);
    if (attribute->LastAttributeInfo == nullptr)
      MODEL_ERROR(attribute_trace,
                  "***** Unable to obtain LastAttributeInfo storage for attribute <%s>, errno %d\n",
                  attribute->AttrName, errno);
  }

  attribute->AttrDelimiterBeginSize = source->AttrDelimiterBeginSize;
  attribute->AttrDelimiterEndSize = source->AttrDelimiterEndSize;
  if (source->AttrDelimiterBeginSize > 0)
    attribute->AttrDelimiterBegin = xdpudp::CopyText(std::string_view(
        source->pAttrDelimiterBegin, static_cast<size_t>(source->AttrDelimiterBeginSize)));
  if (attribute->AttrDelimiterBegin == nullptr) attribute->AttrDelimiterBeginSize = 0;
  if (source->AttrDelimiterEndSize > 0)
    attribute->AttrDelimiterEnd = xdpudp::CopyText(std::string_view(
        source->pAttrDelimiterEnd, static_cast<size_t>(source->AttrDelimiterEndSize)));
  if (attribute->AttrDelimiterEnd == nullptr) attribute->AttrDelimiterEndSize = 0;
  if (attribute->AttrDelimiterEndSize == 1 && attribute->AttrDelimiterEnd[0] == '\n' &&
      table != nullptr && table->RecordSetInfo != nullptr)
    source->RecordSetNewlineChecking = 1;

  attribute->AttrType = stored64 != 0 ? stored64 : type;
  attribute->TimeStampFormat = 'T';
  attribute->AttrXMLdepth = -1;
  attribute->UnsignedInt = sizes.largest == kLargestUnsigned32 ? 1 : 0;
  attribute->LeftTruncate =
      (typeSpec[1] == 'L' || typeSpec[1] == 'l') && strchr("DRZNU", type) != nullptr ? 1 : 0;

  if (table != nullptr) {
    if (attribute->AttrType == '?' || attribute->AttrType == '#' || attribute->AttrType == '%')
      table->TableIncludeRateType = 1;
    if (attribute->AttrType == 'Z') table->TableIncludeLastType = 1;
  }

  if (filterText != nullptr)
    attribute->AttrFilterInfo =
        QAVP_InitializeAttrFilterInfo(anchor, source, attribute, filterText);

  xdpudp::LockHold hold(&source->SourceAttrLock);
  AttributeEntry** tail = &source->pATR;
  while (*tail != nullptr) tail = &(*tail)->pNext;
  *tail = attribute;
  return attribute;
}
