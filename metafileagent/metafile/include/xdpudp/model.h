// The data model that the metafile compiler builds and every part of the engine walks:
//
//   DP_Anchor -> ApplicationEntry -> TableEntry -> SourceEntry -> AttributeEntry
//                                                   `-> IOEntry (also on the anchor's chains)
//
// Plain records, zero-filled by QAV0_GetStorage and released by the release routines.
// Every text member is its own NUL-terminated copy unless its comment says it points into
// another block. Chains grow at the tail, in the order of the metafile's statements.
//
// Locks, outermost first: the anchor's GlobalApplLock, an application's ApplTableLock, a
// table's TableSourceLock, a source's SourceAttrLock; a table's EntryLock before a
// source's EntryLock. Fields that threads read without a lock are AtomicField.
#pragma once

#include <netinet/in.h>
#include <unicode/uregex.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "qfn/bss1.h"
#include "qth/pthread.h"
#include "xdpudp/anchor.h"
#include "xdpudp/atomic_field.h"
#include "xdpudp/exports.h"
#include "xdpudp/list.h"

struct TableEntry;
namespace xdpudp {
class KeyRateIndex;
}
struct SourceEntry;
struct AttributeEntry;
struct IOEntry;
struct BufferHeader;
struct SummaryManagementBlock;
struct ActionWorkerTaskEntry;
struct QAV_XMLparseWorkArea;

// Fixed text sizes, terminator included.
enum {
  QAVP_APPL_NAME_SIZE = 21,
  QAVP_TABLE_NAME_SIZE = 33,
  QAVP_ATTR_NAME_SIZE = 201,
  QAVP_HELP_TEXT_MAX = 245,    // characters of an application's or attribute's help
  QAVP_TABLE_HELP_MAX = 230,   // characters of a table's help
  QAVP_HELP_SLOT_SIZE = 231,   // help buffer bytes per attribute of a table
  QAVP_MAX_VALUE_AREA = 4000,  // largest value area of a text attribute
  QAVP_AGENT_NAME_SIZE = 65,
};

// Source types (SourceType of a source, IOtype of an I/O entry).
enum : char {
  QAVP_SOURCE_SOCK = 'S',
  QAVP_SOURCE_FILE = 'F',
  QAVP_SOURCE_SNMP = 'N',
  QAVP_SOURCE_TRAP = 'T',
  QAVP_SOURCE_ODBC = 'O',
  QAVP_SOURCE_SCRIPT = 'P',
  QAVP_SOURCE_BASE = 'B',
  QAVP_SOURCE_UNASSIGNED = '?',
};

// Source states (SourceState).
enum {
  QAVP_NoState = 0,
  QAVP_Initial = 1,
  QAVP_Connected = 2,
  QAVP_Register = 3,
  QAVP_Pending = 4,
  QAVP_Ready = 5,
  QAVP_Active = 6,
  QAVP_Input = 7,
  QAVP_Output = 8,
  QAVP_Action = 9,
  QAVP_Reply = 10,
  QAVP_Inactive = 11,
  QAVP_Unregister = 12,
  QAVP_ReportReply = 13,
  QAVP_DemandReport = 14,
  QAVP_DemandReportResult = 15,
  QAVP_ClearPriorDataState = 16,
};

// One //APPL statement.
struct ApplicationEntry {
  ApplicationEntry* pNext;
  char* pMetaFileKey;  // upper-case metafile name
  char* pMetaFileName;
  char* pEnterpriseName;  // SNMP applications
  char* pEnterpriseOID;
  char ApplName[QAVP_APPL_NAME_SIZE];
  char* ApplHelpText;  // replaced by the registration text at registration
  char* ApplWhen;      // one of R, H, D, W, M, Q, Y; null when not given
  char* ApplAffDef;
  char* ApplAffSymbol;
  char* ApplAffText;
  // Two characters from a metafile; the built-in Internet application has three ("QWB").
  char ProductCode[4];
  TableEntry* pTE;
  BSS1_Lock ApplTableLock;  // guards the table chain
  BSS1_Lock EntryLock;      // guards the name during lookups
  int32_t TableCount;
  int16_t VersionChanges;  // 0 not given, 1 on, 2 off
  uint16_t SNMPappl;
  xdpudp::AtomicField<int16_t> DeleteInProgress;
  uint16_t HasRedirectedTrapTable;
  uint16_t RegistrationHelpMade;  // ApplHelpText already holds the registration help text
};

// A table's //RECORDSET definition.
struct RecordSetInfo {
  char* pRecordSetRule;
  char* pDlmRecordString;
  char* pXMLrecordTag;
  int16_t DlmRecordStringSize;
  int16_t RecordSetCount;
};

// One //NAME statement: an attribute group.
struct TableEntry {
  TableEntry* pNext;
  TableEntry* pNextRoutedTable;  // next input table of the same routing block
  char TableName[QAVP_TABLE_NAME_SIZE];
  char DPtype[5];
  char* pTableGroupHelp;  // help buffer: the table's help and its attributes' help texts
  char* pHelpNext;        // next free byte of pTableGroupHelp
  char* pHelpEnd;         // end of pTableGroupHelp
  char* pTableHelpText;   // inside pTableGroupHelp
  char DataType;          // 'P' poll, 'S' sample, 'K' key, 'E' event
  char ClearValues;       // 'Y' or 'N'
  int32_t TTL;
  int32_t SampleInterval;
  ApplicationEntry* pAE;
  char* pConfirm;
  char* TableModuleName;
  char* pOriginalTableName;  // the whole name when it was longer than 32 characters
  SourceEntry* pSE;
  InternalRoutingBlock* pIRB;  // the block this table is the output of
  SummaryManagementBlock* SMB;
  struct RecordSetInfo* RecordSetInfo;
  BSS1_Lock TableSourceLock;  // guards the source chain
  BSS1_Lock EntryLock;        // guards the counters and name reads
  int16_t SourceCount;
  int16_t AttrCount;
  int16_t InsertedAttrCount;
  int16_t VisibleAttrCount;
  int16_t PlainAttrCount;
  int16_t SNMPattrCount;
  int16_t ConfirmMode;  // 0 none, 1 SIZE, 2 hexadecimal character, 3 quoted text, 4 SEQ
  uint16_t TableIncludeRateType;
  int16_t TableIncludeLastType;
  int16_t InternalInput;
  int16_t SkipNonNumeric;
  uint16_t MultipleSources;
  int16_t UseWorkFileOrder;
  int16_t TableFlagSpare;
};

// An internal routing block: one output table fed by a chain of input tables.
struct InternalRoutingBlock {
  InternalRoutingBlock* pNext;
  char* pRoutingName;
  BSS1_Lock IRBLock;
  TableEntry* pOutputTable;
  TableEntry* pFirstInputTable;  // linked through pNextRoutedTable
  int32_t InputCount;
  char* IRB_Data;  // the record being dispatched: Data_Length + 1 bytes, zero-terminated
  int32_t Data_Length;
  int32_t RouteCount;  // input tables still to serve during one dispatch
};

// One brace pattern (or the regular expression) of a FILE source's file path.
struct FilePatternInfo {
  FilePatternInfo* pNext;
  char* FilePatternSpec;      // the characters between the braces
  URegularExpression* RegEx;  // the compiled expression of a "REGEX=" path text
  int16_t FileSpecLength;     // pattern characters (11 for the log-time keyword)
  int16_t FileSpecNumericLength;
  int16_t FileSpecNumericOffset;
  int16_t FileSpecCharLength;
  int16_t FileSpecCharOffset;
  int16_t FileSpecAnyCharLength;  // "$" positions
  int16_t NonPatternLength;       // literal characters up to the next pattern
  int16_t PatternOffset;          // -1 at creation; the search start of an expression
  uint16_t DatePattern;           // the pattern holds "Y", "M" and "D"
};

// A file still to be monitored in turn; an empty path ends one pass through them.
enum { QAVP_SPEC_SELECTED_PATH_SIZE = 512 };
struct SpecSelectedFileEntry {
  char FilePath[QAVP_SPEC_SELECTED_PATH_SIZE];
  SpecSelectedFileEntry* pNext;
};

// How a FILE source finds its file: the decoded file path, and which file is
// monitored now. The block owns its texts; CurrentSpecFileName is replaced (and the old
// text freed) only by the file provider.
struct FileSpecControlBlock {
  ProcessEntry* PEptr;  // the worker whose TaskMutex and TaskCondition serve the waits
  char* FilePathSpec;   // directory part with its trailing separator, or null
  char* FileNamePrefix;
  char* FileNameSuffix;
  char* CurrentSpecFileName;
  SpecSelectedFileEntry* SpecSelectedFileList;
  FilePatternInfo* pFirstPattern;
  time_t NextSpecCheckTime;
  int32_t FileSwitchCheckInterval;  // seconds; 600 at creation
  int32_t MatchingFileCount;
  int16_t FileNameTotalLength;
  int16_t MinimumFileNameLength;
  int16_t PatternCount;
  int16_t PrefixLength;
  int16_t SuffixLength;
  int16_t TotalFileSpecLength;
  int16_t TotalNonPatternLength;
  int16_t AnyCharCount;
  int16_t AnySuffixOffset;
  uint16_t PatternInUse;
  uint16_t FileCheckSum;
  uint16_t MatchedFileEmpty;
  uint16_t CompareBySize;
  uint16_t CompareByLastUpdate;
  uint16_t CompareByCreationTime;
  uint16_t SarvikLogTime;
  uint16_t AnySuffix;
  uint16_t FileExistWait;
  uint16_t ConstructSpecFileList;  // process every matching file
};

// One NAME=VALUE item of a script's environment.
struct EnvFileData {
  EnvFileData* pNext;
  char* pName;
  char* pValue;
};

// The script block of a SCRIPT source.
struct ScriptMonitorEntry {
  char* pScriptCmd;      // placed before the script path on the command line
  char* pScriptArgs;     // appended after the script path
  char* pLogStderrInfo;  // unused: each run keeps its standard-error reader
  char* pScriptEnvFile;
  EnvFileData* pEnv;
  time_t EnvFileTime;     // modification time of the environment file when last read
  int64_t EnvFileSize;    // its size then; -1 when it could not be looked at
  int32_t ScriptTimeout;  // seconds; 60 at creation
  int32_t ScriptRunCount;
  int16_t LogExitCodes;  // 1 at creation
  int16_t RunOnce;
  // Run state, written by the source's script server (DemandRequestTime also by the action
  // worker that wakes it); the atomic fields are read by other threads while it runs.
  // DemandRequestTime: arrival of the last demand request; 0 once served.
  xdpudp::AtomicField<time_t> DemandRequestTime;
  time_t ScriptStartTime;  // start of the last run
  // ScriptStopTime: end of the last run's output reading; 0 before the first.
  xdpudp::AtomicField<time_t> ScriptStopTime;
  time_t partialRowStartTime;                 // arrival of the pending partial row's first fragment
  xdpudp::AtomicField<int32_t> TimeoutCount;  // runs that reached ScriptTimeout
  // ReportRequestExpiration: seconds a demand request stays fresh; 15 when not given (also
  // set by the collector's answer).
  xdpudp::AtomicField<int32_t> ReportRequestExpiration;
  uint16_t PartialRowCount;         // pieces that brought only a fragment of the pending row
  int16_t ExpiredDemandReportCount;
  // Wake the script task: on demand (a request or the stop), and on its interval (the stop).
  qth::pthread_mutex_t ActionWaitSignalMutex;
  qth::pthread_cond_t ActionWaitSignalCondition;
  qth::pthread_mutex_t IntervalWaitMutex;
  qth::pthread_cond_t IntervalWaitCondition;
};

// The ODBC block of an ODBC source. The compiler fills the statement, database, server,
// row limit and procedure flag; the ODBC provider of the older build the rest. The
// handles are the driver manager's (SQLHDBC, SQLHSTMT), kept untyped so that the model
// needs no ODBC header.
struct ODBCmonitorEntry {
  char* pSQLstatement;  // at most 2048 characters
  char* pDatabase;
  char* pServer;
  char lastSQLstate[8];      // the SQLSTATE the error display last recorded, NUL-padded
  char lastSQLmessage[128];  // its message, at most 127 characters, NUL-padded
  int32_t maxRows;           // most rows per collection; 0 until a limit is set
  // Another source of the application takes the connection over, or clears its copy when
  // the connection goes, from its own thread.
  xdpudp::AtomicField<void*> connectionHandle;
  void* statementHandle;  // during one collection only
  qth::pthread_mutex_t ActionWaitSignalMutex;
  qth::pthread_cond_t ActionWaitSignalCondition;
  qth::pthread_mutex_t IntervalWaitMutex;
  qth::pthread_cond_t IntervalWaitCondition;
  // DemandStartTime: arrival of the last demand request, set by the action worker; 0 when
  // none.
  xdpudp::AtomicField<time_t> DemandStartTime;
  xdpudp::AtomicField<int64_t> ReportRequestExpiration;  // seconds; also the collector's answer
  int16_t StoredProcedure;  // pSQLstatement is a stored-procedure call
  int16_t ConnectionValid;
  int16_t ConnectionError;  // the last diagnostic means the connection is lost
  int16_t reuseCount;       // how often other sources took over this connection
  xdpudp::AtomicField<int16_t> SharedHandle;  // set and cleared by other sources as well
  int16_t DriverType;
  int16_t ExpiredDemandReportCount;
};

// A source's record-set compare rule: which line begins (NEW) or ends (END) a record set.
struct RecordSetCompareRule {
  char* SavedRec;  // the begin line of the next set, inside the source's WorkFileRecord
  char* pCompareString;
  int32_t RuleType;    // 1 NEW, 2 END
  int32_t RuleOffset;  // character offset; -1 anywhere in the line
  int32_t RuleCompareStringSize;
  uint16_t RuleCompareOperator;  // 1 "==", 2 "!=", 3 "regex"
  uint16_t EndOfFile;            // the reader's last read hit the end of the file
  URegularExpression* pRegEx;
};

// One //SOURCE statement, or a source the engine makes itself.
struct SourceEntry {
  SourceEntry* pNext;
  SourceEntry* pNextIO;   // queue of sources waiting for the data-collector link
  SourceEntry* pNextAct;  // list of the sources one policy action applies to
  SourceEntry* pInputSource;
  char* pSourceString;
  TableEntry* pOwnTable;
  // Set by a load's registration while the scheduler's file walk reads it.
  xdpudp::AtomicField<ProcessEntry*> pOwnTask;
  IOEntry* pIOEntry;
  int32_t DataSequence;
  // Change notification of the file worker (0 or -1: none); the stop closes it.
  xdpudp::AtomicField<int32_t> WaitFileHandle;
  char* pOutBuffer;
  AttributeEntry* pATR;
  AttributeEntry* pATRkeyRate;
  AttributeEntry* pSummaryATR;
  AttributeEntry* pAttrOrderList;
  AttributeEntry* pDefinedATR;
  char* pAttrDelimiterBegin;
  char* pAttrDelimiterEnd;
  char* pOriginalSourceNodeName;
  char* pSourceNodeName;
  char* Userid;
  char* Password;  // never traced, dumped or logged
  char* pCodepage;
  char* pLocale;
  char* pDecimalSep;
  char* pThousandsSep;
  char* pHostAddr;
  char* pHostInfo;
  char* WorkFileRecord;
  char* pUnmatchLog;
  FileSpecControlBlock* pFSCB;
  int32_t SourceStringSize;
  // A script server re-reads the interval while it waits and may change it and the demand
  // option as it runs, while other threads read them.
  xdpudp::AtomicField<int32_t> SampleInterval;
  int32_t OutBufferSize;
  char SourceType;
  char CodeTransRequired;
  time_t DataExpireTime;
  uint32_t Handle;
  BSS1_Lock SourceSummaryUpdateLock;
  BSS1_Lock SourceAttrLock;
  BSS1_Lock EntryLock;
  BSS1_Lock ActionQueueLock;
  ActionEntry* pAE;
  ActionEntry* DispatchedAction;
  ActionWorkerTaskEntry* pActionWorkerTask;
  SourceEntry* CopySource;  // of a parked copy: the source it was taken from, or null
  SourceEntry* pNextWait;   // of a parked copy: the next copy of the anchor's offline queue
  int32_t ActionID;
  int32_t DCHrequest;
  SummaryManagementBlock* SMB;
  struct ODBCmonitorEntry* ODBCmonitorEntry;
  struct ScriptMonitorEntry* ScriptMonitorEntry;
  struct RecordSetCompareRule* RecordSetCompareRule;
  QAV_XMLparseWorkArea* XMLparseWorkArea;
  xdpudp::AtomicField<int16_t> SourceState;
  int16_t SampleSetControl;
  int16_t AcceptRequestWait;
  int16_t AttrDelimiterBeginSize;
  int16_t AttrDelimiterEndSize;
  xdpudp::AtomicField<int16_t> DataPending;
  uint16_t DynamicSource;
  int16_t InternalSource;
  uint16_t APIacceptEnabled;
  int16_t SocketCommandEnabled;
  xdpudp::AtomicField<uint16_t> QueuedToDCH;
  int16_t IgnoreDataTTL;
  uint16_t EndBatchSummary;
  int16_t SummaryOutputActive;
  uint16_t UsingFilters;
  xdpudp::AtomicField<uint16_t> demandReportOption;
  xdpudp::AtomicField<int16_t> ActionRequestOutstanding;
  uint16_t UsingDerivedAttributes;
  uint16_t RedirectedSource;
  uint16_t SockSetSource;
  int16_t PartnerNameBound;
  int16_t SourceNameAssigned;
  int16_t EncryptedPassword;
  uint16_t BOMdetected;
  uint16_t BOMsize;
  int16_t UTF8DataSource;
  int16_t SkipNonNumeric;
  uint16_t SkipDataRow;
  xdpudp::AtomicField<int16_t> ScriptStopped;
  uint16_t RecordSetNewlineChecking;
  int16_t UsingDefaultValues;
  int16_t UsingFileRegExPattern;
  int16_t XMLsource;
  int16_t ActionQueueLockReady;  // ActionQueueLock was initialised
  // Seconds a forwarded request waits for its partner's result; -1: none is expected.
  int16_t APIreplyWait;
  int16_t BuiltInSource;  // a source of the engine's own applications
  int16_t SourceFlagSpare;
  int32_t KeyRateListsMade;  // key rate lists asked for, reused ones included
  // The lookup of the pATRkeyRate lists by key, owned by the source; made by the first key
  // row and dropped with the lists (xdpudp::TakeKeyRateLists).
  xdpudp::KeyRateIndex* pKeyRateIndex;
  // API sources: the name came with the partner's begin input (kept at its end of
  // input); the source was made for a partner; the source is redriven after the rows it
  // delivers (accept-enable 2) and the action id the redrive is for.
  int16_t APInameOverride;
  int16_t APIpartnerSource;
  int16_t APIredrive;
  int32_t RedriveActionID;
};

// One entry of a rate attribute's last-value chain.
struct LastAttributeInfo {
  LastAttributeInfo* pNext;
  time_t LastTime;
  double LastValue;  // kNoLastValue until a value was seen
  char* VarInstance;
  char* AgentName;  // QAVP_AGENT_NAME_SIZE bytes, for the attribute named "Agent_Name" only
  char* KeyValue1;
  char* KeyValue2;
  char* KeyValue3;
  char* KeyValue4;
  char* KeyValue5;
};
// What a new LastAttributeInfo holds instead of a value: -4294967295 - 1.
inline constexpr double QAVP_NO_LAST_VALUE = -4294967296.0;

// One condition of an attribute filter, an element of AttrFilterInfo's list.
struct AttrFilter {
  QAVP_ListElement links;
  int32_t FilterOffset;
  char* AttrFilterString;
  int64_t FilterValue;
  int32_t ReplaceType;  // 0 none, 1 first match, 2 every match
  char* AttrFilterReplaceString;
  URegularExpression* FilterRegEx;
  char* AttrFilterReverseString;  // the UNLESS pattern
  URegularExpression* UnlessRegEx;
  int32_t UnlessOffset;
  char FilterType;
};

struct AttrFilterInfo {
  QAVP_List FilterList;
  int32_t FilterSpare;
  char FilterOperation;  // ' ' one condition, '&' AND, '|' OR
  int16_t AcceptFilter;  // 1 "+", 0 "-"
  int16_t FilterCount;
};

// Warehouse and aggregation parameters of an attribute.
struct AttrAggregationInfo {
  char* pWHSC;
  char* pAGTYP;
  char* pAGPRF;
  char* pOPTION;
  char* pBEHAV;
  int16_t WHKEY;  // -1 when not given
  int16_t AGTIM;
  int16_t DEPRECATED;
};

// One attribute of a source. The record ends with the value area: MaxAttrValueSize bytes
// and room for a terminator after them (QAVP_AttributeEntrySize).
struct AttributeEntry {
  AttributeEntry* pNext;
  AttributeEntry* pNextRate;  // first attribute of a key rate list: the next list
  AttributeEntry* pNextSummary;
  AttributeEntry* pNextOrder;
  char AttrName[QAVP_ATTR_NAME_SIZE];
  char* AttrHelpText;  // inside the table's help buffer
  char* AttrEnum;
  char* AttrCaption;
  char* AttrDefault;
  char* AttrPrintf;
  char* AttrOIDstring;
  char* AttrXMLname;
  char* AttrOID;
  struct LastAttributeInfo* LastAttributeInfo;
  struct AttrAggregationInfo* AttrAggregationInfo;
  struct AttrFilterInfo* AttrFilterInfo;
  void* AttrOper1;  // an AttributeEntry, a literal text, or a derived function's name entry
  void* AttrOper2;  // an AttributeEntry or a literal text
  char* AttrDelimiterBegin;
  char* AttrDelimiterEnd;
  int32_t AttrOIDsize;
  int32_t MaxAttrValueSize;
  int32_t ActualAttrValueSize;
  int64_t AttrSpecSize;
  int64_t AttrValue64;
  int16_t ShowAttrAsReal;
  int16_t DerivedDone;
  uint16_t AttrAccessible;
  int16_t KeyAttr;
  int16_t AtomicAttr;
  uint16_t LeftTruncate;
  int16_t AttrIsCopy;
  int16_t DerivedFunction;
  int16_t ConcatAttr;
  int16_t Oper1String;
  int16_t Oper2String;
  int16_t Oper1Number;
  int16_t Oper2Number;
  int16_t ScaleCalculated;
  int16_t AttrDelimiterOverride;
  int16_t UnsignedInt;
  uint16_t AlreadyAddedToList;
  int16_t ValueReplaced;
  char AttrOperator;
  char TimeStampFormat;
  int16_t AttrDelimiterBeginSize;
  int16_t AttrDelimiterEndSize;
  int16_t AttrOrder;
  int16_t AttrPrecision;
  int16_t AttrScale;
  int16_t AttrSortKey;
  int16_t AttrXMLdepth;
  char AttrType;
  char AttrValue[4];  // the value area starts here and runs MaxAttrValueSize + 1 bytes
};

// Bytes of an attribute entry with a value area of valueSize.
inline int32_t QAVP_AttributeEntrySize(int32_t valueSize) {
  return static_cast<int32_t>(offsetof(AttributeEntry, AttrValue)) + valueSize + 4;
}

// A source of another table that a socket partner switched to with a row prefix.
struct SharedSocketSourceEntry {
  SourceEntry* pSE;
  SharedSocketSourceEntry* pNext;
};

// The input and output state of one source.
struct IOEntry {
  // Read by the scheduler's and the stop's wake-ups while the file worker opens and closes it.
  xdpudp::AtomicField<FILE*> srcFileFD;
  char FileORG;          // 'S', 'P' or 'V'; 0 at creation
  char FileMode;         // 'T' tail at creation
  IOEntry* pNext;        // the anchor's chain of all I/O entries
  IOEntry* pNextOfType;  // the anchor's chain of this type
  uint32_t sock;
  int32_t AuxSock;
  sockaddr_in6 sourceAddr;  // an IPv4 or IPv6 address (family, port in network order)
  int32_t DataBufferSize;
  int32_t TailByCountValue;
  BufferHeader* pFirstBH;
  SourceEntry* pSSE;
  SourceEntry* pCurrentSource;
  char* PartialRecord;
  int32_t ReceivedCount;
  time_t ConnectionExpireTime;
  qth::pthread_mutex_t IOmutex;  // FILE entries only
  qth::pthread_cond_t IOcond;
  BSS1_Lock EntryLock;
  char IOtype;
  char IOSpare;
  int16_t CurrentAPIcall;
  uint16_t SourcePortSpec;  // network byte order; 0 when none
  xdpudp::AtomicField<uint16_t> FlowEnable;
  uint16_t TCPconnection;  // a socket partner connected over TCP (sock is its socket)
  uint16_t RequestCount;
  uint16_t InitialSockInput;
  int16_t UsingAPIendMark;
  int16_t UsingNewlineTerminator;
  int16_t ReceivedPartialRecord;
  int16_t PartialRecordCompleted;
  uint16_t TailByRecord;
  uint16_t TailByCount;
  uint16_t TailBeginning;
  uint16_t TailRestart;
  uint16_t TailRestartFromTop;
  int16_t FileIDchanged;
  // Socket partners: the sources of other tables switched to, the acknowledgement
  // sequence number of the session, the size of one read of a TCP session.
  SharedSocketSourceEntry* pSharedSources;
  uint32_t AckSequenceNumber;
  int32_t ReceiveSize;
};

// 1 when the source's state equals state; 0 otherwise and for a null source. No lock.
QAVENGINE_ENTRY int QAVP_CheckSourceState(const SourceEntry* source, int state);
// The only routine that changes a source's state; traces the old and the new name.
QAVENGINE_ENTRY void QAVP_UpdateSourceEntryState(SourceEntry* source, int state);
// "NoState" ... "ClearPriorDataState"; "Unknown" outside 0 to 16.
const char* QAVP_SourceStateName(int state);
