// The readable texts of one event-log record: its message, formatted with the record's
// insertion strings from the message catalogues its source registered, and its category
// name. Catalogues are looked up in this machine's registry and loaded once per process,
// also for records read from a remote host's log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_eventlog/source_files_cache.h"
#include "qevtlog/event_store.h"
#include "qreg/registry.h"

namespace qevt {
class MessageModule;
}

namespace gnxhost {

// One record being formatted. The constructor throws std::runtime_error named after the
// registry call that failed ("RegOpenKeyEx" when the log has no key). With a cache, the
// catalogue files of a source already looked up in it are taken from there.
class KEventRecord {
 public:
  KEventRecord(const char* log_name, const qevt::EventRecord* record,
               SourceFilesCache* cache = nullptr);
  ~KEventRecord() = default;
  KEventRecord(const KEventRecord&) = delete;
  KEventRecord& operator=(const KEventRecord&) = delete;

  const qevt::EventRecord& record() const { return *record_; }
  // The insertion strings, as many as the record has.
  const std::vector<std::string>& inserts() const { return inserts_; }
  const std::string& eventMessageFiles() const { return event_message_files_; }
  bool eventMessageFileFound() const { return event_message_file_found_; }
  const std::string& categoryMessageFile() const { return category_message_file_; }
  bool categoryMessageFileFound() const { return category_message_file_found_; }
  // The loaded category catalogue, or null (kept by the process-wide cache).
  const qevt::MessageModule* categoryModule() const { return category_module_; }

 private:
  void ResolveInserts();
  void FindResourceFiles(const char* log_name, SourceFilesCache* cache);
  void Use(const SourceFiles& files);

  const qevt::EventRecord* record_;
  std::vector<std::string> inserts_;
  std::string event_message_files_;
  bool event_message_file_found_ = false;
  std::string category_message_file_;
  bool category_message_file_found_ = false;
  const qevt::MessageModule* category_module_ = nullptr;
};

// Reads a text value of the open key into out, expanding environment references of an
// expandable one; false when the value is missing, of another type, or longer than size
// bytes (expanded or not).
bool ExpandRegValue(const char* value_name, QREG_HKEY key, std::string* out, uint32_t size);

// The message and category texts of the record (UTF-8). new_api tells whether the host
// runs the newer event-log service (numbers of Security events).
void DisplayRecord(const KEventRecord& record, std::string* message, std::string* category,
                   const char* log_name, bool new_api);

// The message of the number from the first catalogue of the ";"-separated list that has
// it, unformatted; nothing when none does.
std::optional<std::string> FormatMessageFromDLL(const std::string& files, uint32_t number);

// Appends the insertion strings, separated by ", ", and "." to text.
void DefaultText(const KEventRecord& record, const std::vector<std::string>& inserts,
                 std::string* text);

// Parameter substitution: nothing fills a parameter catalogue, so there is never an
// output text and parameter references stay as they are.
std::optional<std::string> ModifyParameter(const KEventRecord& record, const std::string& text);

// The catalogue of a path from the process-wide cache, loaded on first use; null when
// it cannot be loaded (tried again next time).
const qevt::MessageModule* CachedMessageModule(const std::string& path);

}  // namespace gnxhost
