// The config_discovery element of the agent definition: <config_discovery app ag
// subnode_type subnode_affinity_value> with the group's metric children.
#include <cstring>
#include <memory>

#include "gnxhost_host/config_discovery_query_class.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_runtime/agent_definition.h"

namespace gnxhost {
namespace {

const char* attribute(const StringHashtable& attributes, const char* name) {
  return static_cast<const char*>(attributes.get(name));
}

class ConfigDiscoveryXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  ConfigDiscoveryXMLConfigParser() : RegisteredXMLConfigParser("config_discovery") {}

  void startElement(const char* name, const StringHashtable& attributes) override {
    if (std::strcmp(name, "config_discovery") == 0) {
      current_ = std::make_unique<ConfigDiscoveryQueryClass>(
          attribute(attributes, "app"), attribute(attributes, "ag"),
          attribute(attributes, "subnode_type"), attribute(attributes, "subnode_affinity_value"));
    } else if (std::strcmp(name, "metric") == 0 && current_) {
      auto metric = std::make_unique<Metric>();
      initializeMetric(metric.get(), attributes);
      current_->addMetric(metric.release());  // the group owns its metrics
    }
  }
  void endElement(const char* name) override {
    if (std::strcmp(name, "config_discovery") == 0 && current_)
      adoptGlobalQueryClass(std::move(current_));
  }

 private:
  std::unique_ptr<ConfigDiscoveryQueryClass> current_;
};

ConfigDiscoveryXMLConfigParser config_discovery_parser;

}  // namespace
}  // namespace gnxhost
