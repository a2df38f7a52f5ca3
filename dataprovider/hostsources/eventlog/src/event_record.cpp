/*
 * Turns a raw event-log record into readable message and category text. Building a KEventRecord
 * looks up, under the log's registry key, which module files hold the texts of the record's
 * source; a per-collection cache can answer that instead. DisplayRecord then asks those modules
 * for the category and message and fills in the record's own strings. Modules come from one
 * process-wide cache behind a mutex, so they are shared between threads and records. The
 * constructor throws when the log's key cannot be opened or closed, so callers must be ready to
 * catch.
 */
#include "gnxhost_eventlog/event_record.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "gnxhost_runtime/trace.h"
#include "qevtlog/event_sources.h"
#include "qevtlog/message_catalogue.h"
#include "qfn/path.h"

namespace gnxhost {

namespace {

// Registry values (a module path list, a source name) are read into at most this many
// bytes.
constexpr uint32_t kValueBufferSize = 8192;
// In the log named Security, event numbers above this are lowered by it when the new event-log
// service is absent: 4624 is looked up as 4624 - 4096 = 528.
constexpr uint32_t kSecurityOffset = 4096;

// An open registry key, closed when the scope ends.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_) QREG_CloseKey(key_);
  }
  // Not copyable, because two owners would close the same handle twice.
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  // Lets an open call write the handle in place. Use it only while no key is held, since a handle
  // already there would be overwritten and never closed.
  QREG_HKEY* out() { return &key_; }
  QREG_HKEY get() const { return key_; }
  bool open() const { return key_ != nullptr; }
  // Closes now; false when the registry refused.
  bool close() {
    QREG_HKEY key = key_;
    // Cleared before the close, so the destructor does not close the handle a second time, even
    // when the registry refuses.
    key_ = nullptr;
    return key == nullptr || QREG_CloseKey(key) == QREG_SUCCESS;
  }

 private:
  QREG_HKEY key_ = nullptr;
};

// Catalogues by path, loaded once and kept for the life of the process.
struct ModuleCache {
  // Guards modules. It is held for the look-up and the insert, but not while a module loads.
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<qevt::MessageModule>> modules;
};

ModuleCache& Cache() {
  // The pointers given out by CachedMessageModule rest on this: an entry that is never removed
  // cannot leave a record with a dangling module.
  static ModuleCache* cache = new ModuleCache;  // never emptied, never freed
  return *cache;
}

bool OpenForReading(const std::string& path, RegistryKey* key) {
  return QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), QREG_KEY_READ, key->out()) ==
         QREG_SUCCESS;
}

}  // namespace

// Gives null when the module cannot be loaded. A failure is not remembered, so the next call for
// that path tries the load again.
const qevt::MessageModule* CachedMessageModule(const std::string& path) {
  GNX_TRACE_BLOCK();
  {
    std::lock_guard guard(Cache().mutex);
    auto found = Cache().modules.find(path);
    if (found != Cache().modules.end()) return found->second.get();
  }
  // Loaded without the lock, so a slow load does not hold up threads that want other modules. Two
  // threads may therefore load the same path at once.
  std::unique_ptr<qevt::MessageModule> loaded = qevt::MessageModule::Load(qfn::NativePath(path));
  if (!loaded) {
    GNX_TRACE(trace::kError, "Couldn't load library %s", path.c_str());
    return nullptr;
  }
  std::lock_guard guard(Cache().mutex);
  // An entry that is already there stays and the new copy is dropped, so a pointer handed out
  // earlier remains good.
  auto [entry, added] = Cache().modules.emplace(path, std::move(loaded));
  return entry->second.get();  // another thread's copy when it came first
}

// Keeps the pointer to the record, which must therefore outlive this object. Throws
// std::runtime_error when the log's registry key cannot be opened or closed.
KEventRecord::KEventRecord(const char* log_name, const qevt::EventRecord* record,
                           SourceFilesCache* cache)
    : record_(record) {
  ResolveInserts();
  FindResourceFiles(log_name, cache);
}

void KEventRecord::ResolveInserts() { inserts_ = record_->strings; }

namespace {

// ExpandRegValue, telling also whether a value was too long for the buffer.
bool ReadRegValue(const char* value_name, QREG_HKEY key, std::string* out, uint32_t size,
                  bool* too_long) {
  GNX_TRACE_BLOCK();
  // On failure out is left untouched. too_long is only ever set, never cleared, so one flag can
  // gather the outcome of several reads.
  std::string buffer(size, '\0');
  uint32_t type = 0;
  // Goes in as the room in the buffer and comes back as the length of the value.
  uint32_t length = size;
  int32_t status = QREG_QueryValue(key, value_name, &type, buffer.data(), &length);
  if (status == QREG_MORE_DATA) {
    GNX_TRACE(trace::kDetail, "RegQueryValueEx()  Insufficient buffer.\tRequired Buffer Size:  %d",
              static_cast<int>(length));
    *too_long = true;
    return false;
  }
  if (status != QREG_SUCCESS) return false;
  buffer.resize(std::min(length, size));
  // Stored text may or may not carry its closing null, so the text ends at the first one if there
  // is one.
  if (size_t end = buffer.find('\0'); end != std::string::npos) buffer.resize(end);
  if (type == QREG_SZ) {
    *out = buffer;
    return true;
  }
  // Only plain and expandable strings are accepted; a value of another type counts as not found.
  if (type != QREG_EXPAND_SZ) return false;
  std::string expanded(size, '\0');
  uint32_t needed = QREG_ExpandEnvironmentStrings(buffer.c_str(), expanded.data(), size);
  // The count includes the closing null. Zero means the expansion failed, and more than size means
  // the result did not fit.
  if (needed == 0 || needed > size) return false;
  // Drops that closing null: "C:\a" is reported as 5 and kept as 4 characters.
  expanded.resize(needed - 1);
  *out = expanded;
  return true;
}

}  // namespace

bool ExpandRegValue(const char* value_name, QREG_HKEY key, std::string* out, uint32_t size) {
  bool too_long = false;
  return ReadRegValue(value_name, key, out, size, &too_long);
}

// Serves cached and freshly read answers alike. The category module is fetched here, while the
// event message files are only opened once a message is wanted.
void KEventRecord::Use(const SourceFiles& files) {
  event_message_files_ = files.event_message_files;
  event_message_file_found_ = files.event_message_file_found;
  category_message_file_ = files.category_message_file;
  category_message_file_found_ = files.category_message_file_found;
  if (category_message_file_found_) category_module_ = CachedMessageModule(category_message_file_);
}

void KEventRecord::FindResourceFiles(const char* log_name, SourceFilesCache* cache) {
  GNX_TRACE_FUNCTION();
  // A null log name is treated as an empty one, both in the cache key and in the registry path.
  const std::string log = log_name ? log_name : "";
  if (cache)
    if (const SourceFiles* kept = cache->find(log, record_->source)) {
      Use(*kept);
      return;
    }
  const std::string base = qevt::LogKeyPath(log);
  RegistryKey log_key;
  int32_t status =
      QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, base.c_str(), QREG_KEY_READ, log_key.out());
  if (status != QREG_SUCCESS) {
    GNX_TRACE(trace::kError, "Failed to open registry key %s, errcode = %d (%#0.8x).", base.c_str(),
              static_cast<int>(status), static_cast<unsigned>(status));
    throw std::runtime_error("RegOpenKeyEx");
  }
  // A value too long for the buffer is traced on every record, so its answer is not kept.
  bool too_long = false;
  std::string primary;
  bool have_primary =
      ReadRegValue("PrimaryModule", log_key.get(), &primary, kValueBufferSize, &too_long);
  if (!log_key.close()) throw std::runtime_error("RegCloseKey");

  // A source name is one key part; one with a separator names no registered source.
  RegistryKey source_key, primary_key;
  // The name is appended to the log's path, so a separator in it would lead to a key further down.
  // Such a source is left unopened and only the primary module can answer.
  if (record_->source.find_first_of("\\/") == std::string::npos)
    OpenForReading(base + "\\" + record_->source, &source_key);
  if (have_primary && !primary.empty() && primary.find_first_of("\\/") == std::string::npos)
    OpenForReading(base + "\\" + primary, &primary_key);
  // Leaves before the cache is filled, so the next record of this source searches the registry
  // again.
  if (!source_key.open() && !primary_key.open()) {
    GNX_TRACE(
        trace::kDetail,
        "WARNING: Neither source key nor primary source key found in registry for this event");
    return;
  }
  // Each value falls back on its own: the event files may come from the source's key and the
  // category file from the primary module's key.
  auto read = [&](const char* name, std::string* out) {
    return (source_key.open() &&
            ReadRegValue(name, source_key.get(), out, kValueBufferSize, &too_long)) ||
           (primary_key.open() &&
            ReadRegValue(name, primary_key.get(), out, kValueBufferSize, &too_long));
  };
  SourceFiles files;
  files.event_message_file_found = read("EventMessageFile", &files.event_message_files);
  files.category_message_file_found = read("CategoryMessageFile", &files.category_message_file);
  if (cache && !too_long) cache->keep(log, record_->source, files);
  Use(files);
}

// Tries the files of a semicolon-separated list in order and returns the first message found. For
// "a.dll;b.dll" the first pass takes characters 0 to 4 and moves on to 6, and the second takes the
// rest and ends the loop. A module that does not load or lacks the number is passed over; an empty
// list gives no message.
std::optional<std::string> FormatMessageFromDLL(const std::string& files, uint32_t number) {
  GNX_TRACE_BLOCK();
  size_t at = 0;
  while (at < files.size()) {
    size_t end = files.find(';', at);
    std::string path = files.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? files.size() : end + 1;
    const qevt::MessageModule* module = CachedMessageModule(path);
    if (!module) continue;
    if (std::optional<std::string> message = module->Message(number)) return message;
    GNX_TRACE(trace::kDetail, "FormatMessage returned %d, errcode = %d", 0, 317);
  }
  return std::nullopt;
}

// Appends to text rather than replacing it. Inserts "a" and "b" add "a, b." and no inserts add
// just ".".
void DefaultText(const KEventRecord& record, const std::vector<std::string>& inserts,
                 std::string* text) {
  for (size_t i = 0; i < inserts.size(); ++i) {
    if (i) *text += ", ";
    *text += inserts[i];
  }
  *text += '.';
}

std::optional<std::string> ModifyParameter(const KEventRecord&, const std::string&) {
  return std::nullopt;
}

void DisplayRecord(const KEventRecord& record, std::string* message, std::string* category,
                   const char* log_name, bool new_api) {
  GNX_TRACE_BLOCK();
  const qevt::EventRecord& fields = record.record();
  const uint16_t number_of_category = fields.category;
  *category = "None";
  // Category 0 keeps "None" unless the module has a text for 0. Another number without a text is
  // shown in brackets, as "(3) Not found" with a module and "(3)" without one.
  if (const qevt::MessageModule* module = record.categoryModule()) {
    if (std::optional<std::string> text = module->Message(number_of_category)) {
      *category = *text;
    } else if (number_of_category != 0) {
      *category = "(" + std::to_string(number_of_category) + ") Not found";
      GNX_TRACE(trace::kDetail, "Category %d (%#.08x) not found in %s\n", number_of_category,
                number_of_category, record.categoryMessageFile().c_str());
    }
  } else if (number_of_category != 0) {
    *category = "(" + std::to_string(number_of_category) + ")";
  }

  // The arguments are the record's own strings: a marker past them inserts nothing.
  const std::vector<std::string>& arguments = record.inserts();
  // The look-up starts from the whole event id, not from the low 16 bits that collectData matches
  // and reports.
  uint32_t number = fields.event_id;
  if (!new_api && number > kSecurityOffset && log_name && std::string(log_name) == "Security") {
    number -= kSecurityOffset;
    GNX_TRACE(trace::kDetail,
              "EventID %d is a security event from a system with the new Windows Event Log "
              "subsystem introduced "
              "in Windows 2008, but this system does not have that subsystem.  Looking up its "
              "message as event "
              "%d of the older numbering.",
              static_cast<int>(fields.event_id), static_cast<int>(number));
  }

  std::string text;
  if (std::optional<std::string> raw = FormatMessageFromDLL(record.eventMessageFiles(), number)) {
    // Without arguments the catalogue text is taken as it stands, and markers in it are not
    // processed.
    if (!arguments.empty()) {
      std::string source = ModifyParameter(record, *raw).value_or(*raw);
      std::string formatted = qevt::FormatMessageFromString(source, arguments);
      text = ModifyParameter(record, formatted).value_or(formatted);
    } else {
      text = *raw;
    }
  } else {
    // An event with no catalogue text still shows its strings, for example "Message not found in
    // catalog a.dll.  x, y.".
    if (!record.eventMessageFiles().empty())
      text = "Message not found in catalog " + record.eventMessageFiles() + ".  ";
    DefaultText(record, arguments, &text);
  }
  // The fallback ends in a full stop at least, so text is empty only when the catalogue's message
  // is; the caller's message is then kept.
  if (!text.empty()) *message = text;
  // Keeps the message on one line, which the log file written by WinLogQueryList needs for its one
  // line per event.
  for (char& c : *message)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
}

}  // namespace gnxhost
