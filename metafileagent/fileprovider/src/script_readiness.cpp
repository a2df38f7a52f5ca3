// Locating a script source's script and waiting until it can be opened (see
// script_readiness.h).
#include "xdpudp/script_readiness.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fileprovider_trace.h"
#include "monitor_file_open.h"
#include "qfn/path.h"
#include "qfn/system_error.h"
#include "script_settings.h"
#include "xdpudp/anchor.h"
#include "xdpudp/file_identity.h"
#include "xdpudp/io_buffers.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/script_variables.h"
#include "xdpudp/trace_component.h"

namespace xdpudp {
namespace {

RAS1_EPB ready_trace = {"script_readiness", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr size_t kPathMax = 4096;
constexpr int32_t kRecordSetBufferLimit = 100000;
constexpr const char* kSuffixes[] = {"", ".bat", ".cmd", ".exe"};

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// A name with a directory part (either separator) or a drive letter stays as it is given.
bool FullyQualified(const char* name) {
  return strchr(name, '/') != nullptr || strchr(name, '\\') != nullptr ||
         strchr(name, ':') != nullptr;
}

void Replace(char** text, const std::string& value) {
  QAV0_FreeStorage(text);
  *text = file::CopyText(value);
}

bool Stopping(const ProcessEntry* task) {
  return task != nullptr && task->ThreadControl == QAVP_SHUTDOWN_PROCESS;
}

bool ShuttingDown(const ProcessEntry* task) {
  return task != nullptr && task->pDPAB != nullptr && task->pDPAB->ShutdownInProgress != 0;
}

// One wait of up to seconds on the task's condition, in slices of a second so that a stop
// ends it.
void TaskWait(ProcessEntry* task, int64_t seconds) {
  if (task == nullptr) return;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!Stopping(task) && !ShuttingDown(task) && std::chrono::steady_clock::now() < end) {
    qth::pthread_mutex_lock(&task->TaskMutex);
    int waited = QAV0_ConditionTimedWait(&task->TaskCondition, &task->TaskMutex, 1);
    qth::pthread_mutex_unlock(&task->TaskMutex);
    if (waited == 0 && Stopping(task)) return;
  }
}

void SizeBuffers(IOEntry* io, SourceEntry* source) {
  int32_t size = QAVP_ComputeIObufferSize(source);
  const RecordSetInfo* info =
      source->pOwnTable != nullptr ? source->pOwnTable->RecordSetInfo : nullptr;
  if (info != nullptr && info->RecordSetCount > 1) {
    int64_t sets = static_cast<int64_t>(size - 80) * info->RecordSetCount + 80;
    size = sets > kRecordSetBufferLimit ? kRecordSetBufferLimit : static_cast<int32_t>(sets);
  }
  io->DataBufferSize = size;
}

const char* TableName(const SourceEntry* source) {
  return source->pOwnTable != nullptr ? source->pOwnTable->TableName : "";
}

}  // namespace

int CheckScriptsDirectory(DP_Anchor* /*anchor*/, SourceEntry* source, int type) {
  ScriptMonitorEntry* script = source != nullptr ? source->ScriptMonitorEntry : nullptr;
  if (type == kScriptEnvFile && (script == nullptr || script->pScriptEnvFile == nullptr)) {
    FILE_DETAIL(ready_trace, "No environment file to look for\n");
    return 0;
  }
  if (source == nullptr || (type == kScriptFile && source->pSourceString == nullptr)) return 0;
  if (ScriptSetting(settings::kScriptPath) != nullptr) return 0;
  const char* directory = ScriptSetting(settings::kWorkPath);
  if (directory == nullptr) directory = ScriptSetting(settings::kScriptMetaPath);
  if (directory == nullptr) {
    FILE_DETAIL(ready_trace,
                "Neither QAV_WORK_PATH nor QAVP_META_PATH is set: no scripts directory\n");
    return 0;
  }
  std::string scripts =
      std::filesystem::path(qfn::NativePath(directory) + "/../scripts").lexically_normal().string();
  if (scripts.size() > 1 && scripts.back() == '/') scripts.pop_back();
  const char* name = type == kScriptFile ? source->pSourceString : script->pScriptEnvFile;
  if (strlen(name) + scripts.size() + 1 > kPathMax) return 0;
  std::string native = qfn::NativePath(name);
  for (const char* suffix : kSuffixes) {
    if (type == kScriptEnvFile && *suffix != '\0') break;
    std::string resolved;
    // A name is looked for inside the scripts directory only, never beside it.
    if (!qfn::ResolveUnder(native + suffix, scripts, &resolved)) continue;
    if (!Exists(resolved)) continue;
    Replace(type == kScriptFile ? &source->pSourceString : &script->pScriptEnvFile, resolved);
    return 1;
  }
  return 0;
}

int CheckPATHForScript(IOEntry* io) {
  SourceEntry* source = io->pSSE;
  ProcessEntry* task = source->pOwnTask;
  DP_Anchor* anchor = task != nullptr ? task->pDPAB : nullptr;
  QAVP_ProcessScriptEnvFile(anchor, source);
  if (source->pSourceString == nullptr || FullyQualified(source->pSourceString)) return 1;
  const EnvFileData* path = nullptr;
  if (source->ScriptMonitorEntry != nullptr)
    for (const EnvFileData* item = source->ScriptMonitorEntry->pEnv; item != nullptr;
         item = item->pNext)
      if (item->pName != nullptr && strcmp(item->pName, "PATH") == 0) path = item;
  if (path == nullptr || path->pValue == nullptr) {
    CheckScriptsDirectory(anchor, source, kScriptFile);
    return 1;
  }
  const std::string name = source->pSourceString;
  std::string value = path->pValue;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find_first_of(";:", start);
    std::string entry =
        value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? value.size() + 1 : end + 1;
    // The working directory is never searched: an empty or "." entry would name it.
    if (entry.empty() || entry == ".") continue;
    for (const char* suffix : kSuffixes) {
      std::string candidate = qfn::NativePath(entry + "/" + name + suffix);
      if (!Exists(candidate)) continue;
      FILE_ERROR(ready_trace, "Found script <%s> at location <%s>\n", name.c_str(),
                 candidate.c_str());
      Replace(&source->pSourceString, candidate);
      return 1;
    }
  }
  CheckScriptsDirectory(anchor, source, kScriptFile);
  return 1;
}

int WaitScriptReadyForMonitor(IOEntry* io) {
  SourceEntry* source = io->pSSE;
  ProcessEntry* task = source->pOwnTask;
  DP_Anchor* anchor = task != nullptr ? task->pDPAB : nullptr;
  const char* existWait = ScriptSetting(settings::kScriptExistWait);
  const bool wait = existWait != nullptr && (existWait[0] == 'Y' || existWait[0] == 'y');
  const int64_t delay = ScriptSetting(settings::kScriptScanDelay);
  BSS1_GetLock(&io->EntryLock);
  CheckPATHForScript(io);
  SizeBuffers(io, source);
  if (io->pFirstBH == nullptr &&
      (QAVP_AllocateIObuffer(io) == 0 || QAVP_AllocateIObuffer(io) == 0)) {
    FILE_ERROR(ready_trace, "*** Initial IO buffer allocation failed\n");
    BSS1_ReleaseLock(&io->EntryLock);
    return 0;
  }
  bool first = true;
  FILE* opened = nullptr;
  while (!Stopping(task)) {
    std::string name = source->pSourceString != nullptr ? source->pSourceString : "";
    opened = xdpudp::file::OpenMonitorFile(name);
    if (opened != nullptr) break;
    int error = errno;
    if (error != ENOENT && error != ENOTDIR && error != EMFILE && error != ENFILE &&
        error != EINVAL) {
      FILE_ERROR(
          ready_trace,
          "*** Unable to open script file <%s>, Errno: %d, ErrorText <%s>, NO retry. Exiting\n",
          name.c_str(), error, qfn::SystemErrorText(error).c_str());
      std::string number = std::to_string(error);
      QAVP_SendDPlogMessage(anchor, 132, name.c_str(), number.c_str(), nullptr, nullptr, source);
      BSS1_ReleaseLock(&io->EntryLock);
      return 0;
    }
    if (first) {
      first = false;
      const char* application = source->pOwnTable != nullptr && source->pOwnTable->pAE != nullptr
                                    ? source->pOwnTable->pAE->ApplName
                                    : "";
      if (application != nullptr && application[0] != '\0') {
        FILE_ERROR(ready_trace,
                   "Script %s does not exist or is not accessible, rc: %d, errno: %d\n",
                   name.c_str(), -1, error);
        FILE_ERROR(
            ready_trace,
            "Monitoring delayed for application <%s> attribute group <%s>, waiting for script "
            "availability...\n",
            application, TableName(source));
      } else {
        FILE_ERROR(ready_trace,
                   "Script %s does not exist or is not accessible, rc: %d, errno: %d. Monitoring "
                   "delayed for "
                   "attribute group <%s>, waiting for script availability...\n",
                   name.c_str(), -1, error, TableName(source));
      }
      QAVP_SendDPlogMessage(anchor, error == EINVAL ? 138 : 130, name.c_str(), TableName(source),
                            nullptr, nullptr, source);
    }
    io->srcFileFD = nullptr;
    if (!wait || ShuttingDown(task)) {
      if (ShuttingDown(task))
        FILE_ERROR(ready_trace, "DP shutdown in progress, not waiting for script availability\n");
      else
        FILE_ERROR(ready_trace,
                   "*** Script <%s> does not exist or is not accessible. DO NOT wait for script "
                   "availability per "
                   "QAVP_DP_SCRIPT_EXIST_WAIT setting.\n",
                   name.c_str());
      BSS1_ReleaseLock(&io->EntryLock);
      return 0;
    }
    FILE_DETAIL(ready_trace,
                "Script %s does not exist or is not accessible. waiting %d seconds for script "
                "availability\n",
                name.c_str(), static_cast<int>(delay));
    // Other users of the I/O entry are not held up by the wait.
    BSS1_ReleaseLock(&io->EntryLock);
    TaskWait(task, delay);
    BSS1_GetLock(&io->EntryLock);
    if (ShuttingDown(task)) {
      FILE_ERROR(ready_trace, "DP shutdown in progress, not waiting for script availability\n");
      BSS1_ReleaseLock(&io->EntryLock);
      return 0;
    }
    CheckPATHForScript(io);
  }
  if (opened != nullptr && fclose(opened) != 0)
    FILE_ERROR(ready_trace, "*** close of script file <%s> failed, errno %d\n",
               source->pSourceString != nullptr ? source->pSourceString : "", errno);
  io->srcFileFD = nullptr;
  BSS1_ReleaseLock(&io->EntryLock);
  return opened != nullptr && !Stopping(task) ? 1 : 0;
}

}  // namespace xdpudp
