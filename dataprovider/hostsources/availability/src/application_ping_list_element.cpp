/*
 * Runs a test's script once per call of isApplicationAvailable and turns the exit code into a
 * result, a mapped code and a message. The constructor fixes the script text and time-out, and
 * addReturnCode fills the rules that a finished run is checked against. A run that times out moves
 * into outstanding_, and the next call clears finished runs from there before it decides whether
 * to start another. The mapped code and message stay in members, to be read after the call.
 */
#include "gnxhost_availability/application_ping_list_element.h"

#include <algorithm>
#include <limits>

#include "availability_settings.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utilities.h"

namespace gnxhost {

int32_t ReadPingTimeout() {
  GNX_TRACE_BLOCK();
  const char* text = qfn::ReadSetting(kPingTimeout);
  if (text == nullptr) {
    GNX_TRACE(trace::kState, "Application Ping timeout not set, setting to default %d\n",
              kPingTimeoutDefault);
    return kPingTimeoutDefault;
  }
  // The lower bound is the floor plus one, so a number at or below the floor yields no value and
  // ends at the floor: with a floor of 10, 45 gives 45 and 3 gives 10.
  auto value = qfn::ParseInteger(text, kPingTimeoutFloor + 1, std::numeric_limits<int32_t>::max());
  if (value) {
    GNX_TRACE(trace::kState, "Application Ping timeout for actions set to %d\n",
              static_cast<int32_t>(*value));
    return static_cast<int32_t>(*value);
  }
  GNX_TRACE(trace::kState, "Application Ping timeout set to minimum %d\n", kPingTimeoutFloor);
  return kPingTimeoutFloor;
}

ApplicationPingListElement::ApplicationPingListElement(const char* component, const char* script)
    : ApplicationPingListElement(component, script, ReadPingTimeout()) {}

ApplicationPingListElement::ApplicationPingListElement(const char* component, const char* script,
                                                       int32_t timeout_seconds)
    : component_(component != nullptr ? component : ""),
      script_(
          Utilities::substituteEnvVars(script != nullptr ? script : "", nullptr, nullptr, false)),
      timeout_seconds_(std::max(timeout_seconds, 1)) {}

ApplicationPingListElement::~ApplicationPingListElement() {
  // A run still going on its own thread keeps its command object; only finished ones can
  // go. The list itself leaves the others alone.
  if (outstanding_) outstanding_->cleanupFinishedCommands();
}

void ApplicationPingListElement::addReturnCode(std::unique_ptr<ReturnCodeListElement> mapping) {
  if (mapping) mappings_.push_back(std::move(mapping));
}

int32_t ApplicationPingListElement::outstandingRunCount() const {
  return outstanding_ ? outstanding_->size() : 0;
}

int32_t ApplicationPingListElement::isApplicationAvailable() {
  GNX_TRACE_FUNCTION();
  int32_t result = kUnknown;
  if (outstanding_) {
    // Finished runs are removed before counting, so a test stopped at the limit starts again once
    // enough of them have ended.
    outstanding_->cleanupFinishedCommands();
    if (outstanding_->size() >= kMaxOutstandingRuns) {
      GNX_TRACE(trace::kError,
                "There are %d outstanding invocations of command \"%s\" which have not returned.  "
                "Disabling data collection for this instance.  Collection will resume if these "
                "commands eventually complete.",
                outstanding_->size(), script_.c_str());
      // The code and message still hold what the run that filled the list left: 8 and
      // kUnexpectedMessage.
      return result;
    }
  }
  // Set before the run, so a command that cannot run and an exit code without a rule both report 2
  // with this text.
  last_message_ = kUnexpectedMessage;
  last_code_ = 2;
  GNX_TRACE(trace::kState, "Running Application Ping Command %s", script_.c_str());
  auto command = std::make_unique<CommandWithTimeout>(script_.c_str(), timeout_seconds_);
  const int32_t run = command->runCommand();
  if (run == 1) {
    if (!outstanding_) outstanding_ = std::make_unique<CommandWithTimeoutList>();
    // The list takes over the command, which the unique_ptr would otherwise destroy at the return
    // while the script is still running.
    outstanding_->add(command.release());
    last_code_ = 8;
    return result;
  }
  if (run != 0) return result;
  const int32_t exit_code = command->getExitCode();
  command.reset();
  GNX_TRACE(trace::kState, "Application Ping Command %s returned %d", script_.c_str(), exit_code);
  bool mapped = false;
  // Every rule is visited: the last one of an equal code decides.
  for (const auto& mapping : mappings_) {
    if (mapping->getApplicationReturnCode() != exit_code) continue;
    mapped = true;
    // Points into the rule's own text, which lives as long as mappings_ holds the rule. With a
    // rule mapping 3 to 7, exit code 3 gives last_code_ 7 and kNotAvailable.
    last_message_ = mapping->getMessage().c_str();
    last_code_ = mapping->getMappedReturnCode();
    result = last_code_ == 0 ? kAvailable : kNotAvailable;
  }
  if (!mapped)
    GNX_TRACE(trace::kError, "Application Ping Command \"%s\" returned undefined return code %d",
              script_.c_str(), exit_code);
  return result;
}

}  // namespace gnxhost
