// The log-monitor query class: construction, subnode copies, the binding of the engine
// library, the preparation of the MDL text and the start of monitoring, zombies and
// destruction.
#include "gnxhost_logmonitor/log_monitor_query_class.h"

#include <cctype>
#include <cstring>

#include "gnxhost_eventlog/win_log_query_list.h"
#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/ovx_emitter.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utilities.h"
#include "mdl_registry.h"
#include "mdl_text.h"
#include "qfn/bss1.h"
#include "qfn/safety.h"
#include "qlogfmt/format_settings.h"
#include "qlogfmt/ujx_config.h"
#include "shared_provider.h"

namespace gnxhost {

using logmonitor::MdlRegistry;
using logmonitor::SharedProvider;

namespace {

const char* StatusName(int32_t status) {
  return status == PERF_OBJECT_ACTIVE ? "PERF_OBJECT_ACTIVE" : "PERF_OBJECT_INACTIVE";
}

std::optional<std::string> Copy(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

}  // namespace

LogMonitorQueryClass::LogMonitorQueryClass(const char* application, const char* group,
                                           const char* mdl_text, const char* source_map_attr,
                                           const char* source_desc_map_attr)
    : ResultsManager(application, group, kObjectType),
      group_(group ? group : ""),
      mdl_text_(mdl_text ? mdl_text : ""),
      original_mdl_text_(mdl_text_),
      source_map_attr_(Copy(source_map_attr)),
      source_desc_map_attr_(Copy(source_desc_map_attr)) {
  GNX_TRACE_FUNCTION();
  setPreserveUnchangedInstances(true);
  readSendFlags();
  initUJX(nullptr);
}

LogMonitorQueryClass::LogMonitorQueryClass(const LogMonitorQueryClass& source,
                                           const char* subnode_key)
    : ResultsManager(source, subnode_key),
      group_(source.group_),
      mdl_text_(source.original_mdl_text_),
      original_mdl_text_(source.original_mdl_text_),
      source_map_attr_(source.source_map_attr_),
      source_desc_map_attr_(source.source_desc_map_attr_),
      send_to_server_(source.send_to_server_),
      send_ovx_(source.send_ovx_) {
  GNX_TRACE_FUNCTION();
  setPreserveUnchangedInstances(true);
  initUJX(subnode_key);
  start();
}

LogMonitorQueryClass::~LogMonitorQueryClass() {
  GNX_TRACE_FUNCTION();
  detach();
  releaseProvider();
}

void LogMonitorQueryClass::stopReceiving() {
  if (registered_) {
    MdlRegistry::instance().remove(mdl_name_, this);
    registered_ = false;
  }
}

void LogMonitorQueryClass::detach() {
  stopReceiving();
  if (feeder_listed_) {
    globalQueryClassList().removeClientClass(feeder_.get());
    feeder_listed_ = false;
  }
}

void LogMonitorQueryClass::releaseProvider() {
  if (!holds_provider_) return;
  holds_provider_ = false;
  SharedProvider::instance().release();
}

void LogMonitorQueryClass::readSendFlags() {
  GNX_TRACE_BLOCK();
  std::string application = getApplicationName();
  std::optional<std::string> server =
      getConfigurationProperty((application + "_SEND_MOVANTA_EVENTS").c_str());
  send_to_server_ =
      !server || (server->empty() || std::toupper(static_cast<unsigned char>((*server)[0])) != 'N');
  std::optional<std::string> ovx =
      getConfigurationProperty((application + "_SEND_OVX_EVENTS").c_str());
  send_ovx_ = ovx && !ovx->empty() && std::toupper(static_cast<unsigned char>((*ovx)[0])) == 'Y';
}

void LogMonitorQueryClass::setPerfObjectStatus(int32_t status) {
  GNX_TRACE_BLOCK();
  object_status_ = status;
  GNX_TRACE(trace::kDetail, "Object status being set to: %s", StatusName(status));
}

void LogMonitorQueryClass::setPerfErrorCode(int32_t code) {
  GNX_TRACE_BLOCK();
  error_code_ = code;
  const char* name = perfErrorCodeName(code);
  GNX_TRACE(trace::kDetail, "Errror code being set to: %s", name ? name : "?");
}

void LogMonitorQueryClass::printResults() {
  GNX_TRACE_BLOCK();
  if (!GNX_TRACE_ON(trace::kState)) return;
  GNX_TRACE_ALWAYS("Instances and Values for Log Monitor Provider class");
  printResultInstances();
}

ZJClientClass* LogMonitorQueryClass::subnodeCopy(const char* subnode_key, void*) {
  return new LogMonitorQueryClass(*this, subnode_key);
}

void LogMonitorQueryClass::setZombie(bool flag) {
  GNX_TRACE_BLOCK();
  ResultsManager::setZombie(flag);
  if (!flag) return;
  GNX_TRACE_ALWAYS("Parent subnode has been removed, telling ZJ to stop log monitoring");
  releaseProvider();
}

std::string LogMonitorQueryClass::getMdlName() const {
  return logmonitor::MdlNameOf(group_.c_str(), getSubnodeKey());
}

std::string LogMonitorQueryClass::getAppl(const char* text) const {
  return logmonitor::ApplOf(text, getSubnodeKey());
}

void LogMonitorQueryClass::registerCallbacks() {
  GNX_TRACE_FUNCTION();
  std::string library = logmonitor::LibraryNameFor(getApplicationName());
  GNX_TRACE(trace::kDetail, "Prepairing to load shared library %s", library.c_str());
  library_bound_ = false;
  std::string missing;
  switch (SharedProvider::instance().bind(library, &missing)) {
    case SharedProvider::BindResult::kNoLibrary:
      setPerfObjectStatus(PERF_OBJECT_INACTIVE);
      setPerfErrorCode(MISSING_LIBRARY);
      GNX_TRACE(trace::kError, "Failed to load shared library %s", library.c_str());
      break;
    case SharedProvider::BindResult::kMissingEntry:
      setPerfObjectStatus(PERF_OBJECT_INACTIVE);
      setPerfErrorCode(CALLBACK_REGISTRATION_ERROR);
      GNX_TRACE(trace::kError, "Failed to find %s", missing.c_str());
      break;
    case SharedProvider::BindResult::kBound:
      library_bound_ = true;
      break;
  }
  std::string name = getMdlName();
  // Registered before under another name: that entry goes.
  if (registered_ && name != mdl_name_) MdlRegistry::instance().remove(mdl_name_, this);
  mdl_name_ = name;
  MdlRegistry::instance().put(mdl_name_, this);
  registered_ = true;
}

void LogMonitorQueryClass::start() {
  GNX_TRACE_FUNCTION();
  setUseThreadPool(false);
  const char* subnode_type =
      getAttributeGroupMeta() ? getAttributeGroupMeta()->getSubnodeType() : nullptr;
  if (subnode_type != nullptr && getSubnodeKey() == nullptr) {
    GNX_TRACE_ALWAYS("not starting subnode type %s template for attribute group %s", subnode_type,
                     group_.c_str());
    return;
  }
  registerCallbacks();
  if (!prepareMdlText()) return;
  if (!isPureEventBased()) setLastCollectionTime(clock().now());
  GNX_TRACE(trace::kDetail, "created attribute group %s includes event=%s", group_.c_str(),
            isPureEventBased() ? "true" : "false");
  if (library_bound_) startEngine();
}

bool LogMonitorQueryClass::prepareMdlText() {
  GNX_TRACE_BLOCK();
  const char* key = getSubnodeKey();
  const char* subnode_type =
      getAttributeGroupMeta() ? getAttributeGroupMeta()->getSubnodeType() : nullptr;
  std::string text = ujx_config_ ? ujx_config_->mdlStream() : original_mdl_text_;
  // A value with a line break or a quote could add statements of its own to the text.
  if (std::optional<std::string> name = logmonitor::UnsafeSubstitution(text, subnode_type, key)) {
    setPerfObjectStatus(PERF_OBJECT_INACTIVE);
    setPerfErrorCode(MDL_LOAD_ERROR);
    GNX_TRACE(trace::kError,
              "Configuration property %s holds a line break or a single quote, the MDL text of %s "
              "is not loaded",
              name->c_str(), group_.c_str());
    return false;
  }
  secret_values_.clear();
  mdl_text_ = Utilities::substituteEnvVars(text.c_str(), key ? subnode_type : nullptr, key, true,
                                           &secret_values_);
  logmonitor::NormaliseSourcePaths(mdl_text_);
  if (key != nullptr) logmonitor::RewriteSubnodeNames(mdl_text_, key, mdl_name_);
  GNX_TRACE(trace::kDetail, "MDL after substitutions: %s", shownMdlText().c_str());
  const char* problem = nullptr;
  switch (logmonitor::CheckSourceFile(mdl_text_)) {
    case logmonitor::SourceFileCheck::kFound:
      return true;
    case logmonitor::SourceFileCheck::kNoStatement:
      problem = "//SOURCE FILE , after configuration property substitution, cannot be found";
      break;
    case logmonitor::SourceFileCheck::kNoOpeningQuote:
      problem =
          "//SOURCE FILE , after configuration property substitution, cannot find opening quote";
      break;
    case logmonitor::SourceFileCheck::kEmptyName:
      problem = "The log file name, after configuration property substitution, is empty";
      break;
  }
  setPerfObjectStatus(PERF_OBJECT_INACTIVE);
  setPerfErrorCode(FILE_NAME_MISSING);
  GNX_TRACE(trace::kError, "%s", problem);
  return false;
}

std::string LogMonitorQueryClass::shownMdlText() const {
  return qfn::MaskSecretValues(mdl_text_, secret_values_, "xxx");
}

void LogMonitorQueryClass::startEngine() {
  GNX_TRACE_BLOCK();
  SharedProvider& provider = SharedProvider::instance();
  logmonitor::EngineEntries engine = provider.entries();
  bool running = holds_provider_;
  if (!holds_provider_) {
    int rc = provider.acquire(&running);
    if (rc != 0) {
      library_bound_ = false;
      setPerfObjectStatus(PERF_OBJECT_INACTIVE);
      setPerfErrorCode(GNEXA_NOT_STARTED);
      GNX_TRACE(trace::kError, "Failed starting ZJ gnexa.");
      return;
    }
    holds_provider_ = true;
  }
  // Another group started the provider: give it time to finish its own start.
  if (running) BSS1_Sleep(1);
  QAVP_Handle handle = provider.handle();
  if (engine.register_status(handle, statusCallbackFunc) != 0)
    GNX_TRACE(trace::kError, "Failed to register status callback");
  if (engine.register_data(handle, dataCallbackFunc) != 0) {
    GNX_TRACE(trace::kError, "Failed to register data callback");
    library_bound_ = false;
    setPerfObjectStatus(PERF_OBJECT_INACTIVE);
    setPerfErrorCode(CALLBACK_REGISTRATION_ERROR);
    return;
  }
  if (GNX_TRACE_ON(trace::kRowDump)) {
    const std::string shown = shownMdlText();
    RAS1_Dump(&RAS1__EPB_, __LINE__, shown.c_str(), shown.size(), "Loading mdl:");
  }
  if (engine.load_metafile(handle, mdl_text_.c_str(), static_cast<int>(mdl_text_.size() + 1)) !=
      0) {
    GNX_TRACE(trace::kError, "Failed to load mdl");
    setPerfObjectStatus(PERF_OBJECT_INACTIVE);
    setPerfErrorCode(MDL_LOAD_ERROR);
    return;
  }
  GNX_TRACE(trace::kDetail, "Successfully loaded mdl.");
}

}  // namespace gnxhost
