// The event-log group: one attribute group whose rows are new records of one or more
// event logs of this or a remote host. Each collection reads every log from where the
// previous one stopped and pushes one event row per matching record; with a log file
// set (the log-file monitor), the records are written to that file instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_results/results_manager.h"

namespace gnxhost {

class OVXEmitter;
class WinLogQueryClass;
class WinLogQueryInstance;

// Error codes of the performance-object status table that an event-log group reports.
constexpr int32_t kEventLogActive = 0;
constexpr int32_t kEventLogUnavailable = 5;
constexpr int32_t kEventLogNoInstances = 10;
constexpr int32_t kEventLogAuthenticationFailed = 31;
constexpr int32_t kEventLogSubnodeNotFound = 34;

// Object type of event-log groups.
constexpr int32_t kEventLogObjectType = 14;

class WinLogQueryList : public ResultsManager {
 public:
  WinLogQueryList(const char* application, const char* group);
  // A subnode's copy, reading with the subnode's WIN_ settings.
  WinLogQueryList(const WinLogQueryList& source, const char* subnode_key);
  ~WinLogQueryList() override;

  // ---- building ----
  // Appends a log (owned from here on).
  void addWinLogQuery(std::unique_ptr<WinLogQueryClass> log);
  // Appends a record found by a log during a collection; null is ignored.
  void addWinLogResultInstance(std::unique_ptr<WinLogQueryInstance> event);
  void clearInstanceList();

  // ---- the query-class interface ----
  void printResults() override;
  ZJClientClass* subnodeCopy(const char* subnode_key, void* subnode_list) override;
  bool isExpired() override { return true; }
  void internalCollectData(void* context) override;
  const char* getPerfObjectName() override { return "Event Log"; }
  int32_t getPerfObjectStatus() override { return object_status_; }
  int32_t getPerfErrorCode() override { return error_code_; }

  // ---- what the logs use ----
  const std::u16string* getRemoteHost() const { return remote_host_ ? &*remote_host_ : nullptr; }
  const std::u16string* getUser() const { return user_ ? &*user_ : nullptr; }
  const std::u16string* getPassword() const { return password_ ? &*password_ : nullptr; }
  // Whether the host runs the newer event-log service (decides the numbers of Security
  // events).
  bool hasNewEventLogService() const { return new_service_; }
  const std::vector<std::unique_ptr<WinLogQueryClass>>& logs() const { return logs_; }

  // ---- the log-file monitor ----
  // Records go to this file (appended, one line each) instead of being sent; copied.
  void setLogFileName(const char* path);
  // In the file, blanks and tabs of the source and the user become "_".
  void setSpaceReplacement(bool flag) { space_replacement_ = flag; }
  // The emitter whose pre-filter decides which records reach the file (kept, not owned).
  void setEmitter(OVXEmitter* emitter) { emitter_ = emitter; }
  // Appends the record's line to the log file (after the emitter's pre-filter).
  void writeEventDataToLog(const WinLogQueryInstance& event);

 private:
  void addBuiltInAttributes();

  std::vector<std::unique_ptr<WinLogQueryInstance>> found_;
  std::vector<std::unique_ptr<WinLogQueryClass>> logs_;
  std::optional<std::u16string> remote_host_;
  std::optional<std::u16string> user_;
  std::optional<std::u16string> password_;
  int32_t object_status_ = 0;
  std::atomic<int32_t> error_code_{kEventLogActive};  // the status group reads it as it is set
  std::optional<std::string> log_file_;
  bool space_replacement_ = false;
  OVXEmitter* emitter_ = nullptr;
  bool new_service_ = false;
};

}  // namespace gnxhost
