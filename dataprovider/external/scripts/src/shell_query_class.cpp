// The query class of script attribute groups: runs the command and turns its output lines
// into rows.
#include "gnxhost_scripts/shell_query_class.h"

#include <cstring>
#include <limits>
#include <vector>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/string_buffer.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"
#include "gnxhost_runtime/utilities.h"
#include "qfn/command_line.h"
#include "qfn/safety.h"
#include "script_settings.h"

namespace gnxhost {
namespace {

int32_t ReadScriptTimeout() {
  GNX_TRACE_BLOCK();
  const char* text = qfn::ReadSetting(kScriptTimeout);
  if (text == nullptr) {
    GNX_TRACE(trace::kDetail, "script timeout not set, setting to default %d\n",
              kScriptTimeoutDefault);
    return kScriptTimeoutDefault;
  }
  auto value =
      qfn::ParseInteger(text, kScriptTimeoutFloor + 1, std::numeric_limits<int32_t>::max());
  if (value) {
    GNX_TRACE(trace::kDetail, "script timeout for actions set to %d\n",
              static_cast<int32_t>(*value));
    return static_cast<int32_t>(*value);
  }
  GNX_TRACE(trace::kDetail, "script timeout set to minimum %d\n", kScriptTimeoutFloor);
  return kScriptTimeoutFloor;
}

const char* StatusName(int32_t status) {
  return status == PERF_OBJECT_ACTIVE ? "PERF_OBJECT_ACTIVE" : "PERF_OBJECT_INACTIVE";
}

// Removes at most two trailing carriage returns or newlines; never the first character.
void TrimLineEnd(char* line) {
  size_t length = std::strlen(line);
  for (int removed = 0; removed < 2 && length > 1; ++removed) {
    char last = line[length - 1];
    if (last != '\r' && last != '\n') break;
    line[--length] = '\0';
  }
}

// A remote command holds its connector until the command has been deleted.
class RemoteCommand : public CommandWithTimeout {
 public:
  RemoteCommand(std::shared_ptr<SshConnector> connector, const char* command, int32_t timeout,
                const char* environment_block)
      : CommandWithTimeout(connector.get(), command, timeout, environment_block),
        connector_(std::move(connector)) {}

 private:
  std::shared_ptr<SshConnector> connector_;
};

}  // namespace

ShellQueryClass::ShellQueryClass(const char* application, const char* group, const char* command,
                                 const char* separator, const char* name, bool utf8_input, bool ssh)
    : ResultsManager(application, group, kObjectType),
      raw_command_(command ? command : ""),
      utf8_input_(utf8_input),
      ssh_(ssh),
      name_(name ? name : ""),
      separator_(separator ? separator : "") {
  GNX_TRACE_FUNCTION();
  timeout_seconds_ = ReadScriptTimeout();
  if (ssh_) startSsh();
  command_ = ssh_ ? quotedValuesCommand(nullptr, nullptr) : substitutedCommand(nullptr, nullptr);
  GNX_TRACE(trace::kDetail, "Command %s Separator %s UTF8 %d\n", command_.c_str(),
            separator_.c_str(), utf8_input_ ? 1 : 0);
}

ShellQueryClass::ShellQueryClass(const ShellQueryClass& parent, const char* subnode_key)
    : ResultsManager(parent, subnode_key),
      raw_command_(parent.raw_command_),
      utf8_input_(parent.utf8_input_),
      ssh_(parent.ssh_),
      name_(parent.name_),
      separator_(parent.separator_),
      timeout_seconds_(parent.timeout_seconds_) {
  GNX_TRACE_FUNCTION();
  const char* type = getAttributeGroupMeta() ? getAttributeGroupMeta()->getSubnodeType() : nullptr;
  InstanceEnvironment variables = getSubnodeInstanceEnv(subnode_key, type, raw_command_.c_str());
  environment_block_.reset(
      CommandWithTimeout::buildEnvString(variables.get(), raw_command_.c_str()));
  if (ssh_) startSsh(type, subnode_key);
  if (connector_ && parent.connector_) connector_->copyCommandFiles(*parent.connector_);
  command_ = ssh_ ? quotedValuesCommand(type, subnode_key) : substitutedCommand(type, subnode_key);
}

ShellQueryClass::~ShellQueryClass() {
  // The connector disconnects when its last user lets go: a remote command still running
  // past its time-out keeps it (and its connection) until it ends.
  if (outstanding_) outstanding_->cleanupFinishedCommands();
  clearResultSet();
}

void ShellQueryClass::startSsh(const char* subnode_type, const char* subnode_key) {
  GNX_TRACE_BLOCK();
  connector_ = subnode_key
                   ? std::make_shared<SshConnector>(getApplicationName(), subnode_type, subnode_key)
                   : std::make_shared<SshConnector>(getApplicationName());
  if (connector_->getStatus() != 1) return;
  // A group that asks for SSH runs its command remotely or not at all: running it here
  // would report this host's figures as the remote one's. Its status says why.
  ssh_failure_ = connector_->getErrorCode();
  GNX_TRACE(trace::kError,
            "Error initializing SSH Connector class - the group collects nothing, error code %d\n",
            ssh_failure_);
  connector_.reset();
  setPerfObjectStatus(PERF_OBJECT_INACTIVE);
  setPerfErrorCode(ssh_failure_);
}

std::string ShellQueryClass::quotedValuesCommand(const char* subnode_type,
                                                 const char* subnode_key) const {
  // The remote shell reads the line: each value is quoted for the place it lands in, so
  // that it stays text there (within "...", a '$' or '`' of a value would still run).
  enum class Quote { kNone, kSingle, kDouble } quote = Quote::kNone;
  std::string line;
  for (size_t at = 0; at < raw_command_.size();) {
    const char c = raw_command_[at];
    if (raw_command_.compare(at, 2, "${") == 0) {
      const size_t close = raw_command_.find('}', at + 2);
      if (close != std::string::npos) {
        const std::string value = Utilities::substituteEnvVars(
            raw_command_.substr(at, close + 1 - at).c_str(), subnode_type, subnode_key, false);
        line += quote == Quote::kNone     ? qfn::ShellQuote(value)
                : quote == Quote::kSingle ? qfn::ShellQuoteWithinSingle(value)
                                          : qfn::ShellQuoteWithinDouble(value);
        at = close + 1;
        continue;
      }
    }
    line += c;
    ++at;
    if (c == '\\' && quote != Quote::kSingle && at < raw_command_.size()) {
      line += raw_command_[at++];  // an escaped character keeps its place
    } else if (c == '\'' && quote != Quote::kDouble) {
      quote = quote == Quote::kSingle ? Quote::kNone : Quote::kSingle;
    } else if (c == '"' && quote != Quote::kSingle) {
      quote = quote == Quote::kDouble ? Quote::kNone : Quote::kDouble;
    }
  }
  return line;
}

std::string ShellQueryClass::substitutedCommand(const char* subnode_type,
                                                const char* subnode_key) const {
  // The line is split into words before the references are resolved, so that a value
  // (blanks, quotes and all) stays one word and can never add words or operators.
  auto words = qfn::SplitCommandLine(raw_command_);
  if (!words) return raw_command_;  // the launch refuses the unclosed quote as it stands
  std::string line;
  for (const std::string& word : *words) {
    if (!line.empty()) line += ' ';
    line += qfn::ShellQuote(
        Utilities::substituteEnvVars(word.c_str(), subnode_type, subnode_key, false));
  }
  return line;
}

void ShellQueryClass::printResults() {
  GNX_TRACE_BLOCK();
  if (!GNX_TRACE_ON(trace::kDetail)) return;
  GNX_TRACE_ALWAYS("Instances and Values for Shell class");
  printResultInstances();
}

ZJClientClass* ShellQueryClass::subnodeCopy(const char* subnode_key, void*) {
  return new ShellQueryClass(*this, subnode_key);
}

void ShellQueryClass::setPerfObjectStatus(int32_t value) {
  GNX_TRACE_BLOCK();
  object_status_ = value;
  GNX_TRACE(trace::kDetail, "Object status being set to: %s", StatusName(value));
}

void ShellQueryClass::setPerfErrorCode(int32_t value) {
  GNX_TRACE_BLOCK();
  error_code_ = value;
  const char* name = perfErrorCodeName(value);
  GNX_TRACE(trace::kDetail, "Errror code being set to: %s", name ? name : "?");
}

int32_t ShellQueryClass::addCommandFile(const char* file_name) {
  return connector_ ? connector_->addCommandFile(file_name) : 0;
}

int32_t ShellQueryClass::outstandingCommandCount() const {
  return outstanding_ ? outstanding_->size() : 0;
}

void ShellQueryClass::internalCollectData(void*) {
  GNX_TRACE_FUNCTION();
  if (outstanding_) {
    outstanding_->cleanupFinishedCommands();
    if (outstanding_->size() >= kMaxOutstandingCommands) {
      GNX_TRACE(trace::kError,
                "There are %d outstanding invocations of command \"%s\" which have not returned.  "
                "Disabling data collection for this instance.  Collection will resume if these "
                "commands eventually complete.",
                outstanding_->size(), command_.c_str());
      return;
    }
  }
  if (ssh_ && !connector_) {
    setPerfObjectStatus(PERF_OBJECT_INACTIVE);
    setPerfErrorCode(ssh_failure_);
    return;
  }
  std::unique_ptr<CommandWithTimeout> command;
  if (ssh_ && connector_)
    command = std::make_unique<RemoteCommand>(connector_, command_.c_str(), timeout_seconds_,
                                              environment_block_.get());
  else
    command = std::make_unique<CommandWithTimeout>(command_.c_str(), timeout_seconds_,
                                                   environment_block_.get());
  int32_t result = command->runCommand();
  if (result == 1) {
    setPerfObjectStatus(PERF_OBJECT_INACTIVE);
    setPerfErrorCode(TIMEOUT);
    if (!outstanding_) outstanding_ = std::make_unique<CommandWithTimeoutList>();
    outstanding_->add(command.release());
    return;
  }
  if (result != 0 && ssh_ && connector_) {
    setPerfObjectStatus(PERF_OBJECT_INACTIVE);
    setPerfErrorCode(connector_->getErrorCode());
    return;
  }
  if (result != 0) {
    GNX_TRACE(trace::kError, "popen FAILED!!!!!");
    setPerfObjectStatus(PERF_OBJECT_INACTIVE);
    switch (command->getStatus()) {
      case CommandWithTimeout::kLaunchFailed:
        setPerfErrorCode(SCRIPT_LAUNCH_ERROR);
        break;
      case CommandWithTimeout::kNotFound:
        setPerfErrorCode(SCRIPT_NOT_FOUND);
        break;
      case CommandWithTimeout::kAccessDenied:
        setPerfErrorCode(ACCESS_DENIED);
        break;
      default:
        setPerfErrorCode(GENERIC_ERROR);
        break;
    }
    return;
  }
  setPerfObjectStatus(PERF_OBJECT_ACTIVE);
  int32_t rows = addRowsFromOutput(*command);
  int32_t exit_code = command->getExitCode();
  command.reset();
  if (ssh_ && connector_)
    setPerfErrorCode(connector_->getErrorCode());
  else if (exit_code != 0)
    setPerfErrorCode(SCRIPT_NONZERO_RETURN);
  else
    setPerfErrorCode(rows == 0 ? NO_INSTANCES_RETURNED : OBJECT_ACTIVE);
  GNX_TRACE(trace::kDetail, "pclose returned %d", exit_code);
}

int32_t ShellQueryClass::addRowsFromOutput(CommandWithTimeout& command) {
  GNX_TRACE_BLOCK();
  std::vector<char> buffer(kLineBufferSize);
  int32_t rows = 0;
  while (char* line = command.getNextOutputLine(buffer.data(), kLineBufferSize)) {
    TrimLineEnd(line);
    // With the separator appended, an empty last field still yields its empty value.
    size_t length = std::strlen(line);
    if (length < kLineBufferSize - 2 && length + separator_.size() + 1 <= kLineBufferSize)
      std::memcpy(line + length, separator_.c_str(), separator_.size() + 1);
    StringBufferTokenizer tokens(line, separator_.c_str(), true);
    auto row = std::make_unique<ResultInstance>("", getMetricCount());
    for (ListCursor c = getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
      auto* metric = static_cast<Metric*>(c.getCurrentElement());
      if (metric->getMetricType() != 0) continue;
      const char* token = tokens.nextToken();
      if (token == nullptr) break;
      int32_t raw = metric->getRawMetricType();
      if (raw == STRING_DATA || raw == VALUE_CHANGED || raw == PREVIOUS_STRING_DATA) {
        auto text = std::make_unique<UTF8String>();
        if (utf8_input_)
          text->initFromUTF8String(token);
        else
          text->initFromASCIIString(token);
        row->addMetric(std::make_unique<ResultMetric>(metric, std::move(text)));
      } else {
        row->addMetric(parseNumericString(metric, token));
      }
    }
    if (row->getActualMetricCount() == row->getExpectedMetricCount()) {
      addResultInstance(std::move(row));
      ++rows;
    } else {
      GNX_TRACE(trace::kError,
                "Missing metrics. Skipping row. expected %d tokens, parsed %d. Input:<%s>, "
                "separator:<%s>",
                row->getExpectedMetricCount(), row->getActualMetricCount(), line,
                separator_.c_str());
    }
  }
  return rows;
}

}  // namespace gnxhost
