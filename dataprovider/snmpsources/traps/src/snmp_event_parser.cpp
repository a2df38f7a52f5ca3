// The "snmp_event" element of the agent definition and its "metric" children. The class
// joins the global list at its end tag.
#include <cstring>
#include <memory>

#include "gnxhost/agent_definition.h"
#include "gnxhost/snmp_event_query_class.h"
#include "gnxhost/snmp_query_metric.h"
#include "gnxhost/trace.h"
#include "gnxhost/xml_parser.h"
#include "gnxhost/zj_client_class.h"

namespace gnxhost {
namespace {

const char* Text(const StringHashtable& attributes, const char* key) {
  return static_cast<const char*>(attributes.get(key));
}

class SNMPEventXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  SNMPEventXMLConfigParser() : RegisteredXMLConfigParser("snmp_event") {}

  void startElement(const char* name, const StringHashtable& a) override {
    if (std::strcmp(name, "snmp_event") == 0) {
      const char* match = Text(a, "match");
      current_ = std::make_unique<SNMPEventQueryClass>(
          Text(a, "app"), Text(a, "ag"), Text(a, "name"), match && std::strcmp(match, "true") == 0);
    } else if (std::strcmp(name, "metric") == 0) {
      if (!current_) {
        GNX_TRACE_BLOCK();
        GNX_TRACE(trace::kError, "ERROR: metric element outside an snmp_event element is ignored");
        return;
      }
      Metric* metric = nullptr;
      if (const char* oid = Text(a, "oid")) {
        auto* snmp = new SNMPQueryMetric();
        snmp->init(oid);
        metric = snmp;
      } else {
        metric = new Metric();
      }
      XMLConfigParser::initializeMetric(metric, a);
      current_->addMetricObject(metric);  // the class owns it
    }
  }

  void endElement(const char* name) override {
    if (std::strcmp(name, "snmp_event") == 0 && current_)
      adoptGlobalQueryClass(std::move(current_));
  }

 private:
  std::unique_ptr<SNMPEventQueryClass> current_;
};

}  // namespace

// Registered under "snmp_event" when the program starts.
SNMPEventXMLConfigParser snmp_event_parser;

}  // namespace gnxhost
