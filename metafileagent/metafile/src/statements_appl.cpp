// The compiler's handlers of //SNMP, //QUENDAL, //APPL and //NAME, and the close-out of a
// table.
#include <cctype>
#include <cstring>
#include <string>

#include "compile_state.h"
#include "model_support.h"
#include "xdpudp/aggregation.h"
#include "xdpudp/codepage.h"
#include "xdpudp/copies.h"
#include "xdpudp/entries.h"
#include "xdpudp/keywords.h"
#include "xdpudp/lookups.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/validation.h"

namespace xdpudp::compiler {

extern RAS1_EPB compiler_trace;

namespace {

constexpr int kMinInterval = 30;

bool IsAscii(const std::string& text) {
  return QAV0_IsSourceASCII(text.data(), static_cast<int>(text.size()));
}

// The value after keyword in text, up to the next blank; npos when absent.
std::string EqualsValue(const std::string& text, const char* keyword, bool* found) {
  const char* at = QAVP_strstrNoCase(text.c_str(), keyword, 1);
  *found = at != nullptr;
  if (at == nullptr) return "";
  at += strlen(keyword);
  return std::string(at, strcspn(at, " "));
}

bool BeginsLikeReserved(const std::string& name) {
  for (const char* reserved : {"ZJgent", "SNMP-Manager", "Internet"})
    if (name.size() >= 3 &&
        EqualNoCase(std::string_view(name).substr(0, 3), std::string_view(reserved, 3)))
      return true;
  return false;
}

void Bypass(State& state, const char* format, const char* insert) {
  MODEL_ERROR(compiler_trace, format, insert, QAVP_DPtypeName(state.anchor->DPtype));
  state.SetReason(121);
  state.bypassAppl = true;
  state.applFound = false;
  state.stopReading = true;
}

// Adds an attribute the engine inserts by itself and counts it.
void Insert(State& state, const char* name, const char* type, const char* size, const char* help,
            char format) {
  if (state.source == nullptr || state.table == nullptr) return;
  std::string typeText = type;
  AttributeEntry* a = QAVP_InitializeAttrEntry(state.anchor, state.source, name, typeText.data(),
                                               size, 0, 0, help, nullptr);
  if (a == nullptr) return;
  if (format != 0) a->TimeStampFormat = format;
  LockHold hold(&state.table->EntryLock);
  ++state.table->AttrCount;
  ++state.table->PlainAttrCount;
  ++state.table->VisibleAttrCount;
  ++state.table->InsertedAttrCount;
  state.table->UseWorkFileOrder = 1;
  ++state.applAttrCount;
}

}  // namespace

void SnmpStatement(State& state, const Record& record) {
  if (state.snmpFound || !state.firstStatement) {
    MODEL_ERROR(compiler_trace,
                "*** duplicate or out of sequence SNMP statement ignored in metafile <%s>\n",
                state.metafileName.c_str());
    QAVP_DisplayValidationMessage(17, nullptr);
    return;
  }
  state.snmpFound = true;
  const char* next = record.Token(1);
  if (next != nullptr && EqualNoCase(next, "TEXT")) state.snmpTextInput = true;
}

void QuendalStatement(State& state, const Record&) {
  if (state.scrambledInput || !state.firstStatement) {
    MODEL_ERROR(compiler_trace,
                "*** duplicate or out of sequence Quendal statement ignored in metafile <%s>\n",
                state.metafileName.c_str());
    QAVP_DisplayValidationMessage(65, nullptr);
    return;
  }
  state.scrambledInput = true;
}

// The WHEN{ value of an //APPL record, pending until the application is made.
void TakeWhen(State& state, const Record& record) {
  const char* at = QAVP_strstrNoCase(record.copy.c_str(), "WHEN{", 1);
  if (at == nullptr) return;
  const char* close = strchr(at, '}');
  if (close == nullptr || close == at + 5) {
    MODEL_ERROR(compiler_trace, "*****Error in WHEN specification <%s> in metafile record <%s>\n",
                at, record.copy.c_str());
    QAVP_DisplayValidationMessage(150, at);
    return;
  }
  state.pendingWhen.assign(at + 5, static_cast<size_t>(close - at - 5));
  state.whenGiven = true;
}

void ApplStatement(State& state, const Record& record) {
  DP_Anchor* anchor = state.anchor;
  const char* file = state.metafileName.c_str();
  TakeWhen(state, record);
  if (state.applFound) {
    MODEL_ERROR(compiler_trace,
                "*** only one APPL statement per metafile is allowed, duplicate APPL statement "
                "discarded in metafile <%s>\n",
                file);
    QAVP_DisplayValidationMessage(2, file);
    state.stopReading = true;
    return;
  }
  if (!state.packaged) {
    int running = anchor->DPtype;
    if (state.snmpFound && running != QAVP_DP_SNMP && !state.validateOnly) {
      if (QAVP_MatchingSourceType(anchor, file, state.recordSize, running) == 0)
        return Bypass(state, "SNMP metafile <%s> bypassed for %s DP\n", file);
    } else if (!state.snmpFound && running == QAVP_DP_SNMP) {
      if (QAVP_MatchingSourceType(anchor, file, state.recordSize, QAVP_DP_SNMP) == 0)
        return Bypass(state, "Non-SNMP metafile <%s> bypassed for SNMP DP%.0s\n", file);
      state.snmpFound = state.snmpTextInput = true;
    }
    if (running == QAVP_DP_HTTP)
      return Bypass(state, "Metafile <%s> bypassed for HTTP DP%.0s\n", file);
    if ((EqualNoCase(state.metafileName, "QAVPOST") ||
         StartsNoCase(state.metafileName, "QAVPOST.")) &&
        running != QAVP_DP_POST && !state.validateOnly)
      return Bypass(state, "QAVPOST metafile bypassed for %s DP%.0s\n", QAVP_DPtypeName(running));
  }
  const char* nameToken = record.Token(1);
  if (nameToken == nullptr) {
    MODEL_ERROR(compiler_trace, "*** No application name specified in metafile <%s>\n", file);
    state.SetReason(3);
    state.bypassAppl = state.applFound = false;
    state.stopReading = true;
    return;
  }
  std::string name = nameToken;
  if (QAVP_CheckApplicationExistence(anchor, name.c_str()) != nullptr) {
    MODEL_ERROR(compiler_trace,
                "*** Application with the same APPL name <%s> already exists. Duplicate APPL "
                "ignored in metafile <%s>\n",
                name.c_str(), file);
    state.SetReason(78);
    QAVP_DisplayValidationMessage(78, name.c_str());
    state.stopReading = true;
    return;
  }
  if (!IsAscii(name)) {
    MODEL_ERROR(compiler_trace, "*** Non-ASCII APPL name <%s> in metafile <%s> is invalid\n",
                name.c_str(), file);
    state.SetReason(110);
    QAVP_DisplayValidationMessage(110, name.c_str());
    state.stopReading = true;
    return;
  }
  if (!state.packaged && anchor->CommonProviderMode == 0) {
    bool own = EqualNoCase(name, "ZJgent") || EqualNoCase(name, "Internet") ||
               EqualNoCase(name, "VUD") || EqualNoCase(name, "SNMP-Manager");
    if (anchor->BPApplNameWarning != 0 && isalpha(static_cast<unsigned char>(name[0])) != 0 &&
        !own) {
      char first = UpperAscii(name[0]);
      if (first <= 'M') {
        MODEL_DETAIL(
            compiler_trace,
            "*INFO: APPL names starting with letters A-M are designated for Best Practices "
            "and Business Partner ZJ solutions. Application <%s> Metafile <%s>\n",
            name.c_str(), file);
        if (state.validateOnly) QAVP_DisplayValidationMessage(148, name.c_str());
      } else if (!EqualNoCase(state.metafileName, "QAVPOST")) {
        MODEL_DETAIL(compiler_trace,
                     "*INFO: APPL names starting with letters N-Z are designated for customer ZJ "
                     "solutions. Application <%s> Metafile <%s>\n",
                     name.c_str(), file);
        if (state.validateOnly) QAVP_DisplayValidationMessage(149, name.c_str());
      }
    }
    if (!state.validateOnly) {
      char other[QAVP_APPL_NAME_SIZE] = {};
      if (QAVP_IsDuplicateApplicationKey(anchor, name.c_str(), other) != 0) {
        if (QAVP_CheckApplicationExistence(anchor, other) != nullptr) {
          MODEL_ERROR(compiler_trace,
                      "*** Error: Application <%s> with same first 3 characters as <%s> is "
                      "currently active. Metafile <%s> will not be brought online.\n",
                      name.c_str(), other, file);
          QAVP_DisplayValidationMessage(146, other);
          state.SetReason(146);
          state.stopReading = true;
          return;
        }
        MODEL_ERROR(compiler_trace,
                    "*** Warning: First 3 characters in application <%s> metafile <%s> have "
                    "previously been used in application <%s>\n",
                    name.c_str(), file, other);
        QAVP_DisplayValidationMessage(147, other);
        if (state.reasonOut != nullptr) {
          state.SetReason(147);
          state.warningIssued = true;
        }
      }
    }
  }
  std::string help = record.help;
  if (state.whenGiven && help.size() > 5 && !StartsNoCase(help, "WHEN{")) {
    size_t when = help.find("WHEN{");
    if (when != std::string::npos) {
      MODEL_DETAIL(compiler_trace,
                   "Note: Ignoring WHEN parameter found after application help text <%s> in "
                   "metafile <%s>\n",
                   help.c_str(), file);
      help.resize(when);
      QAVP_DisplayValidationMessage(157, nullptr);
      state.whenGiven = false;
    }
  }
  std::string productCode;
  {
    std::string copy = record.copy.substr(0, record.copy.rfind('@'));
    bool found = false;
    const char* at = QAVP_strstrNoCase(copy.c_str(), "PRODUCTCODE=", 1);
    found = at != nullptr;
    if (found) {
      std::string value = at + strlen("PRODUCTCODE=");
      if (value.size() < 2 ||
          (value.size() > 2 && !isspace(static_cast<unsigned char>(value[2])))) {
        MODEL_ERROR(
            compiler_trace,
            "*** ProductCode value <%s> in metafile <%s> is invalid. ProductCode must be %d "
            "characters.\n",
            value.c_str(), file, 2);
        QAVP_DisplayValidationMessage(118, value.c_str());
      } else {
        productCode = value.substr(0, 2);
      }
    }
  }
  ApplicationEntry* application = QAVP_InitializeApplicationEntry(
      anchor, name.c_str(), state.packaged ? 1 : 0, help.empty() ? nullptr : help.c_str());
  if (application == nullptr) {
    MODEL_ERROR(compiler_trace,
                "*** Failed to initialize ApplicationEntry control block for Application <%s>\n",
                name.c_str());
    if (state.reasonOut != nullptr && BeginsLikeReserved(name)) {
      state.SetReason(62);
      state.warningIssued = true;
    }
    return;
  }
  state.application = application;
  std::string key = state.fullName;
  for (char& c : key) c = UpperAscii(c);
  {
    // The application is on the anchor's chain already: look-ups read its names under
    // the chain's lock.
    LockHold hold(&state.anchor->GlobalApplLock);
    application->pMetaFileName = CopyText(state.fullName);
    application->pMetaFileKey = CopyText(key);
  }
  if (!productCode.empty()) memcpy(application->ProductCode, productCode.data(), 2);
  QAVP_GetDynamicAffinityParameters(record.copy.c_str(), &application->ApplAffDef,
                                    &application->ApplAffSymbol, &application->ApplAffText);
  bool found = false;
  std::string versions = EqualsValue(record.copy, "VERSIONCHANGES=", &found);
  if (found && !versions.empty()) {
    char c = UpperAscii(versions[0]);
    if (c == 'N') application->VersionChanges = 2;
    if (c == 'Y') application->VersionChanges = 1;
  }
  if (state.snmpFound || state.packaged) {
    application->SNMPappl = 1;
    const char* enterprise = record.Token(2);
    if (enterprise == nullptr || (strlen(enterprise) > 5 && StartsNoCase(enterprise, "WHEN{")))
      enterprise = application->ApplName;
    if (state.packaged && anchor->DPtype != QAVP_DP_SNMP &&
        strcmp(enterprise, application->ApplName) == 0) {
      application->SNMPappl = 0;
    } else {
      application->pEnterpriseName = CopyText(enterprise);
      if (enterprise != application->ApplName && record.Token(3) != nullptr)
        application->pEnterpriseOID = CopyText(record.Token(3));
    }
  }
  state.ClearPendingInserted();
  state.applFound = true;
  state.tables = 0;
  state.attrListOpen = state.nameNeedsAttributes = state.nameFound = false;
  state.recordAttrFound = state.sourceDefined = false;
  if (state.whenGiven) {
    std::string when = state.pendingWhen;
    if (!when.empty()) when[0] = UpperAscii(when[0]);
    if (when.size() == 1 && strchr("RHDWMQY", when[0]) != nullptr) {
      application->ApplWhen = CopyText(when);
    } else {
      MODEL_ERROR(compiler_trace, "*** WHEN specification <%s> is invalid for application <%s>\n",
                  when.c_str(), application->ApplName);
      QAVP_DisplayValidationMessage(154, when.c_str());
    }
    state.whenGiven = false;
  }
}

void CloseTable(State& state, bool atEnd) {
  TableEntry* table = state.table;
  if (table == nullptr) return;
  bool open = state.attrListOpen;
  if (atEnd && !open) return;
  if (open && (state.snmpFound || state.packaged)) {
    SourceEntry* first = table->pSE;
    if (state.packaged || first == nullptr || first->SourceType == 'N' || first->SourceType == 'T')
      state.applAttrCount += QAVP_CheckSNMPtabularKey(state.anchor, table);
    else
      MODEL_DETAIL(compiler_trace,
                   "Skipping CheckSNMPtabularKey call for non-SNMP table <%s> in metafile <%s>\n",
                   table->TableName, state.metafileName.c_str());
  }
  if (state.addSourceName != 0)
    Insert(state, "_DataSourceName", "D", "32",
           "Quillax inserted attribute per metafile keyword AddSourceName specification. It "
           "contains the data source origin node host name.",
           0);
  if (state.addFileName != 0) {
    if (state.source != nullptr && state.source->SourceType == 'F')
      Insert(state, "_MonitorFileName", "D", "256",
             "Quillax inserted attribute per metafile keyword AddFileName specification. It is "
             "the name of the file being monitored by the File Data Provider.",
             0);
    else
      MODEL_ERROR(compiler_trace,
                  "*** Warning: Ignoring AddFileName parameter for non-File source in table <%s> "
                  "metafile <%s>\n",
                  table->TableName, state.metafileName.c_str());
  }
  if (state.addTimeStamp != 0) {
    const char* help =
        "Quillax inserted attribute per metafile keyword AddTimeStamp specification. It is the "
        "16-byte timestamp value when the data arrived.";
    if (state.yearMonth != 0)
      Insert(state, "_LocalTimeStamp", "D", "24", help, 'Y');
    else
      Insert(state, "_LocalTimeStamp", "T", "16", help, 0);
  }
  state.ClearPendingInserted();
  if (table->pSE != nullptr && open && QAVP_CheckCopySourceAttributes(table, state.source) != 0) {
    MODEL_ERROR(compiler_trace,
                "*** Unable to copy defined attributes to all SOURCEs for table <%s> in metafile "
                "<%s>\n",
                table->TableName, state.metafileName.c_str());
    state.copyFailed = true;
    if (!atEnd) state.stopReading = true;
  }
  if (table->SMB != nullptr) QAVP_CompleteSummaryTableDefinition(state.anchor, table, 1, 0);
  if (open && table->DataType == 'K' && !state.attrKeyFound) {
    for (SourceEntry* s = table->pSE; s != nullptr && s->pATR != nullptr; s = s->pNext) {
      s->pATR->KeyAttr = 1;
      if (atEnd)
        MODEL_DETAIL(compiler_trace,
                     "No KEY attributes defined in KEYED table <%s>, assuming first attribute <%s> "
                     "is KEY\n",
                     table->TableName, s->pATR->AttrName);
    }
  }
  if (state.internalInput && open && state.source != nullptr && state.source->SourceType == 'O') {
    QAVP_ReleaseIOResources(state.anchor, state.source->pIOEntry);
    state.source->pIOEntry = nullptr;
  }
  if (!atEnd) state.internalInput = false;
}

void NameStatement(State& state, const Record& record) {
  const char* file = state.metafileName.c_str();
  if (state.nameNeedsAttributes) {
    MODEL_ERROR(compiler_trace,
                "*****Error: NAME statement encountered without ATTRIBUTES statement in metafile "
                "<%s>\n",
                file);
    QAVP_DisplayValidationMessage(55, nullptr);
    state.ClearPendingInserted();
    return;
  }
  CloseTable(state, false);
  if (state.stopReading) return;
  // INTERVAL= ends the positional tokens.
  std::vector<std::string> tokens = record.tokens;
  bool intervalFound = false;
  std::string interval = EqualsValue(record.text, "INTERVAL=", &intervalFound);
  for (size_t i = 0; i < tokens.size(); ++i)
    if (StartsNoCase(tokens[i], "INTERVAL=")) {
      tokens.resize(i);
      break;
    }
  bool moduleFound = false;
  std::string module;
  if (const char* at = QAVP_strstrNoCase(record.text.c_str(), "MODULE=", 1)) {
    at += strlen("MODULE=");
    while (*at == ' ') ++at;
    module.assign(at, strcspn(at, " "));
    moduleFound = true;
  }
  if (tokens.size() < 2) {
    MODEL_ERROR(compiler_trace, "***** Invalid NAME statement in metafile <%s>\n", file);
    if (state.tables > 0) QAVP_DisplayValidationMessage(4, file);
    state.stopReading = true;
    return;
  }
  std::string name = tokens[1];
  const char* kind = tokens.size() > 2 ? tokens[2].c_str() : nullptr;
  const char* ttl = tokens.size() > 3 ? tokens[3].c_str() : nullptr;
  for (const char* token : {kind, ttl}) {
    if (token == nullptr) continue;
    std::string upper = token;
    for (char& c : upper) c = UpperAscii(c);
    QAVP_CheckSourceNameTimeStamp(upper.c_str(), &state.addSourceName, &state.addFileName,
                                  &state.addTimeStamp, &state.yearMonth);
  }
  if (ttl != nullptr && state.addSourceName == 0 && tokens.size() > 4 &&
      QAVP_IsLastMetafileToken(record.text.c_str(), ttl,
                               record.help.empty() ? nullptr : record.help.c_str()) == 0) {
    std::string upper = tokens[4];
    for (char& c : upper) c = UpperAscii(c);
    QAVP_CheckSourceNameTimeStamp(upper.c_str(), &state.addSourceName, &state.addFileName,
                                  &state.addTimeStamp, &state.yearMonth);
  }
  if (state.addSourceName == 0 &&
      QAVP_strstrNoCase(record.copy.c_str(), "ADDSOURCENAME", 1) != nullptr)
    state.addSourceName = 1;
  if (state.addFileName == 0 && QAVP_strstrNoCase(record.copy.c_str(), "ADDFILENAME", 1) != nullptr)
    state.addFileName = 1;
  if (state.addTimeStamp == 0 &&
      QAVP_strstrNoCase(record.copy.c_str(), "ADDTIMESTAMP", 1) != nullptr) {
    state.addTimeStamp = 1;
    if (QAVP_strstrNoCase(record.copy.c_str(), "ADDTIMESTAMP=YEARMONTH", 1) != nullptr)
      state.yearMonth = 1;
  }
  state.internalInput = false;
  auto bypassTable = [&state](int message, const std::string& insert) {
    QAVP_DisplayValidationMessage(message, insert.c_str());
    state.bypassAppl = true;
    state.applFound = state.attrListOpen = false;
    state.DropApplication(state.validateOnly ? 1 : 0);
    state.stopReading = true;
  };
  if (QAVP_IsDuplicateTableName(state.application, name.c_str()) != 0) {
    if (name.size() > 32) {
      name.resize(32);
      QAVP_DisplayValidationMessage(44, name.c_str());
    }
    MODEL_ERROR(compiler_trace,
                "*****Error: Duplicate NAME statement <%s> found in metafile <%s>\n", name.c_str(),
                file);
    return bypassTable(125, name);
  }
  if (!IsAscii(name)) {
    MODEL_ERROR(compiler_trace, "*** Non-ASCII table name <%s> in metafile <%s> is invalid\n",
                name.c_str(), file);
    state.SetReason(111);
    return bypassTable(111, name);
  }
  TableEntry* table = QAVP_InitializeTableEntry(state.application, name.c_str(), kind, ttl,
                                                record.help.empty() ? nullptr : record.help.c_str(),
                                                state.anchor->DPtype);
  if (table == nullptr) {
    // The records up to the next //NAME belong to the table that failed: they are
    // discarded (message 33) rather than added to the previous table.
    state.nameFound = state.attrListOpen = state.nameNeedsAttributes = false;
    state.table = nullptr;
    state.source = nullptr;
    return;
  }
  if (moduleFound) table->TableModuleName = CopyText(module);
  ++state.application->TableCount;
  ++state.tables;
  if (intervalFound) {
    if (!interval.empty() && isdigit(static_cast<unsigned char>(interval[0])) != 0) {
      table->SampleInterval = static_cast<int32_t>(strtol(interval.c_str(), nullptr, 10));
      if (table->SampleInterval >= 1 && table->SampleInterval < kMinInterval) {
        MODEL_ERROR(compiler_trace,
                    "Warning: Specified interval value of %d seconds for table <%s> is too small. "
                    "Default minimum of %d seconds assumed.\n",
                    table->SampleInterval, table->TableName, kMinInterval);
        table->SampleInterval = kMinInterval;
        QAVP_DisplayValidationMessage(58, "30");
      }
    } else {
      MODEL_ERROR(
          compiler_trace,
          "Warning: Specified interval value <%s> is not a valid positive integer. Interval "
          "parameter ignored for table <%s>\n",
          interval.c_str(), table->TableName);
    }
  }
  bool skipFound = false;
  std::string skip = EqualsValue(record.copy, "SKIPNONNUMERIC=", &skipFound);
  if (skipFound && !skip.empty() && UpperAscii(skip[0]) == 'Y') table->SkipNonNumeric = 1;
  bool clearFound = false;
  std::string clear = EqualsValue(record.copy, "CLEARVALUES=", &clearFound);
  if (clearFound && !clear.empty()) {
    char c = UpperAscii(clear[0]);
    if (c == 'Y' || c == 'N')
      table->ClearValues = c;
    else
      MODEL_DETAIL(compiler_trace, "Note: Ignoring invalid ClearValues=%.*s parameter\n", 1,
                   clear.c_str());
  }
  if (state.snmpFound && strcmp(table->DPtype, "SNMP") != 0) strcpy(table->DPtype, "SNMP");
  state.applAttrCount = 0;
  state.attrListOpen = state.attrKeyFound = state.lastAttrFound = false;
  state.recordAttrFound = state.sourceDefined = false;
  state.fileUsed = 0;
  state.nameNeedsAttributes = state.nameFound = true;
  state.table = table;
  state.source = nullptr;
}

}  // namespace xdpudp::compiler
