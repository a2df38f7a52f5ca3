// The compiler's handlers of //ATTRIBUTES and of attribute records.
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compile_state.h"
#include "model_support.h"
#include "xdpudp/aggregation.h"
#include "xdpudp/ber.h"
#include "xdpudp/delimiters.h"
#include "xdpudp/entries.h"
#include "xdpudp/keywords.h"
#include "xdpudp/local_host.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/validation.h"

namespace xdpudp::compiler {

extern RAS1_EPB compiler_trace;

namespace {

bool BeginsWithDigit(const char* text) {
  return text != nullptr && isdigit(static_cast<unsigned char>(text[0])) != 0;
}
bool BeginsWithDigit(const std::string& text) { return BeginsWithDigit(text.c_str()); }

// The attribute options of one record, gathered before the attribute is made.
struct Options {
  int sortKey = 0;  // SKEY=, -1 for SUM
  int order = 0;    // SEQ=
  std::string caption, precision, scale, dflt, printf;
  bool hasCaption = false, hasPrecision = false, hasScale = false, hasDefault = false;
  bool hasPrintf = false;
  // Warehouse and presentation parameters; empty when not given.
  std::string whsc, whkey, agtyp, agprf, option, behav;
  bool agtim = false, deprecated = false;
  std::string xmlName, xmlDepth;  // the record's text from the keyword on
  bool HasAggregation() const {
    return !whsc.empty() || !whkey.empty() || !agtyp.empty() || !agprf.empty() || !option.empty() ||
           !behav.empty() || agtim || deprecated;
  }
};

bool HasWord(const Record& record, const char* word) {
  std::string_view text(record.text);
  if (size_t help = text.rfind('@'); help != std::string_view::npos && !record.help.empty())
    text = text.substr(0, help);
  for (size_t at = text.find_first_not_of(' '); at != std::string_view::npos;
       at = text.find_first_not_of(' ', at)) {
    size_t end = text.find(' ', at);
    if (EqualNoCase(text.substr(at, end - at), word)) return true;
    at = end;
  }
  return false;
}

const char* Find(const std::string& text, const char* keyword) {
  return QAVP_strstrNoCase(text.c_str(), keyword, 1);
}

int NumberAfter(const char* at, size_t skip, bool* sum) {
  at += skip;
  while (*at == ' ') ++at;
  *sum = StartsNoCase(at, "SUM");
  return *sum ? 0 : atoi(at);
}

// The value of a brace option, or false (traced and shown as the message) when it has no
// closing brace or is empty.
bool BraceValue(const std::string& text, const char* keyword, const char* what, int message,
                std::string* value) {
  const char* at = Find(text, keyword);
  if (at == nullptr) return false;
  const char* begin = at + strlen(keyword);
  const char* close = strchr(begin, '}');
  if (close == nullptr || close == begin) {
    MODEL_ERROR(compiler_trace, "*****Error in %s specification <%s> in metafile record <%s>\n",
                what, at, text.c_str());
    QAVP_DisplayValidationMessage(message, at);
    return false;
  }
  value->assign(begin, static_cast<size_t>(close - begin));
  return true;
}

Options GatherOptions(const Record& record) {
  Options options;
  const std::string& text = record.text;
  bool sum = false;
  if (const char* at = Find(text, "SKEY=")) {
    options.sortKey = NumberAfter(at, 5, &sum);
    if (sum) options.sortKey = -1;
  }
  if (const char* at = Find(text, "SEQ=")) options.order = NumberAfter(at, 4, &sum);
  if (const char* at = Find(text, "CAPTION{")) {
    // A "\n" in a caption keeps its backslash and loses the n.
    const char* c = at + strlen("CAPTION{");
    while (*c == ' ') ++c;
    std::string value;
    for (; *c != '\0'; ++c) {
      if (*c == 'n' && c > at && c[-1] == '\\') continue;
      value += *c;
    }
    value = value.substr(0, value.find('}'));
    if (value.empty() || strchr(at, '}') == nullptr) {
      MODEL_ERROR(compiler_trace,
                  "*****Error in Caption specification <%s> in metafile record <%s>\n", at,
                  text.c_str());
      QAVP_DisplayValidationMessage(130, at);
    } else {
      options.caption = value;
      options.hasCaption = true;
    }
  }
  options.hasPrecision = BraceValue(text, "PRECISION{", "Precision", 131, &options.precision);
  if (options.hasPrecision && !BeginsWithDigit(options.precision)) {
    QAVP_DisplayValidationMessage(131, options.precision.c_str());
    options.hasPrecision = false;
  }
  options.hasScale = BraceValue(text, "SCALE{", "Scale", 132, &options.scale);
  if (options.hasScale && !BeginsWithDigit(options.scale)) {
    QAVP_DisplayValidationMessage(132, options.scale.c_str());
    options.hasScale = false;
  }
  if (const char* at = Find(record.copy, "DEFAULT=")) {
    const char* quote = at + strlen("DEFAULT=");
    const char* close = *quote == '\'' ? strchr(quote + 1, '\'') : nullptr;
    if (*quote == '\'' && close == quote + 1) {
      MODEL_ERROR(compiler_trace, "*****Empty Default specification <%s> in metafile record <%s>\n",
                  at, text.c_str());
      QAVP_DisplayValidationMessage(185, at);
    } else if (close == nullptr) {
      MODEL_ERROR(compiler_trace,
                  "*****Missing single quotes surrounding Default specification <%s> in metafile "
                  "record <%s>\n",
                  at, text.c_str());
      QAVP_DisplayValidationMessage(188, at);
    } else {
      options.dflt.assign(quote + 1, static_cast<size_t>(close - quote - 1));
      options.hasDefault = true;
    }
  }
  BraceValue(text, "WHSC{", "WHSC", 150, &options.whsc);
  if (BraceValue(text, "WHKEY{", "WHKEY", 150, &options.whkey) && !BeginsWithDigit(options.whkey)) {
    QAVP_DisplayValidationMessage(150, options.whkey.c_str());
    options.whkey.clear();
  }
  BraceValue(text, "AGTYP{", "AGTYP", 150, &options.agtyp);
  BraceValue(text, "AGPRF{", "AGPRF", 150, &options.agprf);
  BraceValue(text, "BEHAV{", "BEHAV", 150, &options.behav);
  for (const char* at = Find(text, "OPTION{"); at != nullptr;
       at = QAVP_strstrNoCase(at + 1, "OPTION{", 1)) {
    std::string value;
    if (BraceValue(at, "OPTION{", "OPTION", 150, &value))
      options.option += (options.option.empty() ? "" : " ") + value;
  }
  options.agtim = HasWord(record, "AGTIM");
  options.deprecated = HasWord(record, "DEPRECATED");
  if (const char* at = Find(text, "XMLNAME=")) options.xmlName = at;
  if (const char* at = Find(text, "XMLDEPTH=")) options.xmlDepth = at;
  if (const char* at = Find(text, "PRINTF=")) {
    std::string value = at + strlen("PRINTF=");
    if (value.size() > 1 && value[0] == '%') {
      options.printf = value;
      options.hasPrintf = true;
    } else {
      MODEL_ERROR(compiler_trace,
                  "*****Invalid Printf specification <%s> ignored in metafile record <%s>\n", at,
                  text.c_str());
      QAVP_DisplayValidationMessage(80, at);
    }
  }
  return options;
}

void ReplaceDelimiter(char** slot, int16_t* size, char* value, int16_t valueSize) {
  QAV0_FreeStorage(slot);
  *slot = value;
  *size = valueSize;
}

// A delimiter string option on a pair of delimiter fields; false when it is not set.
bool SetString(const char* text, const char* keyword, char** slot, int16_t* size) {
  const char* at = QAVP_strstrNoCase(text, keyword, 1);
  if (at == nullptr) return false;
  char* value = QAVP_ExtractAttributeDelimiterValue(at, 1);
  if (value == nullptr) return false;
  char* delimiter = nullptr;
  int16_t length = 0;
  if (QAVP_CheckSetDelimiterString(value, static_cast<int>(strlen(value)), &delimiter, &length) ==
      0) {
    QAV0_FreeStorage(&value);
    return false;
  }
  ReplaceDelimiter(slot, size, delimiter, length);
  return true;
}

// The string forms on begin and end fields: DLMSTRBGN= alone stands for DLMSTREND=, and
// DLMSTR= comes last and wins.
bool SetStrings(const char* text, char** begin, int16_t* beginSize, char** end, int16_t* endSize) {
  bool hasBegin = QAVP_strstrNoCase(text, "DLMSTRBGN=", 1) != nullptr;
  bool hasEnd = QAVP_strstrNoCase(text, "DLMSTREND=", 1) != nullptr;
  bool set = false;
  if (hasBegin && !hasEnd) {
    set |= SetString(text, "DLMSTRBGN=", end, endSize);
  } else {
    if (hasBegin) set |= SetString(text, "DLMSTRBGN=", begin, beginSize);
    if (hasEnd) set |= SetString(text, "DLMSTREND=", end, endSize);
  }
  for (const char* at = QAVP_strstrNoCase(text, "DLMSTR=", 1); at != nullptr;
       at = QAVP_strstrNoCase(at + 1, "DLMSTR=", 1))
    if (at == text || !isalpha(static_cast<unsigned char>(at[-1]))) {
      set |= SetString(at, "DLMSTR=", end, endSize);
      break;
    }
  return set;
}

// The default delimiters of the source from its //ATTRIBUTES record.
void SetSourceDelimiters(SourceEntry* source, const Record& record) {
  if (source == nullptr) return;
  const std::string& copy = record.copy;
  std::string spec;
  bool strings = false;
  size_t quote = copy.find('\'');
  if (quote != std::string::npos) {
    spec = copy.substr(quote);
    std::string before = copy.substr(0, quote);
    strings = before.ends_with("DLMSTR=") || before.ends_with("DLMSTRBGN=") ||
              before.ends_with("DLMSTREND=");
  } else if (record.tokens.size() > 1) {
    spec = record.tokens[1];
    if (StartsNoCase(spec, "DLM="))
      spec.erase(0, 4);
    else
      strings = StartsNoCase(spec, "DLMSTR");
  }
  if (strings) {
    SetStrings(copy.c_str(), &source->pAttrDelimiterBegin, &source->AttrDelimiterBeginSize,
               &source->pAttrDelimiterEnd, &source->AttrDelimiterEndSize);
    return;
  }
  QAV0_FreeStorage(&source->pAttrDelimiterBegin);
  QAV0_FreeStorage(&source->pAttrDelimiterEnd);
  QAVP_CheckAttributeDelimiter(
      spec.empty() && record.tokens.size() <= 1 && quote == std::string::npos ? nullptr
                                                                              : spec.c_str(),
      &source->pAttrDelimiterBegin, &source->pAttrDelimiterEnd, &source->AttrDelimiterBeginSize,
      &source->AttrDelimiterEndSize);
}

// The DLM= and string delimiter options of an attribute record.
void ApplyDelimiters(SourceEntry* source, AttributeEntry* a, const Record& record) {
  const char* text = record.copy.c_str();
  bool any = false;
  if (const char* at = QAVP_strstrNoCase(text, "DLM=", 1)) {
    char* value = QAVP_ExtractAttributeDelimiterValue(at, 0);
    if (value != nullptr) {
      any = true;
      QAV0_FreeStorage(&a->AttrDelimiterBegin);
      QAV0_FreeStorage(&a->AttrDelimiterEnd);
      a->AttrDelimiterBeginSize = a->AttrDelimiterEndSize = 0;
      size_t length = strlen(value);
      if (length >= 3 &&
          QAVP_CheckSetUnicodeDelimiter(value, static_cast<int>(length), &a->AttrDelimiterBegin,
                                        &a->AttrDelimiterEnd, &a->AttrDelimiterBeginSize,
                                        &a->AttrDelimiterEndSize) != 0) {
      } else if (length == 1) {
        a->AttrDelimiterEnd = CopyText(std::string_view(value, 1));
        a->AttrDelimiterEndSize = 1;
        TableEntry* table = source->pOwnTable;
        if (value[0] == '\n' && source->RecordSetNewlineChecking == 0 && table != nullptr &&
            table->RecordSetInfo != nullptr)
          source->RecordSetNewlineChecking = 1;
      } else if (length >= 2) {
        a->AttrDelimiterBegin = CopyText(std::string_view(value, 1));
        a->AttrDelimiterEnd = CopyText(std::string_view(value + 1, 1));
        a->AttrDelimiterBeginSize = a->AttrDelimiterEndSize = 1;
      }
      QAV0_FreeStorage(&value);
    }
  }
  any |= SetStrings(text, &a->AttrDelimiterBegin, &a->AttrDelimiterBeginSize, &a->AttrDelimiterEnd,
                    &a->AttrDelimiterEndSize);
  if (any) a->AttrDelimiterOverride = 1;
}

// The options on the attribute just made, in their order.
void ApplyOptions(State& state, SourceEntry* source, AttributeEntry* a, const Record& record,
                  const Options& o) {
  bool numeric = QAVP_IsNumericAttributeType(a->AttrType) != 0;
  if (o.order != 0) a->AttrOrder = static_cast<int16_t>(o.order);
  ApplyDelimiters(source, a, record);
  if (o.sortKey != 0) {
    a->AttrSortKey = static_cast<int16_t>(o.sortKey);
    if (o.sortKey == -1 && !numeric) {
      MODEL_DETAIL(compiler_trace, "Summary by total specified for non-numeric attribute <%s>\n",
                   a->AttrName);
      QAVP_DisplayValidationMessage(92, a->AttrName);
      a->AttrSortKey = 0;
    }
  }
  if (!record.enumeration.empty()) {
    a->AttrEnum = CopyText(record.enumeration);
    if (numeric && a->MaxAttrValueSize == 2) {
      MODEL_DETAIL(
          compiler_trace,
          "Warning: Attribute <%s> with enumeration strings should be defined with max size "
          "> 32767\n",
          a->AttrName);
      QAVP_DisplayValidationMessage(200, a->AttrName);
    }
  }
  if (o.hasCaption) a->AttrCaption = CopyText(o.caption);
  if (o.hasPrecision) {
    if (!o.hasScale || numeric) {
      int precision = atoi(o.precision.c_str());
      if (o.precision.size() > 2 || precision > 12) {
        MODEL_ERROR(compiler_trace,
                    "*** Precision specification <%s> too large for attribute <%s>, using maximum "
                    "allowed value <%d>\n",
                    o.precision.c_str(), a->AttrName, 12);
        QAVP_DisplayValidationMessage(133, "12");
        precision = 12;
      }
      a->AttrPrecision = static_cast<int16_t>(precision);
    } else {
      MODEL_ERROR(compiler_trace,
                  "*** Precision specification <%s> not allowed for non-numeric attribute <%s>\n",
                  o.precision.c_str(), a->AttrName);
      QAVP_DisplayValidationMessage(139, a->AttrName);
    }
  }
  if (o.hasScale) {
    if (numeric) {
      int scale = atoi(o.scale.c_str());
      if (o.scale.size() > 2 || scale > 10) {
        MODEL_ERROR(compiler_trace,
                    "*** Scale specification <%s> too large for attribute <%s>, using maximum "
                    "allowed value <%d>\n",
                    o.scale.c_str(), a->AttrName, 10);
        QAVP_DisplayValidationMessage(134, "10");
        scale = 10;
      }
      a->AttrScale = static_cast<int16_t>(scale);
      if (a->MaxAttrValueSize == 2) {
        MODEL_DETAIL(
            compiler_trace,
            "Warning: Attribute <%s> with Scale factor %d should be defined with max size > "
            "32767\n",
            a->AttrName, scale);
        QAVP_DisplayValidationMessage(201, a->AttrName);
      }
    } else {
      MODEL_ERROR(compiler_trace,
                  "*** Scale specification <%s> not allowed for non-numeric attribute <%s>\n",
                  o.scale.c_str(), a->AttrName);
      QAVP_DisplayValidationMessage(135, a->AttrName);
    }
  }
  if (numeric && a->AttrPrecision != 0 && !o.hasScale) a->AttrScale = a->AttrPrecision;
  if (a->AttrScale != 0 && a->AttrPrecision == 0) a->AttrPrecision = a->AttrScale;
  if (o.hasDefault) {
    std::string value = o.dflt;
    bool keep = true;
    if (numeric) {
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
        MODEL_ERROR(compiler_trace,
                    "*****Default specification <%s> for attribute <%s> must be a number\n",
                    value.c_str(), a->AttrName);
        QAVP_DisplayValidationMessage(186, value.c_str());
        keep = false;
      } else {
        errno = 0;
        long long number = strtoll(value.c_str(), nullptr, 10);
        if (errno == ERANGE || number > a->AttrSpecSize) {
          char maximum[32];
          snprintf(maximum, sizeof maximum, "%" PRId64, a->AttrSpecSize);
          MODEL_ERROR(
              compiler_trace,
              "Warning: Default specification <%s> for attribute <%s> exceeds maximum size, "
              "assigning default to %s\n",
              value.c_str(), a->AttrName, maximum);
          QAVP_DisplayValidationMessage(187, value.c_str());
          value = maximum;
        }
      }
    }
    if (keep) {
      a->AttrDefault = CopyText(value);
      source->UsingDefaultValues = 1;
    }
  }
  if (o.hasPrintf) a->AttrPrintf = CopyText(o.printf);
  if (o.HasAggregation()) {
    auto copy = [](const std::string& text) { return text.empty() ? nullptr : CopyText(text); };
    QAVP_GetAggregationParameters(a, copy(o.whsc), copy(o.whkey), copy(o.agtyp), copy(o.agprf),
                                  o.agtim ? 1 : 0, o.deprecated ? 1 : 0, copy(o.option),
                                  copy(o.behav));
  }
  if (!o.xmlName.empty() || !o.xmlDepth.empty())
    QAVP_GetXMLparameters(a, o.xmlName.empty() ? nullptr : o.xmlName.c_str(),
                          o.xmlDepth.empty() ? nullptr : o.xmlDepth.c_str());
  (void)state;
}

}  // namespace

// The SNMP object identifier of an attribute of an SNMP application: the first token after
// the size that is neither KEY nor ATOMIC. False when the attribute was released.
bool ObjectIdentifier(State& state, SourceEntry* source, AttributeEntry* attribute,
                      const Record& record, size_t from) {
  const char* token = nullptr;
  for (size_t i = from; i < record.tokens.size(); ++i) {
    const std::string& t = record.tokens[i];
    if (StartsNoCase(t, "KEY") || StartsNoCase(t, "ATOMIC")) continue;
    token = t.c_str();
    break;
  }
  if (token != nullptr || state.packaged || QAVP_IsDPactive(source->SourceType) != 0 ||
      state.validateOnly) {
    if (!BeginsWithDigit(token)) return true;
    attribute->AttrOIDstring = CopyText(token);
    const char* last = strrchr(token, '.');
    if (last != nullptr && last[1] == '0') {
      uint8_t* encoded = nullptr;
      int32_t length = 0;
      if (QAV0_FormatOIDfromString(token, &encoded, &length) == 0) {
        MODEL_ERROR(compiler_trace, "SNMP MIB attribute OID <%s> is invalid or unsupported\n",
                    token);
        QAVP_DisplayValidationMessage(60, token);
        QAVP_ReleaseAttributeEntry(source, attribute);
        return false;
      }
      attribute->AttrOID = reinterpret_cast<char*>(encoded);
      attribute->AttrOIDsize = length;
    }
    return true;
  }
  MODEL_ERROR(compiler_trace, "SNMP attribute <%s> ignored. No ObjectID specified.\n",
              attribute->AttrName);
  QAVP_DisplayValidationMessage(18, attribute->AttrName);
  QAVP_ReleaseAttributeEntry(source, attribute);
  return false;
}

namespace {

// In an SNMP metafile a table whose sources all poll other hosts also polls the local one.
void AddLocalSnmpSource(State& state) {
  TableEntry* table = state.table;
  const char* local = QAV0_LocalHostNameString();
  {
    LockHold hold(&table->TableSourceLock);
    for (SourceEntry* s = table->pSE; s != nullptr; s = s->pNext) {
      if (s->SourceType != QAVP_SOURCE_SNMP) return;
      if (s->pSourceString != nullptr && local != nullptr && EqualNoCase(s->pSourceString, local))
        return;
    }
  }
  if (local == nullptr || *local == '\0') return;
  MODEL_DETAIL(compiler_trace, "Creating default SNMP SourceEntry for local hostname <%s>\n",
               local);
  SourceEntry* source =
      QAVP_InitializeSourceEntry(state.anchor, table, "SNMP", local, nullptr, nullptr);
  if (source == nullptr) {
    MODEL_ERROR(compiler_trace,
                "*** Unable to initialize default SNMP SourceEntry Control Block for table <%s>\n",
                table->TableName);
    state.warningIssued = true;
    return;
  }
  LockHold hold(&table->EntryLock);
  ++table->SourceCount;
}

// The attributes a summary table shows about its summarisation.
void AddSummaryAttributes(State& state) {
  static constexpr struct {
    const char* name;
    const char* help;
  } kSummaryAttributes[] = {
      {"_Interval_Unit",
       "Quillax inserted attribute that shows the defined input data summarization interval in "
       "seconds."},
      {"_Interval",
       "Quillax inserted attribute that shows prior summarization interval expressed in hours from "
       "beginning of day or minutes from beginning of hour or otherwise set to 1."},
      {"_Occurrences",
       "Quillax inserted attribute that shows the input data occurrences count per defined "
       "summarization interval."},
  };
  TableEntry* table = state.table;
  for (const auto& attribute : kSummaryAttributes) {
    std::string type = "C";
    if (QAVP_InitializeAttrEntry(state.anchor, state.source, attribute.name, type.data(),
                                 "99999999", 0, 0, attribute.help, nullptr) == nullptr)
      return;
    LockHold hold(&table->EntryLock);
    ++table->AttrCount;
    ++table->VisibleAttrCount;
    ++table->PlainAttrCount;
    ++table->InsertedAttrCount;
  }
}

// The checks of an attribute record on the current source's provider; false when the
// record ends the metafile.
bool SourceAllowsAttributes(State& state) {
  SourceEntry* source = state.source;
  if (state.internalInput) return true;
  if (source->SourceType == QAVP_SOURCE_ODBC) {
    if (source->ODBCmonitorEntry != nullptr && source->ODBCmonitorEntry->pSQLstatement != nullptr)
      return true;
    MODEL_ERROR(compiler_trace, "*** ODBC metafiles require a valid //SQL statement\n");
    QAVP_DisplayValidationMessage(101, nullptr);
    state.rejectAppl = true;
    state.stopReading = true;
    return false;
  }
  if (state.anchor->DPtype != QAVP_DP_ODBC ||
      QAVP_MatchingSourceType(state.anchor, state.metafileName.c_str(), state.recordSize,
                              QAVP_DP_ODBC) != 0)
    return true;
  MODEL_ERROR(compiler_trace, "Non-ODBC metafile <%s> bypassed for ODBC DP\n",
              state.metafileName.c_str());
  state.bypassAppl = true;
  state.applFound = state.attrListOpen = false;
  state.SetReason(121);
  if (state.table->pIRB != nullptr)
    QAVP_RemoveTableFromIRB(state.anchor, state.table->pIRB, state.table);
  state.DropApplication(1);
  state.stopReading = true;
  return false;
}

}  // namespace

void AttributesStatement(State& state, const Record& record) {
  state.attrListOpen = true;
  TableEntry* table = state.table;
  if (state.sourceDefined && state.snmpFound) AddLocalSnmpSource(state);
  if (!state.sourceDefined) {
    SourceEntry* source = QAVP_InitializeSourceEntry(
        state.anchor, table, state.snmpFound ? "SNMP" : "BASE", nullptr, nullptr, nullptr);
    if (source == nullptr) {
      MODEL_ERROR(compiler_trace, "*** Unable to initialize default SourceEntry for table <%s>\n",
                  table->TableName);
      state.attrListOpen = false;
      return;
    }
    state.sourceDefined = true;
    {
      LockHold hold(&table->EntryLock);
      ++table->SourceCount;
    }
    state.source = source;
  }
  state.nameNeedsAttributes = false;
  SetSourceDelimiters(state.source, record);
  if (table->SMB != nullptr) AddSummaryAttributes(state);
}

void AttributeRecord(State& state, const Record& record) {
  TableEntry* table = state.table;
  SourceEntry* source = state.source;
  if (table == nullptr || source == nullptr) return;
  if (!SourceAllowsAttributes(state)) return;
  const char* file = state.metafileName.c_str();
  std::string name = record.tokens[0];
  int limit = QAVP_MaxAttributesPerGroup();
  bool full = !state.packaged && limit > 0 && state.applAttrCount >= limit;
  if (full || state.recordAttrFound) {
    if (state.recordAttrFound)
      MODEL_ERROR(compiler_trace,
                  "*** attribute specification <%s> discarded. Record type attribute already "
                  "specified in same attribute group <%s>\n",
                  name.c_str(), table->TableName);
    else
      MODEL_ERROR(compiler_trace,
                  "*** attribute specification <%s> discarded. Current attribute count %d in table "
                  "<%s> exceeds maximum attributes allowed: %d\n",
                  name.c_str(), state.applAttrCount, table->TableName, limit);
    if (full) {
      QAVP_DisplayValidationMessage(31, table->TableName);
      state.rejectAppl = true;
    }
    return;
  }
  const char* typeToken = record.Token(1);
  if (typeToken == nullptr) {
    MODEL_ERROR(compiler_trace,
                "*** attribute type is missing, attribute specification for <%s> in metafile <%s> "
                "is incomplete, ignored\n",
                name.c_str(), file);
    QAVP_DisplayValidationMessage(39, nullptr);
    return;
  }
  std::string type = typeToken;
  type[0] = UpperAscii(type[0]);
  if (type[0] == '(') {
    Options options = GatherOptions(record);
    AttributeEntry* derived = DerivedAttribute(state, record, name);
    if (derived == nullptr) return;
    ApplyOptions(state, source, derived, record, options);
    CountAttribute(state, derived, "");
    return;
  }
  size_t next = 2;
  const char* size = record.Token(2);
  if (size == nullptr && strchr("DRZK", type[0]) != nullptr) {
    MODEL_ERROR(compiler_trace,
                "*** maximum size value is missing, attribute specification for <%s> in metafile "
                "<%s> is incomplete\n",
                name.c_str(), file);
    QAVP_DisplayValidationMessage(39, nullptr);
    return;
  }
  if (size != nullptr &&
      (StartsNoCase(size, "DLM=") || StartsNoCase(size, "KEY") || StartsNoCase(size, "ATOMIC"))) {
    MODEL_DETAIL(compiler_trace,
                 "Warning: Attribute <%s> in metafile <%s> does not have a maximum size "
                 "specification\n",
                 name.c_str(), file);
    size = nullptr;
  } else if (size != nullptr) {
    if (!BeginsWithDigit(size) && !StartsNoCase(size, "REAL")) {
      MODEL_ERROR(compiler_trace,
                  "*** maximum size value is missing in attribute <%s> parameter <%s> metafile "
                  "<%s>, attribute definition is incomplete\n",
                  name.c_str(), size, file);
      QAVP_DisplayValidationMessage(39, nullptr);
    }
    next = 3;
  }
  if (state.lastAttrFound && record.copy.find(')') == std::string::npos) {
    MODEL_ERROR(compiler_trace, "*** attribute <%s> found after Last type Z attribute, ignored\n",
                name.c_str());
    QAVP_DisplayValidationMessage(19, name.c_str());
    return;
  }
  int key = 0, atomic = 0;
  for (size_t i = next; i < record.tokens.size() && i < next + 2; ++i) {
    const std::string& token = record.tokens[i];
    if (QAVP_IsAtomicAttr(token.c_str(), name.c_str(), &atomic) != 0) continue;
    if (StartsNoCase(token, "KEY") && token.find(')') == std::string::npos) {
      if (table->DataType == 'K') {
        key = 1;
        state.attrKeyFound = true;
      } else if (!state.packaged && state.anchor->CommonProviderMode == 0) {
        MODEL_DETAIL(
            compiler_trace,
            "KEY specification for attribute <%s> ignored in non-KEY attribute group <%s>\n",
            name.c_str(), table->TableName);
        QAVP_DisplayValidationMessage(59, name.c_str());
      }
    }
  }
  if (type[0] == 'U' && !state.validateOnly && state.anchor->GlobalizationEnabled == 0) {
    MODEL_ERROR(compiler_trace,
                "Warning: Changing AttrType U to D for attribute <%s> metafile <%s> because "
                "QAVA_GLOBALIZATION_ENABLED=Y not specified\n",
                name.c_str(), file);
    QAVP_SendDPlogMessage(state.anchor, 69, name.c_str(), file, nullptr, nullptr, nullptr);
    QAVP_DisplayValidationMessage(20, name.c_str());
    type[0] = 'D';
  }
  if (record.enumerationCommas) {
    MODEL_DETAIL(compiler_trace,
                 "Warning: One or more commas found in ENUM specification <%s>. Skipping commas in "
                 "enumeration list.\n",
                 record.enumeration.c_str());
    QAVP_DisplayValidationMessage(23, record.enumeration.c_str());
  }
  if (record.enumerationIncomplete)
    MODEL_DETAIL(compiler_trace, "Warning: Incomplete ENUM specification ignored <%s>\n",
                 record.copy.c_str());
  Options options = GatherOptions(record);
  std::string filter = record.filter;
  AttributeEntry* attribute =
      QAVP_InitializeAttrEntry(state.anchor, source, name.c_str(), type.data(), size, key, atomic,
                               record.help.empty() ? nullptr : record.help.c_str(),
                               filter.empty() ? nullptr : filter.data());
  if (attribute == nullptr) return;
  if (state.application->SNMPappl != 0 && !ObjectIdentifier(state, source, attribute, record, next))
    return;
  ApplyOptions(state, source, attribute, record, options);
  CountAttribute(state, attribute, type);
}

void CountAttribute(State& state, AttributeEntry* attribute, const std::string& typeToken) {
  TableEntry* table = state.table;
  {
    LockHold hold(&table->EntryLock);
    ++table->AttrCount;
    if (attribute->AttrOper1 == nullptr && attribute->AttrOper2 == nullptr) ++table->PlainAttrCount;
    if (attribute->AttrAccessible != 0 && attribute->AttrType != 'K') {
      ++table->VisibleAttrCount;
      ++state.applAttrCount;
    }
  }
  if (attribute->AttrType == 'Z') state.lastAttrFound = true;
  if (typeToken == "R") {
    state.recordAttrFound = true;
    if (state.applAttrCount >= 2) {
      MODEL_DETAIL(compiler_trace,
                   "Warning: More than one attribute found in table <%s> that contains Record type "
                   "attribute\n",
                   table->TableName);
      QAVP_DisplayValidationMessage(136, table->TableName);
    }
  }
}

}  // namespace xdpudp::compiler
