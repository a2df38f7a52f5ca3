// The restart file: its record, its name, and the restart decision at the first sample.
#include "restart_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "file_work_area.h"
#include "fileprovider_trace.h"
#include "qfn/file_replace.h"
#include "qfn/regular_file.h"
#include "xdpudp/anchor.h"
#include "xdpudp/files.h"
#include "xdpudp/model.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB restart_trace = {"restart_file", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr size_t kRecordLineLimit = 1024;
constexpr size_t kSavedNameLimit = 511;
constexpr int kSwitchMessage = 76;

using FileHandle = std::unique_ptr<FILE, int (*)(FILE*)>;

bool InHost(const xdpudp::FileDPworkarea& w) {
  return w.pDPAB != nullptr && w.pDPAB->CommonProviderMode != 0;
}

const char* Text(const char* text) { return text != nullptr ? text : ""; }

// RestartFileName: the work directory's file, or, inside the host program without a work
// path setting, the current directory's.
bool BuildRestartFileName(xdpudp::FileDPworkarea& w) {
  std::string base = xdpudp::RestartFileBaseName(w.ApplEptr->ApplName, w.TEptr->TableName,
                                                 w.SEptr->pSourceNodeName);
  const char* workPath = QAV0_GetEnv("QAV_WORK_PATH", nullptr);
  if (InHost(w) && (workPath == nullptr || *workPath == '\0')) {
    std::vector<char> current(4096);
    if (getcwd(current.data(), current.size()) == nullptr) {
      FILE_ERROR(restart_trace,
                 "***** Unable to determine current directory for storing restart file, "
                 "ErrorText <%s>\n",
                 strerror(errno));
      return false;
    }
    w.RestartFileName = std::string(current.data()) + "/" + base;
    return true;
  }
  char* full = QAV0_ConstructFullyQualifiedName(nullptr, base.c_str());
  if (full == nullptr) {
    FILE_ERROR(restart_trace, "*** Unable to construct restart file %s, errno %d\n", base.c_str(),
               errno);
    return false;
  }
  w.RestartFileName = full;
  QAV0_FreeStorage(&full);
  return true;
}

bool TakeStatistics(xdpudp::FileDPworkarea& w) {
  std::optional<xdpudp::file::FileStatus> status =
      xdpudp::file::ReadFileStatus(-1, w.MonitorFileName.c_str());
  if (!status) {
    FILE_ERROR(restart_trace, "*** Unable to obtain statistics for file %s, errno %d\n",
               w.MonitorFileName.c_str(), errno);
    return false;
  }
  w.FileStatistics = *status;
  return true;
}

// The file was switched or re-created while the agent was down. A record with a zero
// time or size never counts as a switch.
bool Switched(const xdpudp::FileDPworkarea& w) {
  const xdpudp::file::FileStatus& now = w.FileStatistics;
  if (w.SavedFileName.empty() || w.RestartCreationTime == 0 || w.RestartModificationTime == 0 ||
      w.RestartFileSize == 0)
    return false;
  return w.SavedFileName != w.MonitorFileName || now.modified < w.RestartModificationTime ||
         now.size < w.RestartFileSize || now.created != w.RestartCreationTime;
}

// Positions the open file at the old size: the next sample reads what came after it.
// False when a position could not be taken or set.
bool CatchUp(xdpudp::FileDPworkarea& w, FILE* file) {
  FILE_ERROR(restart_trace,
             "Updates have occurred to <%s> since monitoring was restarted, old size %" PRId64
             " new size %" PRId64 "\n",
             w.MonitorFileName.c_str(), w.RestartFileSize, w.FileStatistics.size);
  if (fseeko(file, w.RestartFileSize, SEEK_SET) != 0) {
    FILE_ERROR(restart_trace, "*** file seek returned errno %d\n", errno);
    return false;
  }
  off_t position = ftello(file);
  if (position < 0) {
    FILE_ERROR(restart_trace, "*** GetFilePosition (fgetpos) returned errno %d\n", errno);
    return false;
  }
  w.CurrEOFpos = w.LastRecPos = position;
  w.LastEOFpos = w.CurrEOFpos;
  w.CurrEOFpos = w.FileStatistics.size;
  if (fseeko(file, w.CurrEOFpos, SEEK_SET) != 0) {
    FILE_ERROR(restart_trace, "*** SetFilePosition returned errno %d\n", errno);
    return false;
  }
  return true;
}

void RestartFromTop(xdpudp::FileDPworkarea& w, FILE* file) {
  if (file != nullptr) fseeko(file, 0, SEEK_SET);
  w.LastEOFpos = w.LastRecPos = 0;
  QAVP_SendDPlogMessage(w.pDPAB, kSwitchMessage, w.SavedFileName.c_str(), w.MonitorFileName.c_str(),
                        nullptr, nullptr, w.SEptr);
  w.RestartedFromTop = true;
  FILE_ERROR(restart_trace,
             "Per TailRestartFromTop parameter, restarting file monitoring from beginning of file "
             "<%s>\n",
             w.MonitorFileName.c_str());
}

}  // namespace

namespace xdpudp {

std::string FormatRestartRecord(const std::string& fileName, const file::FileStatus& status) {
  char numbers[96];
  snprintf(numbers, sizeof(numbers), ";%" PRId64 ";%" PRId64 ";%" PRId64 ";\n", status.created,
           status.modified, status.size);
  return fileName + numbers;
}

std::optional<RestartRecord> ParseRestartRecord(const char* line) {
  std::vector<std::string> fields;
  const char* start = line;
  for (const char* p = line; *p != '\0' && *p != '\n'; ++p) {
    if (*p != ';') continue;
    fields.emplace_back(start, p);
    start = p + 1;
  }
  if (fields.empty() || fields[0].empty()) return std::nullopt;
  if (fields.size() < 4) return std::nullopt;
  RestartRecord record;
  record.FileName = fields[0].substr(0, kSavedNameLimit);
  record.CreationTime = strtoll(fields[1].c_str(), nullptr, 10);
  record.ModificationTime = strtoll(fields[2].c_str(), nullptr, 10);
  record.FileSize = strtoll(fields[3].c_str(), nullptr, 10);
  return record;
}

std::string RestartFileBaseName(const char* application, const char* table, const char* source) {
  std::string name = std::string(Text(application)) + "_" + Text(table) + "_" + Text(source);
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  return name + ".rst";
}

bool RetrieveRestartRecord(FileDPworkarea& w) {
  if (w.RestartFileName.empty()) {
    if (w.MonitorFileName.empty())
      FILE_ERROR(restart_trace,
                 "*** Restart filename not provided, unable to retrieve restart record\n");
    else
      FILE_ERROR(restart_trace,
                 "*** Restart filename not provided, unable to retrieve restart record for "
                 "monitor file %s\n",
                 w.MonitorFileName.c_str());
    return false;
  }
  FileHandle file(qfn::OpenRegularStream(w.RestartFileName), &fclose);
  if (!file) {
    if (errno == ENOENT)
      FILE_ERROR(restart_trace, "Note: Restart file %s does not exist for monitor file <%s>\n",
                 w.RestartFileName.c_str(), w.MonitorFileName.c_str());
    else
      FILE_ERROR(restart_trace, "*** Unable to open restart file %s, errno %d\n",
                 w.RestartFileName.c_str(), errno);
    return false;
  }
  char line[kRecordLineLimit + 1] = {};
  if (fgets(line, sizeof(line), file.get()) == nullptr) {
    FILE_ERROR(restart_trace, "Note: Restart file <%s> is empty\n", w.RestartFileName.c_str());
    return false;
  }
  file.reset();
  std::optional<RestartRecord> record = ParseRestartRecord(line);
  if (!record) {
    if (line[0] == ';' || line[0] == '\n' || line[0] == '\0')
      FILE_ERROR(restart_trace, "Note: File name missing from restart file <%s>\n",
                 w.RestartFileName.c_str());
    else
      FILE_ERROR(restart_trace, "Note: Required fields missing from restart file <%s>\n",
                 w.RestartFileName.c_str());
    return false;
  }
  w.SavedFileName = record->FileName;
  w.RestartCreationTime = record->CreationTime;
  w.RestartModificationTime = record->ModificationTime;
  w.RestartFileSize = record->FileSize;
  return true;
}

bool UpdateRestartFileWithStats(FileDPworkarea& w) {
  if (w.RestartFileName.empty()) {
    if (w.MonitorFileName.empty())
      FILE_ERROR(restart_trace,
                 "*** Restart filename not provided, unable to update restart record\n");
    else
      FILE_ERROR(restart_trace,
                 "*** Restart filename not provided, unable to update restart record for monitor "
                 "file %s\n",
                 w.MonitorFileName.c_str());
    return false;
  }
  // A temporary file, synced and renamed over the record: a crash leaves the old record or
  // the new one, never half of one.
  int error = qfn::ReplaceFile(w.RestartFileName,
                               FormatRestartRecord(w.MonitorFileName, w.FileStatistics), 0600);
  if (error != 0) {
    FILE_ERROR(restart_trace, "*** Unable to open restart file %s for update, errno %d\n",
               w.RestartFileName.c_str(), error);
    return false;
  }
  return true;
}

bool UpdateRestartFile(FileDPworkarea& w) {
  if (w.RestartFileName.empty()) return UpdateRestartFileWithStats(w);
  return TakeStatistics(w) && UpdateRestartFileWithStats(w);
}

void DoFileTailRestart(FileDPworkarea& w) {
  if (w.ApplEptr == nullptr) {
    FILE_ERROR(restart_trace,
               "*** ApplicationEntry pointer is NULL for table @%p, unable to perform file restart "
               "processing\n",
               static_cast<void*>(w.TEptr));
    return;
  }
  if (w.RestartFileName.empty() && !BuildRestartFileName(w)) return;
  w.SavedFileName.clear();
  if (!RetrieveRestartRecord(w)) {
    if (TakeStatistics(w) && UpdateRestartFileWithStats(w))
      FILE_ERROR(restart_trace, "Created restart file <%s> for <%s>\n", w.RestartFileName.c_str(),
                 w.MonitorFileName.c_str());
    return;
  }
  if (!TakeStatistics(w)) return;
  FILE* file = w.IOptr != nullptr ? static_cast<FILE*>(w.IOptr->srcFileFD) : nullptr;
  if (Switched(w)) {
    FILE_ERROR(restart_trace,
               "Note: Monitor file %s has been switched or re-created, updating restart file "
               "<%s>\n",
               w.MonitorFileName.c_str(), w.RestartFileName.c_str());
    if (w.IOptr->TailRestartFromTop != 0) RestartFromTop(w, file);
  } else if (w.RestartFileSize >= 0 && w.FileStatistics.size > 0 &&
             w.RestartFileSize < w.FileStatistics.size && file != nullptr) {
    if (CatchUp(w, file)) return;  // the sample that follows rewrites the record
  }
  if (UpdateRestartFileWithStats(w))
    FILE_DETAIL(restart_trace, "Successfully updated restart file <%s>\n",
                w.RestartFileName.c_str());
}

}  // namespace xdpudp
