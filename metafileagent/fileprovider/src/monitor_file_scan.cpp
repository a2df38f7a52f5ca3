// The choice of the file a pattern source monitors now: a scan of the path text's own
// directory for the names that fit it, and the best of them by the pattern values and
// the compare keyword, or, in process-all mode, all of them queued in listing order.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_status.h"
#include "fileprovider_trace.h"
#include "qth/pthread.h"
#include "xdpudp/anchor.h"
#include "xdpudp/file_spec_control.h"
#include "xdpudp/model.h"
#include "xdpudp/patterns.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB scan_trace = {"monitor_file_scan", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kWaitStepSeconds = 30;
// Names read from one directory; a larger directory is scanned over its first names only.
constexpr size_t kMaxListedNames = 1 << 20;
// Status numbers of a directory that cannot be listed, as the traces give them.
constexpr int kNoSuchDirectory = 5;
constexpr int kListingFailure = 8;
constexpr int kSwitchMessage = 76;

using xdpudp::file::CopyText;
using xdpudp::file::FileStatus;
using xdpudp::file::ReadFileStatus;

using DirectoryHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

bool Stopping(const FileSpecControlBlock* block) {
  return block->PEptr != nullptr && block->PEptr->ThreadControl == QAVP_SHUTDOWN_PROCESS;
}

// The block's current file becomes text (null: none); the previous name is freed.
void SetCurrentFile(FileSpecControlBlock* block, char* text) {
  if (block->CurrentSpecFileName != block->FilePathSpec)
    QAV0_FreeStorage(&block->CurrentSpecFileName);
  block->CurrentSpecFileName = text;
  block->FileCheckSum = 0;
}

// Waits up to the block's check interval on its worker's condition, in steps of at most
// 30 seconds; a signal or a stop ends the wait. False when there is no worker to wait on.
bool WaitForChange(FileSpecControlBlock* block) {
  ProcessEntry* entry = block->PEptr;
  if (entry == nullptr) {
    FILE_ERROR(scan_trace, "No process entry to wait on for <%s>; not waiting\n",
               block->FilePathSpec != nullptr ? block->FilePathSpec : "");
    return false;
  }
  int remaining = block->FileSwitchCheckInterval > 0 ? block->FileSwitchCheckInterval : 1;
  while (remaining > 0 && entry->ThreadControl != QAVP_SHUTDOWN_PROCESS) {
    int step = remaining < kWaitStepSeconds ? remaining : kWaitStepSeconds;
    int rc = qth::pthread_mutex_lock(&entry->TaskMutex);
    if (rc != 0)
      FILE_ERROR(scan_trace, "pthread_mutex_lock returned rc %d for ProcessEntry @%p\n", rc,
                 static_cast<void*>(entry));
    int waited = QAV0_ConditionTimedWait(&entry->TaskCondition, &entry->TaskMutex, step);
    rc = qth::pthread_mutex_unlock(&entry->TaskMutex);
    if (rc != 0)
      FILE_ERROR(scan_trace, "pthread_mutex_unlock returned rc %d for ProcessEntry @%p\n", rc,
                 static_cast<void*>(entry));
    if (waited == 0) break;  // signalled
    remaining -= step;
  }
  return true;
}

// The directory a scan lists: the directory part without its trailing separator, or the
// working directory.
std::optional<std::string> ScanDirectory(const FileSpecControlBlock* block) {
  if (block->FilePathSpec != nullptr && block->FilePathSpec[0] != '\0') {
    std::string directory = block->FilePathSpec;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
  }
  std::string working(4096, '\0');
  if (getcwd(working.data(), working.size()) == nullptr) return std::nullopt;
  working.resize(strlen(working.c_str()));
  return working;
}

// The regular files of the open directory, in ascending byte order of their names.
std::vector<std::string> RegularFiles(DIR* directory) {
  std::vector<std::string> names;
  int fd = dirfd(directory);
  while (dirent* entry = readdir(directory)) {
    if (names.size() >= kMaxListedNames) {
      FILE_ERROR(scan_trace, "Directory listing cut after %zu names\n", names.size());
      break;
    }
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat status {};
      regular = fstatat(fd, entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
    }
    if (regular) names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A name that fits the path text, with what orders it among the others.
struct Candidate {
  std::string name;       // as listed, trailing blanks removed
  std::string substring;  // the text of the last pattern examined
  std::string charValue;  // the last pattern's "?" positions on
  int64_t numericValue = 0;
};

std::optional<Candidate> Qualify(FileSpecControlBlock* block, const std::string& name) {
  const FilePatternInfo* first = block->pFirstPattern;
  if (first == nullptr) return std::nullopt;
  Candidate candidate;
  candidate.name = name;
  if (first->RegEx != nullptr) {
    int at = 0;
    if (QAV0_IsRegExPatternMatch(first->RegEx, name.c_str(), first->PatternOffset, &at) == 0)
      return std::nullopt;
    candidate.substring = name;
    return candidate;
  }
  int length = static_cast<int>(name.size());
  int minimum = block->MinimumFileNameLength < block->FileNameTotalLength
                    ? block->MinimumFileNameLength
                    : block->FileNameTotalLength;
  if (length < minimum) return std::nullopt;
  auto equalNoCase = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
  };
  std::string_view text = name;
  if (block->FileNamePrefix != nullptr &&
      !equalNoCase(text.substr(0, static_cast<size_t>(block->PrefixLength)), block->FileNamePrefix))
    return std::nullopt;
  size_t suffixStart = static_cast<size_t>(block->PrefixLength + block->TotalFileSpecLength +
                                           block->TotalNonPatternLength);
  auto from = [&](size_t at, size_t count = std::string_view::npos) {
    return at < text.size() ? text.substr(at, count) : std::string_view{};
  };
  if (block->FileNameSuffix != nullptr) {
    std::string_view suffix = block->FileNameSuffix;
    if (block->AnySuffix != 0) {
      std::string_view before = suffix.substr(0, static_cast<size_t>(block->AnySuffixOffset));
      if (!before.empty()) {
        if (block->AnyCharCount > 0 && block->SuffixLength > 1 && length > block->SuffixLength) {
          if (text.find(before) == std::string_view::npos) return std::nullopt;
        } else if (!equalNoCase(from(suffixStart, before.size()), before)) {
          return std::nullopt;
        }
      }
    } else if (block->AnyCharCount > 0 && length > block->SuffixLength) {
      if (!equalNoCase(text.substr(text.size() - suffix.size()), suffix)) return std::nullopt;
    } else if (!equalNoCase(from(suffixStart), suffix)) {
      return std::nullopt;
    }
  } else if (text.size() > suffixStart) {
    FILE_DETAIL(scan_trace, "File may include suffix where none defined: <%s>\n", name.c_str());
    return std::nullopt;
  }
  char substring[QAVP_FILE_NAME_SUBSTRING_SIZE] = {};
  char* tested = nullptr;
  int fits = QAVP_CheckFilePattern(block, name.c_str(), nullptr, substring, &tested,
                                   &candidate.numericValue);
  QAV0_FreeStorage(&tested);
  if (fits == 0) return std::nullopt;
  candidate.substring = substring;
  const FilePatternInfo* last = first;
  while (last->pNext != nullptr) last = last->pNext;
  if (last->FileSpecCharLength > 0 &&
      static_cast<size_t>(last->FileSpecCharOffset) < candidate.substring.size())
    candidate.charValue = candidate.substring.substr(static_cast<size_t>(last->FileSpecCharOffset));
  return candidate;
}

enum class CompareMode { kNone, kSize, kLastUpdate, kCreationTime };

CompareMode ModeOf(const FileSpecControlBlock* block) {
  if (block->CompareBySize != 0) return CompareMode::kSize;
  if (block->CompareByLastUpdate != 0) return CompareMode::kLastUpdate;
  if (block->CompareByCreationTime != 0) return CompareMode::kCreationTime;
  bool expression = block->pFirstPattern != nullptr && block->pFirstPattern->RegEx != nullptr;
  return expression ? CompareMode::kLastUpdate : CompareMode::kNone;
}

// Whether the candidate replaces the best file so far.
bool Replaces(const FileSpecControlBlock* block, int directoryFd, CompareMode mode,
              const Candidate& candidate, const Candidate& best) {
  const FilePatternInfo* first = block->pFirstPattern;
  if (first->RegEx == nullptr) {
    if (candidate.numericValue < best.numericValue) return false;
    if (candidate.numericValue == best.numericValue) {
      const FilePatternInfo* last = first;
      while (last->pNext != nullptr) last = last->pNext;
      // Position by position, not a lexicographic comparison.
      for (int i = 0; i < last->FileSpecCharLength; ++i) {
        size_t at = static_cast<size_t>(i);
        auto c =
            static_cast<signed char>(at < candidate.charValue.size() ? candidate.charValue[at] : 0);
        auto b = static_cast<signed char>(at < best.charValue.size() ? best.charValue[at] : 0);
        if (c < b) return false;
      }
      size_t candidateDash = candidate.substring.find('-');
      size_t bestDash = best.substring.find('-');
      if (block->SarvikLogTime != 0 && candidateDash != std::string::npos &&
          bestDash != std::string::npos) {
        long long c = strtoll(candidate.substring.c_str() + candidateDash + 1, nullptr, 10);
        long long b = strtoll(best.substring.c_str() + bestDash + 1, nullptr, 10);
        if (c <= b) return false;
      }
    }
  }
  if (mode == CompareMode::kNone) return true;
  std::optional<FileStatus> mine = ReadFileStatus(directoryFd, candidate.name.c_str());
  std::optional<FileStatus> theirs = ReadFileStatus(directoryFd, best.name.c_str());
  if (!mine || !theirs) {
    FILE_ERROR(scan_trace, "*** Unable to obtain statistics for files <%s> and <%s>, errno %d\n",
               candidate.name.c_str(), best.name.c_str(), errno);
    return true;
  }
  switch (mode) {
    case CompareMode::kSize:
      return mine->size > theirs->size;
    case CompareMode::kLastUpdate:
      return mine->modified > theirs->modified;
    case CompareMode::kCreationTime:
      return mine->created > theirs->created;
    case CompareMode::kNone:
      break;
  }
  return true;
}

void AppendSelected(FileSpecControlBlock* block, const std::string& path) {
  auto* entry = static_cast<SpecSelectedFileEntry*>(QAV0_GetStorage(sizeof(SpecSelectedFileEntry)));
  if (entry == nullptr) {
    FILE_ERROR(scan_trace, "***** Unable to obtain storage for SpecSelectedFileEntry, errno %d\n",
               errno);
    return;
  }
  size_t length = std::min(path.size(), sizeof entry->FilePath - 1);
  memcpy(entry->FilePath, path.data(), length);
  SpecSelectedFileEntry** tail = &block->SpecSelectedFileList;
  while (*tail != nullptr) tail = &(*tail)->pNext;
  *tail = entry;
}

// Takes the first queued file off the list: its path, or null at the end of a pass.
char* TakeSelected(FileSpecControlBlock* block) {
  SpecSelectedFileEntry* entry = block->SpecSelectedFileList;
  block->SpecSelectedFileList = entry->pNext;
  char* path = entry->FilePath[0] != '\0' ? CopyText(entry->FilePath) : nullptr;
  QAV0_FreeStorage(&entry);
  return path;
}

std::string Describe(const char* text) { return text != nullptr ? text : "(none)"; }

// What one pass over the directory found.
enum class Pass { kDone, kWaited, kGiveUp };

Pass ScanOnce(FileSpecControlBlock* block, const std::string& directory, int constructList,
              bool waitedBefore, int32_t* fileJustCreated) {
  DirectoryHandle handle(opendir(directory.c_str()), &closedir);
  if (!handle) {
    int status = errno == ENOENT || errno == ENOTDIR ? kNoSuchDirectory : kListingFailure;
    SetCurrentFile(block, nullptr);
    if (block->FileExistWait == 0) {
      FILE_ERROR(scan_trace,
                 "Monitor file directory %s open failed, STC1 status %d. Not waiting for "
                 "directory creation per QAVP_DP_FILE_EXIST_WAIT=N setting.\n",
                 directory.c_str(), status);
      return Pass::kGiveUp;
    }
    FILE_ERROR(scan_trace, "Monitor file directory %s open failed, STC1 status %d\n",
               directory.c_str(), status);
    block->MatchingFileCount = 0;
    return WaitForChange(block) ? Pass::kWaited : Pass::kGiveUp;
  }
  int fd = dirfd(handle.get());
  CompareMode mode = ModeOf(block);
  std::string pathSpec = block->FilePathSpec != nullptr ? block->FilePathSpec : "";
  int count = 0;
  std::optional<Candidate> best;
  for (std::string name : RegularFiles(handle.get())) {
    while (!name.empty() && isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    if (name.empty()) continue;
    if (pathSpec.size() + name.size() > QAVP_MAX_MONITOR_PATH) {
      FILE_ERROR(scan_trace, "File %s%s passed over: its path is longer than %d characters\n",
                 pathSpec.c_str(), name.c_str(), QAVP_MAX_MONITOR_PATH);
      continue;
    }
    std::optional<Candidate> candidate = Qualify(block, name);
    if (!candidate) continue;
    ++count;
    if (constructList != 0) {
      AppendSelected(block, pathSpec + name);
    } else if (!best) {
      best = std::move(candidate);
    } else if (Replaces(block, fd, mode, *candidate, *best)) {
      if (block->MatchingFileCount <= 3)
        FILE_ERROR(scan_trace, "File %s being used in place of %s\n", candidate->name.c_str(),
                   best->name.c_str());
      else
        FILE_DETAIL(scan_trace, "File %s being used in place of %s\n", candidate->name.c_str(),
                    best->name.c_str());
      best = std::move(candidate);
    }
  }
  handle.reset();

  if (constructList != 0 && block->SpecSelectedFileList != nullptr) {
    AppendSelected(block, "");
    SetCurrentFile(block, TakeSelected(block));
    FILE_DETAIL(scan_trace, "Monitoring file set to %s from SpecSelectedFile List\n",
                Describe(block->CurrentSpecFileName).c_str());
    block->MatchingFileCount = count;
    return Pass::kDone;
  }
  if (!best) {
    if (block->FileExistWait == 0) {
      FILE_ERROR(scan_trace,
                 "No matching file found in directory %s. Not waiting for file creation per "
                 "FileExistWait setting.\n",
                 directory.c_str());
      return Pass::kGiveUp;
    }
    return WaitForChange(block) ? Pass::kWaited : Pass::kGiveUp;
  }
  std::string path = pathSpec + best->name;
  if (block->CurrentSpecFileName == nullptr) {
    SetCurrentFile(block, CopyText(path));
    FILE_ERROR(scan_trace, "Initial monitoring file set to %s\n", path.c_str());
  } else if (path != block->CurrentSpecFileName) {
    FILE_ERROR(scan_trace, "Switching monitoring file from %s to %s\n", block->CurrentSpecFileName,
               path.c_str());
    ProcessEntry* entry = block->PEptr;
    QAVP_SendDPlogMessage(entry != nullptr ? entry->pDPAB : nullptr, kSwitchMessage,
                          block->CurrentSpecFileName, path.c_str(), nullptr, nullptr,
                          entry != nullptr ? static_cast<SourceEntry*>(entry->TaskParm) : nullptr);
    SetCurrentFile(block, CopyText(path));
  } else if (block->SarvikLogTime != 0) {
    FILE_DETAIL(scan_trace, "Continuing to monitor Sarvik log file %s\n", path.c_str());
  }
  if (waitedBefore && count > 0 && fileJustCreated != nullptr) *fileJustCreated = 1;
  block->MatchingFileCount = count;
  return Pass::kDone;
}

}  // namespace

void QAVP_DetermineCurrentMonitorFileName(FileSpecControlBlock* block, int constructList,
                                          int32_t* fileJustCreated) {
  if (block == nullptr || block->PatternInUse == 0) return;
  if (block->SpecSelectedFileList != nullptr) {
    SetCurrentFile(block, TakeSelected(block));
    return;
  }
  std::optional<std::string> directory = ScanDirectory(block);
  if (!directory) {
    FILE_ERROR(scan_trace, "***** No valid current working directory. Exiting...\n");
    SetCurrentFile(block, nullptr);
    return;
  }
  bool waited = false;
  while (true) {
    Pass pass = ScanOnce(block, *directory, constructList, waited, fileJustCreated);
    if (pass == Pass::kGiveUp) return;
    if (pass == Pass::kWaited) waited = true;
    if (block->CurrentSpecFileName != nullptr || block->FileExistWait == 0 || Stopping(block))
      return;
  }
}

namespace xdpudp {

void ReleaseCurrentSpecFileName(FileSpecControlBlock* block) { SetCurrentFile(block, nullptr); }

}  // namespace xdpudp
