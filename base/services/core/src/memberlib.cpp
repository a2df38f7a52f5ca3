// Member libraries over directories. The library is the union of the
// directory named by the setting of the library's name and the directories of
// that name in the parent of the base directory and in the base directory.
#include "qbscore/memberlib.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "qbs_settings.h"
#include "qbs_trace.h"
#include "qfn/fixed_field.h"
#include "qfn/regular_file.h"

using qbs::kTraceError;
using qbs::kTraceFlow;

namespace {

constexpr uint32_t kPds = 0x50445300;  // "PDS"
constexpr uint32_t kSeq = 0x53455100;  // "SEQ"
constexpr uint32_t kMem = 0x4D454D00;  // "MEM"
constexpr std::size_t kNameMax = 256;
constexpr uint8_t kNameCut = 8;
constexpr int kLineMax = 257;

struct Member {
  uint8_t directory;
  uint8_t flags;
  std::string name;
};

}  // namespace

struct qbs_member_seq_t {
  uint32_t eyecatcher = kSeq;
  uint16_t position = 0;
  const Member* current = nullptr;
  qbs_library_t* library = nullptr;
};

struct qbs_member_file_t {
  uint32_t eyecatcher = kMem;
  char name[kNameMax + 1] = {};
  qbs_library_t* library = nullptr;
  FILE* file = nullptr;
};

struct qbs_library_t {
  uint32_t eyecatcher = kPds;
  char name[kNameMax + 1] = {};
  std::string current_directory;
  std::vector<std::string> directories;  // full paths, in directory order
  std::vector<uint8_t> directory_numbers;
  bool listed = false;
  bool have_list = false;
  std::vector<Member> members;
  qbs_member_seq_t sequence;
  qbs_member_file_t member_file;
};

namespace {

// A name ends at its first blank or zero byte within 256 bytes.
std::size_t name_length(const char* name) {
  std::size_t n = 0;
  while (n < kNameMax && name[n] && name[n] != ' ') ++n;
  return n;
}

// Names that become one component of a path: no separators, no "..".
bool safe_component(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos && name != ".";
}

bool is_directory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string full_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return {};
  return resolved;
}

void close_member(qbs_member_file_t* member) {
  if (member->file) std::fclose(member->file);
  member->file = nullptr;
}

// Lists the files of one directory, sorted; false when it cannot be read.
bool list_directory(const std::string& path, uint8_t number, std::vector<Member>& out) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    QBS_TRACE(kTraceError, "FindFirstFile error rc <%d> path <%s> ", errno, path.c_str());
    return false;
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (is_directory(path + "/" + name)) continue;
    Member member{number, 0, name};
    if (member.name.size() > kNameMax) {
      member.name.resize(kNameMax);
      member.flags = kNameCut;
    }
    out.push_back(std::move(member));
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
  return true;
}

// Merges two sorted lists; on equal names the earlier directory's entry wins.
std::vector<Member> merge(const std::vector<Member>& first, const std::vector<Member>& second) {
  std::vector<Member> out;
  std::size_t i = 0, j = 0;
  while (i < first.size() || j < second.size()) {
    if (j == second.size() || (i < first.size() && first[i].name < second[j].name)) {
      out.push_back(first[i++]);
    } else if (i == first.size() || second[j].name < first[i].name) {
      out.push_back(second[j++]);
    } else {
      out.push_back(first[i++]);
      ++j;
    }
  }
  return out;
}

void pad_copy(char* out, std::size_t width, const std::string& text) {
  qfn::CopyToField(out, width, text, qfn::Pad::kBlank);
}

}  // namespace

uint32_t qbsqpopd(const char* name, int /*access*/, qbs_library_t** library) {
  if (!name || !library) return QBSQP_BAD_ARGUMENT;
  *library = nullptr;
  std::size_t length = name_length(name);
  if (length == 0) {
    QBS_TRACE(kTraceError, "Unable to determine length of %*.*s\n", 8, 8, name);
    return QBSQP_BAD_ARGUMENT;
  }
  std::string lib_name(name, length);
  if (!safe_component(lib_name)) {
    QBS_TRACE(kTraceError, "Library name <%s> refused", lib_name.c_str());
    return QBSQP_BAD_ARGUMENT;
  }
  auto* block = new (std::nothrow) qbs_library_t;
  if (!block) {
    QBS_TRACE(kTraceError, "Unable to allocate PDS Entry\n");
    return QBSQP_SYSTEM;
  }
  std::memcpy(block->name, lib_name.data(), length);
  block->sequence.library = block;
  block->member_file.library = block;

  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) {
    QBS_TRACE(kTraceError, "_getcwd error: errno = %d. doserrno = %d.\n", errno, 0);
    delete block;
    return QBSQP_SYSTEM;
  }
  block->current_directory = cwd;
  QBS_TRACE(kTraceFlow, "curr dir <%s>\n", cwd);
  // Relative directories are taken from the configured base, not from
  // wherever the process happens to stand.
  const char* configured_base = qfn::ReadSetting(qbs::settings::kMemberLibraryBase);
  std::string base = configured_base ? configured_base : cwd;

  auto add = [&](const std::string& path, uint8_t number) {
    std::string full = full_path(path);
    if (full.empty()) {
      QBS_TRACE(kTraceFlow, "Warning: GetFullPathName code <%d> path <%s>\n", errno, path.c_str());
      return;
    }
    block->directories.push_back(full);
    block->directory_numbers.push_back(number);
    QBS_TRACE(kTraceFlow, "path %d <%s>\n", number, full.c_str());
  };
  if (const char* value =
          qfn::ReadSetting(qbs::settings::MemberLibraryDirectory(lib_name.c_str()))) {
    if (is_directory(value)) {
      add(value, 0);
    } else {
      QBS_TRACE(kTraceFlow, "Warning: Not directory var <%s> value <%s>\n", lib_name.c_str(),
                value);
    }
  } else {
    QBS_TRACE(kTraceFlow, "No Path found for Env Var %s\n", lib_name.c_str());
  }
  std::string parent = base + "/../" + lib_name;
  std::string here = base + "/" + lib_name;
  if (is_directory(parent)) add(parent, 1);
  if (is_directory(here)) add(here, 2);
  if (block->directories.empty()) {
    QBS_TRACE(kTraceError, "No %s sub directory(s) found in %s", lib_name.c_str(), base.c_str());
    delete block;
    return QBSQP_NOT_FOUND;
  }
  QBS_TRACE(kTraceFlow, "%d %s sub directory(s) found.\n", static_cast<int>(block->directories.size()),
             lib_name.c_str());
  *library = block;
  return QBSQP_OK;
}

uint32_t qbsqprdd(qbs_library_t* library, char* name, qbs_member_seq_t** sequence) {
  if (!library || !name) return QBSQP_BAD_ARGUMENT;
  if (library->eyecatcher != kPds) return QBSQP_BAD_HANDLE;
  qbs_member_seq_t& seq = library->sequence;
  if (!library->listed) {
    library->listed = true;
    bool any = false;
    for (std::size_t d = 0; d < library->directories.size(); ++d) {
      std::vector<Member> one;
      if (!list_directory(library->directories[d], library->directory_numbers[d], one)) continue;
      library->members = any ? merge(library->members, one) : std::move(one);
      any = true;
    }
    library->have_list = any;
    if (!any) {
      QBS_TRACE(kTraceError, "No entries/members found.\n");
      return QBSQP_NOT_FOUND;
    }
    seq.position = 1;
  } else {
    if (!library->have_list) return QBSQP_NOT_FOUND;
    if (seq.position <= library->members.size()) ++seq.position;
  }
  if (seq.position == 0 || seq.position > library->members.size()) return QBSQP_NOT_FOUND;
  seq.current = &library->members[seq.position - 1];
  pad_copy(name, kNameMax, seq.current->name);
  if (sequence) *sequence = &seq;
  return (seq.current->flags & kNameCut) ? QBSQP_CUT : QBSQP_OK;
}

uint32_t qbsqpqdr(qbs_member_seq_t* sequence, char* name, char* directory, char* drive) {
  if (!sequence || !name || !directory || !drive) return QBSQP_BAD_ARGUMENT;
  if (sequence->eyecatcher != kSeq) return QBSQP_BAD_HANDLE;
  if (!sequence->current) return QBSQP_NOT_FOUND;
  const qbs_library_t* library = sequence->library;
  const std::string* dir = nullptr;
  for (std::size_t d = 0; d < library->directories.size(); ++d)
    if (library->directory_numbers[d] == sequence->current->directory) dir = &library->directories[d];
  if (!dir) return QBSQP_NOT_FOUND;
  pad_copy(name, kNameMax, sequence->current->name);
  pad_copy(directory, 260, *dir);
  drive[0] = drive[1] = ' ';
  if (dir->size() >= 2 && (*dir)[1] == ':') {
    drive[0] = (*dir)[0];
    drive[1] = ':';
  }
  return dir->size() > 260 ? QBSQP_CUT : QBSQP_OK;
}

uint32_t qbsqpopf(qbs_member_seq_t* sequence, const char* member, qbs_member_file_t** file) {
  if (!sequence || !member || !file) return QBSQP_BAD_ARGUMENT;
  if (sequence->eyecatcher != kSeq) return QBSQP_BAD_HANDLE;
  qbs_member_file_t* handle = &sequence->library->member_file;
  close_member(handle);
  *file = handle;
  std::size_t length = name_length(member);
  if (length == 0) return QBSQP_BAD_ARGUMENT;
  std::string name(member, length);
  if (!safe_component(name)) {
    QBS_TRACE(kTraceError, "Member name <%s> refused", name.c_str());
    return QBSQP_BAD_ARGUMENT;
  }
  if (!sequence->current) return QBSQP_NOT_FOUND;
  std::memset(handle->name, 0, sizeof handle->name);
  std::memcpy(handle->name, name.data(), length);
  const qbs_library_t* library = sequence->library;
  std::string dir;
  for (std::size_t d = 0; d < library->directories.size(); ++d)
    if (library->directory_numbers[d] == sequence->current->directory) dir = library->directories[d];
  // Only a regular file is opened, and no link: a FIFO, a device or a link planted under a
  // member's name would hold the reader in its open or its reads, or lead it out.
  handle->file = qfn::OpenRegularStream(dir + "/" + name, qfn::LinkRule::kRefuse);
  if (!handle->file) {
    QBS_TRACE(kTraceError, "Open Member failed. fopen %p\n", static_cast<void*>(nullptr));
    return QBSQP_NOT_FOUND;
  }
  return QBSQP_OK;
}

uint32_t qbsqprdf(qbs_member_file_t* file, qbs_record_t* record) {
  if (!file || !record || !record->buffer) return QBSQP_BAD_ARGUMENT;
  if (file->eyecatcher != kMem) return QBSQP_BAD_HANDLE;
  if (!file->file) return QBSQP_NO_MEMBER;
  if (record->length < 2) {
    QBS_TRACE(kTraceError, "Invalid buffer length %d", record->length);
    return QBSQP_CUT;
  }
  // One record: at most 257 characters of a line; the rest of a longer line
  // comes as the next record.
  char line[kLineMax + 1];
  int n = 0;
  int c = 0;
  while (n < kLineMax && (c = std::fgetc(file->file)) != EOF && c != '\n') line[n++] = static_cast<char>(c);
  if (n == kLineMax) {
    c = std::fgetc(file->file);
    if (c != '\n' && c != EOF) std::ungetc(c, file->file);
  }
  if (std::ferror(file->file)) return QBSQP_SYSTEM;
  if (n == 0 && c == EOF) return QBSQP_NOT_FOUND;
  if (n > 0 && line[n - 1] == '\r') --n;

  int usable = record->length < 258 ? record->length : 258;
  uint32_t status = QBSQP_OK;
  if (n > usable - 1) {
    QBS_TRACE(kTraceError, "Buffer length %d is too small. %d required", usable - 1, n);
    n = usable - 1;
    status = QBSQP_CUT;
  }
  std::memcpy(record->buffer, line, static_cast<std::size_t>(n));
  std::memset(record->buffer + n, ' ', static_cast<std::size_t>(usable - 1 - n));
  record->buffer[usable - 1] = '\0';
  record->returned = record->length;
  return status;
}

uint32_t qbsqpclf(qbs_member_file_t* file) {
  if (!file) return QBSQP_BAD_ARGUMENT;
  if (file->eyecatcher != kMem) return QBSQP_BAD_HANDLE;
  close_member(file);
  return QBSQP_OK;
}

uint32_t qbsqpcld(qbs_library_t* library) {
  if (!library) return QBSQP_BAD_ARGUMENT;
  if (library->eyecatcher != kPds) return QBSQP_BAD_HANDLE;
  close_member(&library->member_file);
  library->eyecatcher = 0;
  library->sequence.eyecatcher = 0;
  library->member_file.eyecatcher = 0;
  delete library;
  return QBSQP_OK;
}

struct tm* qbsreltm(const time_t* value) { return std::localtime(value); }
struct tm* qbsregtm(const time_t* value) { return std::gmtime(value); }
char* qbsrectm(const time_t* value) { return std::ctime(value); }
char* qbsreatm(const struct tm* value) { return std::asctime(value); }
