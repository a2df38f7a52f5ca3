/*
 * Appends, clears and reads back the records of a log; processes share state through the store
 * file and its lock, not through memory. WriteEvent fills in what the caller left unset, takes the
 * lock, numbers the record after the last one and appends a line made of a readable part and the
 * encoded record, and Wrap may first put a shorter file in place. A handle carries just the log
 * name, so reads open the file anew and see what was written since. ReadEventLog finds its start
 * by binary search, which needs record numbers to rise through the file.
 */
#include "qevtlog/event_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "eventlog_settings.h"
#include "logon/logon.h"
#include "qevtlog/event_accounts.h"
#include "qevtlog/event_sources.h"
#include "qfn/settings.h"
#include "record_line.h"
#include "store_file.h"

namespace qevt {

namespace {

using detail::StoreFile;
using detail::StoreLock;

const char* TypeWord(uint16_t type) {
  switch (type) {
    case EVENTLOG_ERROR_TYPE:
      return "ERROR";
    case EVENTLOG_WARNING_TYPE:
      return "WARNING";
    case EVENTLOG_INFORMATION_TYPE:
      return "INFORMATION";
    // Success, both audit types and unknown values share this word; the exact type stays in the
    // record that is encoded beside the readable text.
    default:
      return "EVENT";
  }
}

// Line ends inside a text would split the readable line.
std::string OneLine(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

// The readable part: write time, source, type, number, category and the strings.
std::string ReadableLine(const EventRecord& record) {
  time_t written = static_cast<time_t>(record.time_written);
  struct tm utc {};
  gmtime_r(&written, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  char head[96];
  // Type 1, event 1000 and category 2 give " ERROR 0x000003E8 2 ".
  std::snprintf(head, sizeof head, " %s 0x%08X %u ", TypeWord(record.event_type), record.event_id,
                record.category);
  std::string text;
  for (size_t i = 0; i < record.strings.size(); ++i) {
    if (i) text += ' ';
    text += OneLine(record.strings[i]);
  }
  return std::string(stamp) + " " + OneLine(record.source) + head + text;
}

// A write may take part of the bytes, so the loop goes on from done, and an interrupted call is
// repeated. On failure a part may already be in the file; WriteEvent ends such a line before it
// appends the next record.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Drops the oldest lines until the file leaves room for incoming bytes (under the
// writers' lock): the kept lines go to a new file that takes the old one's place.
bool Wrap(const std::string& path, StoreFile& file, uint64_t incoming, uint64_t limit) {
  uint64_t size = file.size();
  uint64_t keep_from = 0;
  // Whole lines are dropped from the front. With limit 4096, a file of 4000 bytes in lines of 100
  // and 300 incoming bytes, the total falls from 4300 over 4200 and 4100 to 4000, so keep_from
  // ends at 300 and three records go.
  while (keep_from < size && size - keep_from + incoming > limit)
    keep_from = file.NextLineStart(keep_from);
  // A name of its own (mkstemp: new, owner-only), never one another user could have
  // placed a link under.
  std::string temporary = path + ".XXXXXX";
  // mkostemp writes the name it chose into temporary, which the rename and the unlink below then
  // use. The file lies beside the store file, because rename does not work across file systems.
  StoreFile kept(mkostemp(temporary.data(), O_CLOEXEC));
  if (!kept.open()) return false;
  std::string chunk(64 * 1024, '\0');
  bool copied = true;
  for (uint64_t at = keep_from; at < size && copied;) {
    ssize_t got = pread(file.fd(), chunk.data(), chunk.size(), static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    copied = WriteAll(kept.fd(), chunk.substr(0, static_cast<size_t>(got)));
    at += static_cast<uint64_t>(got);
  }
  // The rename swaps the file in one step, so a reader that has the old file open, with or without
  // the lock, goes on reading the old contents undisturbed.
  if (copied && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

bool WithinLimits(const NewEvent& event) {
  if (event.source.empty() || event.source.size() > kMaxStringBytes) return false;
  if (event.strings.size() > kMaxInsertionStrings || event.data.size() > kMaxDataBytes)
    return false;
  for (const std::string& text : event.strings)
    if (text.size() > kMaxStringBytes) return false;
  return true;
}

// The host part of a server name ("\\host" or "host").
std::string ServerHost(const char* server) {
  std::string host = server ? server : "";
  // Leading separators of either kind are skipped: "\\host" and "//host" both give "host", and a
  // text of separators alone counts as this machine.
  size_t skip = host.find_first_not_of("\\/");
  return skip == std::string::npos ? std::string() : host.substr(skip);
}

}  // namespace

bool IsValidLogName(const std::string& log) {
  if (log.empty() || log.size() > 255 || log == "." || log == "..") return false;
  // Unsigned, because where char is signed the bytes of a non-ASCII UTF-8 letter would be negative
  // and fall below the blank, which would refuse the name.
  for (unsigned char c : log)
    if (c < ' ' || c == 0x7F || c == '/' || c == '\\') return false;
  return true;
}

std::string StoreFilePath(const std::string& log) {
  return detail::StoreDirectory() + "/" + log + ".log";
}

uint32_t WriteEvent(const NewEvent& event, uint32_t* record_number) {
  if (!IsValidLogName(event.log) || !WithinLimits(event)) return ERROR_INVALID_PARAMETER;
  EventRecord record;
  record.time_written = static_cast<uint32_t>(time(nullptr));
  record.time_generated = event.time_generated.value_or(record.time_written);
  record.event_id = event.event_id;
  record.event_type = event.event_type;
  record.category = event.category;
  record.source = event.source;
  record.computer = event.computer.value_or(ComputerName());
  record.user_sid = event.user_sid.value_or(ProcessUserSid());
  record.strings = event.strings;
  record.data = event.data;

  const std::string path = StoreFilePath(event.log);
  // Held from reading the last number until the line is written. Without it two writers could both
  // read 41 and both append a record 42.
  StoreLock lock(path, true);
  if (!lock.locked()) return ERROR_WRITE_FAULT;
  auto file = std::make_unique<StoreFile>(path, O_RDWR | O_CREAT | O_APPEND);
  if (!file->open()) return ERROR_WRITE_FAULT;
  record.record_number = file->LastNumber().value_or(0) + 1;
  if (record.record_number == 0) record.record_number = 1;  // past the last number: start again
  std::string line = detail::EncodeRecordLine(record, ReadableLine(record)) + "\n";
  // A line left without its end by a writer that died is closed first.
  if (!file->EndsWithLineEnd()) line.insert(0, "\n");
  uint64_t limit = static_cast<uint64_t>(qfn::ReadSetting(settings::kMaxSize));
  if (file->size() + line.size() > limit) {
    // Refused before anything is appended, so the number is not used up and the next record that
    // fits gets it.
    if (!qfn::ReadSetting(settings::kWrap)) return ERROR_LOG_FILE_FULL;
    if (!Wrap(path, *file, line.size(), limit)) return ERROR_WRITE_FAULT;
    // Wrap has put another file under the path, and the old descriptor still refers to the
    // replaced one; a record written there would be lost. The record keeps the number taken before
    // the wrap, so numbering goes on even when no old line was kept.
    file = std::make_unique<StoreFile>(path, O_RDWR | O_CREAT | O_APPEND);
    if (!file->open()) return ERROR_WRITE_FAULT;
  }
  if (!WriteAll(file->fd(), line)) return ERROR_WRITE_FAULT;
  if (record_number) *record_number = record.record_number;
  return ERROR_SUCCESS;
}

uint32_t ClearEventLog(const std::string& log) {
  if (!IsValidLogName(log)) return ERROR_INVALID_PARAMETER;
  const std::string path = StoreFilePath(log);
  StoreLock lock(path, true);
  if (!lock.locked()) return ERROR_WRITE_FAULT;
  // Truncated under the writers' lock, so it cannot fall between another writer's reading of the
  // last number and its append.
  StoreFile file(path, O_WRONLY | O_CREAT | O_TRUNC);
  return file.open() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

uint32_t OpenEventLog(const char* server, const char* log,
                      std::unique_ptr<EventLogHandle>* handle) {
  handle->reset();
  std::string name = log ? log : "";
  if (!IsValidLogName(name)) return ERROR_INVALID_PARAMETER;
  std::string host = ServerHost(server);
  // Checked before the log is looked up, so a refused host gives the same answer whether or not
  // the log exists.
  if (!host.empty() && !qlogon::IsOwnHost(host) && !qlogon::ThreadMayReadHost(host))
    return ERROR_ACCESS_DENIED;
  struct stat status {};
  bool known = name == "Application" || name == "System" || name == "Security" ||
               ::stat(StoreFilePath(name).c_str(), &status) == 0 || IsLogRegistered(name);
  if (!known) return ERROR_FILE_NOT_FOUND;
  *handle = std::make_unique<EventLogHandle>(name);
  return ERROR_SUCCESS;
}

namespace {

// The oldest and newest record numbers of the log, read under its lock.
void OldestAndNewest(const EventLogHandle& handle, uint32_t* oldest, uint32_t* newest) {
  *oldest = *newest = 0;
  const std::string path = StoreFilePath(handle.log());
  // Whether the lock was obtained is not asked, since readers go on without it. It is declared
  // before the file, so the file is closed before the lock is released.
  StoreLock lock(path, false);
  StoreFile file(path, O_RDONLY);
  if (!file.open()) return;
  *oldest = file.FirstNumberFrom(0, nullptr).value_or(0);
  *newest = file.LastNumber().value_or(0);
  if (*newest < *oldest) *newest = *oldest;  // a damaged file
}

}  // namespace

uint32_t GetOldestEventLogRecord(const EventLogHandle& handle, uint32_t* oldest) {
  uint32_t newest = 0;
  OldestAndNewest(handle, oldest, &newest);
  return ERROR_SUCCESS;
}

uint32_t GetNumberOfEventLogRecords(const EventLogHandle& handle, uint32_t* count) {
  uint32_t oldest = 0, newest = 0;
  // An oldest number of 0 means no record and needs its own case, as 0 - 0 + 1 would count one.
  // Oldest 5 and newest 9 give 5.
  OldestAndNewest(handle, &oldest, &newest);
  *count = oldest == 0 ? 0 : newest - oldest + 1;
  return ERROR_SUCCESS;
}

uint32_t ReadEventLog(const EventLogHandle& handle, uint32_t from, size_t byte_budget,
                      std::vector<EventRecord>* records) {
  records->clear();
  const std::string path = StoreFilePath(handle.log());
  StoreLock lock(path, false);
  StoreFile file(path, O_RDONLY);
  // A log that is known but has no store file yet reads as empty, not as an error.
  if (!file.open()) return errno == ENOENT ? ERROR_HANDLE_EOF : ERROR_READ_FAULT;

  // The first line to read: a search over byte offsets, lo a line whose record is below
  // from, hi the start of a line at or past it (or the end).
  uint64_t size = file.size();
  uint64_t lo = 0, hi = size;
  uint64_t first_at = 0;
  std::optional<uint32_t> first = file.FirstNumberFrom(0, &first_at);
  if (!first) return ERROR_HANDLE_EOF;
  if (*first >= from) {
    hi = first_at;
  } else {
    lo = first_at;
    // Eight records of 100 bytes, from = 5: lo 0 and hi 800 probe 400 (record 5), so hi is 400;
    // probes at 200 and 300 (records 3 and 4) raise lo to 300; the next probe gives 400, not below
    // hi, so the walk ends the search with hi at 400, the start of record 5.
    while (true) {
      uint64_t mid = lo + (hi - lo) / 2;
      // One byte back, so that a line starting exactly at mid is found and not the one after it.
      uint64_t probe = file.NextLineStart(mid > lo ? mid - 1 : lo);
      if (probe <= lo) probe = file.NextLineStart(lo);
      if (probe >= hi) {
        // No line starts between mid and hi: walk the lines after lo.
        uint64_t at = file.NextLineStart(lo);
        while (at < hi) {
          uint64_t sound_at = 0;
          std::optional<uint32_t> number = file.FirstNumberFrom(at, &sound_at);
          if (!number || sound_at >= hi || *number >= from) break;
          at = file.NextLineStart(sound_at);
        }
        hi = at;
        break;
      }
      uint64_t sound_at = 0;
      std::optional<uint32_t> number = file.FirstNumberFrom(probe, &sound_at);
      // FirstNumberFrom passes over damaged lines, so sound_at may lie past probe. When no sound
      // line is left before hi, hi can move down to probe, because only damaged lines lie between
      // them.
      if (number && sound_at < hi && *number < from)
        lo = sound_at;
      else
        hi = probe;
    }
  }

  size_t used = 0;
  std::string_view line;
  uint64_t next = 0;
  bool damaged = false;
  for (uint64_t at = hi; file.LineAt(at, &line, &next, &damaged); at = next) {
    // With three lines of 100 bytes and a budget of 250, two are returned, since the third would
    // make 300. The check on an empty result lets the first record through even with a budget of
    // 0.
    if (!records->empty() && used + line.size() > byte_budget) break;
    if (damaged) continue;
    std::optional<EventRecord> record = detail::DecodeRecordLine(line);
    if (!record || record->record_number < from) continue;
    used += line.size();
    records->push_back(std::move(*record));
  }
  return records->empty() ? ERROR_HANDLE_EOF : ERROR_SUCCESS;
}

}  // namespace qevt
