// Fuzz entry of the agent definition: whole documents go through the element-parser
// dispatcher (which records a fatal XML error instead of ending the process), the
// metadata element and metric elements of a query-class element.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/zj_client_class.h"

namespace {

class FuzzQueryClass : public gnxhost::ResultsManager {
 public:
  using ResultsManager::ResultsManager;
  void internalCollectData(void*) override {}
  void printResults() override {}
  const char* getPerfObjectName() override { return "fuzz"; }
  int32_t getPerfObjectStatus() override { return 0; }
  int32_t getPerfErrorCode() override { return 0; }
};

// <fuzz_query name="..."> with metric children, as a data source's element has them.
class FuzzQueryParser : public gnxhost::RegisteredXMLConfigParser<> {
 public:
  FuzzQueryParser() : RegisteredXMLConfigParser("fuzz_query") {}
  void startElement(const char* name, const gnxhost::StringHashtable& attributes) override {
    if (std::strcmp(name, "fuzz_query") == 0) {
      finish();
      const char* group = static_cast<const char*>(attributes.get("name"));
      current_ = std::make_unique<FuzzQueryClass>("FUZ", group ? group : "", 99);
    } else if (std::strcmp(name, "metric") == 0 && current_ && !attributes.containsKey("map")) {
      // A malformed value map ends the process by design; such metrics are left out.
      auto* metric = new gnxhost::Metric();
      initializeMetric(metric, attributes);
      current_->addMetric(metric);
    }
  }
  void endElement(const char* name) override {
    if (std::strcmp(name, "fuzz_query") == 0) finish();
  }
  void finish() {
    if (current_) gnxhost::adoptGlobalQueryClass(std::move(current_));
  }

 private:
  std::unique_ptr<FuzzQueryClass> current_;
};

FuzzQueryParser fuzz_query_parser;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  gnxhost::ConfigXMLParser dispatcher;
  gnxhost::parseAgentDefinition(text, &dispatcher);
  fuzz_query_parser.finish();
  // Every table read is complete and consistent: visible columns inside the row.
  for (const std::string& group : gnxhost::attributeGroupMetaNames()) {
    gnxhost::AttributeGroupMeta* meta = gnxhost::getAttributeGroupMeta(group.c_str());
    for (int32_t i = 0; i < meta->getNumColumns(); ++i) {
      const gnxhost::AttributeDescription* c = meta->getAttribute(i);
      if (c->length > 0 && c->offset + c->length > meta->getRowSize()) __builtin_trap();
    }
  }
  gnxhost::deleteGlobalQueryClasses();
  gnxhost::clearAttributeGroupMetaTable();
  gnxhost::resetApplicationSettings();
  gnxhost::clearPerfObjEnums();
  return 0;
}
