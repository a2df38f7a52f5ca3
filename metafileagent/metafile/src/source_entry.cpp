// Source entries: one per //SOURCE statement, or per source the engine makes itself.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "model_support.h"
#include "qfn/path.h"
#include "xdpudp/addresses.h"
#include "xdpudp/codepage.h"
#include "xdpudp/entries.h"
#include "xdpudp/files.h"
#include "xdpudp/keywords.h"
#include "xdpudp/local_host.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB source_trace = {"source_entry", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// Product profile entries read here.
constexpr int kInstanceNameEntry = 33;
constexpr int kAgentLocaleEntry = 47;

constexpr size_t kInstanceNameMax = 20;
constexpr int kMaxSubstitutions = 64;
constexpr size_t kMaxVariableName = 511;
constexpr size_t kMaxScriptPath = 4096;

constexpr const char* kLocalHostForms[] = {"localhost", "127.0.0.1", "0:0:0:0:0:0:0:1", "::1"};

const char* TableName(const TableEntry* table) {
  return table != nullptr ? table->TableName : nullptr;
}

// The part of a quoted statement string between its first and its last single quote.
std::string_view Unquoted(std::string_view text) {
  text.remove_prefix(1);
  size_t last = text.rfind('\'');
  return last == std::string_view::npos ? text : text.substr(0, last);
}

bool IsLocalHostForm(std::string_view host) {
  for (const char* form : kLocalHostForms)
    if (xdpudp::EqualNoCase(host, form)) return true;
  return false;
}

// A SOCK or SNMP host, "[port]" optional; the local-host forms become the local host name.
bool AssignHostString(const char* text, const TableEntry* table, std::string* result) {
  if (!QAV0_IsSourceASCII(text, static_cast<int>(strlen(text)))) {
    if (table != nullptr)
      MODEL_ERROR(source_trace,
                  "*** Non-ASCII hostname <%s> cannot be used in SOURCE statement for table <%s>\n",
                  text, table->TableName);
    else
      MODEL_ERROR(source_trace, "*** Non-ASCII hostname <%s> cannot be used in SOURCE statement\n",
                  text);
    QAVP_DisplayValidationMessage(112, text);
    return false;
  }
  std::string_view whole(text);
  // The whole host part decides: 127.0.0.10 and localhost.example.com are other hosts.
  if (!IsLocalHostForm(whole.substr(0, whole.find('[')))) {
    *result = text;
    return true;
  }
  const char* local = QAV0_LocalHostNameString();
  if (local == nullptr || *local == '\0') {
    MODEL_ERROR(source_trace,
                "Warning: Unable to resolve local hostname, using \"%s\" on //SOURCE SOCK "
                "statement\n",
                text);
    *result = text;
    return true;
  }
  *result = local;
  size_t open = whole.find('[');
  size_t close = whole.find(']');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    std::string_view port = whole.substr(open, close - open + 1);
    if (port.size() >= 3)
      result->append(port);
    else
      MODEL_ERROR(source_trace,
                  "Warning: Ignoring invalid port number parameter <%.*s> on //SOURCE SOCK "
                  "statement\n",
                  static_cast<int>(port.size()), port.data());
  }
  return true;
}

// Replaces every |$NAME| by the setting's value. A substituted value is not scanned again.
void SubstituteVariables(std::string* text) {
  size_t from = 0;
  for (int count = 0;; ++count) {
    size_t start = text->find("|$", from);
    if (start == std::string::npos) return;
    if (count == kMaxSubstitutions) {
      MODEL_ERROR(source_trace,
                  "***** Too many environment variables in filename %s, the rest is kept as "
                  "written\n",
                  text->c_str());
      return;
    }
    size_t name = text->find_first_not_of(' ', start + 2);
    size_t close = name == std::string::npos ? std::string::npos : text->find('|', name);
    if (close == std::string::npos || close == name) {
      MODEL_ERROR(source_trace, "***** Invalid environment variable syntax in filename %s\n",
                  text->c_str());
      text->erase(start);
      return;
    }
    std::string variable = text->substr(name, std::min(close - name, kMaxVariableName));
    const char* value = QAV0_GetEnv(variable.c_str(), nullptr);
    if (value == nullptr) {
      MODEL_ERROR(source_trace,
                  "***** Unable to obtain value of environment variable $%s in filename %s\n",
                  variable.c_str(), text->c_str());
      value = "";
    }
    text->replace(start, close + 1 - start, value);
    from = start + strlen(value);
  }
}

// The default source node name: [instance "_"] host, the host cut at its first dot unless
// it is an IPv4 address. False when the host name cannot be used.
bool DefaultNodeName(const TableEntry* table, std::string* node) {
  const char* host = QAV0_GetMSNhostOverride();
  if (host == nullptr) host = QAV0_LocalHostNameString();
  node->clear();
  if (host == nullptr || *host == '\0') return true;
  if (!QAV0_IsSourceASCII(host, static_cast<int>(strlen(host)))) {
    if (table != nullptr)
      MODEL_ERROR(source_trace,
                  "*** Non-ASCII local hostname <%s> cannot be used in SOURCE statement for "
                  "table <%s>\n",
                  host, table->TableName);
    else
      MODEL_ERROR(source_trace,
                  "*** Non-ASCII local hostname <%s> cannot be used in SOURCE statement\n", host);
    QAVP_DisplayValidationMessage(113, host);
    return false;
  }
  std::string hostName = host;
  if (hostName.find('.') != std::string::npos && QAV0_IsThisAddressString(host) != QAV_IPV4_ADDRESS)
    hostName.erase(hostName.find('.'));
  const char* instance = QAV0_QueryProductSpec(kInstanceNameEntry);
  if (instance != nullptr && *instance != '\0')
    *node = std::string(instance).substr(0, kInstanceNameMax) + "_" + hostName;
  else
    *node = hostName;
  return true;
}

bool FileExists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

// A script name that is not fully qualified, looked up in the scripts directory.
void ResolveScriptPath(SourceEntry* source) {
  if (source->pSourceString == nullptr) {
    MODEL_ERROR(source_trace, "****Source String is NULL, program error\n");
    return;
  }
  if (source->pSourceString[0] == '"') {
    MODEL_ERROR(source_trace,
                "Warning: Double quotes not supported around script file name <%s> use single "
                "quotes instead\n",
                source->pSourceString);
    QAVP_DisplayValidationMessage(138, source->pSourceString);
  }
  if (QAV0_IsThisFullyQualifiedName(source->pSourceString)) return;
  std::string name = std::string(source->pSourceString).substr(0, kMaxScriptPath);
  std::string found;
  if (const char* scripts = QAV0_GetEnv("QAVP_SCRIPT_PATH", nullptr)) {
    found = qfn::NativePath(std::string(scripts) + "/" + name);
  } else {
    const char* base = QAV0_GetEnv("QAV_WORK_PATH", nullptr);
    if (base == nullptr) base = QAV0_GetEnv("QAVP_META_PATH", nullptr);
    if (base == nullptr) return;
    std::string stem = qfn::NativePath(std::string(base) + "/../scripts/" + name);
    for (const char* extension : {"", ".bat", ".cmd", ".exe"}) {
      if (FileExists(stem + extension)) {
        found = stem + extension;
        break;
      }
    }
  }
  if (found.empty() || found == source->pSourceString) return;
  if (found.size() > kMaxScriptPath) {
    MODEL_ERROR(source_trace, "*** Unable to allocate pSourceString buffer for length %d bytes\n",
                static_cast<int>(found.size()));
    return;
  }
  char* path = xdpudp::CopyText(found);
  if (path == nullptr) {
    MODEL_ERROR(source_trace, "*** Unable to allocate pSourceString buffer for length %d bytes\n",
                static_cast<int>(kMaxScriptPath + 1));
    QAV0_FreeStorage(&source->pSourceString);
    source->SourceStringSize = 0;
    return;
  }
  QAV0_FreeStorage(&source->pSourceString);
  source->pSourceString = path;
}

// Frees a source that never became part of the model.
void DropSource(SourceEntry* source) {
  QAV0_FreeStorage(&source->pSourceString);
  QAV0_FreeStorage(&source->pSourceNodeName);
  QAV0_FreeStorage(&source->ODBCmonitorEntry);
  QAV0_FreeStorage(&source->ScriptMonitorEntry);
  QAV0_FreeStorage(&source->pCodepage);
  QAV0_FreeStorage(&source->pLocale);
  QAVP_FreeFileSpecControlBlock(source->pFSCB);
  QAV0_FreeStorage(&source);
}

bool UsesNodeName(const char* type) {
  for (const char* kind : {"SOCK", "FILE", "SNMP", "TRAP", "ODBC", "SCRIPT"})
    if (strcmp(type, kind) == 0) return true;
  return false;
}

}  // namespace

int QAVP_AssignSourceString(DP_Anchor* anchor, TableEntry* table, SourceEntry* source,
                            const char* sourceString, const char* typeName) {
  if (source == nullptr || sourceString == nullptr || typeName == nullptr) return 0;
  std::string result;
  if (strcmp(typeName, "SOCK") == 0 || strcmp(typeName, "SNMP") == 0) {
    if (!AssignHostString(sourceString, table, &result)) return 0;
  } else {
    result = sourceString;
    bool file = strcmp(typeName, "FILE") == 0;
    if (file && QAVP_strstrNoCase(result.c_str(), "{LOCALHOST}", 1) != nullptr) {
      const char* local = QAV0_LocalHostNameString();
      if (local != nullptr && *local != '\0') {
        size_t at = static_cast<size_t>(QAVP_strstrNoCase(result.c_str(), "{LOCALHOST}", 1) -
                                        result.c_str());
        result.replace(at, strlen("{LOCALHOST}"), local);
        MODEL_DETAIL(source_trace, "Note: Using <%s> in place of {LOCALHOST} in filename <%s>\n",
                     local, sourceString);
      } else {
        MODEL_ERROR(source_trace,
                    "***** Unable to obtain local hostname for {LOCALHOST} in filename <%s>\n",
                    sourceString);
        QAVP_DisplayValidationMessage(117, nullptr);
      }
    }
    if ((file || strcmp(typeName, "SCRIPT") == 0) && result.find("|$") != std::string::npos)
      SubstituteVariables(&result);
    if (file && result.size() > strlen("REGEX=") && xdpudp::StartsNoCase(result, "REGEX=")) {
      result.erase(0, strlen("REGEX="));
      source->SourceStringSize = static_cast<int32_t>(result.size());
      source->UsingFileRegExPattern = 1;
    }
  }
  char* copy = xdpudp::CopyText(result);
  if (copy == nullptr) return 0;
  QAV0_FreeStorage(&source->pSourceString);
  source->pSourceString = copy;
  return 1;
}

SourceEntry* QAVP_InitializeSourceEntry(DP_Anchor* anchor, TableEntry* table, const char* typeName,
                                        const char* sourceString, const char* nodeName,
                                        int* fileUsed) {
  if (typeName == nullptr) {
    MODEL_ERROR(source_trace, "***** Invalid SOURCE specification, ignored\n");
    QAVP_DisplayValidationMessage(37, nullptr);
    return nullptr;
  }
  bool givenAsBase = strcmp(typeName, "BASE") == 0;
  std::string type = typeName;
  for (char& c : type) c = xdpudp::UpperAscii(c);

  auto* source = static_cast<SourceEntry*>(QAV0_GetStorage(sizeof(SourceEntry)));
  if (source == nullptr) {
    MODEL_ERROR(source_trace, "***** Unable to obtain storage for SourceEntry, errno %d\n", errno);
    return nullptr;
  }
  source->pOwnTable = table;
  source->SourceType = QAVP_SOURCE_UNASSIGNED;

  std::string given;
  if (sourceString != nullptr) {
    given = sourceString;
    bool quotable = type == "FILE" || type == "SCRIPT" || type == "ODBC";
    if (quotable && sourceString[0] == '\'') given = Unquoted(sourceString);
    if (type != "TRAP") {
      source->SourceStringSize = static_cast<int32_t>(given.size());
    } else {
      bool managed = xdpudp::StartsNoCase(given, "MANAGEDSYSTEMNAME=") &&
                     given.size() > strlen("MANAGEDSYSTEMNAME=") && nodeName != nullptr;
      if (!managed)
        MODEL_ERROR(source_trace, "*** Unrecognized //SOURCE TRAP parameter <%s>\n", given.c_str());
    }
  }
  if (source->SourceStringSize >= 1 &&
      QAVP_AssignSourceString(anchor, table, source, given.c_str(), type.c_str()) == 0) {
    DropSource(source);
    return nullptr;
  }

  std::string node;
  if (!DefaultNodeName(table, &node)) {
    DropSource(source);
    return nullptr;
  }
  if (!node.empty()) {
    source->pSourceNodeName = xdpudp::CopyText(node);
    source->SourceStringSize = static_cast<int32_t>(node.size());
  }

  if (type == "SOCK")
    source->SourceType = QAVP_SOURCE_SOCK;
  else if (type == "FILE")
    source->SourceType = QAVP_SOURCE_FILE;
  else if (type == "SNMP")
    source->SourceType = QAVP_SOURCE_SNMP;
  else if (type == "TRAP")
    source->SourceType = QAVP_SOURCE_TRAP;
  else if (type == "ODBC")
    source->SourceType = QAVP_SOURCE_ODBC;
  else if (type == "SCRIPT")
    source->SourceType = QAVP_SOURCE_SCRIPT;
  else if (type == "BASE" || type == "API" || type == "APIS")
    source->SourceType = QAVP_SOURCE_BASE;
  else {
    MODEL_ERROR(source_trace, "***** Invalid SOURCE statement type <%s> for SEptr @%p. Ignored\n",
                typeName, static_cast<void*>(source));
    QAVP_DisplayValidationMessage(37, nullptr);
    DropSource(source);
    return nullptr;
  }

  bool hasNodeName = nodeName != nullptr && *nodeName != '\0';
  if (hasNodeName && UsesNodeName(type.c_str())) {
    char* copy = xdpudp::CopyText(nodeName);
    if (copy != nullptr) {
      QAV0_FreeStorage(&source->pSourceNodeName);
      source->pSourceNodeName = copy;
      source->SourceStringSize = static_cast<int32_t>(strlen(nodeName));
      source->SourceNameAssigned = 1;
    }
  }

  if (source->SourceType == QAVP_SOURCE_FILE) {
    if (fileUsed != nullptr && *fileUsed != 0 && !hasNodeName && table != nullptr &&
        table->MultipleSources == 0) {
      table->MultipleSources = 1;
      MODEL_DETAIL(source_trace,
                   "Note: <%s> already being used in another SOURCE statement in table <%s>\n",
                   source->pSourceString != nullptr ? source->pSourceString : "", table->TableName);
    }
    if (fileUsed != nullptr) *fileUsed = 1;
    if (anchor != nullptr && (anchor->DPtype == QAVP_DP_FILE || anchor->DPtype == QAVP_DP_ASFS)) {
      bool ready = true;
      if (source->pSourceString == nullptr) {
        MODEL_ERROR(source_trace, "***** File Specification is NULL. No file to monitor!\n");
        ready = false;
      } else if (QAVP_InitializeFileSpecControl(source) == 0) {
        MODEL_ERROR(source_trace,
                    "***** Unable to initialize File Specification Control Block for table <%s> "
                    "source entry @%p\n",
                    TableName(table) != nullptr ? TableName(table) : "",
                    static_cast<void*>(source));
        ready = false;
      }
      if (!ready) {
        QAVP_SendDPlogMessage(anchor, 72, source->pSourceString, nullptr, nullptr, nullptr,
                              nullptr);
        DropSource(source);
        return nullptr;
      }
    }
  } else if (source->SourceType == QAVP_SOURCE_ODBC) {
    source->ODBCmonitorEntry =
        static_cast<ODBCmonitorEntry*>(QAV0_GetStorage(sizeof(ODBCmonitorEntry)));
    if (source->ODBCmonitorEntry == nullptr)
      MODEL_ERROR(source_trace, "***** Unable to obtain storage for ODBCmonitorEntry, errno %d\n",
                  errno);
  } else if (source->SourceType == QAVP_SOURCE_SCRIPT) {
    source->ScriptMonitorEntry =
        static_cast<ScriptMonitorEntry*>(QAV0_GetStorage(sizeof(ScriptMonitorEntry)));
    if (source->ScriptMonitorEntry == nullptr) {
      MODEL_ERROR(source_trace, "***** Unable to obtain storage for ScriptMonitorEntry, errno %d\n",
                  errno);
    } else {
      source->ScriptMonitorEntry->ScriptTimeout = 60;
      source->ScriptMonitorEntry->LogExitCodes = 1;
    }
    ResolveScriptPath(source);
  }

  // The I/O entry puts the source on the anchor's chains, where server starts take its
  // lock and read its state at once: the source is whole before it goes there.
  source->SourceState = QAVP_Initial;
  source->SampleSetControl = 17;
  source->DataExpireTime = time(nullptr);
  BSS1_InitializeLock(&source->SourceAttrLock);
  BSS1_InitializeLock(&source->EntryLock);
  if (table != nullptr) source->SkipNonNumeric = table->SkipNonNumeric;
  if (givenAsBase) {
    source->pCodepage = xdpudp::CopyText(QAV0_GetEnv("QAVP_DEFAULT_CODEPAGE", nullptr));
    source->pLocale = xdpudp::CopyText(QAV0_QueryProductSpec(kAgentLocaleEntry));
  }

  source->pIOEntry = QAVP_InitializeIOEntry(anchor, source, 0);
  if (source->pIOEntry == nullptr) {
    MODEL_ERROR(source_trace,
                "***** Unable to initialize IO entry for SOURCE statement. Ignored\n");
    DropSource(source);
    return nullptr;
  }
  if (source->SkipNonNumeric != 0)
    MODEL_DETAIL(source_trace, "Setting SkipNonNumeric flag for SEptr @%p\n",
                 static_cast<void*>(source));
  if (table != nullptr) {
    xdpudp::LockHold hold(&table->TableSourceLock);
    SourceEntry** tail = &table->pSE;
    while (*tail != nullptr) tail = &(*tail)->pNext;
    *tail = source;
  }
  return source;
}
