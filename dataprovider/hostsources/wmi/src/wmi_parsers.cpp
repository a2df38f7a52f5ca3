// The "wmi", "remote" and "wmi_association" elements of the agent definition and their
// "metric" children. A group joins the global list at its end tag.
#include <cstring>
#include <memory>

#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/xml_parser.h"
#include "gnxhost_runtime/zj_client_class.h"
#include "gnxhost_wmi/remote_query_class.h"
#include "gnxhost_wmi/wmi_association_group.h"
#include "gnxhost_wmi/wmi_query_class.h"
#include "gnxhost_wmi/wmi_query_metric.h"

namespace gnxhost {

namespace {

// Callers treat a null result as an attribute that was not given.
const char* text(const StringHashtable& attributes, const char* key) {
  return static_cast<const char*>(attributes.get(key));
}

// setUnicodeName must follow initializeMetric, because it converts the name that the attributes
// supply.
WMIQueryMetric* newMetric(const StringHashtable& attributes) {
  auto* metric = new WMIQueryMetric();
  XMLConfigParser::initializeMetric(metric, attributes);
  metric->setUnicodeName();
  return metric;
}

void traceStrayMetric(const char* element) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kError, "ERROR: metric element outside a %s element is ignored", element);
}

// "wmi" and "remote": a WMIQueryClass (or its remote kind) with metrics in order.
template <class Group>
class WMIGroupParser : public RegisteredXMLConfigParser<> {
 public:
  // Only the pointer is kept, so the element string must outlive the parser; the instances below
  // pass literals.
  explicit WMIGroupParser(const char* element)
      : RegisteredXMLConfigParser(element), element_(element) {}

  void startElement(const char* name, const StringHashtable& attributes) override {
    if (std::strcmp(name, element_) == 0) {
      current_ = make(attributes);
    } else if (std::strcmp(name, "metric") == 0) {
      // Testing before newMetric runs means a stray metric is never allocated.
      if (!current_) return traceStrayMetric(element_);
      current_->addMetric(newMetric(attributes));
    }
  }
  void endElement(const char* name) override {
    // Ownership of the finished group leaves the parser here. An end tag without an open group
    // does nothing.
    if (std::strcmp(name, element_) == 0 && current_) adoptGlobalQueryClass(std::move(current_));
  }

 private:
  std::unique_ptr<Group> make(const StringHashtable& a);
  const char* element_;
  std::unique_ptr<Group> current_;
};

// The two make specializations pass their arguments in different orders: namespace and class come
// first here, application and group come first for RemoteQueryClass. All are const char*, so a
// swapped pair would still compile.
template <>
std::unique_ptr<WMIQueryClass> WMIGroupParser<WMIQueryClass>::make(const StringHashtable& a) {
  return std::make_unique<WMIQueryClass>(text(a, "ns"), text(a, "class"), text(a, "app"),
                                         text(a, "ag"));
}

template <>
std::unique_ptr<RemoteQueryClass> WMIGroupParser<RemoteQueryClass>::make(const StringHashtable& a) {
  return std::make_unique<RemoteQueryClass>(text(a, "app"), text(a, "ag"), text(a, "ns"),
                                            text(a, "class"), text(a, "attr"), text(a, "remoteNS"),
                                            text(a, "remoteClass"));
}

// Builds an association group from nested elements. Metrics inside class1 or class2 go to that
// class, while metrics outside both go to the parent class. The class itself is added at its end
// tag, after its metrics, so its path has to be remembered in between.
class WMIAssociationXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  WMIAssociationXMLConfigParser() : RegisteredXMLConfigParser("wmi_association") {}

  void startElement(const char* name, const StringHashtable& attributes) override {
    if (std::strcmp(name, "wmi_association") == 0) {
      current_ = std::make_unique<WMIAssociationGroup>(
          text(attributes, "app"), text(attributes, "ag"), text(attributes, "ns"),
          text(attributes, "parentClass"));
      // A class element seen outside a group also sets its flag, so both are cleared for each new
      // group.
      open_[0] = open_[1] = false;
    } else if (std::strcmp(name, "class1") == 0 || std::strcmp(name, "class2") == 0) {
      const char* path = text(attributes, "pathAttr");
      pending_path_ = path ? path : "";
      // The sixth character selects the slot: "class1" gives index 0 and "class2" gives index 1.
      open_[name[5] == '2'] = true;
    } else if (std::strcmp(name, "metric") == 0) {
      if (!current_) return traceStrayMetric("wmi_association");
      WMIQueryMetric* metric = newMetric(attributes);
      if (open_[0])
        current_->addClassMetric(0, metric);
      else if (open_[1])
        current_->addClassMetric(1, metric);
      else
        current_->addParentClassMetric(metric);
    }
  }

  void endElement(const char* name) override {
    GNX_TRACE_BLOCK();
    if ((std::strcmp(name, "class1") == 0 || std::strcmp(name, "class2") == 0) && current_) {
      int slot = name[5] == '2';
      open_[slot] = false;
      // An absent pathAttr arrives here as an empty string, never as null.
      current_->addFirstWMIAssociationClass(slot, pending_path_.c_str());
    } else if (std::strcmp(name, "wmi_association") == 0 && current_) {
      if (!current_->isComplete()) {
        GNX_TRACE(trace::kError,
                  "ERROR: wmi_association group %s needs a class1 and a class2 element, each "
                  "with a pathAttr; disabling this attribute group",
                  current_->getAttributeGroup());
        // An incomplete group is still handed to the global list below, but in the disabled state.
        current_->disable();
      }
      adoptGlobalQueryClass(std::move(current_));
    }
  }

 private:
  std::unique_ptr<WMIAssociationGroup> current_;
  // Path from the latest class start tag, held until the matching end tag uses it.
  std::string pending_path_;
  bool open_[2] = {false, false};
};

// These objects are constructed during static initialization, which passes each element name to
// the registering base class. They must stay below the make specializations, which have to be
// declared before their first use.
WMIGroupParser<WMIQueryClass> wmi_parser("wmi");
WMIGroupParser<RemoteQueryClass> remote_parser("remote");
WMIAssociationXMLConfigParser association_parser;

}  // namespace

}  // namespace gnxhost
