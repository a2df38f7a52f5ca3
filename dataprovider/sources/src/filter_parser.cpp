// The filter element of the agent definition: <filter app ag raw_attribute_group_name
// filter> with metric children naming the raw attributes they carry (metric_name).
#include <cstring>
#include <memory>

#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_sources/filter_query_class.h"

namespace gnxhost {

namespace {

const char* attribute(const StringHashtable& attributes, const char* name) {
  return static_cast<const char*>(attributes.get(name));
}

class FilterXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  FilterXMLConfigParser() : RegisteredXMLConfigParser("filter") {}

  void startElement(const char* name, const StringHashtable& attributes) override {
    GNX_TRACE_BLOCK();
    if (std::strcmp(name, "filter") == 0) {
      const char* raw = attribute(attributes, "raw_attribute_group_name");
      const char* text = attribute(attributes, "filter");
      // Without a raw group or a text the filter has nothing to do: refused.
      if (raw == nullptr || text == nullptr) {
        GNX_TRACE(trace::kError,
                  "filter element without raw_attribute_group_name or filter, ignored");
        current_.reset();
        return;
      }
      current_ = std::make_unique<FilterQueryClass>(attribute(attributes, "app"),
                                                    attribute(attributes, "ag"), raw, text);
    } else if (std::strcmp(name, "metric") == 0 && current_) {
      const char* raw_name = attribute(attributes, "metric_name");
      std::unique_ptr<Metric> metric;
      if (raw_name != nullptr) {
        auto filtered = std::make_unique<FilterQueryMetric>();
        filtered->init(raw_name);
        metric = std::move(filtered);
      } else {
        metric = std::make_unique<Metric>();
      }
      initializeMetric(metric.get(), attributes);
      // A plain attribute names no raw attribute: only a derived one has a use.
      if (raw_name == nullptr && !metric->isDerived()) {
        GNX_TRACE(trace::kError, "filter metric %s without metric_name, ignored",
                  metric->getName() != nullptr ? metric->getName() : "");
        return;
      }
      current_->addMetric(metric.release());
    }
  }
  void endElement(const char* name) override {
    if (std::strcmp(name, "filter") == 0 && current_) adoptGlobalQueryClass(std::move(current_));
  }

 private:
  std::unique_ptr<FilterQueryClass> current_;
};

FilterXMLConfigParser filter_parser;

}  // namespace

}  // namespace gnxhost
