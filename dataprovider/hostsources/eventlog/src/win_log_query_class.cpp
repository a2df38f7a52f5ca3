/*
 * Follows one event log and turns its new records into instances for the group that owns the
 * query. A starting point is fixed first, in the constructor for a local log or in the first
 * collection for a remote one. Each collectData call then logs on if needed, opens the log, checks
 * whether it was cleared, and reads on from next_record_. Records that pass the type, source and
 * number rules are formatted through KEventRecord and DisplayRecord and handed to the group. The
 * position lives in this object, so successive calls continue where the last one stopped.
 */
#include "gnxhost_eventlog/win_log_query_class.h"

#include <strings.h>

#include <charconv>
#include <cstring>
#include <exception>
#include <map>

#include "gnxhost_eventlog/event_record.h"
#include "gnxhost_eventlog/source_files_cache.h"
#include "gnxhost_eventlog/win_log_query_list.h"
#include "gnxhost_logon/win_authentication.h"
#include "gnxhost_perfmon/perfmon_globals.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utilities.h"
#include "logon/logon.h"
#include "qevtlog/event_accounts.h"
#include "qevtlog/event_store.h"
#include "qfn/utf8.h"

namespace gnxhost {

namespace {

// What one read of the log may hold; a record bigger than this still comes whole.
constexpr size_t kReadBudget = 64 * 1024;
// The source is matched on at most this many bytes.
constexpr size_t kSourceLimit = 1024;

// A UTF-8 text cut to at most limit bytes at a character boundary.
std::string Cut(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so it moves back: "aé" is 3 bytes, and with limit 2 the result is "a".
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Gives "domain\name", or "N/A" when the record has no account or the look-up fails.
std::string UserOf(const qevt::EventRecord& record) {
  std::string name, domain;
  if (record.user_sid.empty() || !qevt::LookupAccountSid(nullptr, record.user_sid, &name, &domain))
    return "N/A";
  return domain + "\\" + name;
}

// The user texts of the accounts one collection met: most records of a log come from a
// few accounts, and each look-up reads the account database.
class AccountNames {
 public:
  // Failed look-ups are kept as "N/A" too and are not repeated. The reference stays good while
  // this object lives, since a std::map does not move its entries.
  const std::string& of(const qevt::EventRecord& record) {
    auto found = names_.find(record.user_sid);
    if (found == names_.end()) found = names_.emplace(record.user_sid, UserOf(record)).first;
    return found->second;
  }

 private:
  std::map<std::string, std::string> names_;
};

// Ends the thread's impersonation when the collection leaves.
class Impersonation {
 public:
  // Runs on every way out, early returns and exceptions included, but reverts only if begin was
  // called.
  ~Impersonation() {
    if (active_) qlogon::RevertToSelf();
  }
  void begin() { active_ = true; }

 private:
  bool active_ = false;
};

}  // namespace

// When all records are wanted the position needs no fixing here: collectData turns a next_record_
// of 0 into the oldest record.
WinLogQueryClass::WinLogQueryClass(const char* log_name, bool get_all_first_time,
                                   int32_t events_to_catch_up, WinLogQueryList* group)
    : log_name_(log_name ? log_name : ""),
      wide_log_name_(Utilities::utf8ToWide(log_name_.c_str())),
      get_all_first_time_(get_all_first_time),
      events_to_catch_up_(events_to_catch_up),
      group_(group) {
  GNX_TRACE_FUNCTION();
  if (get_all_first_time_) {
    starting_point_pending_ = false;
    return;
  }
  // The log of a remote host can only be opened after the logon, which collectData performs.
  if (group_ && group_->getRemoteHost()) return;  // the first collection fixes it
  std::unique_ptr<qevt::EventLogHandle> handle;
  uint32_t status = qevt::OpenEventLog(nullptr, log_name_.c_str(), &handle);
  if (status != qevt::ERROR_SUCCESS) {
    GNX_TRACE_ALWAYS("Could not open the %s event log, errcode = %d.", log_name_.c_str(),
                     static_cast<int>(status));
    error_code_ = kEventLogUnavailable;
    return;
  }
  uint32_t oldest = 0, count = 0;
  qevt::GetOldestEventLogRecord(*handle, &oldest);
  qevt::GetNumberOfEventLogRecords(*handle, &count);
  fixStartingPoint(oldest, count);
}

WinLogQueryClass::~WinLogQueryClass() = default;

// Sets the number of the first record to read. With oldest 101 and count 50 the log holds 101 to
// 150: catching up 10 gives 101 + 50 - 10 = 141, catching up 0 gives 151, the next record to be
// written, and catching up 60 falls back to 101.
void WinLogQueryClass::fixStartingPoint(uint32_t oldest, uint32_t count) {
  GNX_TRACE_BLOCK();
  // The sign is tested first, because a negative value cast to unsigned would look like a huge
  // request. Below, a negative value counts as 0.
  if (events_to_catch_up_ > 0 && static_cast<uint32_t>(events_to_catch_up_) > count) {
    GNX_TRACE_ALWAYS(
        "WARNING: numEventsToCatchUp is %d but there aren't that many events.  Starting with "
        "oldest instead",
        events_to_catch_up_);
    next_record_ = oldest;
  } else {
    next_record_ = oldest + count - static_cast<uint32_t>(std::max(events_to_catch_up_, 0));
  }
  starting_point_pending_ = false;
}

// The copy goes through the constructor, so it gets a starting point of its own for the new group;
// the position reached by this object is not carried over.
std::unique_ptr<WinLogQueryClass> WinLogQueryClass::copy(WinLogQueryList* group) const {
  auto made = std::make_unique<WinLogQueryClass>(log_name_.c_str(), get_all_first_time_,
                                                 events_to_catch_up_, group);
  // The rules as values: a type of no name keeps its index 5.
  made->sources_ = sources_;
  made->types_ = types_;
  made->numbers_ = numbers_;
  return made;
}

bool WinLogEventSource::matches(const char* source) const {
  return source && strcasecmp(source_.c_str(), source) == 0;
}

// Gives null for an index outside 0 to 4, so callers must check before printing it.
const char* WinLogEventType::getName() const {
  static const char* const kNames[] = {"Error", "Warning", "Informational", "Success Audit",
                                       "Fail Audit"};
  return index_ >= 0 && index_ < 5 ? kNames[index_] : nullptr;
}

// Text that does not start with a number, or a number out of range, leaves number_ as it was;
// "12abc" gives 12.
WinLogEventID::WinLogEventID(const char* number) {
  if (number) std::from_chars(number, number + std::strlen(number), number_);
}

void WinLogQueryClass::addEventSource(const char* source) { sources_.emplace_back(source); }

void WinLogQueryClass::addEventType(const char* name) { types_.emplace_back(name); }

void WinLogQueryClass::addEventID(const char* number) { numbers_.emplace_back(number); }

bool WinLogQueryClass::matchEventType(int32_t type_index) const {
  if (types_.empty()) return true;
  for (const WinLogEventType& type : types_)
    if (type.matches(type_index)) return true;
  return false;
}

// A missing source is refused even when there are no source rules.
bool WinLogQueryClass::matchString(const char* source) const {
  if (!source) return false;
  if (sources_.empty()) return true;
  for (const WinLogEventSource& accepted : sources_)
    if (accepted.matches(source)) return true;
  return false;
}

bool WinLogQueryClass::matchInt(int32_t event_number) const {
  if (numbers_.empty()) return true;
  for (const WinLogEventID& number : numbers_)
    if (number.matches(event_number)) return true;
  return false;
}

// Rules of one kind are alternatives, while the three kinds must all agree, and a kind without
// rules accepts everything. With type Error and numbers 7 and 9, an error 9 passes and a warning 9
// does not.
bool WinLogQueryClass::match(int32_t type_index, int32_t event_number, const char* source) const {
  return matchEventType(type_index) && matchString(source) && matchInt(event_number);
}

std::u16string WinLogQueryClass::hostText() const {
  const std::u16string* host = group_ ? group_->getRemoteHost() : nullptr;
  return host ? *host : u"localhost";
}

void WinLogQueryClass::collectData() {
  GNX_TRACE_FUNCTION();
  error_code_ = kEventLogActive;
  const std::u16string* host = group_ ? group_->getRemoteHost() : nullptr;
  const std::string host_text = qfn::Utf16ToUtf8(hostText());
  // Declared before the log handle, so the handle is closed first, while the thread still
  // impersonates.
  Impersonation impersonation;
  std::string server;
  if (host) {
    WinAuthentication& logons = winAuthentication();
    // Credentials saved from an earlier logon are tried first; the group's user and password are
    // used only if there are none.
    int32_t result = logons.activateSavedCredentials(host->c_str());
    if (result == WinAuthentication::kNotLoggedOn) {
      const std::u16string* user = group_->getUser();
      const std::u16string* password = group_->getPassword();
      result = logons.authenticate(host->c_str(), user ? user->c_str() : nullptr,
                                   password ? password->c_str() : nullptr);
    }
    // Only an impersonated logon sets server. When the host turns out to be this machine, server
    // stays empty and the local log is opened.
    if (result == WinAuthentication::kImpersonating) {
      impersonation.begin();
      server = qfn::Utf16ToUtf8(getUNCHostname(host->c_str()));
    } else if (result != WinAuthentication::kLocalHost) {
      const std::u16string* user = group_->getUser();
      GNX_TRACE_ALWAYS("Authentication failed against host %s as user %s, return code = %d",
                       host_text.c_str(), user ? qfn::Utf16ToUtf8(*user).c_str() : "",
                       static_cast<int>(result));
      error_code_ = kEventLogAuthenticationFailed;
      return;
    }
  }

  std::unique_ptr<qevt::EventLogHandle> handle;
  uint32_t status =
      qevt::OpenEventLog(server.empty() ? nullptr : server.c_str(), log_name_.c_str(), &handle);
  if (status != qevt::ERROR_SUCCESS) {
    GNX_TRACE_ALWAYS("Could not open the %s event log on host %s, errcode = %d.", log_name_.c_str(),
                     host_text.c_str(), static_cast<int>(status));
    error_code_ = kEventLogUnavailable;
    return;
  }

  // A remote log gets its starting point here because the constructor had no logon. This must come
  // before the reset check below, which may still move the position.
  if (host && !get_all_first_time_ && starting_point_pending_) {
    GNX_TRACE(trace::kDetail,
              "Remote collection establishing starting point on first collection, will not return "
              "data this time");
    uint32_t oldest = 0, count = 0;
    qevt::GetOldestEventLogRecord(*handle, &oldest);
    qevt::GetNumberOfEventLogRecords(*handle, &count);
    fixStartingPoint(oldest, count);
  }

  uint32_t oldest = 0, count = 0;
  qevt::GetOldestEventLogRecord(*handle, &oldest);
  qevt::GetNumberOfEventLogRecords(*handle, &count);
  // Numbering that starts lower, or the same start with fewer records, means the log was cleared:
  // after oldest 1 and count 500, seeing oldest 1 and count 3 restarts at 1. An oldest that has
  // risen is just old records dropping out, and the position is kept.
  if (oldest < oldest_record_ || (oldest == oldest_record_ && count < record_count_)) {
    GNX_TRACE(trace::kState, "reset - old base=%d, new base=%d, num=%d, new num=%d \n",
              oldest_record_, oldest, record_count_, count);
    next_record_ = oldest;
  } else {
    GNX_TRACE(trace::kState, "OK - old base=%d, new base=%d, num=%d, new num=%d \n", oldest_record_,
              oldest, record_count_, count);
  }
  // What this collection saw, so that the next one notices a clear or a rewrite.
  oldest_record_ = oldest;
  record_count_ = count;

  if (!get_all_first_time_ && starting_point_pending_) {
    next_record_ = count;
    starting_point_pending_ = false;
  }
  // Zero stands for no position yet, so reading begins at the oldest record.
  if (next_record_ == 0) next_record_ = oldest;

  const bool new_api = group_ && group_->hasNewEventLogService();
  // Kept for this collection only: the next one reads registrations and accounts again.
  SourceFilesCache source_files;
  AccountNames accounts;
  std::vector<qevt::EventRecord> batch;
  // Each read starts at next_record_, which the inner loop moves on. The first status other than
  // success, such as the end of the log, ends the collection.
  while (qevt::ReadEventLog(*handle, next_record_, kReadBudget, &batch) == qevt::ERROR_SUCCESS) {
    for (const qevt::EventRecord& record : batch) {
      // The reader may pass over damaged or dropped numbers: go on after this record.
      next_record_ = record.record_number + 1;
      int32_t type_index = EventTypeIndex(record.event_type);
      // The upper half of the id holds flags, so 0x40000007 is matched and reported as 7.
      int32_t event_number = static_cast<int32_t>(record.event_id & 0xFFFF);
      // The shortened name serves the matching only; the instance gets the full one.
      std::string source = Cut(record.source, kSourceLimit);
      bool matched = match(type_index, event_number, source.c_str());
      // Until one record has been formatted without an exception, unmatched records are formatted
      // as well. They produce no instance but do settle messages_available_.
      if (!matched && first_record_handled_) continue;
      std::unique_ptr<WinLogQueryInstance> instance;
      try {
        KEventRecord formatting(log_name_.c_str(), &record, &source_files);
        std::string message, category;
        DisplayRecord(formatting, &message, &category, log_name_.c_str(), new_api);
        // Semicolons are replaced here in addition to the line breaks that DisplayRecord has
        // already removed.
        for (char& c : message)
          if (c == '\n' || c == ';') c = ' ';
        if (matched) {
          WinLogQueryInstance::Fields fields;
          fields.type = type_index;
          fields.event_id = event_number;
          fields.generated = static_cast<int32_t>(record.time_generated);
          fields.record_number = static_cast<int32_t>(record.record_number);
          fields.source = Utilities::utf8ToWide(record.source.c_str());
          fields.log_name = log_name_;
          fields.category = record.category;
          fields.category_text = Utilities::utf8ToWide(category.c_str());
          fields.user = accounts.of(record);
          fields.message = Utilities::utf8ToWide(message.c_str());
          instance = std::make_unique<WinLogQueryInstance>(std::move(fields));
        }
        // The flag changes only when formatting starts or stops working, so a long run of records
        // with the same outcome is traced once.
        if (!messages_available_) {
          GNX_TRACE(trace::kError,
                    "Found event Message and Category on host %s, begin reading log. This "
                    "indicates that the %s log "
                    "has just been created.",
                    host_text.c_str(), log_name_.c_str());
          messages_available_ = true;
        }
      } catch (const std::exception&) {
        if (messages_available_) {
          GNX_TRACE(trace::kError,
                    "Caught Exception getting Event Message and Category on host %s.  This "
                    "indicates that the %s "
                    "log does not exist.",
                    host_text.c_str(), log_name_.c_str());
          messages_available_ = false;
        }
        // next_record_ has already moved past this record, so one that cannot be formatted is not
        // tried again.
        continue;
      }
      // Ownership passes to the group, which holds the instance until its collection has delivered
      // it. Without a group the event is dropped.
      if (instance && group_) group_->addWinLogResultInstance(std::move(instance));
      first_record_handled_ = true;
    }
  }
}

}  // namespace gnxhost
