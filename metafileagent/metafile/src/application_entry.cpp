// Application and table entries: the top of the data model.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "metafile_settings.h"
#include "model_support.h"
#include "xdpudp/combined_appl.h"
#include "xdpudp/entries.h"
#include "xdpudp/storage.h"
#include "xdpudp/threads.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB application_trace = {"application_entry", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kMinApplNameLength = 3;
// One less than the field, which leaves room for the terminator; the same holds for table names
// below.
constexpr int kMaxApplNameLength = QAVP_APPL_NAME_SIZE - 1;
constexpr int kMaxTableNameLength = QAVP_TABLE_NAME_SIZE - 1;
// Seconds.
constexpr int kDefaultTTL = 300;
constexpr int kAttributeLimit = 127;

// The engine's own applications; user applications may not begin like them.
constexpr const char* kReservedNames[] = {"ZJgent", "SNMP-Manager", "Internet"};

// 0 means not determined yet.
xdpudp::AtomicField<int> attribute_limit = {0};

bool IsNameChar(char c) { return isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The name rules of user applications; a refusal is reported and gives false.
bool ApplicationNameAllowed(const char* name) {
  // Each rule reports its own message and the first one broken ends the check.
  if (name[0] == 'K' || name[0] == 'k') {
    MODEL_ERROR(application_trace,
                "***** Application name <%s> cannot start with Movanta reserved character K\n",
                name);
    QAVP_DisplayValidationMessage(53, name);
    return false;
  }
  for (const char* reserved : kReservedNames) {
    // Only the first three characters of a reserved name are compared, in any case, so "Interface"
    // is refused because it shares "Int" with Internet.
    if (xdpudp::StartsNoCase(name, std::string_view(reserved, 3))) {
      MODEL_ERROR(application_trace,
                  "***** Application name <%s> cannot start with Movanta reserved keys\n", name);
      QAVP_DisplayValidationMessage(62, name);
      return false;
    }
  }
  if (isdigit(static_cast<unsigned char>(name[0])) != 0) {
    MODEL_ERROR(application_trace, "***** Application name <%s> cannot start with a digit\n", name);
    QAVP_DisplayValidationMessage(165, name);
    return false;
  }
  // Reading three characters is within bounds because the caller has already refused shorter
  // names. Later characters are not checked here; QAV0_SubValidNameCharacter deals with them when
  // the name is stored.
  for (int i = 0; i < kMinApplNameLength; ++i) {
    if (!IsNameChar(name[i])) {
      MODEL_ERROR(application_trace,
                  "***** Illegal character <%c> detected in first 3 positions of application "
                  "name <%s>\n",
                  name[i], name);
      QAVP_DisplayValidationMessage(163, name);
      return false;
    }
  }
  return true;
}

// The table's data type from the //NAME statement's second token.
char TableDataType(const char* text, const char* tableName) {
  // Accepts the single letter or a text beginning with one of the full words, in any case: "s" and
  // "Sample" both give 'S'. The words start with the four letters, so a match always agrees with
  // c. Something like "Px" is reported and becomes 'P'.
  char c = xdpudp::UpperAscii(text[0]);
  bool known = c == 'P' || c == 'E' || c == 'S' || c == 'K';
  if (known && text[1] == '\0') return c;
  if (known) {
    for (const char* word : {"POLL", "SAMPLE", "KEY", "EVENT"})
      if (xdpudp::StartsNoCase(text, word)) return c;
  }
  MODEL_ERROR(application_trace, "***** Invalid data type <%s> for table <%s>, Poll data assumed\n",
              text, tableName);
  QAVP_DisplayValidationMessage(45, nullptr);
  return 'P';
}

}  // namespace

int xdpudp::AttributeLimitOf(const char* text) {
  int64_t limit = qfn::ReadSetting(settings::kMaxColumns, text);
  // Larger settings are cut to the limit, so 200 gives 127; smaller ones pass unchanged.
  if (limit > kAttributeLimit) {
    MODEL_ERROR(application_trace,
                "Maximum attribute per table specification too large. Change from %lld to %d\n",
                static_cast<long long>(limit), kAttributeLimit);
    limit = kAttributeLimit;
  }
  return static_cast<int>(limit);
}

void QAVP_DetermineMaxAttributesPerGroup() {
  // Once a limit other than 0 is stored, later calls return at once, and a change of the setting
  // has no effect on the running process.
  if (attribute_limit != 0) return;
  const int limit =
      xdpudp::AttributeLimitOf(QAV0_GetEnv(xdpudp::settings::kMaxColumns.name, nullptr));
  attribute_limit = limit;
  MODEL_DETAIL(application_trace, "Maximum attributes per table limit is %d\n", limit);
}

int QAVP_MaxAttributesPerGroup() { return attribute_limit; }

// On success the entry is already linked into the anchor's list. Null means that the name was
// missing, too short or refused, or that there was no anchor or storage; nothing has been linked
// then.
ApplicationEntry* QAVP_InitializeApplicationEntry(DP_Anchor* anchor, const char* name,
                                                  int packagedMode, const char* helpText) {
  if (name == nullptr) {
    MODEL_ERROR(application_trace, "***** No application name provided\n");
    QAVP_DisplayValidationMessage(38, nullptr);
    return nullptr;
  }
  if (strlen(name) < kMinApplNameLength) {
    MODEL_ERROR(application_trace,
                "***** Application name <%s> less than minimum required length of %d characters\n",
                name, kMinApplNameLength);
    QAVP_DisplayValidationMessage(30, name);
    return nullptr;
  }
  if (anchor == nullptr) {
    MODEL_ERROR(application_trace, "***** No provider anchor for application <%s>\n", name);
    return nullptr;
  }
  // The name rules bind user applications only: packaged mode or an anchor in common provider mode
  // skips them. The length check above applies to all, and ApplicationNameAllowed relies on it.
  if (packagedMode == 0 && anchor->CommonProviderMode == 0 && !ApplicationNameAllowed(name))
    return nullptr;

  auto* application = static_cast<ApplicationEntry*>(QAV0_GetStorage(sizeof(ApplicationEntry)));
  if (application == nullptr) {
    MODEL_ERROR(application_trace,
                "***** Unable to obtain storage for ApplicationEntry for Application <%s>, "
                "errno: %d\n",
                name, errno);
    return nullptr;
  }
  if (helpText != nullptr)
    application->ApplHelpText =
        xdpudp::CopyText(std::string_view(helpText).substr(0, QAVP_HELP_TEXT_MAX));
  // Both locks are ready before the entry is linked, since other threads can reach it from then
  // on.
  BSS1_InitializeLock(&application->ApplTableLock);
  BSS1_InitializeLock(&application->EntryLock);

  {
    xdpudp::LockHold hold(&anchor->GlobalApplLock);
    // Copies at most one character less than the field holds, which leaves the terminator to the
    // zeroed storage. The name is cut and its characters replaced before the entry is linked, so a
    // walk of the list under the lock sees only the final name.
    strncpy(application->ApplName, name, kMaxApplNameLength);
    if (strlen(name) > kMaxApplNameLength) {
      QAVP_DisplayValidationMessage(32, application->ApplName);
      MODEL_ERROR(application_trace,
                  "Warning: Application name %s exceeds maximum length of %d, truncated to %s\n",
                  name, kMaxApplNameLength, application->ApplName);
    }
    QAV0_SubValidNameCharacter(application->ApplName);
    ApplicationEntry** tail = &anchor->pFirstAE;
    while (*tail != nullptr) tail = &(*tail)->pNext;
    *tail = application;
  }
  QAVP_AddCombinedApplInfo(anchor, application);
  return application;
}

TableEntry* QAVP_InitializeTableEntry(ApplicationEntry* application, const char* name,
                                      const char* dataTypeText, const char* ttlText,
                                      const char* helpText, int dpType) {
  if (name == nullptr) {
    if (application != nullptr && application->ApplName[0] != '\0')
      MODEL_ERROR(application_trace, "***** No table name provided for application <%s>\n",
                  application->ApplName);
    else
      MODEL_ERROR(application_trace, "***** No table name provided\n");
    QAVP_DisplayValidationMessage(43, nullptr);
    return nullptr;
  }
  auto* table = static_cast<TableEntry*>(QAV0_GetStorage(sizeof(TableEntry)));
  if (table == nullptr) {
    MODEL_ERROR(application_trace,
                "***** Unable to obtain TableEntry storage for table <%s>, errno: %d\n", name,
                errno);
    return nullptr;
  }

  strncpy(table->TableName, name, kMaxTableNameLength);
  if (strlen(name) > kMaxTableNameLength) {
    MODEL_ERROR(application_trace, "Table name truncated from %s to %s\n", name, table->TableName);
    QAVP_DisplayValidationMessage(44, table->TableName);
    // Kept only for a name that was cut. If the copy fails, the table is still built, just without
    // its original name.
    table->pOriginalTableName = xdpudp::CopyText(name);
    if (table->pOriginalTableName == nullptr)
      MODEL_ERROR(application_trace,
                  "****Error: Unable to allocate original table name <%s> for TableEntry @%p\n",
                  name, static_cast<void*>(table));
  }
  // "~" marks an invisible table and stays.
  QAV0_SubValidNameCharacter(table->TableName[0] == '~' ? table->TableName + 1 : table->TableName);

  // Settled before dpType is used for the type name and for the TTL default further down, where
  // the assumed ASFS counts as a socket provider.
  if (dpType < 0 || dpType >= QAVP_DP_TYPES) {
    MODEL_ERROR(application_trace,
                "****Error: Unknown input DP type %d for table <%s>, assuming ASFS DP\n", dpType,
                table->TableName);
    dpType = QAVP_DP_ASFS;
  }
  strncpy(table->DPtype, QAVP_DPtypeName(dpType), sizeof table->DPtype - 1);

  // The data type may be left out with the TTL in its place: dataTypeText "60" with a null ttlText
  // gives a Poll table, and the 60 is moved to ttlText for the TTL step below.
  if (dataTypeText == nullptr ||
      (ttlText == nullptr && isdigit(static_cast<unsigned char>(dataTypeText[0])) != 0)) {
    MODEL_DETAIL(application_trace, "Data type not specified for table <%s>, Poll data assumed\n",
                 table->TableName);
    table->DataType = 'P';
    if (dataTypeText != nullptr) ttlText = dataTypeText;
  } else {
    table->DataType = TableDataType(dataTypeText, table->TableName);
  }

  // A TTL that does not begin with a digit counts as missing.
  if (ttlText != nullptr && isdigit(static_cast<unsigned char>(ttlText[0])) != 0) {
    table->TTL = static_cast<int32_t>(strtol(ttlText, nullptr, 10));
  } else if (table->DataType != 'E') {
    table->TTL = kDefaultTTL;
    MODEL_ERROR(application_trace,
                "Warning: TTL not specified for Poll, Sample or Key data for Table <%s>, %d "
                "seconds assumed\n",
                table->TableName, kDefaultTTL);
    QAVP_DisplayValidationMessage(46, nullptr);
  } else {
    // Event tables without a TTL get 300 seconds only in a user's application served by an APIS,
    // ASFS or SOCK provider. With another provider, without an application, or for the two
    // application names compared below, the TTL is 0.
    bool socketProvider =
        dpType == QAVP_DP_APIS || dpType == QAVP_DP_ASFS || dpType == QAVP_DP_SOCK;
    bool ownApplication =
        application != nullptr && (xdpudp::EqualNoCase(application->ApplName, "ZJgent") ||
                                   xdpudp::EqualNoCase(application->ApplName, "SNMP-Manager"));
    table->TTL = socketProvider && application != nullptr && !ownApplication ? kDefaultTTL : 0;
  }

  table->ClearValues = 'Y';
  table->pAE = application;

  // The limit must be known before the buffer is sized from it. With 127 attributes the buffer has
  // 128 slots; the table's own text goes to its front and pHelpNext marks where free space begins.
  QAVP_DetermineMaxAttributesPerGroup();
  int helpSize = (QAVP_MaxAttributesPerGroup() + 1) * QAVP_HELP_SLOT_SIZE;
  table->pTableGroupHelp = static_cast<char*>(QAV0_GetStorage(helpSize));
  // Not fatal: the table is still completed and returned, but without a help buffer, so code using
  // the help pointers must expect them to be unset.
  if (table->pTableGroupHelp == nullptr) {
    MODEL_ERROR(application_trace,
                "****Error: Unable to allocate table group help buffer for Table <%s>\n",
                table->TableName);
  } else {
    table->pHelpNext = table->pTableGroupHelp;
    table->pHelpEnd = table->pTableGroupHelp + helpSize;
    if (helpText != nullptr) {
      size_t length = strlen(helpText);
      if (length > QAVP_TABLE_HELP_MAX) {
        MODEL_DETAIL(application_trace, "Note: Truncating help text for table <%s> from %d to %d\n",
                     table->TableName, static_cast<int>(length), QAVP_TABLE_HELP_MAX);
        length = QAVP_TABLE_HELP_MAX;
      }
      // Copies the characters without a terminator and relies on the zeroed buffer for it. The + 1
      // below steps over that byte: a text of 10 characters occupies bytes 0 to 10, and the next
      // one starts at 11.
      memcpy(table->pTableGroupHelp, helpText, length);
      table->pTableHelpText = table->pTableGroupHelp;
      table->pHelpNext = table->pTableGroupHelp + length + 1;
    }
  }

  BSS1_InitializeLock(&table->TableSourceLock);
  BSS1_InitializeLock(&table->EntryLock);
  // A table without an application is valid; it is linked nowhere, and the returned pointer is
  // then the only way to it.
  if (application != nullptr) {
    xdpudp::LockHold hold(&application->ApplTableLock);
    TableEntry** tail = &application->pTE;
    while (*tail != nullptr) tail = &(*tail)->pNext;
    *tail = table;
  }
  return table;
}

int QAVP_IsZJprovidedApplication(DP_Anchor* anchor, const ApplicationEntry* application) {
  if (application == nullptr) return 0;
  const char* name = application->ApplName;
  // Full, case-sensitive comparison, unlike the three-letter check on new names. "ZJgent" counts
  // for every provider and even without an anchor; the other names count only for the provider
  // type that owns them.
  if (strcmp(name, "ZJgent") == 0) return 1;
  if (anchor == nullptr) return 0;
  switch (anchor->DPtype) {
    case QAVP_DP_HTTP:
      return strcmp(name, "Internet") == 0 ? 1 : 0;
    case QAVP_DP_SNMP:
      return strcmp(name, "SNMP-Manager") == 0 ? 1 : 0;
    case QAVP_DP_POST:
      return strcmp(name, "VUD") == 0 ? 1 : 0;
  }
  return 0;
}
