// The event-log store: one append-only file per log (Application, System, Security and
// named logs), one record a line, with record numbers that stay consecutive when several
// processes write (the writers take a file lock). The file layout is in README.md.
//
// A call waits kStoreLockWait at most for the log's lock, so that a process stopped while
// it holds it (Ctrl-Z, a debugger) holds no other: a writer then fails (ERROR_WRITE_FAULT,
// nothing written), a reader reads without the lock, and the trace says so once.
//
// Settings:
//   QUENDAL_EVENTLOG_DIR       directory of the store files (default
//                              $QUENDAL_HOME/logs/eventlog); the file of a log is
//                              "<log>.log", its lock "<log>.lock"
//   QUENDAL_EVENTLOG_MAX_SIZE  bytes a store file may reach; a write that would pass it
//                              drops the oldest records first (the log wraps)
//   QUENDAL_EVENTLOG_WRAP      Y (default); N: such a write is refused instead and the
//                              log keeps its records (the log is full until cleared)
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qevt {

// Windows error numbers of these calls.
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_HANDLE_EOF = 38;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_WRITE_FAULT = 29;
constexpr uint32_t ERROR_READ_FAULT = 30;
constexpr uint32_t ERROR_LOG_FILE_FULL = 1502;

// The most a call waits for the log's lock that another process holds.
constexpr std::chrono::seconds kStoreLockWait{2};

// Event types.
constexpr uint16_t EVENTLOG_SUCCESS = 0;
constexpr uint16_t EVENTLOG_ERROR_TYPE = 1;
constexpr uint16_t EVENTLOG_WARNING_TYPE = 2;
constexpr uint16_t EVENTLOG_INFORMATION_TYPE = 4;
constexpr uint16_t EVENTLOG_AUDIT_SUCCESS = 8;
constexpr uint16_t EVENTLOG_AUDIT_FAILURE = 16;

// Limits of one record: more strings or longer texts are refused by the writer, and a
// stored line longer than the line limit is taken for damage by the reader.
constexpr size_t kMaxInsertionStrings = 256;
constexpr size_t kMaxStringBytes = 32 * 1024;
constexpr size_t kMaxDataBytes = 64 * 1024;
constexpr size_t kMaxRecordLine = 1024 * 1024;

// One record as the reader returns it. Texts are UTF-8 (the callers that want wide text
// convert).
struct EventRecord {
  uint32_t record_number = 0;
  uint32_t time_generated = 0;  // seconds since 1970
  uint32_t time_written = 0;
  uint32_t event_id = 0;
  uint16_t event_type = 0;
  uint16_t category = 0;
  std::string source;
  std::string computer;
  std::string user_sid;  // "S-1-..." or empty for none
  std::vector<std::string> strings;
  std::vector<uint8_t> data;
};

// One record to write. Texts are UTF-8.
struct NewEvent {
  std::string log = "Application";
  std::string source;
  uint32_t event_id = 0;
  uint16_t event_type = EVENTLOG_INFORMATION_TYPE;
  uint16_t category = 0;
  std::vector<std::string> strings;
  std::vector<uint8_t> data;
  // Unset: the writing process's account, this host, the time of writing.
  std::optional<std::string> user_sid;  // an empty text writes a record without SID
  std::optional<std::string> computer;
  std::optional<uint32_t> time_generated;
};

// True for a name a log may have: 1 to 255 characters, no path separator, no control
// character, not "." or "..".
bool IsValidLogName(const std::string& log);
// The store file of the log, in the store directory.
std::string StoreFilePath(const std::string& log);

// Appends the record under the log's file lock; its number is the newest one plus 1 (1 in
// an empty log). ERROR_INVALID_PARAMETER for a bad log name, an empty source or a record
// over the limits; ERROR_LOG_FILE_FULL when the record would pass the size of a log that
// does not wrap; ERROR_WRITE_FAULT when the store cannot be written.
uint32_t WriteEvent(const NewEvent& event, uint32_t* record_number = nullptr);

// Empties the log; the next record is number 1 again.
uint32_t ClearEventLog(const std::string& log);

// An open log, local or on a server.
class EventLogHandle {
 public:
  explicit EventLogHandle(std::string log) : log_(std::move(log)) {}
  const std::string& log() const { return log_; }

 private:
  std::string log_;
};

// Opens the log on the server ("\\host", "host", null or empty for this machine). A
// remote host answers with this machine's logs to a thread that may read it (the logon
// stand-in's share connection), else ERROR_ACCESS_DENIED. A log that has neither a store
// file nor a registry key (and is not Application, System or Security) gives
// ERROR_FILE_NOT_FOUND.
uint32_t OpenEventLog(const char* server, const char* log, std::unique_ptr<EventLogHandle>* handle);
// The number of the oldest record; 0 for an empty log.
uint32_t GetOldestEventLogRecord(const EventLogHandle& handle, uint32_t* oldest);
// How many records the log holds (newest - oldest + 1; 0 for an empty log).
uint32_t GetNumberOfEventLogRecords(const EventLogHandle& handle, uint32_t* count);
// Reads forward from the first record numbered from or above: whole records, as many as
// fit byte_budget bytes of their stored lines and always at least one, so that no record
// is too large to be read. ERROR_HANDLE_EOF when there is none. Damaged lines are passed
// over.
uint32_t ReadEventLog(const EventLogHandle& handle, uint32_t from, size_t byte_budget,
                      std::vector<EventRecord>* records);

}  // namespace qevt
