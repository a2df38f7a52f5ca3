// A functionality test of the availability source: runs a script with a time-out and
// maps its exit code to a status and a message through the test's return-code rules.
// A run that outlasts the time-out is left running and counted as outstanding; while
// ten of them are, the test starts no new run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_commands/command_with_timeout.h"
#include "gnxhost_runtime/list_element.h"
#include "gnxhost_runtime/return_code_list_element.h"

namespace gnxhost {

class ApplicationPingListElement : public ListElement {
 public:
  // Runs that may be outstanding before the test stops starting new ones.
  static constexpr int32_t kMaxOutstandingRuns = 10;
  // Results of isApplicationAvailable.
  static constexpr int32_t kAvailable = 1;
  static constexpr int32_t kNotAvailable = 0;
  static constexpr int32_t kUnknown = 2;
  // The message of a run that no return-code rule describes.
  static constexpr const char* kUnexpectedMessage =
      "There was an unexpected return code received from the functionality test.";

  // The time-out comes from GNX_DP_PING_TIMEOUT. Only the permitted configuration
  // references of the script are resolved; others are removed.
  ApplicationPingListElement(const char* component, const char* script);
  // The same with a time-out of its own (seconds, at least 1).
  ApplicationPingListElement(const char* component, const char* script, int32_t timeout_seconds);
  ~ApplicationPingListElement() override;

  void addReturnCode(std::unique_ptr<ReturnCodeListElement> mapping);
  // Runs the script once: kAvailable (its exit code maps to status 0), kNotAvailable (to
  // another status) or kUnknown (no rule applies, it timed out or could not run, or too
  // many runs are outstanding).
  int32_t isApplicationAvailable();

  const char* getApplicationComponent() const { return component_.c_str(); }
  const char* getScriptName() const { return script_.c_str(); }
  int32_t getLastReturnCode() const { return last_code_; }
  // Null before the first run.
  const char* getLastMessage() const { return last_message_; }
  int32_t getTimeout() const { return timeout_seconds_; }
  const std::vector<std::unique_ptr<ReturnCodeListElement>>& getReturnCodes() const {
    return mappings_;
  }
  int32_t outstandingRunCount() const;

 private:
  std::string component_;
  std::string script_;
  std::vector<std::unique_ptr<ReturnCodeListElement>> mappings_;
  int32_t last_code_ = 0;
  const char* last_message_ = nullptr;  // a fixed text or a mapping's message
  int32_t timeout_seconds_;
  std::unique_ptr<CommandWithTimeoutList> outstanding_;
};

// GNX_DP_PING_TIMEOUT in seconds: 30 when unset, the value when above 10, else 10.
int32_t ReadPingTimeout();

}  // namespace gnxhost
