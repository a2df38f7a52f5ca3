// The log_monitor element of the agent definition: its attributes, the mdl_stream text
// that creates the group, and the group's metric elements.
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "gnxhost_logmonitor/log_monitor_query_class.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/zj_client_class.h"

namespace gnxhost {
namespace {

std::optional<std::string> Attribute(const StringHashtable& attributes, const char* name) {
  const char* value = static_cast<const char*>(attributes.get(name));
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

const char* Text(const std::optional<std::string>& value) {
  return value ? value->c_str() : nullptr;
}

class LogMonitorXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  LogMonitorXMLConfigParser() : RegisteredXMLConfigParser("log_monitor") {}

  void startElement(const char* name, const StringHashtable& attributes) override {
    GNX_TRACE_BLOCK();
    if (std::strcmp(name, "log_monitor") == 0) {
      application_ = Attribute(attributes, "app");
      group_ = Attribute(attributes, "ag");
      source_map_attr_.reset();
      source_desc_map_attr_.reset();
      if (group_) {
        source_map_attr_ = Attribute(attributes, "sourceMapAttr");
        source_desc_map_attr_ = Attribute(attributes, "sourceDescMapAttr");
      }
    } else if (std::strcmp(name, "mdl_stream") == 0) {
      in_mdl_stream_ = true;
    } else if (std::strcmp(name, "metric") == 0) {
      if (!query_) {
        GNX_TRACE(trace::kError, "metric element before mdl_stream in log_monitor %s, ignoring it",
                  group_ ? group_->c_str() : "");
        return;
      }
      auto* metric = new Metric();
      initializeMetric(metric, attributes);
      query_->addMetric(metric);
    }
  }

  void characters(const char* text) override {
    GNX_TRACE_BLOCK();
    if (!in_mdl_stream_) return;
    if (!application_ || !group_ || text == nullptr) {
      GNX_TRACE(trace::kError,
                "Do not have all the needed information to create the Log Monitor Class.");
      return;
    }
    // A second text in the same element replaces the group made from the first.
    query_ =
        std::make_unique<LogMonitorQueryClass>(application_->c_str(), group_->c_str(), text,
                                               Text(source_map_attr_), Text(source_desc_map_attr_));
  }

  void endElement(const char* name) override {
    if (std::strcmp(name, "log_monitor") == 0) {
      if (query_) adoptGlobalQueryClass(std::move(query_));
      application_.reset();
      group_.reset();
    } else if (std::strcmp(name, "mdl_stream") == 0) {
      in_mdl_stream_ = false;
    }
  }

 private:
  std::unique_ptr<LogMonitorQueryClass> query_;
  std::optional<std::string> application_;
  std::optional<std::string> group_;
  std::optional<std::string> source_map_attr_;
  std::optional<std::string> source_desc_map_attr_;
  bool in_mdl_stream_ = false;
};

// Registered when the program starts.
LogMonitorXMLConfigParser log_monitor_parser;

}  // namespace
}  // namespace gnxhost
