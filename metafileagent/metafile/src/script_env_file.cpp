// A script's environment list from its environment file, re-read when the file changes.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "model_support.h"
#include "qbscore/qbsms.h"
#include "qfn/regular_file.h"
#include "xdpudp/files.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/script_variables.h"
#include "xdpudp/text_records.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB envfile_trace = {"script_env_file", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kRecordSize = 4096;
constexpr size_t kMaxName = 256;
constexpr size_t kMaxValue = 2048;
constexpr size_t kKeptValue = 256;
constexpr size_t kVariableBuffer = 257;
// A file of more variables than this is cut there, so no file can grow the list unbounded.
constexpr int kMaxVariables = 4096;
// What QAVP_CheckScriptsDirectory looks for.
constexpr int kEnvFileMode = 1;

bool IsReserved(const std::string& name) { return name == "PREV_VALUE" || name == "LASTSTAMP"; }

EnvFileData* NewVariable(const std::string& name, const std::string& value, size_t buffer) {
  auto* variable = static_cast<EnvFileData*>(QAV0_GetStorage(sizeof(EnvFileData)));
  if (variable == nullptr) return nullptr;
  size_t nameSize = std::max(buffer, name.size() + 1);
  size_t valueSize = std::max(buffer, value.size() + 1);
  variable->pName = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(nameSize)));
  variable->pValue = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(valueSize)));
  if (variable->pName == nullptr || variable->pValue == nullptr) {
    QAV0_FreeStorage(&variable->pName);
    QAV0_FreeStorage(&variable->pValue);
    QAV0_FreeStorage(&variable);
    return nullptr;
  }
  memcpy(variable->pName, name.data(), name.size());
  memcpy(variable->pValue, value.data(), value.size());
  return variable;
}

void FreeList(EnvFileData* list) {
  while (list != nullptr) {
    EnvFileData* next = list->pNext;
    QAV0_FreeStorage(&list->pName);
    QAV0_FreeStorage(&list->pValue);
    QAV0_FreeStorage(&list);
    list = next;
  }
}

std::string KeptValue(const EnvFileData* list, const char* name) {
  for (; list != nullptr; list = list->pNext)
    if (list->pName != nullptr && strcmp(list->pName, name) == 0 && list->pValue != nullptr)
      return std::string(list->pValue).substr(0, kKeptValue);
  return "";
}

// Console message QAV0220I: the script runs under the logon of its user.
void ReportUser(DP_Anchor* anchor, SourceEntry* source) {
  if (source->Userid == nullptr || source->pSourceString == nullptr ||
      anchor->CommonProviderMode != 0)
    return;
  qbsmswm("QAV0220I", 2, source->pSourceString, source->Userid);
}

// The system variables, with the command prefix standing for the prefix and the script
// while they are computed.
void AddSystemVariables(SourceEntry* source, ScriptMonitorEntry* script,
                        ScriptManagementBlock* block) {
  char* prefix = script->pScriptCmd;
  std::string joined = std::string(prefix != nullptr ? prefix : "") +
                       (source->pSourceString != nullptr ? source->pSourceString : "");
  char* temporary = xdpudp::CopyText(joined);
  script->pScriptCmd = temporary;
  QAVP_ProcessJWEnvValues(source, script, block);
  script->pScriptCmd = prefix;
  QAV0_FreeStorage(&temporary);
}

// Parses one record into the list's tail; false when the record holds no variable.
bool AddRecord(char* record, EnvFileData*** tail) {
  QAV0_RemoveCRandLF(record, 'B');
  if (record[0] == '*') return false;
  const char* equals = strchr(record, '=');
  if (equals == nullptr) return false;
  std::string name(record, std::min(static_cast<size_t>(equals - record), kMaxName));
  std::string value = std::string(equals + 1).substr(0, kMaxValue);
  if (IsReserved(name)) return false;
  // Buffers of at least 257 bytes, as the reserved and system variables have: the script
  // provider writes the run count and its values into a variable of the name in place.
  EnvFileData* variable = NewVariable(name, value, kVariableBuffer);
  if (variable == nullptr) return false;
  **tail = variable;
  *tail = &variable->pNext;
  return true;
}

}  // namespace

int QAVP_ProcessScriptEnvFile(DP_Anchor* anchor, SourceEntry* source) {
  if (anchor == nullptr || anchor->ScriptManagementBlock == nullptr) {
    MODEL_ERROR(envfile_trace, "****Error: ScriptManagementBlock not allocated for %s DP\n",
                anchor != nullptr ? QAVP_DPtypeName(anchor->DPtype) : "????");
    return 0;
  }
  ScriptMonitorEntry* script = source != nullptr ? source->ScriptMonitorEntry : nullptr;
  if (script == nullptr) {
    MODEL_ERROR(envfile_trace, "****Error: ScriptMonitorEntry not allocated for source @%p\n",
                static_cast<void*>(source));
    return 0;
  }
  ScriptManagementBlock* block = anchor->ScriptManagementBlock;
  if (script->pScriptEnvFile == nullptr) {
    if (script->pEnv == nullptr) {
      QAVP_ProcessJWEnvValues(source, script, block);
      ReportUser(anchor, source);
    }
    return 1;
  }
  if (!QAV0_IsThisFullyQualifiedName(script->pScriptEnvFile))
    QAVP_CheckScriptsDirectory(anchor, source, kEnvFileMode);
  const char* name = script->pScriptEnvFile;
  struct stat status {};
  if (stat(name, &status) != 0) {
    MODEL_ERROR(envfile_trace, "*** Unable to obtain statistics for file %s, errno %d\n", name,
                errno);
    script->EnvFileSize = -1;
  } else {
    if (status.st_size == 0) {
      MODEL_DETAIL(envfile_trace, "EnvFile <%s> is empty, no environment settings assumed\n", name);
      return 0;
    }
    if (status.st_mtime == script->EnvFileTime && script->EnvFileSize != -1) return 1;
    script->EnvFileSize = static_cast<int64_t>(status.st_size);
    script->EnvFileTime = status.st_mtime;
  }
  FILE* file = qfn::OpenRegularStream(name);
  if (file == nullptr) {
    const TableEntry* table = source->pOwnTable;
    MODEL_ERROR(envfile_trace, "*** Unable to open EnvFile <%s> for table <%s>. Errno %d\n", name,
                table != nullptr ? table->TableName : "", errno);
    return 0;
  }
  ReportUser(anchor, source);
  std::string previous = KeptValue(script->pEnv, "PREV_VALUE");
  std::string stamp = KeptValue(script->pEnv, "LASTSTAMP");
  FreeList(script->pEnv);
  script->pEnv = nullptr;
  EnvFileData** tail = &script->pEnv;
  char record[kRecordSize + 1];
  int count = 0;
  while (QAV0_fgets(record, sizeof record, file) != nullptr) {
    if (count == kMaxVariables) {
      MODEL_ERROR(envfile_trace,
                  "*** EnvFile <%s> holds more than %d variables, the rest ignored\n", name,
                  kMaxVariables);
      break;
    }
    if (AddRecord(record, &tail)) ++count;
  }
  if (fclose(file) != 0)
    MODEL_ERROR(envfile_trace, "****Error: Unable to close envfile <%s>. Errno %d\n", name, errno);
  for (const auto& [reserved, value] : {std::pair<const char*, std::string>{"PREV_VALUE", previous},
                                        std::pair<const char*, std::string>{"LASTSTAMP", stamp}}) {
    EnvFileData* variable = NewVariable(reserved, value, kVariableBuffer);
    if (variable == nullptr) break;
    *tail = variable;
    tail = &variable->pNext;
  }
  AddSystemVariables(source, script, block);
  return 1;
}
