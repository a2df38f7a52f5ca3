// The "snmp" element of the agent definition and its "index" and "metric" children. The
// group joins the global list at its end tag.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gnxhost/agent_definition.h"
#include "gnxhost/snmp_query_class.h"
#include "gnxhost/trace.h"
#include "gnxhost/xml_parser.h"
#include "gnxhost/zj_client_class.h"

namespace gnxhost {
namespace {

const char* Text(const StringHashtable& attributes, const char* key) {
  return static_cast<const char*>(attributes.get(key));
}

// Callbacks share one open group: the start tag creates it, index and metric elements fill it, and
// the end tag gives it away.
class SNMPXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  SNMPXMLConfigParser() : RegisteredXMLConfigParser("snmp") {}

  void startElement(const char* name, const StringHashtable& a) override {
    if (std::strcmp(name, "snmp") == 0) {
      const char* scalar = Text(a, "scalar");
      // Only the exact text "true" makes a scalar group; a missing attribute or other text such as
      // "TRUE" gives a table. Assigning here also destroys a group whose end tag has not been
      // reached.
      current_ = std::make_unique<SNMPQueryClass>(Text(a, "app"), Text(a, "ag"), Text(a, "name"),
                                                  !(scalar && std::strcmp(scalar, "true") == 0));
      // Index positions are counted per group, in document order from 0, so the count must restart
      // with each snmp element.
      next_index_ = 0;
      return;
    }
    if (!current_) {
      GNX_TRACE_BLOCK();
      GNX_TRACE(trace::kError, "ERROR: %s element outside an snmp element is ignored", name);
      return;
    }
    if (std::strcmp(name, "index") == 0) {
      const char* length = Text(a, "indexLen");
      current_->addIndex(
          std::make_unique<SnmpIndex>(next_index_++, length ? std::atoi(length) : 0,
                                      snmpIndexTypeFromKeyword(Text(a, "indexType"))));
    } else if (std::strcmp(name, "metric") == 0) {
      const char* oid = Text(a, "oid");
      const char* index = Text(a, "index");
      Metric* metric = nullptr;
      // An oid wins when both attributes are present, and index is then not read. With neither, a
      // plain Metric is added, which has no SNMP source to initialize.
      if (oid || index) {
        auto* snmp = new SNMPQueryMetric();
        if (oid) {
          snmp->init(oid);
        } else {
          snmp->init(static_cast<int32_t>(std::atoi(index)));
        }
        metric = snmp;
      } else {
        metric = new Metric();
      }
      XMLConfigParser::initializeMetric(metric, a);
      current_->addMetricObject(metric);  // the group owns it
    }
  }

  void endElement(const char* name) override {
    // Ownership leaves the parser here; a stray end tag with no open group does nothing.
    if (std::strcmp(name, "snmp") == 0 && current_) adoptGlobalQueryClass(std::move(current_));
  }

 private:
  std::unique_ptr<SNMPQueryClass> current_;
  int32_t next_index_ = 0;
};

}  // namespace

// Registered under "snmp" when the program starts.
SNMPXMLConfigParser snmp_parser;

}  // namespace gnxhost
