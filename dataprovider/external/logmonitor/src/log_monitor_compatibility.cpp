// Compatibility mode of the log monitor: the MDL text generated from a format file, the
// event emitter, and the feeder that copies event-log records into an internal file the
// engine watches like any log.
#include <cstring>
#include <string_view>

#include "gnxhost_eventlog/win_log_query_class.h"
#include "gnxhost_eventlog/win_log_query_list.h"
#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_logmonitor/log_monitor_query_class.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/ovx_emitter.h"
#include "gnxhost_runtime/trace.h"
#include "qfn/bss1.h"
#include "qfn/path.h"
#include "qfn/settings.h"
#include "qgn/node.h"
#include "qlogfmt/format_settings.h"
#include "qlogfmt/ujx_config.h"

namespace gnxhost {
namespace {

constexpr const char* kAllEventLogs = "Security,Application,System,Directory,DNS,FRS";
constexpr int32_t kDefaultPollInterval = 120;

// A number setting; unset or not a number gives the default.
int32_t NumberSetting(FormatSettings& settings, const char* name, int32_t default_value) {
  GNX_TRACE_BLOCK();
  const char* text = settings.getenv(name);
  if (text == nullptr) return default_value;
  std::optional<int64_t> value = qfn::ParseInteger(text, INT32_MIN, INT32_MAX);
  if (!value) {
    GNX_TRACE(trace::kError, "%s = %s is not a number, using %d", name, text, default_value);
    return default_value;
  }
  return static_cast<int32_t>(*value);
}

std::optional<std::string> Property(const std::string& name, const char* subnode_type,
                                    const char* subnode_key) {
  if (subnode_key != nullptr)
    return getSubnodeConfigurationProperty(name.c_str(), subnode_type, subnode_key);
  return getConfigurationProperty(name.c_str());
}

}  // namespace

void LogMonitorQueryClass::initUJX(const char* subnode_key) {
  GNX_TRACE_FUNCTION();
  std::string application = getApplicationName();
  const char* subnode_type =
      getAttributeGroupMeta() ? getAttributeGroupMeta()->getSubnodeType() : nullptr;
  std::string conf_name = application + "_CONF_FILE";
  std::string format_name = application + "_FORMAT_FILE";
  std::optional<std::string> conf_file = Property(conf_name, subnode_type, subnode_key);
  std::optional<std::string> format_file = Property(format_name, subnode_type, subnode_key);
  if (!conf_file || !format_file) {
    GNX_TRACE(trace::kDetail, "No UJX config data, not using UJX compatibility function");
    return;
  }
  GNX_TRACE_ALWAYS("have %s = %s and %s = %s, initializing UJX compatibility", conf_name.c_str(),
                   conf_file->c_str(), format_name.c_str(), format_file->c_str());
  emitter_ = std::make_unique<OVXEmitter>(conf_file->c_str());
  if (int status = emitter_->getStatus(); status != 0) {
    setPerfObjectStatus(PERF_OBJECT_INACTIVE);
    setPerfErrorCode(status == 1   ? CONF_FILE_DOES_NOT_EXIST
                     : status == 2 ? INVALID_CONF_FILE
                     : status == 3 ? CONF_FILE_ACCESS_DENIED
                                   : OVX_INITIALIZATION_FAILED);
    GNX_TRACE(trace::kError, "OVXEmitter initialization failed, no OVX events will be sent");
    emitter_.reset();
    return;
  }
  setupCompatibility(std::make_unique<EmitterFormatSettings>(emitter_.get()), format_file->c_str());
}

void LogMonitorQueryClass::setupCompatibility(std::unique_ptr<FormatSettings> settings,
                                              const char* format_file) {
  GNX_TRACE_FUNCTION();
  format_settings_ = std::move(settings);
  event_log_file_ = setupWindowsEventLog(*format_settings_);
  ujx_config_ = std::make_unique<UJXConfig>(
      format_settings_.get(), format_file, getApplicationName()[0] ? getApplicationName() + 1 : "",
      group_.c_str(), event_log_file_ ? event_log_file_->c_str() : nullptr);
  int32_t error = ujx_config_->getError();
  if (error == UJXConfig::kFormatFileNotOpened || error == UJXConfig::kFormatFileParseFailed) {
    setPerfObjectStatus(PERF_OBJECT_INACTIVE);
    setPerfErrorCode(error == UJXConfig::kFormatFileNotOpened ? CANNOT_OPEN_FORMAT_FILE
                                                              : FORMAT_FILE_SYNTAX_ERROR);
    GNX_TRACE(trace::kError, "UJXConfig initialization failed, no UJX log monitoring will be done");
    ujx_config_.reset();
  }
}

std::optional<std::string> LogMonitorQueryClass::setupWindowsEventLog(FormatSettings& settings) {
  GNX_TRACE_FUNCTION();
  const char* logs = settings.getenv("WINEVENTLOGS");
  if (logs == nullptr || *logs == '\0' || std::strcmp(logs, "None") == 0) {
    GNX_TRACE(trace::kDetail, "No WINEVENTLOGS setting, Windows Event Log will not be monitored");
    return std::nullopt;
  }
  GNX_TRACE(trace::kDetail, "Found WINEVENTLOGS=%s", logs);
  if (feeder_listed_) {
    globalQueryClassList().removeClientClass(feeder_.get());
    feeder_listed_ = false;
  }
  feeder_ = std::make_unique<WinLogQueryList>(getApplicationName(), (group_ + "_evl").c_str());
  feeder_->setEmitter(emitter_.get());

  int32_t catch_up = NumberSetting(settings, "NumEventsToCatchUp", 0);
  bool get_all = catch_up == -1;
  if (get_all)
    GNX_TRACE(trace::kDetail,
              "Setting getAllEntries to TRUE-- will monitor from the beginng of Event Log, lots of "
              "data may result");
  else
    GNX_TRACE(trace::kDetail, "Setting getAllEntries to FALSE-- will only report new events");

  std::string_view list = std::strstr(logs, "All") != nullptr ? kAllEventLogs : logs;
  size_t at = 0;
  while (true) {
    size_t comma = list.find(',', at);
    std::string item(list.substr(at, comma == std::string_view::npos ? comma : comma - at));
    if (comma == std::string_view::npos) {
      if (item.empty()) {
        GNX_TRACE(trace::kDetail, "Ignoring trailing comma in WINEVENTLOGS=%s", logs);
      } else {
        GNX_TRACE(trace::kDetail, "Found final Event Source %s", item.c_str());
        feeder_->addWinLogQuery(
            std::make_unique<WinLogQueryClass>(item.c_str(), get_all, catch_up, feeder_.get()));
      }
      break;
    }
    if (item.empty()) {
      GNX_TRACE(trace::kDetail, "Ignoring leading comma in WINEVENTLOGS=%s", logs);
    } else {
      GNX_TRACE(trace::kDetail, "Found Event Source %s", item.c_str());
      feeder_->addWinLogQuery(
          std::make_unique<WinLogQueryClass>(item.c_str(), get_all, catch_up, feeder_.get()));
    }
    at = comma + 1;
  }

  std::optional<std::string> file;
  if (const char* bin_dir = BSS1_GetEnv("AGENT_BIN_DIR", nullptr); bin_dir != nullptr) {
    std::string name = "_";
    const char* subsystem = Novem_GetSubsystemId();
    if (subsystem != nullptr && *subsystem != '\0') name.append(subsystem).append(".");
    name.append(group_).append("_evl");
    file = qfn::NativePath(std::string(bin_dir) + "/" + name);
    feeder_->setLogFileName(file->c_str());
    GNX_TRACE(trace::kDetail, "Logging Windows Event Log Data to internal file: %s", file->c_str());
  } else {
    GNX_TRACE(trace::kError,
              "ERROR: AGENT_BIN_DIR not found in environment, can't set up Event Log monitoring");
  }

  int32_t poll_interval = NumberSetting(settings, "PollInterval", kDefaultPollInterval);
  GNX_TRACE(trace::kDetail, "Using poll interval of %d", poll_interval);
  feeder_->setRefreshInterval(poll_interval);

  const char* conf_file = settings.getConfFile() ? settings.getConfFile() : "";
  const char* space = settings.getenv("SpaceReplacement");
  bool space_replacement = space != nullptr && std::strcmp(space, "TRUE") == 0;
  if (space != nullptr)
    GNX_TRACE(trace::kDetail, "SpaceReplacement = %s in %s", space, conf_file);
  else
    GNX_TRACE(trace::kDetail, "No SpaceReplacement setting in %s, assuming false", conf_file);
  if (!space_replacement)
    GNX_TRACE_ALWAYS(
        "WARNING: SpaceReplacement = FALSE.  If security ID or event source contain spaces, events "
        "may not match formats");
  feeder_->setSpaceReplacement(space_replacement);

  feeder_->start();
  globalQueryClassList().addClientClass(feeder_.get());
  feeder_listed_ = true;
  return file;
}

}  // namespace gnxhost
