// Applying the install library to the catalog file: the packages the catalog file
// records (its package records) against the catalog members of the library; a new
// package has its records added, a package with a new install timestamp has its
// application's records deleted and added again, a package seen before is left alone.
// Member lines are outside input: every field is taken within the line read, and a
// letter outside the record types ends the update with 6.
//
// The changes go to a working copy of the catalog file, never to the file itself: once
// the copy is complete and on disk, a marker naming it is written beside the catalog
// file, the copy's two files are renamed over the catalog's and the marker is removed.
// A process killed at any moment leaves the old catalog (and a working copy the next
// update removes) or, once the marker is on disk, the new one, whose renames the next
// update completes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "catalog_objects.h"
#include "qbscore/memberlib.h"
#include "qbsfiles/qbsis.h"
#include "qfn/file_replace.h"
#include "qfn/owner_only_file.h"
#include "qfn/regular_file.h"
#include "qlbcore/catalog_records.h"
#include "trace.h"

namespace qlbcore::catalog {
namespace {

constexpr size_t kMaxPackages = 512;
constexpr size_t kLineBuffer = 256;
constexpr size_t kPackageRecord = kPackageRecordLength;
constexpr int32_t kKeyLength = kFileKeyLength;

struct PackageEntry {
  uint32_t records = 0, inserts = 0, updates = 0, deletes = 0, errors = 0;
  char member[11] = "          ";
  char package[11] = {};
  char timestamp[16] = {};
  char version[10] = {};
  char lowest[10] = {};
  char state = 'S';
};

struct Update {
  CatalogAnchor* anchor;
  std::vector<PackageEntry> packages;
  KEY1_Handle file{};  // the update handle of the working copy, usage 3
  std::string member;  // the member being applied, for the traces
  std::string work;    // the working copy's database name, once made
};

// ---- The working copy ----------------------------------------------------------------

constexpr const char* kWorkMark = "_U";
constexpr const char* kMarkerExtension = ".UPD";
constexpr const char* kLockExtension = ".LCK";
const char* const kDatabaseFiles[] = {".DB", ".IDX"};

// A database name without the extension its file names replace (the file layer's rule:
// from the last '.' after the last path separator, never the first character).
std::string Stem(const std::string& name) {
  for (size_t i = name.size(); i-- > 1;) {
    if (name[i] == '/' || name[i] == '\\') break;
    if (name[i] == '.') return name.substr(0, i);
  }
  return name;
}

std::string DirectoryOf(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

void SyncDirectory(const std::string& name) {
  const int fd = ::open(DirectoryOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool Present(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether text names a working copy of the catalog stem (the marker is read from the
// catalog's directory: nothing else is taken from it).
bool IsWorkName(const std::string& stem, const std::string& text) {
  const std::string prefix = stem + kWorkMark;
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i])) && text[i] != '_') return false;
  return true;
}

void RemoveWorkFiles(const std::string& work) {
  for (const char* extension : {".DB", ".IDX", ".IDX.jnl", ".IDX.NEW", ".IDX.NEW.jnl"})
    ::unlink((work + extension).c_str());
}

// The renames of a marked update, completed. 0, or 8 when a rename fails.
int32_t CompleteSwap(const std::string& stem, const std::string& work) {
  for (const char* extension : kDatabaseFiles) {
    const std::string from = work + extension;
    if (Present(from) && std::rename(from.c_str(), (stem + extension).c_str()) != 0) {
      CAT_ERROR("Unable to put %s in place of the catalog file, errno = %d", from.c_str(), errno);
      return 8;
    }
  }
  RemoveWorkFiles(work);
  SyncDirectory(stem);
  ::unlink((stem + kMarkerExtension).c_str());
  SyncDirectory(stem);
  return 0;
}

// What an update a crash ended left: its renames completed when its marker is there,
// else its working copies removed. 0, or 8.
int32_t RecoverUpdate(const std::string& catalog) {
  const std::string stem = Stem(catalog);
  const std::string marker = stem + kMarkerExtension;
  if (Present(marker)) {
    std::FILE* in = qfn::OpenRegularStream(marker);
    char line[512] = {};
    const bool read = in != nullptr && std::fgets(line, sizeof line, in) != nullptr;
    if (in != nullptr) std::fclose(in);
    std::string work(line, strnlen(line, sizeof line));
    while (!work.empty() && (work.back() == '\n' || work.back() == '\r')) work.pop_back();
    if (!read || !IsWorkName(stem, work)) {
      CAT_ERROR("Catalog update marker %s does not name a working copy: removed", marker.c_str());
      ::unlink(marker.c_str());
    } else {
      CAT_NOTICE(QBSTR_WARNING, "Catalog update of %s by a process that ended completed",
                 catalog.c_str());
      if (int32_t status = CompleteSwap(stem, work)) return status;
    }
  }
  // Working copies without a marker: updates that ended before they were complete.
  std::error_code error;
  const std::string base = stem.substr(stem.find_last_of('/') + 1);
  for (const auto& entry : std::filesystem::directory_iterator(DirectoryOf(stem), error)) {
    const std::string file = entry.path().filename().string();
    const size_t dot = file.find('.');
    const std::string name = file.substr(0, dot);
    if (!IsWorkName(base, name)) continue;
    CAT_NOTICE(QBSTR_WARNING, "%s, left by a catalog update that did not end, removed",
               entry.path().c_str());
    ::unlink(entry.path().c_str());
  }
  return 0;
}

// One update of a catalog at a time, across processes: an exclusive lock on the file
// "<catalog>.LCK" for the whole update, which another updater is refused (status 3).
class UpdateLock {
 public:
  explicit UpdateLock(const std::string& catalog) {
    const std::string name = Stem(catalog) + kLockExtension;
    fd_ = qfn::OpenOwnerOnlyDescriptor(name.c_str(), O_RDWR | O_CREAT);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    CAT_ERROR("Catalog %s is being updated by another process (%s), errno = %d", catalog.c_str(),
              name.c_str(), errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  ~UpdateLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A working copy of the catalog file under a name of this update's own. 0, or the status.
int32_t MakeWorkingCopy(Update& u) {
  static std::atomic<uint32_t> made{0};
  const std::string catalog = u.anchor->fileName;
  u.work = Stem(catalog) + kWorkMark + std::to_string(::getpid()) + "_" + std::to_string(++made);
  RemoveWorkFiles(u.work);
  if (qbsiscpy(catalog.c_str(), u.work.c_str(), nullptr, 0) != 1) {
    CAT_ERROR("Unable to copy the catalog file %s: %s", catalog.c_str(), qbsismsg(*qbsiseno()));
    RemoveWorkFiles(u.work);
    u.work.clear();
    return 8;
  }
  int32_t reason = 0;
  if (int32_t status =
          qbskyof(u.work.c_str(), static_cast<int32_t>(u.work.size()), 3, &u.file, &reason)) {
    CAT_ERROR("KEY1_OpenFile abnormal return: status = %d, reason = %d", status, reason);
    RemoveWorkFiles(u.work);
    u.work.clear();
    return status;
  }
  return 0;
}

// The working copy, closed and on disk, put in the catalog file's place. 0, or 8.
int32_t CommitWorkingCopy(Update& u) {
  const std::string catalog = u.anchor->fileName;
  const std::string stem = Stem(catalog);
  for (const char* extension : kDatabaseFiles) {
    const int fd = ::open((u.work + extension).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced) {
      CAT_ERROR("Unable to sync %s%s, errno = %d", u.work.c_str(), extension, errno);
      return 8;
    }
  }
  SyncDirectory(stem);
  if (int error = qfn::ReplaceFile(stem + kMarkerExtension, u.work + "\n", 0600)) {
    CAT_ERROR("Unable to write the catalog update marker for %s, errno = %d", catalog.c_str(),
              error);
    return 8;
  }
  // Past the marker the update is made: what follows is completed by the next update
  // when it does not end here.
  int32_t status = CompleteSwap(stem, u.work);
  if (status != 0) return status;
  // A handle open on the catalog file reads the file it was opened on: it is opened
  // again on the new one.
  std::unique_lock<std::shared_mutex> exclusive(u.anchor->fileLock);
  if (u.anchor->file.object != nullptr) {
    CloseFile(&u.anchor->file);
    int32_t reason = 0;
    status = OpenCatalogFile(u.anchor, 0, &u.anchor->file, &reason);
    if (status != 0)
      CAT_ERROR("KEY1_OpenFile abnormal return: status = %d reason = %d", status, reason);
  }
  return status;
}

bool Blank(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (text[i] != ' ') return false;
  return true;
}

std::string Shown(const void* key, size_t length) {
  return std::string(static_cast<const char*>(key), length).c_str();
}

const KEY1_BasicGroup& Basic(const KEY1_Handle& handle) { return *handle.object->table->basic; }
const KEY1_UpdateGroup& Updates(const KEY1_Handle& handle) { return *handle.object->table->update; }

int32_t Reason(const KEY1_Handle& file) {
  int32_t reason = 0;
  if (file.object) Basic(file).QueryReason(KEY1_Word(file), file.object, &reason);
  return reason;
}

int32_t ReportInsertError(const Update& u, int32_t status, const void* key, size_t length) {
  CAT_ERROR("Key1_AddRecord failed for record with key \"%s\" ", Shown(key, length).c_str());
  const int32_t reason = Reason(u.file);
  if (status == 4) {
    CAT_ERROR("Reason: duplicate key (record bypassed)");
    return 0;
  }
  if (status == 8 && reason == 18)
    CAT_ERROR("Reason: file out of space; KEY1 status %d reason %d", status, reason);
  else
    CAT_ERROR("Reason: I/O error; KEY1 status %d reason %d", status, reason);
  return status;
}

int32_t ReportHeldError(const Update& u, const char* operation, int32_t status, const void* key,
                        size_t length, bool space) {
  CAT_ERROR("%s failed for record with key \"%s\" ", operation, Shown(key, length).c_str());
  const int32_t reason = Reason(u.file);
  if (space && status == 8 && reason == 18)
    CAT_ERROR("Reason: file out of space; KEY1 status %d reason %d", status, reason);
  else
    CAT_ERROR("Reason: I/O error; KEY1 status %d reason %d", status, reason);
  return status;
}

int32_t ReportWalkError(const Update& u, const char* operation, int32_t status, const void* key,
                        size_t length) {
  CAT_ERROR("%s failed ... status: %d, reason: %d", operation, status, Reason(u.file));
  CAT_ERROR("Generic key was \"%s \" ", Shown(key, length).c_str());
  return status;
}

// A catalog member: "CAT" (any case) as the 4th to 6th characters of its name, or after
// its last '.' followed by a blank or the end of the name.
bool IsCatalogMember(const char* name, size_t size) {
  const std::string text(name, strnlen(name, size));
  auto isCat = [&](size_t at) {
    return at + 3 <= text.size() && std::toupper(static_cast<unsigned char>(text[at])) == 'C' &&
           std::toupper(static_cast<unsigned char>(text[at + 1])) == 'A' &&
           std::toupper(static_cast<unsigned char>(text[at + 2])) == 'T';
  };
  if (isCat(3)) return true;
  const size_t dot = text.rfind('.');
  if (dot == std::string::npos || !isCat(dot + 1)) return false;
  return dot + 4 == text.size() || text[dot + 4] == ' ';
}

// The text length of a parameter record line: 180 for a '*' form, else the binary length
// byte (written back as two digits) or the two digits; anything above 180 counts as 180.
size_t ParameterTextLength(char* line) {
  if (line[57] == '*') return kParmDMaximum;
  uint32_t value = kParmDMaximum;
  if (line[58] == '\0') {
    value = static_cast<uint8_t>(line[57]);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02hd", static_cast<short>(value));
    std::memcpy(line + 57, digits, 2);
  } else {
    short number = 0;
    char field[3] = {line[57], line[58], '\0'};
    if (std::sscanf(field, "%2hd", &number) == 1) value = static_cast<uint16_t>(number);
  }
  return value > kParmDMaximum ? kParmDMaximum : value;
}

// The next record of a member into line (kLineBuffer bytes), normalised: its length from
// its letter, '@' and '#' read as 'Z', a trailing "*nnn" comment of A and T blanked.
int32_t GetNextRecordInMember(qbs_member_file_t* file, char* line, uint16_t* length) {
  std::memset(line, ' ', kLineBuffer);
  qbs_record_t record{line, static_cast<int16_t>(kLineBuffer), 0};
  if (uint32_t status = qbsqprdf(file, &record)) return static_cast<int32_t>(status);
  line[kLineBuffer - 1] = '\0';
  const char letter = line[0];
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const RecordType& type = RecordTypeOf(upper);
  if (type.recordLength == 0) {
    CAT_ERROR("Invalid Catalog record type '%c' (x'%02x') encountered", letter,
              static_cast<unsigned char>(letter));
    return 6;
  }
  size_t size = type.recordLength;
  if (letter == 'P') size = kParmDTextOffset + ParameterTextLength(line);
  if (letter == '@' || letter == '#') line[0] = 'Z';
  if (letter == 'A' || letter == 'T') {
    for (size_t at = size; at-- > 1;) {
      if (line[at] != '*') continue;
      bool comment = true;
      for (size_t i = at + 1; i < size; ++i)
        comment = comment && (line[i] == ' ' || std::isdigit(static_cast<unsigned char>(line[i])));
      if (comment) std::memset(line + at, ' ', size - at);
      break;
    }
  }
  *length = static_cast<uint16_t>(size);
  return 0;
}

int32_t DeleteGenericKeySequence(Update& u, const char* key, int32_t length, PackageEntry& entry,
                                 char letter) {
  KEY1_Handle cursor{};
  int32_t status =
      Updates(u.file).StartUpdate(KEY1_Word(u.file), u.file.object, key, length, &cursor);
  if (status != 0) {
    ++entry.errors;
    return ReportWalkError(u, "KEY1_StartUpdate", status, key, length);
  }
  std::vector<uint8_t> record(4096);
  while (status == 0) {
    int32_t read = 0;
    KEY1_Handle held{};
    status = Updates(cursor).ReadNextForUpdate(KEY1_Word(cursor), cursor.object, 0, record.data(),
                                               static_cast<int32_t>(record.size()), &read, &held);
    if (status != 0) break;
    const bool inside =
        read > length && std::memcmp(record.data() + kFileKeyOffset, key, length) == 0;
    const char type = static_cast<char>(record[0]);
    CAT_TRACE(RAS1_DETAIL, "Record read ... \"%40.40s\" ", reinterpret_cast<char*>(record.data()));
    const bool keep = !inside || ((type == 'Z' || type == '@') && entry.state != 'R') ||
                      (letter != '*' && type != letter);
    if (keep) {
      if (int32_t released = Updates(held).ReleaseHeldRecord(KEY1_Word(held), held.object)) {
        ++entry.errors;
        status = ReportHeldError(u, "KEY1_ReleaseHeldRecord", released, record.data() + 1,
                                 RecordTypeOf(type).keyPartLength, false);
        break;
      }
      if (!inside) status = 5;
      continue;
    }
    if (int32_t deleted = Updates(held).DeleteHeldRecord(KEY1_Word(held), held.object)) {
      ++entry.errors;
      status = ReportHeldError(u, "KEY1_DeleteHeldRecord", deleted, record.data() + 1,
                               RecordTypeOf(type).keyPartLength, false);
      break;
    }
    ++entry.deletes;
    CAT_TRACE(RAS1_FLOW, "Record with key \"%s\" deleted",
              Shown(record.data() + 1, RecordTypeOf(type).keyPartLength).c_str());
  }
  if (status == 5) {
    status = 0;
  } else if (status != 0) {
    ++entry.errors;
    CAT_ERROR("KEY1_ReadNextForUpdate failed for record with key \"%s\" ",
              Shown(key, length).c_str());
    CAT_ERROR("Status: %d, reason: %d", status, Reason(u.file));
  }
  int32_t reason = 0;
  if (int32_t ended = Basic(cursor).EndBrowse(KEY1_Word(cursor), cursor.object, &reason)) {
    ++entry.errors;
    ReportWalkError(u, "KEY1_EndUpdate", ended, key, length);
    if (status == 0) status = ended;
  }
  return status;
}

int32_t ProcessInstallMember(Update& u, qbs_member_file_t* file, const char* install) {
  const char* package = install + 9;
  const char* timestamp = install + 19;
  PackageEntry* entry = nullptr;
  bool skip = false;
  for (PackageEntry& known : u.packages)
    if (std::memcmp(known.package, package, 10) == 0) entry = &known;
  if (entry != nullptr) {
    if (std::memcmp(entry->timestamp, timestamp, 16) != 0) {
      if (entry->state == 'S') {
        std::memcpy(entry->member, u.member.c_str(), 10);
        std::memcpy(entry->timestamp, timestamp, 16);
        if (!Blank(install + 57, 10)) std::memcpy(entry->version, install + 57, 10);
        if (!Blank(install + 67, 10)) std::memcpy(entry->lowest, install + 67, 10);
        entry->state = 'R';
      } else {
        CAT_ERROR(
            "Install member \"%s\" ignored -- Package \"%s\"Installed previously in member \"%s\".",
            u.member.c_str(), entry->package, entry->member);
        skip = true;
      }
    } else {
      std::memcpy(entry->member, u.member.c_str(), 10);
      skip = true;
    }
    CAT_TRACE(RAS1_FLOW, "Processing installed package \"%s\" ", entry->package);
  } else if (u.packages.size() >= kMaxPackages) {
    CAT_ERROR("Number of installed packages exceeds the maximum of %d",
              static_cast<int>(kMaxPackages));
    return 7;
  } else {
    PackageEntry added;
    std::memcpy(added.member, u.member.c_str(), 10);
    std::memcpy(added.package, package, 10);
    std::memcpy(added.timestamp, timestamp, 16);
    std::memcpy(added.version, install + 57, 10);
    std::memcpy(added.lowest, install + 67, 10);
    added.state = 'N';
    u.packages.push_back(added);
    entry = &u.packages.back();
    CAT_TRACE(RAS1_FLOW, "Processing new package \"%s\" ", entry->package);
  }
  if (skip) return 0;
  if (u.file.object == nullptr) {
    if (int32_t status = MakeWorkingCopy(u)) return status;
  }
  if (entry->state == 'R') {
    if (int32_t status = DeleteGenericKeySequence(u, install + 1, 8, *entry, '*')) return status;
    entry->state = 'U';
    entry->records = 0;
  }
  const uint32_t before = entry->records;
  char line[kLineBuffer];
  uint16_t length = 0;
  int32_t status = 0;
  while (status == 0) {
    status = GetNextRecordInMember(file, line, &length);
    if (status != 0) break;
    ++entry->records;
    if (std::islower(static_cast<unsigned char>(line[0]))) {
      CAT_ERROR("Install member \"%s\", record %d:", u.member.c_str(),
                static_cast<int>(entry->records));
      CAT_ERROR("Delete records not valid in a NEW install member");
      return 6;
    }
    // The install timestamp follows the record; an application record takes it (and the
    // package name) where the member leaves them blank.
    std::memcpy(line + length, entry->timestamp, kInstallTimestampLength);
    if (line[0] == 'A') {
      if (Blank(line + 97, 16)) std::memcpy(line + 97, entry->timestamp, 16);
      if (Blank(line + 113, 10)) std::memcpy(line + 113, entry->package, 10);
    }
    const uint16_t keyPart = RecordTypeOf(line[0]).keyPartLength;
    const int32_t added =
        Basic(u.file).AddRecord(KEY1_Word(u.file), u.file.object, line + 1, kKeyLength, line,
                                length + kInstallTimestampLength);
    if (added != 0) {
      ++entry->errors;
      status = ReportInsertError(u, added, line + 1, keyPart);
    } else {
      ++entry->inserts;
      CAT_TRACE(RAS1_FLOW, "Record with key \"%s\" added", Shown(line + 1, keyPart).c_str());
    }
  }
  if (status != 5) return status;
  if (entry->records > before || entry->state != 'N') {
    const int32_t added =
        Basic(u.file).AddRecord(KEY1_Word(u.file), u.file.object, install + 1, kKeyLength, install,
                                RecordTypeOf('Z').recordLength);
    if (added != 0) {
      ++entry->errors;
      return ReportInsertError(u, added, install + 1, 34);
    }
    ++entry->inserts;
    ++entry->records;
    CAT_TRACE(RAS1_FLOW, "Record with key \"%s\" added", Shown(install + 1, 34).c_str());
  } else {
    CAT_ERROR("Install member \"%s\" ignored -- no readable data", u.member.c_str());
  }
  return 0;
}

void LastInstallation(const PackageEntry& entry, char* record) {
  if (entry.errors == 0) {
    std::memcpy(record + 93, entry.timestamp, 16);
    return;
  }
  std::memset(record + 93, ' ', 16);
  CAT_ERROR("Catalog Package Errors %d Member %.10s Name %.10s Version %.10s Date %.16s",
            static_cast<int>(entry.errors), entry.member, entry.package, entry.version,
            entry.timestamp);
}

int32_t UpdatePackageRecords(Update& u) {
  for (const PackageEntry& entry : u.packages) {
    char record[kPackageRecord + 1];
    std::memset(record, ' ', kPackageRecord);
    std::memcpy(record, kPackageEyeCatcher, 9);
    std::memcpy(record + 9, entry.package, 10);
    if (entry.state == 'U') {
      char stored[4096];
      int32_t read = 0;
      KEY1_Handle held{};
      const int32_t status =
          Updates(u.file).ReadByKeyForUpdate(KEY1_Word(u.file), u.file.object, record + 1,
                                             kKeyLength, stored, sizeof stored, &read, &held);
      if (status != 0) {
        CAT_ERROR("Read-for-update of package rec \"%s\" failed:", entry.package);
        CAT_ERROR("KEY1_ReadByKeyForUpdate status %d", status);
        if (status == 4 || status == 5) continue;
        return status;
      }
      if (read < static_cast<int32_t>(kPackageRecord))
        std::memset(stored + read, ' ', kPackageRecord - read);
      LastInstallation(entry, stored);
      if (!Blank(entry.version, 10)) std::memcpy(stored + 73, entry.version, 10);
      if (!Blank(entry.lowest, 10)) std::memcpy(stored + 83, entry.lowest, 10);
      if (int32_t updated = Updates(held).UpdateHeldRecord(KEY1_Word(held), held.object, stored,
                                                           static_cast<int32_t>(kPackageRecord))) {
        const int32_t answer =
            ReportHeldError(u, "KEY1_UpdateHeldRecord", updated, record + 1, 18, true);
        if (answer != 0 && answer != 4 && answer != 5) return answer;
      }
    } else if (entry.state == 'N') {
      std::memcpy(record + 57, entry.timestamp, 16);
      LastInstallation(entry, record);
      std::memcpy(record + 73, entry.version, 10);
      std::memcpy(record + 83, entry.lowest, 10);
      if (int32_t added =
              Basic(u.file).AddRecord(KEY1_Word(u.file), u.file.object, record + 1, kKeyLength,
                                      record, static_cast<int32_t>(kPackageRecord))) {
        const int32_t answer = ReportInsertError(u, added, record + 1, 18);
        if (answer != 0 && answer != 4 && answer != 5) return answer;
      }
    }
  }
  return 0;
}

// The package records at the start of the catalog file, as entries in state 'S'.
int32_t ReadPackageRecords(Update& u) {
  KEY1_Handle file{};
  int32_t reason = 0;
  // A handle of its own: file users may be reading through the anchor's meanwhile.
  if (int32_t status = OpenCatalogFile(u.anchor, 0, &file, &reason)) {
    CAT_ERROR("KEY1_OpenFile abnormal return: status = %d; reason = %d", status, reason);
    return status;
  }
  KEY1_Handle cursor{};
  if (SetBrowse(file, nullptr, 0, &cursor) == 0) {
    char record[4096];
    for (;;) {
      int32_t read = 0;
      const int32_t status =
          Basic(cursor).ReadNext(KEY1_Word(cursor), cursor.object, 0, record, sizeof record, &read);
      if (status != 0) {
        if (status != 5 || !u.packages.empty())
          CAT_ERROR("Problem reading timestamp records: status = %d", status);
        break;
      }
      if (read < 9 || std::memcmp(record, kPackageEyeCatcher, 9) != 0) break;
      if (u.packages.size() >= kMaxPackages) {
        CAT_ERROR("Number of installed packages exceeds the maximum of %d",
                  static_cast<int>(kMaxPackages));
        break;
      }
      if (read < static_cast<int32_t>(kPackageRecord))
        std::memset(record + read, ' ', kPackageRecord - read);
      PackageEntry entry;
      std::memcpy(entry.package, record + 9, 10);
      std::memcpy(entry.timestamp, record + 93, 16);
      std::memcpy(entry.version, record + 73, 10);
      std::memcpy(entry.lowest, record + 83, 10);
      u.packages.push_back(entry);
    }
    CAT_TRACE(RAS1_FLOW, "Catalog data is from %d existing installed packages",
              static_cast<int>(u.packages.size()));
    EndCursor(&cursor);
  }
  CloseFile(&file);
  return 0;
}

int32_t ApplyMembers(Update& u, qbs_library_t* library, uint32_t* read, uint32_t* bypassed) {
  char name[256];
  for (;;) {
    qbs_member_seq_t* sequence = nullptr;
    std::memset(name, ' ', sizeof name);
    const uint32_t next = qbsqprdd(library, name, &sequence);
    if (next == 5) return 0;
    if (next != 0) return static_cast<int32_t>(next);
    name[sizeof name - 1] = '\0';
    if (!IsCatalogMember(name, sizeof name)) {
      ++*bypassed;
      continue;
    }
    const std::string memberName(name, 10);
    qbs_member_file_t* member = nullptr;
    const uint32_t opened = qbsqpopf(sequence, name, &member);
    if (opened == 5) {
      CAT_ERROR("Unreadable or empty install member \"%s\" ignored", memberName.c_str());
      continue;
    }
    if (opened != 0) return static_cast<int32_t>(opened);
    ++*read;
    u.member = memberName;
    char install[kLineBuffer];
    uint16_t length = 0;
    int32_t status = GetNextRecordInMember(member, install, &length);
    if (status == 5) {
      CAT_ERROR("Empty install member \"%s\" ignored", memberName.c_str());
      status = 0;
    } else if (status == 0 && install[0] == 'Z' && !Blank(install + 19, 16)) {
      status = ProcessInstallMember(u, member, install);
    } else if (status == 0 && install[0] == 'Z') {
      CAT_ERROR("Install member \"%s\" ignored: no timestamp in install record",
                memberName.c_str());
      status = 6;
    } else if (status == 0) {
      CAT_ERROR("Install member \"%s\" ignored: no install record", memberName.c_str());
      status = 6;
    }
    qbsqpclf(member);
    if (status != 0) return status;
  }
}

}  // namespace

int32_t UpdateCatalog(CatalogAnchor* anchor) {
  static RAS1_EPB trace = {"UpdateCatalog", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  Update u{anchor, {}, {}, {}, {}};
  u.packages.reserve(kMaxPackages);
  const UpdateLock lock(anchor->fileName);
  if (!lock.held()) return flow.Exit(__LINE__, 3);
  if (int32_t status = RecoverUpdate(anchor->fileName)) return flow.Exit(__LINE__, status);
  if (int32_t status = ReadPackageRecords(u)) return flow.Exit(__LINE__, status);
  int32_t status = 0;
  qbs_library_t* library = nullptr;
  if (uint32_t opened = qbsqpopd(anchor->libraryName, 0, &library)) {
    CAT_ERROR("ZUR1_OpenDir abnormal return: status = %d", static_cast<int>(opened));
    CAT_ERROR("Install Library missing or unreadable -- No JQ/DS Catalog changes attempted");
    return flow.Exit(__LINE__, 0);
  }
  uint32_t read = 0, bypassed = 0;
  status = ApplyMembers(u, library, &read, &bypassed);
  if (status == 0 && read > 0) {
    if (CAT_TRACING(RAS1_INPUT | RAS1_FLOW)) {
      CAT_TRACE(RAS1_INPUT | RAS1_FLOW, "                 INSTALL DATASET MEMBER PROCESSING");
      CAT_TRACE(RAS1_INPUT | RAS1_FLOW,
                "   MEMBER     PACKAGE   RECORDS  INSERTS  UPDATES  DELETES  ERRORS     TIMESTAMP  "
                "   VERSION");
      for (const PackageEntry& e : u.packages)
        CAT_TRACE(RAS1_INPUT | RAS1_FLOW,
                  " %-10s  %-10s %5d    %5d    %5d    %5d   %5d   %.16s  %.10s", e.member,
                  e.package, static_cast<int>(e.records), static_cast<int>(e.inserts),
                  static_cast<int>(e.updates), static_cast<int>(e.deletes),
                  static_cast<int>(e.errors), e.timestamp, e.version);
    }
    uint32_t changes = 0;
    for (const PackageEntry& e : u.packages) changes += e.inserts + e.updates + e.deletes;
    if (changes > 0 && u.file.object != nullptr) status = UpdatePackageRecords(u);
    if (bypassed > 0)
      CAT_TRACE(RAS1_FLOW, "%d non-Catalog members were bypassed", static_cast<int>(bypassed));
  } else if (status == 0) {
    CAT_ERROR("Install Library has no (readable) members -- No JQ/DS Catalog changes attempted");
  }
  if (u.file.object != nullptr) {
    const int32_t closed = CloseFile(&u.file);
    if (status == 0) status = closed;
  }
  if (!u.work.empty()) {
    // All of it or none: an update that failed leaves the catalog file as it was.
    if (status == 0) status = CommitWorkingCopy(u);
    if (status != 0 && !Present(Stem(anchor->fileName) + kMarkerExtension)) {
      CAT_ERROR("JQ/DS Catalog left as it was before the update");
      RemoveWorkFiles(u.work);
    }
  }
  qbsqpcld(library);
  return flow.Exit(__LINE__, status);
}

}  // namespace qlbcore::catalog
