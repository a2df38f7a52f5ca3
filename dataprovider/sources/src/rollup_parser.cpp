// The rollup element of the agent definition: <rollup app ag rollupAg rollupAttr> with
// metric children named after the statistics they carry.
#include <cstring>
#include <memory>

#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_sources/rollup_class.h"

namespace gnxhost {

namespace {

const char* attribute(const StringHashtable& attributes, const char* name) {
  return static_cast<const char*>(attributes.get(name));
}

class RollupXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  RollupXMLConfigParser() : RegisteredXMLConfigParser("rollup") {}

  void startElement(const char* name, const StringHashtable& attributes) override {
    GNX_TRACE_BLOCK();
    if (std::strcmp(name, "rollup") == 0) {
      const char* source = attribute(attributes, "rollupAg");
      const char* summarised = attribute(attributes, "rollupAttr");
      // Without a source group or attribute there is nothing to summarise: refused.
      if (source == nullptr || summarised == nullptr) {
        GNX_TRACE(trace::kError, "rollup element without rollupAg or rollupAttr, ignored");
        current_.reset();
        return;
      }
      current_ = std::make_unique<RollupClass>(attribute(attributes, "app"),
                                               attribute(attributes, "ag"), source, summarised);
    } else if (std::strcmp(name, "metric") == 0 && current_) {
      auto* metric = new Metric();
      initializeMetric(metric, attributes);
      current_->addMetric(metric);
    }
  }
  void endElement(const char* name) override {
    if (std::strcmp(name, "rollup") == 0 && current_) adoptGlobalQueryClass(std::move(current_));
  }

 private:
  std::unique_ptr<RollupClass> current_;
};

RollupXMLConfigParser rollup_parser;

}  // namespace

}  // namespace gnxhost
