/*
 * Polls one CIM class with EnumerateInstances and turns the answer into result rows through
 * CIMXMLHandler. A cimom element in the agent definition creates an object with main-node
 * settings; subnodeCopy makes further objects for the same class and namespace, each with an
 * exchange built from the subnode's own settings. Collecting runs makeRequest, reads response_,
 * adds the rows and leaves the outcome in error_code_. An object with a filter is not polled: its
 * rows come from indications.
 */
#include "gnxhost_cim/cim_query_class.h"

#include <cstdlib>
#include <cstring>

#include "gnxhost_cim/cim_messages.h"
#include "gnxhost_cim/cim_xml_handler.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/trace.h"
#include "qfn/bss1.h"

namespace gnxhost {

namespace {

constexpr int32_t kCIMObjectType = 7;

// The member pointer lets one table drive both settings functions: the CIM_PORT row writes
// settings.port, with 5988 as its default.
struct SettingRow {
  const char* name;
  std::string CIMSettings::*field;
  const char* dflt;
};

const SettingRow kSettingRows[] = {
    {"CIM_AUTH", &CIMSettings::auth, "LOCAL"},    {"CIM_USERID", &CIMSettings::user, ""},
    {"CIM_PASSWORD", &CIMSettings::password, ""}, {"CIM_HOSTNAME", &CIMSettings::host, "localhost"},
    {"CIM_PORT", &CIMSettings::port, "5988"},     {"CIM_SSL_PORT", &CIMSettings::ssl_port, "5989"},
    {"CIM_SSL", &CIMSettings::ssl, "NO"},
};

// Configuration property, then environment variable (each when set and not empty), then
// the default.
CIMSettings MainNodeSettings() {
  CIMSettings settings;
  for (const SettingRow& row : kSettingRows) {
    std::optional<std::string> value = getConfigurationProperty(row.name);
    if (!value || value->empty()) {
      const char* env = BSS1_GetEnv(row.name, nullptr);
      if (env && *env) value = env;
    }
    // Emptiness is tested again because value can still hold an empty property when the
    // environment gave nothing; CIM_PORT then becomes 5988.
    settings.*row.field = value && !value->empty() ? *value : row.dflt;
  }
  return settings;
}

// Has no environment step and, unlike the main node, keeps a variable that is set but empty; only
// an absent one takes the default.
CIMSettings SubnodeSettings(const char* product_code, const char* type, const char* index) {
  CIMSettings settings;
  for (const SettingRow& row : kSettingRows) {
    std::optional<std::string> value =
        getSubnodeConfigurationVariable(product_code, type, row.name, index);
    settings.*row.field = value ? *value : row.dflt;
  }
  return settings;
}

}  // namespace

// A null class_name becomes an empty one, which internalCollectData answers with kCIMGenericError
// instead of sending a request. ns_path_ is built from ns_parts_, so ns_parts_ must be declared
// first in the class.
CIMQueryClass::CIMQueryClass(const char* application, const char* group, const char* ns,
                             const char* class_name)
    : ResultsManager(application, group, kCIMObjectType),
      class_name_(class_name ? class_name : ""),
      ns_parts_(SplitCIMNamespace(ns)),
      ns_path_(JoinCIMNamespace(ns_parts_, "/")),
      exchange_(std::make_unique<CIMExchange>(MainNodeSettings())) {}

CIMQueryClass::CIMQueryClass(const CIMQueryClass& source, const char* subnode_key)
    : ResultsManager(source, subnode_key),
      class_name_(source.class_name_),
      ns_parts_(source.ns_parts_),
      ns_path_(source.ns_path_) {
  GNX_TRACE_FUNCTION();
  if (source.filter_) filter_ = std::make_unique<std::string>(*source.filter_);
  const char* product_code = BSS1_GetEnv("XDP_PRODUCT_CODE", "");
  const char* prefix =
      getAttributeGroupMeta() ? getAttributeGroupMeta()->getSubnodeType() : nullptr;
  std::optional<std::string> index = getSubnodeIndex(product_code, subnode_key, prefix);
  if (index) {
    exchange_ =
        std::make_unique<CIMExchange>(SubnodeSettings(product_code, prefix, index->c_str()));
  } else {
    GNX_TRACE(trace::kError,
              "ERROR: Could not find config index for subnode AG, pc = %s, key = %s, pfx = %s\n",
              product_code, subnode_key ? subnode_key : "", prefix ? prefix : "");
    GNX_TRACE(trace::kError, "Disabling this attribute group\n");
    // makeRequest dereferences exchange_ without a test, so a subnode without an index still gets
    // an exchange, with default settings.
    exchange_ = std::make_unique<CIMExchange>(CIMSettings{});
    status_ = 1;
    error_code_ = kCIMSubnodeNotFound;
  }
}

CIMQueryClass::~CIMQueryClass() {
  // No export may reach the class once its freeing has begun.
  stopListening();
  if (filter_) cleanCIMListener();
  clearResultSet();
}

ZJClientClass* CIMQueryClass::subnodeCopy(const char* subnode_key, void*) {
  return new CIMQueryClass(*this, subnode_key);
}

void CIMQueryClass::printResults() {
  GNX_TRACE_FUNCTION();
  if (!GNX_TRACE_ON(trace::kState)) return;
  GNX_TRACE_ALWAYS("Instances and Values for CIM class %s\n", class_name_.c_str());
  printResultInstances();
}

// Sets error_code_ only on failure; after a success the caller has to set the outcome itself, as
// internalCollectData does once it has read the rows.
bool CIMQueryClass::makeRequest(const char* method, const std::string& object,
                                const std::string& body) {
  int32_t code = exchange_->makeRequest(method, object, body, &response_);
  if (code != kCIMObjectActive) error_code_ = code;
  return code == kCIMObjectActive;
}

void CIMQueryClass::internalCollectData(void*) {
  GNX_TRACE_FUNCTION();
  if (filter_ || isDisabled()) return;  // rows of a filtered class come from indications
  if (class_name_.empty() || ns_parts_.empty()) {
    error_code_ = kCIMGenericError;
    return;
  }
  std::string body = BuildEnumerateInstances(ns_parts_, class_name_);
  // For the parts root and cimv2 the object sent is root%2Fcimv2.
  if (!makeRequest("EnumerateInstances", JoinCIMNamespace(ns_parts_, "%2F"), body)) return;
  ListCursor metrics = getMetricCursor();
  CIMXMLHandler reader(&metrics, getMetricCount());
  reader.read(response_.data());
  auto& rows = reader.getResultInstances();
  for (auto& row : rows) addResultInstance(std::move(row));
  // Moving the rows out does not shrink the vector, so empty() still tells whether any came. Rows
  // outrank an error in the same answer, and an answer with neither gives kCIMNoInstances.
  if (!rows.empty()) {
    error_code_ = kCIMObjectActive;
  } else if (reader.getErrorCode() != 0) {
    GNX_TRACE(trace::kDetail, "Error code=%d description=%s\n", reader.getErrorCode(),
              reader.getErrorDescription().c_str());
    error_code_ = kCIMGenericError;
  } else {
    error_code_ = kCIMNoInstances;
  }
}

namespace {

// <cimom app ag ns class [filter]> with metric children.
class CIMXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  CIMXMLConfigParser() : RegisteredXMLConfigParser("cimom") {}
  void startElement(const char* name, const StringHashtable& attributes) override {
    auto text = [&](const char* key) { return static_cast<const char*>(attributes.get(key)); };
    if (strcmp(name, "cimom") == 0) {
      current_ =
          std::make_unique<CIMQueryClass>(text("app"), text("ag"), text("ns"), text("class"));
      if (const char* filter = text("filter")) current_->setIndicationFilter(filter);
    } else if (strcmp(name, "metric") == 0 && current_) {
      auto* metric = new Metric();
      initializeMetric(metric, attributes);
      current_->addMetric(metric);
    }
  }
  void endElement(const char* name) override {
    // The move leaves current_ null, so a metric element after the closing tag is ignored.
    if (strcmp(name, "cimom") == 0 && current_) adoptGlobalQueryClass(std::move(current_));
  }

 private:
  std::unique_ptr<CIMQueryClass> current_;
};

// Constructing it passes the tag name cimom to the base class during static initialisation;
// nothing in this file calls it by name.
CIMXMLConfigParser cim_parser;

}  // namespace

}  // namespace gnxhost
