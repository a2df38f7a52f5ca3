// The MIB interest file: its rewrite after a change of the SNMP workers' target lists,
// and the automatic collection starts of its records when the automation server starts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lock_hold.h"
#include "mib_interest_files.h"
#include "mib_interest_records.h"
#include "qfn/regular_file.h"
#include "snmp_settings.h"
#include "snmp_trace.h"
#include "worker_use.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/action_workers.h"
#include "xdpudp/anchor.h"
#include "xdpudp/files.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_manager.h"
#include "xdpudp/snmp_mib_interest.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB interest_trace = {"mib_interest_file", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr size_t kApplicationMatchLimit = 20;
constexpr mode_t kInterestFileMode = 0600;  // the records hold communities

using xdpudp::snmp::Hold;

std::string WithLastCharacter(const std::string& path, char last) {
  if (path.empty()) return path;
  std::string out = path;
  out.back() = last;
  return out;
}

void SetUp(xdpudp::snmp::InterestFiles& files) {
  const char* name = QAV0_QueryProductSpec(xdpudp::kMIBinterestFileEntry);
  if (name != nullptr && name[0] != '\0') {
    if (char* full = QAV0_ConstructFullyQualifiedName(nullptr, name)) {
      files.active = full;
      QAV0_FreeStorage(&full);
    }
  }
  files.backup = WithLastCharacter(files.active, 'X');
  files.fresh = WithLastCharacter(files.active, 'N');
  const char* text = QAV0_GetEnv(xdpudp::snmp::kMaxAgentsPerMIBrecord.name, nullptr);
  int64_t limit = xdpudp::snmp::Read(xdpudp::snmp::kMaxAgentsPerMIBrecord);
  if (limit < 1) {
    SNMP_ERROR(interest_trace,
               "Note: Invalid value <%s> specified for QAVP_SNMP_MAXAGENTS_PER_MIBIREC, using "
               "default of %d\n",
               text != nullptr ? text : "",
               static_cast<int>(xdpudp::snmp::kDefaultAgentsPerRecord));
    limit = xdpudp::snmp::kDefaultAgentsPerRecord;
  }
  files.maxAgents = static_cast<int>(limit);
  files.ready = !files.active.empty();
  if (!files.ready)
    SNMP_ERROR(interest_trace, "*****No MIB interest file name (SNMPMIBI_FILE_NAME)\n");
}

// Writes all of bytes; 0 or the errno.
int WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<size_t>(n);
  }
  return 0;
}

void SyncDirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  fsync(dir);
  close(dir);
}

// The new file with the records of every active worker's extension, each followed by its
// MIBSTATUS row; the records written, or -1 when the file could not be made.
int WriteNewFile(DP_Anchor* anchor, const xdpudp::snmp::InterestFiles& files) {
  unlink(files.fresh.c_str());
  int fd = open(files.fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kInterestFileMode);
  if (fd < 0 || fchmod(fd, kInterestFileMode) != 0) {
    SNMP_ERROR(interest_trace,
               "***** MIB interest configuration file %s open failed, ErrorText <%s>\n",
               files.fresh.c_str(), strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  int written = 0;
  int error = 0;
  SNMPWorkerTaskExtension* extension = nullptr;
  for (ActionWorkerTaskEntry* worker = xdpudp::snmp::NextWorker(anchor, nullptr, &extension);
       worker != nullptr; worker = xdpudp::snmp::NextWorker(anchor, worker, &extension)) {
    if (worker->ActionWorkerStatus == AWbusy && extension != nullptr) {
      if (extension->pSMNE != nullptr && extension->pSNMPmibAppl != nullptr &&
          extension->pSNMPmibGroup != nullptr) {
        for (const std::string& record :
             xdpudp::snmp::InterestRecords(*extension, files.maxAgents)) {
          std::string line;
          if (error == 0 && !xdpudp::snmp::EncipherRecord(record, &line)) error = EPERM;
          if (error == 0) error = WriteAll(fd, line + "\n");
          if (error == 0) ++written;
        }
        QAVP_UpdateMIBstatusToDCH(anchor, extension);
      }
      extension->ChangeFlag = 0;
    }
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    SNMP_ERROR(interest_trace,
               "***** MIB interest configuration file %s write failed, ErrorText <%s>\n",
               files.fresh.c_str(), strerror(error));
    unlink(files.fresh.c_str());
    return -1;
  }
  return written;
}

// The active file becomes the backup and the new one the active file; with no record the
// new and the active file go and the backup stays.
void PutInPlace(const xdpudp::snmp::InterestFiles& files, int written) {
  if (written == 0) {
    unlink(files.fresh.c_str());
    unlink(files.active.c_str());
  } else {
    if (rename(files.active.c_str(), files.backup.c_str()) != 0 && errno != ENOENT) {
      SNMP_ERROR(interest_trace, "***** MIB interest file %s rename to %s failed, ErrorText <%s>\n",
                 files.active.c_str(), files.backup.c_str(), strerror(errno));
      unlink(files.active.c_str());
    }
    if (rename(files.fresh.c_str(), files.active.c_str()) != 0)
      SNMP_ERROR(interest_trace, "***** MIB interest file %s rename to %s failed, ErrorText <%s>\n",
                 files.fresh.c_str(), files.active.c_str(), strerror(errno));
  }
  SyncDirectoryOf(files.active);
}

bool ForApplication(const std::string& record, const char* application) {
  if (application == nullptr) return true;
  const size_t at = record.find("APPLNAME=");
  if (at == std::string::npos) return false;
  std::string wanted(application, strnlen(application, kApplicationMatchLimit));
  for (char& c : wanted) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return record.compare(at + 9, wanted.size(), wanted) == 0;
}

// A new automatic-start action with the record as its parameter, handed to an SNMP
// worker; false when no worker could be had.
bool StartCollection(DP_Anchor* anchor, const std::string& record) {
  ActionEntry* entry = QAVP_AllocateAutoStartActionEntry(anchor);
  if (entry == nullptr) {
    SNMP_ERROR(interest_trace, "*****No action entry for a MIB interest record\n");
    return true;
  }
  BSS1_GetLock(&entry->EntryLock);
  entry->ActionParm = xdpudp::CopyActionText(record.c_str());
  BSS1_ReleaseLock(&entry->EntryLock);
  ActionWorkerTaskEntry* worker =
      QAVP_AllocateActionWorkerTask(anchor->CommHandle, entry->ActionType, 1);
  if (worker == nullptr) {
    QAVP_ReleaseActionEntry(entry);
    SNMP_ERROR(interest_trace,
               "*****Auto worker thread creation failed. MIB auto start bypassed\n");
    return false;
  }
  qth::pthread_mutex_lock(&worker->WorkerMutex);
  worker->CurrentAction = entry;
  qth::pthread_cond_signal(&worker->WorkerCondition);
  qth::pthread_mutex_unlock(&worker->WorkerMutex);
  return true;
}

bool Stopping(const DP_Anchor* anchor) {
  return anchor->JobTermination != 0 || anchor->ShutdownInProgress != 0;
}

}  // namespace

namespace xdpudp::snmp {

InterestFiles& TheInterestFiles() {
  static InterestFiles files;
  return files;
}

}  // namespace xdpudp::snmp

void InitializeMIBinterestFiles() {
  xdpudp::snmp::InterestFiles& files = xdpudp::snmp::TheInterestFiles();
  std::call_once(files.once, [&files] { SetUp(files); });
}

void QAVP_UpdateMIBinterestExt(DP_Anchor* anchor) {
  if (anchor == nullptr) return;
  InitializeMIBinterestFiles();
  xdpudp::snmp::InterestFiles& files = xdpudp::snmp::TheInterestFiles();
  if (!files.ready || files.inProgress.load()) return;
  std::lock_guard<std::mutex> access(files.accessLock);
  Hold interest(&anchor->GlobalNodeInterestLock);
  if (files.inProgress.exchange(true)) return;
  const int written = WriteNewFile(anchor, files);
  if (written >= 0) PutInPlace(files, written);
  files.inProgress = false;
}

void QAVP_DoAutoStartMIBmonitorTasks(DP_Anchor* anchor, const char* application) {
  if (anchor == nullptr) return;
  InitializeMIBinterestFiles();
  xdpudp::snmp::InterestFiles& files = xdpudp::snmp::TheInterestFiles();
  if (!files.ready) {
    SNMP_ERROR(interest_trace, "*****No MIB interest record buffer, MIB auto start bypassed\n");
    return;
  }
  std::lock_guard<std::mutex> access(files.accessLock);
  std::unique_ptr<FILE, int (*)(FILE*)> file(qfn::OpenRegularStream(files.active), fclose);
  if (file == nullptr) {
    SNMP_NOTE(interest_trace, "No MIB interest file %s, nothing to start\n", files.active.c_str());
    return;
  }
  std::string line;
  std::string record;
  bool tooLong = false;
  int number = 0;
  while (!Stopping(anchor) && xdpudp::snmp::NextInterestLine(file.get(), &line, &tooLong)) {
    ++number;
    if (line.empty()) continue;
    if (tooLong || !xdpudp::snmp::ReadInterestLine(line, &record)) {
      SNMP_ERROR(interest_trace,
                 "*****MIB interest file %s line %d over %d bytes or unreadable, passed over\n",
                 files.active.c_str(), number, static_cast<int>(xdpudp::snmp::kMIBrecordSize));
      continue;
    }
    if (!ForApplication(record, application)) {
      SNMP_ERROR(interest_trace,
                 "*****MIB interest file line %d is not for application <%s>, passed over\n",
                 number, application);
      continue;
    }
    bool started = StartCollection(anchor, record);
    explicit_bzero(record.data(), record.size());
    explicit_bzero(line.data(), line.size());
    if (!started) break;
  }
}
