#include "gnxhost_wmi/remote_query_class.h"

#include <strings.h>

#include "gnxhost_results/result_instance.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"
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

std::u16string wide(const std::string& text, const char* what) {
  GNX_TRACE_BLOCK();
  std::u16string out = Utilities::utf8ToWide(text.c_str());
  if (out.empty() && !text.empty())
    GNX_TRACE(trace::kError, "Error calling MultiByteToWideChar for %s %s  Error=%d", what,
              text.c_str(), 0);
  return out;
}

// Remote connections ask for packet privacy, as the WMI query source does, so that what
// crosses the network is enciphered.
HRESULT setRemoteBlanket(IWbemServices* services) {
  return CoSetProxyBlanket(services, RPC_C_AUTHN_DEFAULT, RPC_C_AUTHZ_NONE, nullptr,
                           RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                           EOAC_NONE);
}

}  // namespace

RemoteQueryClass::RemoteQueryClass(const char* application, const char* group,
                                   const char* name_space, const char* class_name,
                                   const char* attribute, const char* remote_name_space,
                                   const char* remote_class_name)
    : WMIQueryClass(remote_name_space, remote_class_name, application, group),
      local_name_space_(name_space ? name_space : ""),
      local_class_name_(class_name ? class_name : ""),
      local_object_(attribute ? attribute : ""),
      remote_name_space_(remote_name_space ? remote_name_space : ""),
      remote_class_name_(remote_class_name ? remote_class_name : "") {
  GNX_TRACE_FUNCTION();
  local_name_space_wide_ = wide(local_name_space_, "localNameSpace");
  local_class_name_wide_ = wide(local_class_name_, "localClassName");
  local_object_wide_ = wide(local_object_, "localObject");
  remote_name_space_wide_ = wide(remote_name_space_, "remoteNameSpace");
  remote_class_name_wide_ = wide(remote_class_name_, "remoteClassName");
  setPerfObjectName(local_name_space_ + ":" + local_class_name_);
}

RemoteQueryClass::~RemoteQueryClass() = default;

void RemoteQueryClass::internalCollectData(void*) {
  GNX_TRACE_FUNCTION();
  if (isDisabled()) return;
  setStatus(kStatusActive, kObjectActive);
  ComThreadGuard com;
  if (FAILED(com.result())) {
    GNX_TRACE(trace::kError, " Failed to initialize COM library. Error code = 0x%X",
              static_cast<uint32_t>(com.result()));
    setStatus(kStatusInactive, kComLibraryInitFailure);
    return;
  }
  // Packet privacy, as the WMI query source asks for it.
  HRESULT hr = initializeCycleSecurity(RPC_C_AUTHN_LEVEL_PKT_PRIVACY);
  if (FAILED(hr)) {
    GNX_TRACE(trace::kError, "::collectData==> Failed to initialize security. Error code = 0x%X",
              static_cast<uint32_t>(hr));
    setStatus(kStatusInactive, kSecurityInitFailure);
    return;
  }
  ComPtr<IWbemLocator> locator;
  hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, locator.put());
  if (FAILED(hr)) {
    GNX_TRACE(trace::kError,
              "::collectData==> Failed to create IWbemLocator object. Err code = 0x%X",
              static_cast<uint32_t>(hr));
    setStatus(kStatusInactive, kLocatorFailure);
    return;
  }
  ComPtr<IWbemServices> services;
  hr = locator->ConnectServer(local_name_space_wide_.c_str(), nullptr, nullptr, nullptr, 0, nullptr,
                              nullptr, services.put());
  if (FAILED(hr)) {
    GNX_TRACE(trace::kError, "::collectData==>Could not connect. Error code = 0x%X",
              static_cast<uint32_t>(hr));
    setStatus(kStatusInactive, kNamespaceError);
    return;
  }
  GNX_TRACE(trace::kState, "Connected to %s WMI namespace \n", local_name_space_.c_str());
  hr = setRemoteBlanket(services.get());
  if (FAILED(hr)) {
    GNX_TRACE(trace::kError, "::collectData==>Could not set proxy blanket. Error code = 0x%X",
              static_cast<uint32_t>(hr));
    setStatus(kStatusInactive, kProxySecurityFailure);
    return;
  }
  std::string query = "SELECT * FROM " + local_class_name_;
  GNX_TRACE(trace::kDetail, "QUERY STRING IS: %s\n", query.c_str());
  ComPtr<IEnumWbemClassObject> enumerator;
  hr = services->ExecQuery(u"WQL", Utilities::utf8ToWide(query.c_str()).c_str(),
                           WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, nullptr,
                           enumerator.put());
  if (FAILED(hr)) {
    GNX_TRACE(trace::kError, "::collectData==>Query for class %s failed.  Error code = 0x%X",
              local_class_name_.c_str(), static_cast<uint32_t>(hr));
    setStatus(kStatusInactive, kObjectCurrentlyUnavailable);
    return;
  }
  GNX_TRACE(trace::kDetail, "Beginning enumeration \n");
  while (true) {
    ComPtr<IWbemClassObject> local;
    ULONG returned = 0;
    hr = enumerator->Next(WBEM_INFINITE, 1, local.put(), &returned);
    if (hr == WBEM_S_NO_MORE_DATA || hr == WBEM_S_FALSE) {
      GNX_TRACE(trace::kDetail, "End of remote enumeration\n");
      break;
    }
    if (FAILED(hr) || hr == WBEM_S_TIMEDOUT) {
      if (const char* failure = enumerationFailureName(hr))
        GNX_TRACE(trace::kError, "WMI Error:0x%x, %s %s.  No results this instance.\n",
                  static_cast<uint32_t>(hr), failure, local_class_name_.c_str());
      else
        GNX_TRACE(trace::kError, "WMI Error:0x%x, connecting to %s.  No results this instance.\n",
                  static_cast<uint32_t>(hr), local_class_name_.c_str());
      break;
    }
    if (returned == 0 || !local) {
      GNX_TRACE(trace::kState,
                "Error querying %s from %s. Possible WMI Memory issue. No results this instance. "
                "Agent will recover. \n",
                local_class_name_.c_str(), local_name_space_.c_str());
      continue;
    }
    if (determineRemoteAvailabilty(local.get()) < 0) continue;
    Variant value;
    hr = local->Get(local_object_wide_.c_str(), 0, &value, nullptr, nullptr);
    if (FAILED(hr)) {
      GNX_TRACE(trace::kError, "WMI Error: Get failed: 0x%x\n", static_cast<uint32_t>(hr));
      continue;
    }
    if (value.get().vt != VT_BSTR || !value.get().bstrVal || !*value.get().bstrVal) {
      // Without a text there is no host to connect to.
      GNX_TRACE(trace::kError, "WMI Error: %s of a %s instance names no host, skipping it\n",
                local_object_.c_str(), local_class_name_.c_str());
      continue;
    }
    if (!collectRemoteHost(value.get())) break;
  }
}

bool RemoteQueryClass::collectRemoteHost(const VARIANT& local_value) {
  GNX_TRACE_BLOCK();
  ComPtr<IWbemContext> context = createArchitectureContext();
  if (!context)
    GNX_TRACE(trace::kState,
              "Remote WMI Error: Unable to Create Native Context. This may result in improper "
              "results on 64-bit Windows\n");
  ComPtr<IWbemLocator> locator;
  HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, locator.put());
  if (FAILED(hr)) {
    GNX_TRACE(trace::kError, "ERROR: Failed to create WMI instance \n");
    return false;
  }
  std::optional<std::string> host = convertVariantToString(local_value, local_object_.c_str());
  std::string path = "\\\\" + host.value_or("") + "\\" + remote_name_space_;
  GNX_TRACE(trace::kState, "Connecting to %s \n", path.c_str());
  GNX_TRACE(trace::kDetail, "Created buffer of size %d for string\"%s\" \n",
            static_cast<int>(path.size() + 1), path.c_str());
  ComPtr<IWbemServices> services;
  hr = locator->ConnectServer(Utilities::utf8ToWide(path.c_str()).c_str(), nullptr, nullptr,
                              nullptr, 0, nullptr, context.get(), services.put());
  context.reset();
  if (FAILED(hr)) {
    if (hr == WBEM_E_ACCESS_DENIED)
      GNX_TRACE(trace::kError,
                "Failed to connect to %s, Error code = 0x%X -- Access Denied, is the agent running "
                "as a user with priveledges to log into the remote machine?\n",
                path.c_str(), static_cast<uint32_t>(hr));
    else
      GNX_TRACE(trace::kError, "Failed to connect to %s, Error code = 0x%X \n", path.c_str(),
                static_cast<uint32_t>(hr));
    return true;
  }
  if (FAILED(setRemoteBlanket(services.get()))) return false;
  GNX_TRACE(trace::kDetail, "Connection succeeded");
  std::string query = "SELECT * FROM " + remote_class_name_;
  GNX_TRACE(trace::kDetail, "Remote query: %s \n", query.c_str());
  ComPtr<IEnumWbemClassObject> enumerator;
  hr = services->ExecQuery(u"WQL", Utilities::utf8ToWide(query.c_str()).c_str(),
                           WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, nullptr,
                           enumerator.put());
  if (FAILED(hr)) return false;
  GNX_TRACE(trace::kDetail, "Remote query succeeded \n");
  GNX_TRACE(trace::kDetail, "Beginning remote enumeration \n");
  while (true) {
    ComPtr<IWbemClassObject> remote;
    ULONG returned = 0;
    hr = enumerator->Next(WBEM_INFINITE, 1, remote.put(), &returned);
    GNX_TRACE(trace::kDetail, "Enumerating->Next complete, Returned objects =%d\n",
              static_cast<int>(returned));
    if (hr == WBEM_S_NO_MORE_DATA || hr == WBEM_S_FALSE) {
      GNX_TRACE(trace::kDetail, "End of remote enumeration\n");
      break;
    }
    if (FAILED(hr) || hr == WBEM_S_TIMEDOUT) {
      if (hr == WBEM_E_OUT_OF_MEMORY)
        GNX_TRACE(trace::kError, "WMI Error:0x%x, WBEM_E_OUT_OF_MEMORY %s on %s.\n",
                  static_cast<uint32_t>(hr), remote_class_name_.c_str(), path.c_str());
      else if (const char* failure = enumerationFailureName(hr))
        GNX_TRACE(trace::kError, "WMI Error:0x%x, %s connecting %s on %s.\n",
                  static_cast<uint32_t>(hr), failure, remote_class_name_.c_str(), path.c_str());
      else
        GNX_TRACE(trace::kError, "WMI Error:0x%x, connecting to %s on %s.\n",
                  static_cast<uint32_t>(hr), remote_class_name_.c_str(), path.c_str());
      break;
    }
    if (returned == 0 || !remote) {
      GNX_TRACE(trace::kState,
                "WMI Error: querying %s from %s. Possible WMI Memory issue. No results this "
                "instance. Agent will recover. \n",
                remote_class_name_.c_str(), remote_name_space_.c_str());
      continue;
    }
    GNX_TRACE(trace::kDetail, "Begin processing metric: %s \n", host.value_or("").c_str());
    processMetrics(local_value, remote.get());
    GNX_TRACE(trace::kState, "Done processing metrics \n");
  }
  return true;
}

void RemoteQueryClass::processMetrics(const VARIANT& local_value, IWbemClassObject* remote) {
  GNX_TRACE_FUNCTION();
  Variant path;
  CIMTYPE path_type = CIM_EMPTY;
  HRESULT hr = remote->Get(u"__PATH", 0, &path, &path_type, nullptr);
  if (FAILED(hr)) {
    GNX_TRACE(trace::kError, "WMI Error: Get __PATH failed: 0x%x\n", static_cast<uint32_t>(hr));
    setStatus(kStatusInactive, kObjectCurrentlyUnavailable);
    return;
  }
  std::optional<std::string> name = convertVariantToString(path.get(), "__PATH");
  GNX_TRACE(trace::kDetail, "Name of this instance is %s, number of metrics is %d\n",
            name.value_or("").c_str(), getMetricCount());
  auto row = std::make_unique<ResultInstance>(name.value_or("").c_str(), getMetricCount());
  ListCursor c = getMetricCursor();
  if (!c.hasMoreElements()) {
    GNX_TRACE(trace::kDetail, "Metric list was empty.\n");
  } else {
    auto* first = static_cast<Metric*>(c.getCurrentElement());
    if (path_type == CIM_STRING) {
      auto text = std::make_unique<UTF8String>();
      std::optional<std::u16string> wide_value =
          convertVariantToUnicodeString(local_value, first->getName());
      text->initFromWideString(wide_value ? wide_value->c_str() : nullptr);
      GNX_TRACE(trace::kDetail, "Current metric: %s \n", text->getUTF8Value());
      row->addMetric(std::make_unique<ResultMetric>(first, std::move(text)));
    } else {
      std::optional<std::string> text = convertVariantToString(local_value, first->getName());
      GNX_TRACE(trace::kDetail, "Current metric: %s \n", text.value_or("").c_str());
      row->addMetric(std::make_unique<ResultMetric>(first, text ? text->c_str() : nullptr));
    }
    for (c.setToNext(); c.hasMoreElements(); c.setToNext()) {
      auto* metric = static_cast<Metric*>(c.getCurrentElement());
      if (metric->getMetricType() != 0) continue;
      auto* wmi_metric = dynamic_cast<WMIQueryMetric*>(metric);
      std::u16string fallback = wmi_metric ? u"" : Utilities::utf8ToWide(metric->getMetricName());
      VARIANT value;
      VariantInit(&value);
      CIMTYPE type = CIM_EMPTY;
      hr = remote->Get(wmi_metric ? wmi_metric->getUnicodeName() : fallback.c_str(), 0, &value,
                       &type, nullptr);
      if (FAILED(hr)) {
        GNX_TRACE_ALWAYS(
            "Failed to retrieve value for: %s -- perhaps you specified an invalid attribute "
            "name?\n",
            metric->getName() ? metric->getName() : "");
        setStatus(kStatusInactive, kObjectCurrentlyUnavailable);
        break;
      }
      int32_t raw = metric->getRawMetricType();
      if (isStringKind(raw) && type == CIM_STRING) {
        std::optional<std::string> text = convertVariantToString(value, metric->getName());
        if (text && *text == "_Total") {
          GNX_TRACE(trace::kDetail, "Current metric(UTF8): _Total \n");
          VariantClear(&value);
          GNX_TRACE(trace::kState, "deleting result instance");
          return;
        }
      }
      if (raw == NUMERIC_DATA || raw == PREVIOUS_NUMERIC_DATA)
        GNX_TRACE(trace::kDetail, "Converting metric: %s to int\n", metric->getName());
      row->addMetric(reducedValueMapping(*metric, &value, type));
    }
  }
  GNX_TRACE(trace::kState, "Adding result instance");
  addResultInstance(std::move(row));
}

int RemoteQueryClass::determineRemoteAvailabilty(IWbemClassObject* local) {
  GNX_TRACE_FUNCTION();
  if (local_name_space_.size() < 14 || local_class_name_.size() < 14 ||
      strncasecmp(local_name_space_.c_str(), "root\\MSCluster", 14) != 0 ||
      strncasecmp(local_class_name_.c_str(), "MSCluster_Node", 14) != 0)
    return 1;
  if (!local) return -1;
  Variant state;
  CIMTYPE type = CIM_EMPTY;
  if (FAILED(local->Get(u"State", 0, &state, &type, nullptr))) return -1;
  int result = 0;
  if (type == CIM_STRING) {
    result = -2;
  } else {
    uint64_t value = type == CIM_UINT32 || type == CIM_UINT64
                         ? convertVariantToUint64(state.get(), "State")
                         : static_cast<uint64_t>(convertVariantToInt64(state.get(), "State"));
    if (value == 1) result = -3;
  }
  if (result < 0 && GNX_TRACE_ON(trace::kDetail)) {
    Variant node;
    CIMTYPE node_type = CIM_EMPTY;
    if (SUCCEEDED(local->Get(u"Name", 0, &node, &node_type, nullptr)) && node_type == CIM_STRING) {
      std::optional<std::string> text = convertVariantToString(node.get(), "Name");
      GNX_TRACE(trace::kDetail, "Node \"%s\" is currently down. Skipping remote query.\n",
                text.value_or("").c_str());
    } else {
      GNX_TRACE(trace::kDetail, "The Unknown Node is currently down. Skipping remote query.\n");
    }
  }
  return result;
}

}  // namespace gnxhost
