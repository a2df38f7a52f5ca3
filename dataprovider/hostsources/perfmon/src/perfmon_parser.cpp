// The "perfmon" element of the agent definition: one performance counter group, its
// "metric" children counter attributes or computed ones.
#include <cstring>
#include <memory>

#include "gnxhost_perfmon/index_dictionary.h"
#include "gnxhost_perfmon/perfmon_globals.h"
#include "gnxhost_perfmon/query_class.h"
#include "gnxhost_perfmon/query_class_metric.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/xml_parser.h"

namespace gnxhost {

namespace {

// Builds one QueryClass between the opening and closing "perfmon" tags. The opening tag creates it
// in current_, and each "metric" child adds a counter or a computed metric to it. A "metric" met
// while current_ is null is ignored.
class PerfmonXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  PerfmonXMLConfigParser() : RegisteredXMLConfigParser("perfmon") {}

  void startElement(const char* name, const StringHashtable& attributes) override {
    auto text = [&](const char* key) { return static_cast<const char*>(attributes.get(key)); };
    if (std::strcmp(name, "perfmon") == 0) {
      current_ = std::make_unique<QueryClass>(
          text("app"), text("ag"), text("class"), text("instance"),
          getBooleanAttribute(attributes, "showInstance"), &localIndexDictionary());
      // The attributes are copied as text because the copy constructor of QueryClass rebuilds a
      // subnode's group from such texts.
      current_->setElementAttributes(copyattrs(attributes));
    } else if (std::strcmp(name, "metric") == 0 && current_) {
      // The presence of either attribute makes the metric computed. The copy constructor of
      // QueryClass makes the same choice, so the two tests must agree.
      bool computed = text("op") != nullptr || text("formula") != nullptr;
      if (computed) {
        auto* metric = new Metric();
        initializeMetric(metric, attributes);
        current_->addMetricElementAttributes(copyattrs(attributes));
        current_->addComputedMetric(metric);
      } else {
        auto* metric = new QueryClassMetric();
        initializeMetric(metric, attributes);
        current_->addMetricElementAttributes(copyattrs(attributes));
        // addQuery() deletes the metric when the group has already failed, so the pointer must not
        // be used after this call.
        current_->addQuery(metric);
      }
    }
  }

  void endElement(const char* name) override {
    // The move leaves current_ null, which closes the group to later "metric" elements.
    if (std::strcmp(name, "perfmon") == 0 && current_) adoptGlobalQueryClass(std::move(current_));
  }

 private:
  static ElementAttributes copyattrs(const StringHashtable& attributes) {
    ElementAttributes copy;
    StringHashtableIterator it = attributes.elements();
    while (it.hasMoreElements()) {
      it.setToNext();
      const char* value = static_cast<const char*>(it.getValue());
      // A null value is stored as an empty text, so the key still counts as present.
      copy[it.getKey()] = value ? value : "";
    }
    return copy;
  }

  std::unique_ptr<QueryClass> current_;
};

PerfmonXMLConfigParser perfmon_parser;

}  // namespace

}  // namespace gnxhost
