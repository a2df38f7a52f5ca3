// One log of an event-log group: where reading stopped, the match rules, and the reading
// of the records written since (formatted, and handed to the group when they match).
// Also the record kept for a match (WinLogQueryInstance).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gnxhost {

class WinLogQueryList;

// Type index of a record: 0 error, 1 warning, 2 information, 3 success audit, 4 failure
// audit, 5 other.
constexpr int32_t kEventTypeOther = 5;
// The index of a record's event type (success counts as information).
int32_t EventTypeIndex(uint16_t event_type);
// The index of an event_type element's name ("Error", "Warning", "Informational",
// "Success Audit", "Fail Audit", ignoring case); 5 for any other name.
int32_t EventTypeIndexOfName(const char* name);

// The match rules of a log, one accepted value each.
class WinLogEventSource {
 public:
  explicit WinLogEventSource(const char* source) : source_(source ? source : "") {}
  // Equal ignoring case.
  bool matches(const char* source) const;
  std::string getName() const { return source_; }

 private:
  std::string source_;
};

class WinLogEventType {
 public:
  explicit WinLogEventType(const char* name) : index_(EventTypeIndexOfName(name)) {}
  bool matches(int32_t type_index) const { return index_ == type_index; }
  int32_t index() const { return index_; }
  // The name as the element gives it; null for index 5.
  const char* getName() const;

 private:
  int32_t index_;
};

class WinLogEventID {
 public:
  // The leading decimal digits of the text; none give 0.
  explicit WinLogEventID(const char* number);
  bool matches(int32_t event_number) const { return number_ == event_number; }
  std::string getName() const { return std::to_string(number_); }

 private:
  int32_t number_ = 0;
};

// One matching record.
class WinLogQueryInstance {
 public:
  struct Fields {
    int32_t type = kEventTypeOther;
    int32_t event_id = 0;  // low 16 bits of the event number
    int32_t generated = 0;
    int32_t record_number = 0;
    std::u16string source;
    std::string log_name;
    uint16_t category = 0;
    std::u16string category_text;
    std::string user;  // "domain\name", or "N/A"
    std::u16string message;
  };
  explicit WinLogQueryInstance(Fields fields);

  int32_t getType() const { return fields_.type; }
  int32_t getEventId() const { return fields_.event_id; }
  int32_t getTimeGenerated() const { return fields_.generated; }
  int32_t getRecordNumber() const { return fields_.record_number; }
  // TimeGenerated in local time as the 16-character time stamp ("1241231235959000").
  const std::string& getTimeStamp() const { return timestamp_; }
  const std::u16string& getEventSource() const { return fields_.source; }
  const std::string& getEventLog() const { return fields_.log_name; }
  const std::u16string& getEventCategory() const { return fields_.category_text; }
  const std::u16string& getMessage() const { return fields_.message; }
  uint16_t getiCategory() const { return fields_.category; }
  const std::string& getUserSID() const { return fields_.user; }
  // The local generation time as "Jan  2 02:03:55 2024" (asctime without the weekday
  // and the line end).
  std::string getAscTimeGen() const;
  // "Error", "Warning", "Information", "AuditSuccess", "AuditFailure", else "Uknown".
  const char* getTypeName() const;

 private:
  Fields fields_;
  std::string timestamp_;
};

// The 16-character time stamp of seconds since 1970 in local time: year - 1900 in three
// digits, month, day, hour, minute, second, then milliseconds (000).
std::string EventTimeStamp(int64_t seconds);

class WinLogQueryClass {
 public:
  // Fixes the starting point of a local log at once (see the source); a remote one
  // fixes it at its first collection.
  WinLogQueryClass(const char* log_name, bool get_all_first_time, int32_t events_to_catch_up,
                   WinLogQueryList* group);
  ~WinLogQueryClass();
  WinLogQueryClass(const WinLogQueryClass&) = delete;
  WinLogQueryClass& operator=(const WinLogQueryClass&) = delete;

  // A fresh log of the same name, flags and rules for another group.
  std::unique_ptr<WinLogQueryClass> copy(WinLogQueryList* group) const;

  void addEventSource(const char* source);
  void addEventType(const char* name);
  void addEventID(const char* number);

  // Reads the log once; matching records go to the group.
  void collectData();

  bool match(int32_t type_index, int32_t event_number, const char* source) const;
  bool matchEventType(int32_t type_index) const;
  bool matchString(const char* source) const;
  bool matchInt(int32_t event_number) const;

  const std::string& getLogName() const { return log_name_; }
  int32_t getErrorCode() const { return error_code_; }
  // The reading position: the next record to read (0: the oldest), and what the last
  // collection saw.
  uint32_t nextRecord() const { return next_record_; }
  uint32_t oldestRecordSeen() const { return oldest_record_; }
  uint32_t recordCountSeen() const { return record_count_; }

 private:
  // From the oldest record and the count: oldest + count - catch-up.
  void fixStartingPoint(uint32_t oldest, uint32_t count);
  std::u16string hostText() const;

  std::string log_name_;
  std::u16string wide_log_name_;
  bool get_all_first_time_;
  int32_t events_to_catch_up_;
  uint32_t oldest_record_ = 0;
  uint32_t record_count_ = 0;
  uint32_t next_record_ = 0;
  bool first_record_handled_ = false;
  bool messages_available_ = true;
  bool starting_point_pending_ = true;
  int32_t error_code_ = 0;
  std::vector<WinLogEventSource> sources_;
  std::vector<WinLogEventType> types_;
  std::vector<WinLogEventID> numbers_;
  WinLogQueryList* group_;
};

}  // namespace gnxhost
