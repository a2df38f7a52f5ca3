// The metafile compiler's driver: the record loop, the dispatch to the statement
// handlers, the checks when the metafile ends and the registration.
#include "xdpudp/compiler.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compile_state.h"
#include "metafile_settings.h"
#include "model_support.h"
#include "qfn/bss1.h"
#include "qfn/safety.h"
#include "xdpudp/attribute_order.h"
#include "xdpudp/combined_appl.h"
#include "xdpudp/delimiters.h"
#include "xdpudp/entries.h"
#include "xdpudp/files.h"
#include "xdpudp/keywords.h"
#include "xdpudp/lookups.h"
#include "xdpudp/metafile_reader.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/scrambled_records.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace xdpudp::compiler {

// Compiles one metafile into an application entry with its tables, sources and attributes.
// QAVP_ConstructApplDataModel opens the metafile and reads it record by record; Dispatch hands
// each record to a statement handler, and the handlers build the model in the shared State. Once
// the file is closed, Finish closes the last table, runs the checks that need the whole metafile
// and, unless it only validates, registers the application. Dropping the application sets the
// pointer in State to null, and the later steps test that pointer before they go on.
RAS1_EPB compiler_trace = {"compiler", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// table and source point into the application being released, so all three pointers are cleared
// together. Finish relies on the null application to skip its remaining steps. With no application
// the call just clears the pointers.
void State::DropApplication(int noUnregister) {
  if (application != nullptr) QAVP_ReleaseApplResources(anchor, application, noUnregister);
  application = nullptr;
  table = nullptr;
  source = nullptr;
}

namespace {

// More tables than kMaxTables reject the metafile, while passing kDefaultMaxTables or the assigned
// maximum merely gives a warning. kMaxRowSize bounds the summed maximum value sizes of a table's
// accessible attributes.
constexpr int kMaxTables = 256;
constexpr int kDefaultMaxTables = 64;
constexpr int kMaxRowSize = 5000;

// Tables of a packaged SNMP metafile that the SNMP provider collects by name even without
// object identifiers.
bool IsNamedSnmpTable(const char* name) {
  // The comparison is exact and case-sensitive, so "Trap" does not match.
  for (const char* known : {"TRAP", "ROUTER", "NETSUMMARY", "NETWORK", "MIBSTATUS", "MANAGED-NODES",
                            "MIBNODATA", "DISCOVERED_AGENT"})
    if (strcmp(name, known) == 0) return true;
  return false;
}

// In a packaged SNMP metafile, a table none of whose attributes has an object identifier
// is filled by the packaged solution through the API, not polled over SNMP.
void ServeWithoutIdentifiersThroughTheApi(TableEntry* table) {
  // SNMPattrCount must be current when this runs, which is why Finish recounts it just before the
  // call. The table's first source alone decides, and it alone changes its type.
  SourceEntry* first = table->pSE;
  if (table->SNMPattrCount != 0 || first == nullptr || first->SourceType != QAVP_SOURCE_SNMP ||
      IsNamedSnmpTable(table->TableName))
    return;
  first->SourceType = QAVP_SOURCE_BASE;
  // DPtype must have room for five bytes, the terminator included.
  strcpy(table->DPtype, "APIS");
}

// The echo of a record in validation mode; a password's value is masked, since whole
// records go to the console.
std::string Echo(int number, const std::string& record) {
  // Masking works on the whole record before the number is put in front, so the prefix plays no
  // part in finding the entries to mask.
  std::string shown = qfn::MaskSecretEntries(record, qfn::MaskSecret("x"));
  char prefix[16];
  // The number is padded to four digits and wraps: record 7 shows as "0007 -> " and record 12345
  // as "2345 -> ". The modulo keeps the text within the 16-byte prefix.
  snprintf(prefix, sizeof prefix, "%4.4d -> ", number % 10000);
  return prefix + shown;
}

// The order of the tests is the grammar: what may come before //APPL, then what may come before
// //NAME, then the statements of a table. A record that fits none of them is dropped without a
// message.
void Dispatch(State& state, const Record& record) {
  const std::string& keyword = record.keyword;
  if (keyword == "//SNMP") return SnmpStatement(state, record);
  if (keyword == "//QUENDAL") return QuendalStatement(state, record);
  // Cleared after the two tests above, so Dispatch leaves the flag as it was for the //SNMP and
  // //QUENDAL handlers. A record that is discarded below still counts as a first statement.
  state.firstStatement = false;
  if (keyword == "//APPL") return ApplStatement(state, record);
  if (!state.applFound) {
    // An SNMP metafile not declared as text ends the reading at its first other statement before
    // //APPL. In other metafiles such a record is discarded with message 34 and reading goes on.
    if (state.snmpFound && !state.snmpTextInput) {
      MODEL_ERROR(compiler_trace, "*** //SNMP TEXT not specified in SNMP metafile <%s>\n",
                  state.metafileName.c_str());
      QAVP_DisplayValidationMessage(7, nullptr);
      state.stopReading = true;
      return;
    }
    QAVP_DisplayValidationMessage(34, record.copy.c_str());
    MODEL_DETAIL(compiler_trace,
                 "Input statement discarded. No valid APPL Statement encountered\n");
    return;
  }
  if (keyword == "//NAME") return NameStatement(state, record);
  // Reading goes on after the discard, so a later //NAME can still start a table.
  if (!state.nameFound) {
    QAVP_DisplayValidationMessage(33, record.copy.c_str());
    MODEL_DETAIL(compiler_trace,
                 "*** Input statement discarded. No NAME statement encountered prior to <%s>\n",
                 record.copy.c_str());
    return;
  }
  // The read loop reuses one Record, so this pointer shows the current record and its contents
  // change when the next one is taken apart. Handlers must copy what they want to keep.
  state.record = &record;
  if (keyword == "//SOURCE") return SourceStatement(state, record);
  if (keyword == "//RECORDSET") return RecordSetStatement(state, record);
  if (keyword == "//CONFIRM") return ConfirmStatement(state, record);
  if (keyword == "//INTERNAL") return InternalStatement(state, record);
  if (keyword == "//SUMMARY") return SummaryStatement(state, record);
  // With internal input a //SQL record falls through: it is read as an attribute record while the
  // list is open and is dropped otherwise.
  if (keyword == "//SQL" && !state.internalInput) return SqlStatement(state, record);
  // Tested after the table statements, so a //SOURCE or //CONFIRM is not taken for an attribute,
  // but before //ATTRIBUTES, which therefore reaches its handler just while the list is closed.
  if (state.attrListOpen) return AttributeRecord(state, record);
  if (keyword == "//ATTRIBUTES") return AttributesStatement(state, record);
}

// Validation runs send nothing to the log, since no application is being brought online.
void LogFailure(State& state) {
  if (!state.validateOnly)
    QAVP_SendDPlogMessage(state.anchor, 5, state.metafileName.c_str(), nullptr, nullptr, nullptr,
                          nullptr);
}

// Adds up the maximum value sizes of the first source's accessible attributes. Sizes 100 and 200
// with an inaccessible 50 give 300. A table without a source counts as 0.
int RowSize(TableEntry* table) {
  int size = 0;
  if (table->pSE != nullptr)
    for (AttributeEntry* a = table->pSE->pATR; a != nullptr; a = a->pNext)
      if (a->AttrAccessible != 0) size += a->MaxAttrValueSize;
  return size;
}

// Registers through the first source of the first table, which stands for the whole application,
// and reads the result from that source's state. The application may be dropped here, so the
// caller must test state.application again afterwards.
void RegisterApplication(State& state) {
  DP_Anchor* anchor = state.anchor;
  ApplicationEntry* application = state.application;
  SourceEntry* source = application->pTE != nullptr ? application->pTE->pSE : nullptr;
  // Without a first source there is nothing to register, and the application is kept as it is.
  if (source == nullptr) return;
  ProcessEntry* entry = QAVP_LocateOwnProcessEntry(anchor);
  bool statLock = entry == nullptr;
  // Without a process entry of its own the caller borrows the anchor's pStatPE. The lock is held
  // from here until the outcome has been read, so the shared entry is not used by two
  // registrations at once.
  if (statLock) {
    BSS1_GetLock(&anchor->GlobalStatPELock);
    entry = anchor->pStatPE;
  }
  ProcessEntry* previous = source->pOwnTask;
  // The source is lent to the chosen process entry for the length of the request, and its former
  // owner is put back whatever the outcome.
  source->pOwnTask = entry;
  QAVP_UpdateSourceEntryState(source, QAVP_Register);
  QAVP_QueueAndWaitDCHstatus(anchor, entry, source);
  source->pOwnTask = previous;
  int outcome = source->SourceState;
  if (statLock) BSS1_ReleaseLock(&anchor->GlobalStatPELock);
  if (outcome == QAVP_Ready || outcome == QAVP_Pending) return;
  // The state is still the one set before the request, which is taken to mean that the application
  // is already registered. With mixed source types this is expected, so the validation message is
  // left out.
  if (outcome == QAVP_Register) {
    if (QAVP_IsMixedDPsources(anchor, application) == 0) {
      MODEL_DETAIL(compiler_trace,
                   "Note: dp_register failed in %s DP for <%s> SEptr @%p SourceType %c SourceState "
                   "%d. Application already registered.\n",
                   QAVP_DPtypeName(anchor->DPtype), application->ApplName,
                   static_cast<void*>(source), source->SourceType, outcome);
      QAVP_DisplayValidationMessage(10, application->ApplName);
    } else {
      MODEL_DETAIL(compiler_trace,
                   "Note: duplicate dp_register for application <%s> using mixed DP source types\n",
                   application->ApplName);
    }
    // A standalone data provider gives up the new application. Otherwise it is kept, and all its
    // sources are set to Ready by hand because the request did not move them on.
    if (StandaloneDP != 0) {
      QAVP_SendDPlogMessage(anchor, 57, application->ApplName, state.metafileName.c_str(), nullptr,
                            nullptr, nullptr);
      state.DropApplication(1);
      return;
    }
    for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
      LockHold hold(&table->TableSourceLock);
      for (SourceEntry* s = table->pSE; s != nullptr; s = s->pNext)
        QAVP_UpdateSourceEntryState(s, QAVP_Ready);
    }
    QAVP_ReleaseApplGroupHelp(application);
    return;
  }
  MODEL_ERROR(compiler_trace,
              "*** dp_register failed for application <%s> SourceState %d SEptr @%p\n",
              application->ApplName, outcome, static_cast<void*>(source));
  QAVP_DisplayValidationMessage(8, application->ApplName);
  state.DropApplication(1);
}

// The checks when the metafile has been read; the application, or null.
ApplicationEntry* Finish(State& state) {
  // The last table may still have its attribute list open when the records run out. It has to be
  // closed before the counts below are checked.
  CloseTable(state, true);
  if (!state.applFound) {
    if (!state.bypassAppl) {
      QAVP_DisplayValidationMessage(3, state.metafileName.c_str());
      // A caller that passed no reasonOut gets validation message 3 alone, without the trace or
      // the log message.
      if (state.reasonOut != nullptr) {
        if (state.reason == 78) {
          MODEL_ERROR(compiler_trace, "*** Duplicate APPL statement found in metafile <%s>\n",
                      state.metafileName.c_str());
        } else {
          MODEL_ERROR(compiler_trace, "*** Missing or invalid APPL statement in metafile <%s>\n",
                      state.metafileName.c_str());
          // Reasons 146, 147 and 62 are more precise and are kept. Others are replaced by 3, among
          // them the 120 set before reading began.
          if (state.reason != 146 && state.reason != 147 && state.reason != 62) state.SetReason(3);
        }
        if (!state.validateOnly)
          QAVP_SendDPlogMessage(state.anchor, state.reason == 146 ? 90 : 5,
                                state.metafileName.c_str(), nullptr, nullptr, nullptr, nullptr);
      }
    }
    // An application made before reading stopped is released (a duplicate second
    // //APPL stops reading with the first one kept).
    if (state.application != nullptr && state.bypassAppl) state.DropApplication(1);
    return nullptr;
  }
  // Ends Finish for a rejected metafile. A reason of 0 leaves the reason already set, and a
  // message of 0 shows none.
  auto fail = [&state](int reason, int message, const char* insert) -> ApplicationEntry* {
    if (reason != 0) state.SetReason(reason);
    // Shown before the application is dropped, because the insert can be a table name that lives
    // inside it.
    if (message != 0) QAVP_DisplayValidationMessage(message, insert);
    state.DropApplication(state.validateOnly ? 1 : 0);
    LogFailure(state);
    return nullptr;
  };
  // An //APPL was found but its application is gone, so there is nothing left to release and the
  // reason is not changed here.
  if (state.application == nullptr) {
    LogFailure(state);
    return nullptr;
  }
  if (state.tables == 0) {
    MODEL_ERROR(compiler_trace,
                "*****Error: No NAME statement found for defined APPL statement in metafile <%s>\n",
                state.metafileName.c_str());
    return fail(4, 4, state.metafileName.c_str());
  }
  if (state.tables > kMaxTables) {
    MODEL_ERROR(compiler_trace, "****Error: %d tables in metafile <%s> exceeds maximum of %d\n",
                state.tables, state.metafileName.c_str(), kMaxTables);
    return fail(0, 124, state.metafileName.c_str());
  }
  if (state.tables > kDefaultMaxTables) {
    // A negative setting means none was assigned and 64 applies; an assigned value is capped at
    // 256. With nothing assigned 65 tables give the warning, with 100 assigned it takes 101.
    // Compilation continues in either case.
    const int64_t assigned = qfn::ReadSetting(xdpudp::settings::kMaxTablesPerApplication);
    const int maximum = assigned < 0 ? kDefaultMaxTables
                                     : static_cast<int>(std::min<int64_t>(assigned, kMaxTables));
    if (state.tables > maximum) {
      MODEL_ERROR(compiler_trace, "Warning: %d tables in metafile <%s> exceeds %s maximum of %d\n",
                  state.tables, state.metafileName.c_str(), assigned < 0 ? "default" : "assigned",
                  maximum);
      QAVP_DisplayValidationMessage(123, state.metafileName.c_str());
    }
  }
  // A bypassed or rejected application may have no attributes for that very reason, so it is not
  // reported here.
  if (state.applAttrCount == 0 && !state.bypassAppl && !state.rejectAppl) {
    if (state.application->TableCount > 1) {
      MODEL_ERROR(
          compiler_trace,
          "*****Error: No attributes found for defined NAME statement <%s> in metafile <%s>\n",
          state.table != nullptr ? state.table->TableName : "", state.metafileName.c_str());
      return fail(180, 180, state.table != nullptr ? state.table->TableName : "");
    }
    MODEL_ERROR(compiler_trace,
                "*****Error: No attributes found for defined APPL statement in metafile <%s>\n",
                state.metafileName.c_str());
    return fail(5, 5, state.metafileName.c_str());
  }
  if (state.copyFailed) return fail(6, 6, state.metafileName.c_str());
  int limit = QAVP_MaxAttributesPerGroup();
  for (TableEntry* table = state.application->pTE; table != nullptr; table = table->pNext) {
    // A limit of 0 or less means no limit. The loop sets a flag instead of failing at once, so
    // every table over the limit gets its message before the application is rejected.
    if (limit > 0 && table->VisibleAttrCount > limit) {
      state.rejectAppl = true;
      MODEL_ERROR(compiler_trace,
                  "Total number of attributes %d in table <%s> exceeds maximum: %d\n",
                  table->VisibleAttrCount, table->TableName, limit);
      QAVP_DisplayValidationMessage(31, table->TableName);
    }
  }
  if (state.rejectAppl) {
    MODEL_ERROR(compiler_trace, "*****Error: Metafile application rejected flag set for <%s>\n",
                state.metafileName.c_str());
    // Adds no reason and no message of its own, but still drops the application and logs the
    // failure.
    return fail(0, 0, nullptr);
  }
  QAVP_CheckDuplicateAttributes(state.application);
  for (TableEntry* table = state.application->pTE; table != nullptr; table = table->pNext) {
    int size = RowSize(table);
    if (state.application->SNMPappl != 0 && table->pSE != nullptr) {
      // Counted afresh from the first source's attributes, since the step for packaged metafiles
      // below decides by this number.
      table->SNMPattrCount = 0;
      for (AttributeEntry* a = table->pSE->pATR; a != nullptr; a = a->pNext)
        if (a->AttrOIDstring != nullptr) ++table->SNMPattrCount;
    }
    if (state.packaged && state.snmpFound) ServeWithoutIdentifiersThroughTheApi(table);
    // A row of exactly 5000 is accepted.
    if (size > kMaxRowSize) {
      MODEL_ERROR(compiler_trace,
                  "*****Error: Total attribute size %d in table <%s> metafile <%s> exceeds maximum "
                  "allowed size: %d\n",
                  size, table->TableName, state.metafileName.c_str(), kMaxRowSize);
      QAVP_DisplayValidationMessage(57, table->TableName);
      state.DropApplication(state.validateOnly ? 1 : 0);
      // The table being walked was released with the application, so the loop must not step to its
      // pNext. The null application then skips the later steps, and the failure is logged at the
      // end.
      break;
    }
  }
  if (state.application != nullptr && state.snmpFound && !state.packaged) {
    for (TableEntry* table = state.application->pTE; table != nullptr; table = table->pNext) {
      SourceEntry* first = table->pSE;
      // A table with such a source is exempt from the attribute check. It marks both the
      // application and the anchor.
      if (first != nullptr && first->SourceType == 'T') {
        state.application->HasRedirectedTrapTable = 1;
        state.anchor->RedirectedTrapTable = 1;
        continue;
      }
      if (table->SMB != nullptr) continue;
      AttributeEntry* a = first != nullptr ? first->pATR : nullptr;
      bool agentPair = a != nullptr && a->pNext != nullptr &&
                       strcmp(a->AttrName, "Agent_Info") == 0 &&
                       strcmp(a->pNext->AttrName, "Agent_Name") == 0;
      // At least two attributes are needed in any case. They must be Agent_Info followed by
      // Agent_Name, unless this is a validation run or QAVP_IsDPactive reports the source type as
      // active.
      bool passes = a != nullptr && a->pNext != nullptr &&
                    (agentPair || state.validateOnly || QAVP_IsDPactive(first->SourceType) != 0);
      if (!passes) {
        MODEL_ERROR(compiler_trace,
                    "*****Error: SNMP attribute group <%s> required Agent_Info and Agent_Name "
                    "attributes not present\n",
                    table->TableName);
        QAVP_DisplayValidationMessage(96, table->TableName);
        state.DropApplication(state.validateOnly ? 1 : 0);
        break;
      }
    }
  }
  if (state.application != nullptr)
    QAVP_ConstructAttributeOrderLinkList(state.application, nullptr, state.validateOnly ? 0 : 1);
  if (!state.validateOnly && state.application != nullptr) RegisterApplication(state);
  // Tested again because RegisterApplication may have dropped the application.
  if (!state.validateOnly && state.application != nullptr) {
    ApplicationEntry* application = state.application;
    TableEntry* first = application->pTE;
    // Goes online here if the first source is already Ready; a registration that is still Pending
    // does not qualify.
    if (application->SNMPappl != 0 && first != nullptr && first->pSE != nullptr &&
        QAVP_CheckSourceState(first->pSE, QAVP_Ready))
      QAVP_SNMPapplOnline(state.anchor, application);
    if (state.warningIssued) {
      // Reason 62 gives message 92 and reason 147 gives 91; others, or a caller without reasonOut,
      // give 71. The inserts differ too: 71 takes the metafile key, 91 and 92 the metafile name.
      int number = state.reasonOut == nullptr ? 71
                   : state.reason == 62       ? 92
                   : state.reason == 147      ? 91
                                              : 71;
      if (number == 71)
        QAVP_SendDPlogMessage(state.anchor, 71, application->pMetaFileKey, application->ApplName,
                              nullptr, nullptr, nullptr);
      else
        QAVP_SendDPlogMessage(state.anchor, number, state.metafileName.c_str(),
                              application->ApplName, nullptr, nullptr, nullptr);
    } else {
      QAVP_SendDPlogMessage(state.anchor, 4, application->pMetaFileKey, application->ApplName,
                            nullptr, nullptr, nullptr);
    }
  }
  // Catches the drops made after the fail exits: row size, SNMP attributes and registration.
  if (state.application == nullptr) LogFailure(state);
  return state.application;
}

}  // namespace
}  // namespace xdpudp::compiler

using xdpudp::compiler::compiler_trace;

// Returns the existing entry when the metafile is already defined, otherwise the new application,
// or null when it was rejected. A metafileName beginning with '&' carries the metafile's text
// itself, not a file name.
ApplicationEntry* QAVP_ConstructApplDataModel(DP_Anchor* anchor, const char* metafileName,
                                              int recordSize, int validateOnly, int* reasonOut,
                                              int* alreadyDefinedOut, int noEcho) {
  // This return comes before the out parameters are set, so they keep the caller's values.
  if (metafileName == nullptr || anchor == nullptr) {
    MODEL_ERROR(compiler_trace,
                "*** MetaFile parameter not supplied, unable to construct application\n");
    return nullptr;
  }
  xdpudp::compiler::State state;
  state.anchor = anchor;
  state.metafileName = metafileName;
  state.validateOnly = validateOnly != 0;
  state.packaged = QAV0_QueryProductSpec(0) != nullptr;
  state.reasonOut = reasonOut;
  state.recordSize = QAVP_DetermineMetaFileRecordSize(recordSize);
  state.SetReason(0);

  state.fullName = metafileName;
  bool qualified = QAV0_IsThisFullyQualifiedName(metafileName);
  if (!qualified && metafileName[0] != '&') {
    std::string directory = anchor->MetaPath != nullptr ? anchor->MetaPath : "";
    // A separator is added just when the path lacks one: "/opt/meta" becomes "/opt/meta/". An
    // empty path is passed on as null.
    if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') directory += '/';
    char* full = QAV0_ConstructFullyQualifiedName(directory.empty() ? nullptr : directory.c_str(),
                                                  metafileName);
    if (full != nullptr) state.fullName = full;
    QAV0_FreeStorage(&full);
  }
  ApplicationEntry* existing =
      metafileName[0] == '&' ? nullptr : QAVP_CheckApplicationExistence(anchor, metafileName);
  // The application may have been defined under either form of its name, so the full name is tried
  // when the given one is not found. In-memory text has no name to look up.
  if (existing == nullptr && metafileName[0] != '&')
    existing = QAVP_CheckApplicationExistence(anchor, state.fullName.c_str());
  if (existing != nullptr) {
    if (qualified && !state.packaged)
      MODEL_ERROR(compiler_trace,
                  "*** MetaFile <%s> already defined, existing specification assumed\n",
                  metafileName);
    else
      MODEL_DETAIL(compiler_trace,
                   "Note: MetaFile <%s> already defined, existing specification assumed\n",
                   metafileName);
    if (!state.packaged) QAVP_DisplayValidationMessage(35, metafileName);
    // Tells the caller that the returned entry was there before and that nothing was compiled.
    if (alreadyDefinedOut != nullptr) *alreadyDefinedOut = 1;
    return existing;
  }
  if (alreadyDefinedOut != nullptr) *alreadyDefinedOut = 0;

  // The split writes into the text, so it works on a copy and leaves the caller's const string
  // unchanged.
  std::string name = metafileName;  // an in-memory text is split in place
  int utf8 = 0;
  void* handle = QAVP_OpenMetaFile(anchor, name.data(), validateOnly, &utf8);
  if (handle == nullptr) {
    if (strcmp(metafileName, "QAVPOST") != 0)
      MODEL_ERROR(compiler_trace, "*** Unable to open MetaFile <%s>\n", metafileName);
    state.SetReason(1);
    return nullptr;
  }
  // Assigning through c_str() copies up to the first NUL, which now ends the first line; assigning
  // the string itself would bring the whole text.
  if (metafileName[0] == '&') state.metafileName = state.fullName = name.c_str();  // its first line
  state.utf8 = utf8 != 0;
  // Stands until a handler or a check sets another reason, so exits that set none, such as too
  // many tables, report 120.
  state.SetReason(120);

  // At least two bytes, room for one character and the terminator.
  std::vector<char> buffer(static_cast<size_t>(std::max(state.recordSize, 2)));
  xdpudp::compiler::Record record;
  while (!state.stopReading && QAVP_ReadMetaFile(anchor, handle, buffer.data(),
                                                 static_cast<int>(buffer.size())) != nullptr) {
    char* raw = buffer.data();
    // Must come before the comment test and the split, which need the restored text. Handlers set
    // these flags, so the statement that switches restoring on is itself read as it stands, and
    // restoring starts with the record after it.
    if ((state.snmpFound && !state.snmpTextInput) || state.scrambledInput)
      xdpudp::RestoreMetafileRecord(raw, state.records);  // the records before it, from 0
    // Comments and blank records count too, so the echoed number is the record's position in the
    // metafile.
    ++state.records;
    QAV0_RemoveCRandLF(raw, 'B');
    if (state.validateOnly && noEcho == 0)
      QAVP_DisplayValidationMessage(26, xdpudp::compiler::Echo(state.records, raw).c_str());
    if (xdpudp::compiler::IsComment(raw)) continue;
    if (!xdpudp::compiler::TakeApart(raw, &record)) {
      if (state.validateOnly) QAVP_DisplayValidationMessage(27, nullptr);
      continue;
    }
    xdpudp::compiler::Dispatch(state, record);
  }
  QAVP_CloseMetaFile(anchor, handle);
  return xdpudp::compiler::Finish(state);
}
