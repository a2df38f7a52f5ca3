// The join element of the agent definition: <join app ag class1 class1Attr class2
// class2Attr singleton class1Singleton class2Singleton pure> with metric children taken
// from a side (ag names the side's group, metricName its attribute) or derived.
#include <cstring>
#include <memory>

#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_sources/join_source.h"

namespace gnxhost {

namespace {

const char* attribute(const StringHashtable& attributes, const char* name) {
  return static_cast<const char*>(attributes.get(name));
}

class JoinXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  JoinXMLConfigParser() : RegisteredXMLConfigParser("join") {}

  void startElement(const char* name, const StringHashtable& attributes) override {
    GNX_TRACE_BLOCK();
    if (std::strcmp(name, "join") == 0) {
      current_.reset();
      const char* class1 = attribute(attributes, "class1");
      const char* class2 = attribute(attributes, "class2");
      bool both = getBooleanAttribute(attributes, "singleton");
      bool singleton1 = both || getBooleanAttribute(attributes, "class1Singleton");
      bool singleton2 = both || getBooleanAttribute(attributes, "class2Singleton");
      const char* attribute1 = attribute(attributes, "class1Attr");
      const char* attribute2 = attribute(attributes, "class2Attr");
      // A side is a group, and a side that is no singleton needs its join attribute.
      if (class1 == nullptr || class2 == nullptr || (!singleton1 && attribute1 == nullptr) ||
          (!singleton2 && attribute2 == nullptr)) {
        GNX_TRACE(trace::kError,
                  "join element without its sides or their join attributes, ignored");
        return;
      }
      current_ = std::make_unique<Join2ZJClientClasses>(
          attribute(attributes, "app"), attribute(attributes, "ag"), class1, attribute1, class2,
          attribute2, singleton1, singleton2, getBooleanAttribute(attributes, "pure"));
    } else if (std::strcmp(name, "metric") == 0 && current_) {
      const char* group = attribute(attributes, "ag");
      std::unique_ptr<Metric> metric;
      if (group != nullptr) {
        auto joined = std::make_unique<JoinQueryMetric>();
        joined->init(group);
        metric = std::move(joined);
      } else {
        metric = std::make_unique<Metric>();
      }
      initializeMetric(metric.get(), attributes);
      // Only a derived attribute may leave its side unnamed.
      if (group == nullptr && !metric->isDerived()) {
        GNX_TRACE(trace::kError, "join metric %s without ag, ignored",
                  metric->getName() ? metric->getName() : "");
        return;
      }
      current_->addMetric(metric.release());
    }
  }
  void endElement(const char* name) override {
    if (std::strcmp(name, "join") == 0 && current_) adoptGlobalQueryClass(std::move(current_));
  }

 private:
  std::unique_ptr<Join2ZJClientClasses> current_;
};

JoinXMLConfigParser join_parser;

}  // namespace

}  // namespace gnxhost
