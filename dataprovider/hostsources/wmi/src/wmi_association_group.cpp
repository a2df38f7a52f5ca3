#include "gnxhost_wmi/wmi_association_group.h"

#include <strings.h>

#include <chrono>
#include <thread>

#include "gnxhost_results/result_instance.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utilities.h"
#include "gnxhost_wmi/wmi_codes.h"
#include "gnxhost_wmi/wmi_connection.h"
#include "gnxhost_wmi/wmi_query_metric.h"
#include "gnxhost_wmi/wmi_value_mapping.h"
#include "gnxhost_wmi/wmi_values.h"

namespace gnxhost {

using namespace qwbem;
using namespace wmi_codes;

namespace {

constexpr int32_t kAssociationObjectType = 2;
constexpr int kCallStatusAttempts = 3;
constexpr LONG kCallStatusWaitMs = 5000;
constexpr LONG kResultObjectWaitMs = 1000;

bool containsIgnoringCase(const std::string& text, const std::string& part) {
  if (part.empty()) return true;
  for (size_t at = 0; at + part.size() <= text.size(); ++at)
    if (strncasecmp(text.c_str() + at, part.c_str(), part.size()) == 0) return true;
  return false;
}

}  // namespace

WMIAssociationGroup::WMIAssociationGroup(const char* application, const char* group,
                                         const char* name_space, const char* parent_class)
    : ResultsManager(application, group, kAssociationObjectType),
      name_space_(name_space ? name_space : ""),
      parent_class_(parent_class ? parent_class : "") {
  GNX_TRACE_FUNCTION();
  setCheckValueCount(false);
  name_space_wide_ = Utilities::utf8ToWide(name_space_.c_str());
  if (name_space_wide_.empty() && !name_space_.empty())
    GNX_TRACE_ALWAYS("Error calling MultiByteToWideChar for wmiNameSpace %s  Error=%d",
                     name_space_.c_str(), 0);
  perf_object_name_ = name_space_ + ":" + parent_class_;
  if (!name_space || !parent_class) {
    GNX_TRACE(trace::kError,
              "ERROR: wmi_association element of attribute group %s has no %s attribute",
              getAttributeGroup(), name_space ? "parentClass" : "ns");
    disable();
  }
}

WMIAssociationGroup::~WMIAssociationGroup() {
  GNX_TRACE_FUNCTION();
  clearResultSet();
}

void WMIAssociationGroup::disable() {
  disabled_ = true;
  object_status_ = kStatusInactive;
  object_error_code_ = kReferenceQueryFailed;
}

bool WMIAssociationGroup::isComplete() const { return slots_[0].set && slots_[1].set; }

void WMIAssociationGroup::addFirstWMIAssociationClass(int slot, const char* path_attribute) {
  GNX_TRACE_FUNCTION();
  if (slot < 0 || slot > 1 || !path_attribute || !*path_attribute) return;
  slots_[slot].set = true;
  slots_[slot].path_attribute = path_attribute;
  slots_[slot].path_attribute_wide = Utilities::utf8ToWide(path_attribute);
  GNX_TRACE(trace::kState, "Setting association group class %d via attribute %s\n", slot,
            path_attribute);
}

void WMIAssociationGroup::addClassMetric(int slot, WMIQueryMetric* metric) {
  if (slot >= 0 && slot <= 1 && !metric->isDerived()) slots_[slot].class_metrics.push_back(metric);
  addMetric(metric);
}

void WMIAssociationGroup::addParentClassMetric(WMIQueryMetric* metric) {
  if (!metric->isDerived()) parent_class_metrics_.push_back(metric);
  addMetric(metric);
}

std::unique_ptr<ResultMetric> WMIAssociationGroup::processRawMetric(IWbemClassObject* object,
                                                                    WMIQueryMetric* metric) {
  GNX_TRACE_BLOCK();
  VARIANT value;
  VariantInit(&value);
  CIMTYPE type = CIM_EMPTY;
  if (FAILED(object->Get(metric->getUnicodeName(), 0, &value, &type, nullptr))) {
    GNX_TRACE(trace::kState, "Failed retrieving %s\n", metric->getName() ? metric->getName() : "");
    return nullptr;
  }
  return reducedValueMapping(*metric, &value, type);
}

void WMIAssociationGroup::printResults() {
  GNX_TRACE_FUNCTION();
  if (!GNX_TRACE_ON(trace::kState)) return;
  GNX_TRACE(trace::kState, "Instances and Values for WMI Association Group with parent class %s",
            parent_class_.c_str());
  printResultInstances();
}

void WMIAssociationGroup::internalCollectData(void*) {
  GNX_TRACE_FUNCTION();
  if (disabled_ || !isComplete()) {
    disable();
    return;
  }
  object_status_ = kStatusActive;
  object_error_code_ = kObjectActive;
  ComThreadGuard com;
  if (FAILED(com.result())) {
    GNX_TRACE_ALWAYS(" Failed to initialize COM library. Error code = 0x%X",
                     static_cast<uint32_t>(com.result()));
    object_status_ = kStatusInactive;
    object_error_code_ = kComLibraryInitFailure;
    return;
  }
  HRESULT hr = initializeCycleSecurity(RPC_C_AUTHN_LEVEL_DEFAULT);
  if (FAILED(hr)) {
    GNX_TRACE(trace::kState, "::collectData==> Failed to initialize security. Error code = 0x%X",
              static_cast<uint32_t>(hr));
    object_status_ = kStatusInactive;
    object_error_code_ = kSecurityInitFailure;
    return;
  }
  ComPtr<IWbemLocator> locator;
  hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, locator.put());
  if (FAILED(hr)) {
    GNX_TRACE(trace::kState,
              "::collectData==> Failed to create IWbemLocator object. Err code = 0x%X",
              static_cast<uint32_t>(hr));
    object_status_ = kStatusInactive;
    object_error_code_ = kLocatorFailure;
    return;
  }
  ComPtr<IWbemContext> context = createArchitectureContext();
  if (!context)
    GNX_TRACE(trace::kState,
              "WMI Query Error: Unable to Create Native Context. This may result in improper "
              "results on 64-bit Windows: %s %s\n",
              parent_class_.c_str(), name_space_.c_str());
  ComPtr<IWbemServices> services;
  hr = locator->ConnectServer(name_space_wide_.c_str(), nullptr, nullptr, nullptr, 0, nullptr,
                              context.get(), services.put());
  context.reset();
  if (FAILED(hr)) {
    GNX_TRACE(trace::kState, "::collectData==>Could not connect to namespace %s. Error code = 0x%X",
              name_space_.c_str(), static_cast<uint32_t>(hr));
    object_status_ = kStatusInactive;
    object_error_code_ = kNamespaceError;
    return;
  }
  GNX_TRACE(trace::kState, "Connected to %s WMI namespace \n", name_space_.c_str());
  hr = CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                         RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  if (FAILED(hr)) {
    GNX_TRACE(trace::kState, "::collectData==>Could not set proxy blanket. Error code = 0x%X",
              static_cast<uint32_t>(hr));
    object_status_ = kStatusInactive;
    object_error_code_ = kProxySecurityFailure;
    return;
  }
  std::string query = "SELECT * FROM " + parent_class_;
  GNX_TRACE(trace::kState, "QUERY STRING IS: %s\n", query.c_str());
  ComPtr<IEnumWbemClassObject> enumerator;
  hr = services->ExecQuery(u"WQL", Utilities::utf8ToWide(query.c_str()).c_str(),
                           WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, nullptr,
                           enumerator.put());
  if (FAILED(hr)) {
    GNX_TRACE(trace::kState, "Query for %s failed.  Error code = 0x%X", parent_class_.c_str(),
              static_cast<uint32_t>(hr));
    GNX_TRACE(trace::kState, "FAILED QUERY STRING IS: %s\n", query.c_str());
    // Reported as the other WMI sources report a failed query.
    object_status_ = kStatusInactive;
    object_error_code_ = kObjectCurrentlyUnavailable;
    return;
  }
  object_error_code_ = kNoInstancesReturned;
  while (true) {
    ComPtr<IWbemClassObject> parent;
    ULONG returned = 0;
    hr = enumerator->Next(WBEM_INFINITE, 1, parent.put(), &returned);
    if (hr == WBEM_S_NO_MORE_DATA || hr == WBEM_S_FALSE) {
      GNX_TRACE(trace::kDetail, "End of remote enumeration\n");
      break;
    }
    if (FAILED(hr) || hr == WBEM_S_TIMEDOUT) {
      const char* failure = enumerationFailureName(hr);
      if (failure)
        GNX_TRACE(trace::kError, "WMI Error:0x%x, %s %s.  No results this instance.\n",
                  static_cast<uint32_t>(hr), failure, parent_class_.c_str());
      else
        GNX_TRACE(trace::kError, "WMI Error:0x%x, connecting to %s.  No results this instance.\n",
                  static_cast<uint32_t>(hr), parent_class_.c_str());
      break;
    }
    if (returned == 0 || !parent) {
      GNX_TRACE(trace::kState,
                "WMI Error: Querying %s. Possible WMI Memory issue. No results this instance. "
                "Agent will recover. \n",
                parent_class_.c_str());
      continue;
    }
    if (!collectParent(services.get(), parent.get())) break;
  }
}

ComPtr<IWbemClassObject> WMIAssociationGroup::fetchAssociated(IWbemServices* services,
                                                              IWbemClassObject* parent, int slot) {
  GNX_TRACE_BLOCK();
  const Slot& s = slots_[slot];
  auto fail = [this] {
    object_status_ = kStatusInactive;
    object_error_code_ = kReferenceQueryFailed;
    return ComPtr<IWbemClassObject>();
  };
  GNX_TRACE(trace::kDetail,
            "Attempting to retrieve the path associated with pathAttr %s for wmi class %d\n",
            s.path_attribute.c_str(), slot);
  Variant reference;
  CIMTYPE type = CIM_EMPTY;
  HRESULT hr = parent->Get(s.path_attribute_wide.c_str(), 0, &reference, &type, nullptr);
  if (FAILED(hr) || type != CIM_REFERENCE) {
    if (SUCCEEDED(hr))
      GNX_TRACE(trace::kDetail,
                "Received an incorrect CIM_TYPE of %d while expecting a CIM_TYPE of CIM_REFERENCE, "
                "not a valid path, aborting\n",
                type);
    else
      GNX_TRACE(trace::kError, "WMI Error: Get failed: 0x%x\n", static_cast<uint32_t>(hr));
    return fail();
  }
  std::optional<std::u16string> wide_path =
      convertVariantToUnicodeString(reference.get(), s.path_attribute.c_str());
  std::string path = Utilities::wideToUtf8(wide_path ? wide_path->c_str() : u"");
  if (!wide_path || wide_path->size() <= 1) {
    GNX_TRACE(trace::kDetail, "Error: The path to the reference object is abnormally short: %s\n",
              path.c_str());
    return fail();
  }
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\' &&
      !containsIgnoringCase(path, name_space_)) {
    GNX_TRACE(trace::kDetail,
              "Error: The path specified (%s) is absolute and not in the current namespace\n",
              path.c_str());
    return fail();
  }
  GNX_TRACE(trace::kDetail, "The path from %s is %s\n", s.path_attribute.c_str(), path.c_str());
  ComPtr<IWbemCallResult> call;
  hr = services->GetObject(wide_path->c_str(), WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, nullptr,
                           call.put());
  if (FAILED(hr)) {
    GNX_TRACE(trace::kState, "Failed to retrive object by path %s with error code 0x%X\n",
              path.c_str(), static_cast<uint32_t>(hr));
    return fail();
  }
  GNX_TRACE(trace::kDetail, "Successfull call to GetObject with path %s with error code 0x%X\n",
            path.c_str(), static_cast<uint32_t>(hr));
  if (!call) {
    GNX_TRACE(trace::kDetail, "pCallResult is NULL: Failed to retrive object\n");
    return fail();
  }
  for (int attempt = 1; attempt <= kCallStatusAttempts; ++attempt) {
    LONG status = 0;
    hr = call->GetCallStatus(kCallStatusWaitMs, &status);
    if (hr == WBEM_S_NO_ERROR) {
      GNX_TRACE(trace::kDetail, "Successfull call to GetCallStatus, return code 0x%X\n",
                static_cast<uint32_t>(hr));
      break;
    }
    if (hr == WBEM_S_TIMEDOUT)
      GNX_TRACE(trace::kDetail, "Call to GetCallStatus timeout, return code WBEM_S_TIMEDOUT\n");
    GNX_TRACE(trace::kDetail, "Nap Time: %d, 0x%X, 0x%X\n", attempt, static_cast<uint32_t>(status),
              static_cast<uint32_t>(hr));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  ComPtr<IWbemClassObject> object;
  hr = call->GetResultObject(kResultObjectWaitMs, object.put());
  if (FAILED(hr) || hr == WBEM_S_TIMEDOUT) {
    GNX_TRACE(trace::kState,
              "Failed to get GetResultObject for object at path %s with error code 0x%X\n",
              path.c_str(), static_cast<uint32_t>(hr));
    return fail();
  }
  GNX_TRACE(trace::kDetail, "Successfull call to GetResultObject, return code 0x%X\n",
            static_cast<uint32_t>(hr));
  if (!object) {
    GNX_TRACE(trace::kDetail, "WMI object is NULL\n");
    return fail();
  }
  return object;
}

bool WMIAssociationGroup::collectParent(IWbemServices* services, IWbemClassObject* parent) {
  GNX_TRACE_BLOCK();
  std::string relpath_concat;
  std::vector<std::unique_ptr<ResultMetric>> values;
  for (int slot = 0; slot < 2; ++slot) {
    ComPtr<IWbemClassObject> object = fetchAssociated(services, parent, slot);
    if (!object) return false;
    Variant relpath;
    HRESULT hr = object->Get(u"__RELPATH", 0, &relpath, nullptr, nullptr);
    if (FAILED(hr)) {
      GNX_TRACE(trace::kDetail,
                "Failed to get __RELPATH for object at path %s with error code 0x%X\n",
                slots_[slot].path_attribute.c_str(), static_cast<uint32_t>(hr));
      object_status_ = kStatusInactive;
      object_error_code_ = kReferenceQueryFailed;
      break;  // the row is formed from what was read
    }
    relpath_concat += convertVariantToString(relpath.get(), "__RELPATH").value_or("");
    GNX_TRACE(trace::kDetail, "relpathConcat: %s\n", relpath_concat.c_str());
    for (WMIQueryMetric* metric : slots_[slot].class_metrics) {
      if (metric->getMetricType() != 0) continue;
      std::unique_ptr<ResultMetric> value = processRawMetric(object.get(), metric);
      if (!value) {
        object_status_ = kStatusInactive;
        object_error_code_ = kReferenceQueryFailed;
        break;
      }
      values.push_back(std::move(value));
      object_error_code_ = kObjectActive;
    }
  }
  if (values.empty()) return true;
  auto row = std::make_unique<ResultInstance>(relpath_concat.c_str(), getMetricCount());
  for (auto& value : values) row->addMetric(std::move(value));
  for (WMIQueryMetric* metric : parent_class_metrics_) {
    if (metric->getMetricType() != 0) continue;
    std::unique_ptr<ResultMetric> value = processRawMetric(parent, metric);
    if (!value) {
      object_status_ = kStatusInactive;
      object_error_code_ = kReferenceQueryFailed;
      break;
    }
    row->addMetric(std::move(value));
  }
  addResultInstance(std::move(row));
  return true;
}

}  // namespace gnxhost
