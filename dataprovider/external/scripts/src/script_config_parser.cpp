// The <script> element of the agent definition.
#include <cstring>

#include "gnxhost_results/metric.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/zj_client_class.h"
#include "gnxhost_scripts/shell_query_class.h"

namespace gnxhost {
namespace {

const char* Attribute(const StringHashtable& attributes, const char* name) {
  return static_cast<const char*>(attributes.get(name));
}

}  // namespace

void ScriptXMLConfigParser::startElement(const char* name, const StringHashtable& attributes) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "Tag: %s\n", name);
  if (std::strcmp(name, "script") == 0) {
    query_ = std::make_unique<ShellQueryClass>(
        Attribute(attributes, "app"), Attribute(attributes, "ag"), Attribute(attributes, "command"),
        Attribute(attributes, "separator"), Attribute(attributes, "name"),
        getBooleanAttribute(attributes, "utf8_input"), getBooleanAttribute(attributes, "ssh"));
  } else if (query_ && std::strcmp(name, "metric") == 0) {
    auto* metric = new Metric();
    initializeMetric(metric, attributes);
    query_->addMetric(metric);
  } else if (query_ && std::strcmp(name, "File") == 0) {
    query_->addCommandFile(Attribute(attributes, "Name"));
  }
}

void ScriptXMLConfigParser::endElement(const char* name) {
  if (query_ && std::strcmp(name, "script") == 0) adoptGlobalQueryClass(std::move(query_));
}

// Registered under "script" when the program starts.
ScriptXMLConfigParser script_parser;

}  // namespace gnxhost
