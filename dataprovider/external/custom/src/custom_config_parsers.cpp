// The five agent-definition elements that build a custom query class, and the JMX task
// handler.
#include <cstring>

#include "gnxhost_custom/custom_provider_server.h"
#include "gnxhost_custom/custom_query_class.h"
#include "gnxhost_host/task_library.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/zj_client_class.h"

namespace gnxhost {
namespace {

const char* Attribute(const StringHashtable& attributes, const char* name) {
  return static_cast<const char*>(attributes.get(name));
}

// vistrel_jms and vistrel_rest: the name attribute.
class NamedCustomXMLConfigParser : public BaseCustomXMLConfigParser {
 public:
  using BaseCustomXMLConfigParser::BaseCustomXMLConfigParser;

 protected:
  std::optional<std::string> perfObjectName(const StringHashtable& attributes) const override {
    const char* name = Attribute(attributes, "name");
    if (name == nullptr) return std::nullopt;
    return std::string(name);
  }
};

class JmxXMLConfigParser : public BaseCustomXMLConfigParser {
 public:
  JmxXMLConfigParser() : BaseCustomXMLConfigParser("jmx") {}

 protected:
  std::optional<std::string> perfObjectName(const StringHashtable& attributes) const override {
    return JmxPerfObjectName(Attribute(attributes, "name"));
  }
};

}  // namespace

std::optional<std::string> JmxPerfObjectName(const char* name) {
  if (name == nullptr) return std::nullopt;
  std::string text(name);
  size_t equals = text.find('=');
  if (equals == std::string::npos) return text;
  std::string after = text.substr(equals + 1);
  size_t semicolon = after.find(';');
  return semicolon == std::string::npos ? after : after.substr(0, semicolon);
}

BaseCustomXMLConfigParser::BaseCustomXMLConfigParser(const char* element_name)
    : element_(element_name) {
  registerXMLConfigParser(element_.c_str(), this);
}

std::optional<std::string> BaseCustomXMLConfigParser::perfObjectName(
    const StringHashtable& attributes) const {
  const char* group = Attribute(attributes, "ag");
  if (group == nullptr) return std::nullopt;
  return std::string(group);
}

void BaseCustomXMLConfigParser::startElement(const char* name, const StringHashtable& attributes) {
  GNX_TRACE_BLOCK();
  if (element_ == name) {
    std::optional<std::string> perf_name = perfObjectName(attributes);
    current_ = std::make_unique<CustomQueryClass>(
        Attribute(attributes, "app"), Attribute(attributes, "ag"),
        Attribute(attributes, "client_name"), Attribute(attributes, "data_format"),
        perf_name ? perf_name->c_str() : nullptr);
  } else if (current_ && std::strcmp(name, "metric") == 0) {
    auto* metric = new Metric();
    initializeMetric(metric, attributes);
    current_->addMetric(metric);
  }
}

void BaseCustomXMLConfigParser::endElement(const char* name) {
  if (current_ && element_ == name) adoptGlobalQueryClass(std::move(current_));
}

JmxTasks::JmxTasks() {
  for (const char* task :
       {"JMX_ADD_STRING_METRIC_WATCHER", "JMX_ADD_GAUGE_METRIC_WATCHER",
        "JMX_ADD_COUNTER_METRIC_WATCHER", "JMX_DELETE_METRIC_WATCHER", "JMX_MBEANS", "JMX_INVOKE"})
    registerTaskHandler(task, this);
}

int32_t JmxTasks::handleTaskRequest(const char* task_name, const char* command, const char* node,
                                    const char* subnode_key, const char* user, PtrVector* instances,
                                    PtrVector* output) {
  GNX_TRACE_FUNCTION();
  GNX_TRACE(trace::kDetail, "Received task request: %s", command ? command : "");
  constexpr int32_t kCannotSend = 1;
  // While the host stops there is no server: nothing can be sent.
  CustomProviderServer* server =
      CustomProviderServer::shuttingDown() ? nullptr : CustomProviderServer::getCPS();
  if (server == nullptr) return kCannotSend;
  const char* client = server->hasClient("javaClient") ? "javaClient" : "jmxClient";
  return server->executeTask(client, task_name, command, node, subnode_key, user, kCannotSend,
                             instances, output);
}

// Registered when the program starts.
BaseCustomXMLConfigParser custom_parser("custom");
BaseCustomXMLConfigParser jdbc_parser("jdbc");
NamedCustomXMLConfigParser vistrel_jms_parser("vistrel_jms");
NamedCustomXMLConfigParser vistrel_rest_parser("vistrel_rest");
JmxXMLConfigParser jmx_parser;
JmxTasks jmx_tasks;

}  // namespace gnxhost
