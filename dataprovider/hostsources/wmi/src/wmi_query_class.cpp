/*
 * Collects the instances of one WMI class by running a WQL query and turning each returned object
 * into a result row. The constructors settle the namespace, credentials and query text, and
 * disable the group if its configuration cannot be used. Each collection connects if no connection
 * is held, runs the query and reads the objects one at a time. The locator and services pointers
 * are kept between collections and dropped on a failed connection or query, so that the next
 * collection starts afresh. The credentials stay in members because the security calls on both the
 * services and the enumerator proxies need them.
 */
#include "gnxhost_wmi/wmi_query_class.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gnxhost_results/result_instance.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utilities.h"
#include "gnxhost_wmi/wmi_codes.h"
#include "gnxhost_wmi/wmi_query_metric.h"
#include "gnxhost_wmi/wmi_value_mapping.h"
#include "gnxhost_wmi/wmi_values.h"
#include "qfn/bss1.h"
#include "src/wmi_settings.h"

namespace gnxhost {

using namespace qwbem;
using namespace wmi_codes;

namespace {

constexpr int32_t kWmiObjectType = 0;

// Set once COM has been started and its security set by a group's constructor.
std::atomic<bool> comSecurityInitialized{false};

// With host "srv1" and namespace "root\cimv2" the result is "\\srv1\root\cimv2"; without a host
// the namespace is returned unchanged and refers to the local machine.
std::string namespacePath(const std::optional<std::string>& host, const std::string& name_space) {
  return host ? "\\\\" + *host + "\\" + name_space : name_space;
}

}  // namespace

// Builds the group from its definition and, for the first enabled group, starts COM and sets the
// process-wide security. Bad attributes do not throw: the object is still built, but disabled with
// a code that each collection reports.
WMIQueryClass::WMIQueryClass(const char* name_space, const char* class_name,
                             const char* application, const char* group)
    : ResultsManager(application, group, kWmiObjectType) {
  GNX_TRACE_FUNCTION();
  setCheckValueCount(false);
  // Null becomes an empty string so the text building below works; the original pointers are
  // tested further down to disable the group.
  class_name_ = class_name ? class_name : "";
  class_name_wide_ = Utilities::utf8ToWide(class_name_.c_str());
  name_space_ = name_space ? name_space : "";
  std::optional<std::string> password = getConfigurationProperty("WIN_PASSWORD");
  readCredentials(getConfigurationProperty("WIN_HOST"), getConfigurationProperty("WIN_USER"),
                  password);
  // readCredentials has made its own copy by now, so this plain copy is overwritten before it is
  // freed.
  if (password) std::fill(password->begin(), password->end(), '\0');
  query_text_ = "SELECT * FROM " + class_name_;
  query_text_wide_ = Utilities::utf8ToWide(query_text_.c_str());
  perf_object_name_ = wmi_namespace_ + ":" + class_name_;
  int64_t seconds = qfn::ReadSetting(wmi_settings::kCollectionTimeout);
  // The setting is in seconds and Next expects milliseconds, so 30 becomes 30000. Zero means wait
  // without limit.
  collection_timeout_ = seconds == 0 ? WBEM_INFINITE : static_cast<int32_t>(seconds * 1000);
  if (!name_space) {
    GNX_TRACE(trace::kError, "ERROR: wmi element of attribute group %s has no ns attribute",
              getAttributeGroup());
    disable(kNamespaceError);
  } else if (!class_name) {
    GNX_TRACE(trace::kError, "ERROR: wmi element of attribute group %s has no class attribute",
              getAttributeGroup());
    disable(kObjectNotFound);
  }
  // A failure here replaces a code set just above, because the last call to disable wins.
  if (!fillAuthIdentity()) disable(kAuthenticationFailed);
  // A disabled group never reaches WMI, so it leaves COM startup to the next enabled group. Once
  // the flag is set, later groups skip the rest.
  if (disabled_ || comSecurityInitialized) return;
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    GNX_TRACE_ALWAYS(" Failed to initialize COM library. Error code = 0x%X",
                     static_cast<uint32_t>(hr));
    // This sets only the status, not disabled_, so a later collection still makes its own attempt
    // to start COM.
    setStatus(kStatusInactive, kComLibraryInitFailure);
    return;
  }
  hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                            RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  // Security was already set elsewhere in the process; this counts as success and falls through to
  // set the flag.
  if (hr == RPC_E_TOO_LATE) {
    GNX_TRACE_ALWAYS(
        "::collectData==> CoInitializeSecurity returned RPC_E_TOO_LATE, probably normal for "
        "threaded");
  } else if (FAILED(hr)) {
    GNX_TRACE_ALWAYS("::collectData==> Failed to initialize security. Error code = 0x%X",
                     static_cast<uint32_t>(hr));
    // Balances the successful CoInitializeEx above. The flag stays false, so the next group
    // constructed tries again.
    CoUninitialize();
    setStatus(kStatusInactive, kSecurityInitFailure);
    return;
  }
  comSecurityInitialized = true;  // COM stays started on this thread
}

// Makes the copy that serves one subnode. Query text, timeout and disabled state come from the
// source, but the connection and credentials do not: host, user and password are looked up again
// in the subnode's own configuration. Process-wide COM security is not touched here.
WMIQueryClass::WMIQueryClass(const WMIQueryClass& source, const char* subnode_key)
    : ResultsManager(source, subnode_key, true),
      name_space_(source.name_space_),
      class_name_(source.class_name_),
      class_name_wide_(source.class_name_wide_),
      query_text_(source.query_text_),
      query_text_wide_(source.query_text_wide_),
      collection_timeout_(source.collection_timeout_),
      disabled_(source.disabled_),
      disabled_code_(source.disabled_code_) {
  GNX_TRACE_FUNCTION();
  const char* product_code = BSS1_GetEnv("XDP_PRODUCT_CODE", "");
  // The result is tested even though a default is passed, because the value is used as a string
  // below.
  if (!product_code) product_code = "";
  const char* key = getSubnodeKey() ? getSubnodeKey() : "";
  const char* type = getAttributeGroupMeta() && getAttributeGroupMeta()->getSubnodeType()
                         ? getAttributeGroupMeta()->getSubnodeType()
                         : "";
  std::optional<std::string> index = getSubnodeIndex(product_code, key, type);
  if (!index) {
    GNX_TRACE_ALWAYS(
        "ERROR: Could not find config index for subnode AG, pc = %s, key = %s, pfx = %s",
        product_code, key, type);
    GNX_TRACE_ALWAYS("Disabling this attribute group");
    // readCredentials is skipped on this path, so the names are filled in from the plain
    // namespace. The wide namespace is left unset, which is harmless only while the group stays
    // disabled and never connects.
    wmi_namespace_ = name_space_;
    perf_object_name_ = wmi_namespace_ + ":" + class_name_;
    disable(kSubnodeNotFoundInConfig);
    return;
  }
  auto host = getSubnodeConfigurationVariable(product_code, type, "WIN_HOST", index->c_str());
  auto user = getSubnodeConfigurationVariable(product_code, type, "WIN_USER", index->c_str());
  auto password =
      getSubnodeConfigurationVariable(product_code, type, "WIN_PASSWORD", index->c_str());
  // Runs before the host is checked, so a subnode without a host already has the plain local
  // namespace.
  readCredentials(host, user, password);
  if (password) std::fill(password->begin(), password->end(), '\0');
  perf_object_name_ = wmi_namespace_ + ":" + class_name_;
  if (!host) {
    GNX_TRACE(trace::kDetail,
              "WARNING: Could not host name for subnode WMI AG, pc = %s, key = %s, pfx = %s, wmi "
              "class = %s",
              product_code, key, type, class_name_.c_str());
    // No host and no credentials means the local machine. A user or password without a host is
    // taken as incomplete configuration and disables the group instead of querying the local
    // machine by mistake.
    if (user || password) {
      GNX_TRACE_ALWAYS(
          "ERROR: Could not find hostname for subnode AG with other credentials, pc = %s, key = "
          "%s, pfx = %s",
          product_code, key, type);
      GNX_TRACE_ALWAYS("Disabling this attribute group");
      disable(kSubnodeNotFoundInConfig);
      return;
    }
    GNX_TRACE(trace::kDetail,
              "No credentials for subnode WMI AG. Using local host, pc = %s, key = %s, pfx = %s, "
              "wmi class = %s",
              product_code, key, type, class_name_.c_str());
  }
  if (!fillAuthIdentity()) disable(kAuthenticationFailed);
  GNX_TRACE(trace::kState, "Constructed WMI query object for namespace %s", wmi_namespace_.c_str());
}

// The connection goes before the credentials: COM keeps a pointer to the identity structure given
// to CoSetProxyBlanket, so that memory has to outlive the proxies using it.
WMIQueryClass::~WMIQueryClass() {
  GNX_TRACE_FUNCTION();
  clearResultSet();
  releaseConnection();
  clearCredentials();
}

// Sets the namespace in both narrow and wide form and stores wide copies of the user and password.
// An absent user or password leaves its member as it was. It does not build the identity
// structure; fillAuthIdentity must be called afterwards.
void WMIQueryClass::readCredentials(const std::optional<std::string>& host,
                                    const std::optional<std::string>& user,
                                    const std::optional<std::string>& password) {
  GNX_TRACE_BLOCK();
  wmi_namespace_ = namespacePath(host, name_space_);
  wmi_namespace_wide_ = Utilities::utf8ToWide(wmi_namespace_.c_str());
  // An empty result from non-empty input is how a failed conversion shows itself.
  if (wmi_namespace_wide_.empty() && !wmi_namespace_.empty())
    GNX_TRACE_ALWAYS("Error calling MultiByteToWideChar for wmiNameSpace %s  Error=%d",
                     wmi_namespace_.c_str(), 0);
  if (user) {
    std::u16string wide = Utilities::utf8ToWide(user->c_str());
    checkUserNameDomain(wide);
    user_ = Bstr(wide);
  }
  if (password) {
    std::u16string wide = Utilities::utf8ToWide(password->c_str());
    password_ = Bstr(wide);
    // The Bstr holds its own copy, so the temporary wide password is overwritten.
    std::fill(wide.begin(), wide.end(), u'\0');
  }
}

// Only warns; a name without a domain is still used.
void WMIQueryClass::checkUserNameDomain(const std::u16string& user) {
  GNX_TRACE_BLOCK();
  if (user.find(u'\\') == std::u16string::npos)
    GNX_TRACE_ALWAYS(
        "WARNING: user name %s does not contain a \\ character.  Generally the user name must be "
        "specified as DOMAIN\\user if the remote computer is not in the same domain.",
        Utilities::wideToUtf8(user.c_str()).c_str());
}

void WMIQueryClass::splitDomainUser(std::optional<std::u16string>* domain,
                                    std::optional<std::u16string>* user,
                                    const std::u16string& text) {
  domain->reset();
  user->reset();
  size_t slash = text.find(u'\\');
  if (slash == std::u16string::npos) {
    *user = text;
    return;
  }
  *domain = text.substr(0, slash);
  if (slash + 1 < text.size()) *user = text.substr(slash + 1);
}

// Rebuilds the identity structure from user_ and password_. The structure holds pointers into
// identity_domain_, identity_user_ and password_, so changing any of these afterwards requires
// another call. Returns false only when the domain is too long.
bool WMIQueryClass::fillAuthIdentity() {
  GNX_TRACE_BLOCK();
  auth_identity_ = SEC_WINNT_AUTH_IDENTITY_W{};
  std::fill(std::begin(identity_domain_), std::end(identity_domain_), u'\0');
  identity_user_.clear();
  // No user is not an error: the structure stays empty and the process identity applies.
  if (!user_) return true;
  std::optional<std::u16string> domain;
  std::optional<std::u16string> user;
  splitDomainUser(&domain, &user, std::u16string(user_.get(), user_.length()));
  if (domain) {
    // One element is reserved for the terminating zero, so an array of 16 would accept at most 15
    // characters. The earlier fill supplies that zero.
    if (domain->size() >= std::size(identity_domain_)) {
      GNX_TRACE_ALWAYS(
          "ERROR: the domain part of the user name of attribute group %s is longer than %d "
          "characters",
          getAttributeGroup(), static_cast<int>(std::size(identity_domain_) - 1));
      GNX_TRACE_ALWAYS("Disabling this attribute group");
      return false;
    }
    std::copy(domain->begin(), domain->end(), identity_domain_);
    auth_identity_.Domain = identity_domain_;
    auth_identity_.DomainLength = static_cast<ULONG>(domain->size());
  }
  if (user) {
    // The local string ends with this function, so the structure has to point at the member copy.
    identity_user_ = *user;
    auth_identity_.User = identity_user_.c_str();
    auth_identity_.UserLength = static_cast<ULONG>(identity_user_.size());
  }
  if (password_) {
    auth_identity_.Password = password_.get();
    auth_identity_.PasswordLength = password_.length();
  }
  // Tells COM that the strings are UTF-16; the lengths above count 16-bit units, not bytes.
  auth_identity_.Flags = SEC_WINNT_AUTH_IDENTITY_UNICODE;
  return true;
}

// Besides wiping the password, this empties user_ and password_, which makes connect and
// internalCollectData take their branches without explicit credentials.
void WMIQueryClass::clearCredentials() {
  user_.reset();
  password_.wipeAndReset();
  auth_identity_ = SEC_WINNT_AUTH_IDENTITY_W{};
  identity_user_.clear();
}

// Remembers the code as well as setting the status, because each collection has to report it
// again. Nothing in this class clears the flag, and a second call replaces the code.
void WMIQueryClass::disable(int32_t code) {
  disabled_ = true;
  disabled_code_ = code;
  setStatus(kStatusInactive, code);
}

// The copy is allocated with new and returned as a raw pointer, so whoever receives it has to
// manage its lifetime.
ZJClientClass* WMIQueryClass::subnodeCopy(const char* subnode_key, void*) {
  return new WMIQueryClass(*this, subnode_key);
}

const char* WMIQueryClass::subnodeText() const { return getSubnodeKey() ? getSubnodeKey() : "N/A"; }

void WMIQueryClass::printResults() {
  GNX_TRACE_FUNCTION();
  // Avoids walking the rows when the trace level would discard the output.
  if (!GNX_TRACE_ON(trace::kState)) return;
  GNX_TRACE(trace::kState, "Instances and Values for class %s", class_name_.c_str());
  printResultInstances();
}

int32_t WMIQueryClass::getPerfErrorCode() {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kState, "wmiObjectStatus (%d) object error code (%d): %s", object_status_,
            object_error_code_, class_name_.c_str());
  return object_error_code_;
}

// Both pointers have to be cleared together, since internalCollectData reconnects only when both
// are null.
void WMIQueryClass::releaseConnection() {
  services_.reset();
  locator_.reset();
}

// Creates the locator, connects to the namespace and sets security on the services proxy. On
// success both pointers are held for later collections. On failure both are empty, the status
// carries the reason and false is returned.
bool WMIQueryClass::connect() {
  GNX_TRACE_BLOCK();
  HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, locator_.put());
  if (FAILED(hr)) {
    GNX_TRACE_ALWAYS(
        "::collectData==> Failed to create IWbemLocator object. Err code = 0x%X, subnode = %s",
        static_cast<uint32_t>(hr), subnodeText());
    locator_.reset();
    setStatus(kStatusInactive, kLocatorFailure);
    return false;
  }
  ComPtr<IWbemContext> context = createArchitectureContext();
  // A missing context is tolerated: ConnectServer then receives null and the provider architecture
  // is left to the system.
  if (!context)
    GNX_TRACE(trace::kState,
              "WMI Query Error: Unable to Create Native Context. This may result in improper "
              "results on 64-bit Windows. %s %s subnode = %s",
              class_name_.c_str(), wmi_namespace_.c_str(), subnodeText());
  GNX_TRACE(trace::kDetail, "Connecting to %s, subnode = %s", wmi_namespace_.c_str(),
            subnodeText());
  hr = locator_->ConnectServer(wmi_namespace_wide_.c_str(), user_.get(), password_.get(), nullptr,
                               0, nullptr, context.get(), services_.put());
  // WMI refuses explicit credentials for the local machine, so this error shows that the
  // configured host is this one. The connection is retried without host or credentials.
  if (hr == WBEM_E_LOCAL_CREDENTIALS) {
    // "\\host\namespace" names this machine: the namespace after the third backslash.
    size_t at = 0;
    int found = 0;
    // For "\\host\root\cimv2" the backslashes are at 0, 1 and 6, so the loop stops with at = 7 and
    // the remainder is "root\cimv2". A path with fewer than three backslashes cannot be shortened
    // this way and keeps the error.
    for (; at < wmi_namespace_.size() && found < 3; ++at)
      if (wmi_namespace_[at] == '\\') ++found;
    if (found == 3) {
      // The change is kept in the members, so later reconnects go straight to the local namespace.
      wmi_namespace_ = wmi_namespace_.substr(at);
      wmi_namespace_wide_ = Utilities::utf8ToWide(wmi_namespace_.c_str());
      clearCredentials();
      GNX_TRACE(
          trace::kDetail,
          "Got error WBEM_E_LOCAL_CREDENTIALS, reconnecting to local namespace %s, subnode = %s",
          wmi_namespace_.c_str(), subnodeText());
      hr = locator_->ConnectServer(wmi_namespace_wide_.c_str(), nullptr, nullptr, nullptr, 0,
                                   nullptr, context.get(), services_.put());
    } else {
      GNX_TRACE(trace::kError, "Invalid remote wmiNameSpace %s, subnode = %s",
                wmi_namespace_.c_str(), subnodeText());
    }
  }
  context.reset();
  if (FAILED(hr)) {
    GNX_TRACE_ALWAYS("::collectData==>Could not connect. Error code = 0x%X, subnode = %s",
                     static_cast<uint32_t>(hr), subnodeText());
    // The locator exists at this point while services_ may not. Leaving it set would make the next
    // collection skip connect and use a null services pointer.
    releaseConnection();
    setStatus(kStatusInactive, kNamespaceError);
    return false;
  }
  GNX_TRACE(trace::kState, "Connected to %s WMI namespace, subnode = %s", wmi_namespace_.c_str(),
            subnodeText());
  // Explicit identity needs both a user and a password; with either one absent the proxy uses the
  // process identity.
  if (user_ && password_)
    hr = AdjustSecurity(services_.get(), user_.get(), password_.get());
  else
    hr = CoSetProxyBlanket(services_.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                           RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                           EOAC_NONE);
  if (FAILED(hr)) {
    GNX_TRACE_ALWAYS("::collectData==>Could not set proxy blanket. Error code = 0x%X, subnode = %s",
                     static_cast<uint32_t>(hr), subnodeText());
    releaseConnection();
    setStatus(kStatusInactive, kProxySecurityFailure);
    return false;
  }
  return true;
}

// Runs one collection. Failures before the enumeration set an inactive status and return; from the
// enumeration on, the outcome is kept in a local code and stored at the end, and rows already
// added stay.
void WMIQueryClass::internalCollectData(void*) {
  GNX_TRACE_FUNCTION();
  if (disabled_) {
    setStatus(kStatusInactive, disabled_code_);
    return;
  }
  setStatus(kStatusActive, kObjectActive);
  const char* subnode = subnodeText();
  GNX_TRACE(trace::kDetail, "Collecting WMI data for query %s, subnode %s", class_name_.c_str(),
            subnode);
  // Declared before the enumerator and the objects read from it, so it is destroyed after them and
  // COM is still started on this thread when they are released.
  ComThreadGuard com;
  if (FAILED(com.result())) {
    GNX_TRACE_ALWAYS(" Failed to initialize COM library. Error code = 0x%X, subnode = %s",
                     static_cast<uint32_t>(com.result()), subnode);
    setStatus(kStatusInactive, kComLibraryInitFailure);
    return;
  }
  // A connection from an earlier collection is reused. When connect fails it has already set the
  // status.
  if (!locator_ && !services_ && !connect()) return;
  GNX_TRACE(trace::kDetail, "QUERY STRING IS: %s, subnode = %s", query_text_.c_str(), subnode);
  ComPtr<IEnumWbemClassObject> enumerator;
  // The call returns before the query has finished, so some query errors first appear in Next.
  // Forward-only enumeration lets WMI drop objects already delivered, but the results cannot be
  // read twice.
  HRESULT hr = services_->ExecQuery(u"WQL", query_text_wide_.c_str(),
                                    WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, nullptr,
                                    enumerator.put());
  if (FAILED(hr)) {
    GNX_TRACE_ALWAYS("::collectData==>Query for class %s failed.  Error code = 0x%X, subnode = %s",
                     class_name_.c_str(), static_cast<uint32_t>(hr), subnode);
    // Dropping the connection makes the next collection build a new one, which lets it recover
    // after a broken link or a restarted service.
    releaseConnection();
    setStatus(kStatusInactive, kObjectCurrentlyUnavailable);
    return;
  }
  // The enumerator is a separate proxy and does not inherit the security set on services_, so the
  // same credentials have to be applied to it.
  if (user_ && password_) {
    hr = AdjustSecurity(enumerator.get(), user_.get(), password_.get());
    if (FAILED(hr)) {
      GNX_TRACE_ALWAYS(
          "::collectData==> Second AdjustSecurity call failed.  Error code = 0x%X, subnode = %s",
          static_cast<uint32_t>(hr), subnode);
      releaseConnection();
      setStatus(kStatusInactive, kObjectCurrentlyUnavailable);
      return;
    }
  }
  // Remains the result if the enumeration ends without a row; the first row changes it to
  // kObjectActive.
  int32_t working = kNoInstancesReturned;
  while (true) {
    ComPtr<IWbemClassObject> object;
    ULONG returned = 0;
    // Asks for one object per call, so the timeout limits each wait and not the whole enumeration.
    hr = enumerator->Next(collection_timeout_, 1, object.put(), &returned);
    if (hr == WBEM_S_NO_MORE_DATA || hr == WBEM_S_FALSE) {
      GNX_TRACE(trace::kDetail, "End of enumeration, subnode = %s", subnode);
      break;
    }
    if (hr == WBEM_S_TIMEDOUT) {
      GNX_TRACE(trace::kError,
                "WMI Error:0x%x, WBEM_S_TIMEDOUT %s.  No results this instance. subnode = %s",
                static_cast<uint32_t>(hr), class_name_.c_str(), subnode);
      // Replaces kObjectActive even when earlier objects gave rows, so a partial result is still
      // reported as a timeout.
      working = kTimeout;
      break;
    }
    if (hr == WBEM_E_ACCESS_DENIED) {
      GNX_TRACE(trace::kError,
                "WMI Error:0x%x, WBEM_E_ACCESS_DENIED %s.  No results this instance. subnode = %s",
                static_cast<uint32_t>(hr), class_name_.c_str(), subnode);
      working = kAccessDenied;
      break;
    }
    // These errors and the general case below end the loop without changing the code: it stays
    // kNoInstancesReturned if no row was built, or kObjectActive if one was.
    if (hr == WBEM_E_FAILED || hr == WBEM_E_OUT_OF_MEMORY) {
      GNX_TRACE(trace::kError, "WMI Error:0x%x, %s %s.  No results this instance. subnode = %s",
                static_cast<uint32_t>(hr),
                hr == WBEM_E_FAILED ? "WBEM_E_FAILED" : "WBEM_E_OUT_OF_MEMORY", class_name_.c_str(),
                subnode);
      break;
    }
    if (FAILED(hr)) {
      GNX_TRACE(trace::kError,
                "WMI Error:0x%x, connecting to %s in subnode %s.  No results this instance.",
                static_cast<uint32_t>(hr), class_name_.c_str(), subnode);
      break;
    }
    if (returned == 0 || !object) {
      GNX_TRACE(trace::kError,
                "WMI Error: Querying %s. Possible WMI Memory issue. No results this instance. "
                "Agent will recover. subnode = %s",
                class_name_.c_str(), subnode);
      continue;
    }
    Variant relpath;
    hr = object->Get(u"__RELPATH", 0, &relpath, nullptr, nullptr);
    if (FAILED(hr)) {
      GNX_TRACE(trace::kError, "WMI Error: Get __RELPATH failed: 0x%x subnode = %s",
                static_cast<uint32_t>(hr), subnode);
      // Only this object is skipped; the enumeration goes on with the next.
      continue;
    }
    // The relative path names the row; if it cannot be converted, the row gets an empty name.
    std::optional<std::string> name = convertVariantToString(relpath.get(), "__RELPATH");
    auto row = std::make_unique<ResultInstance>(name ? name->c_str() : "", getMetricCount());
    working = kObjectActive;
    for (ListCursor c = getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
      auto* metric = static_cast<Metric*>(c.getCurrentElement());
      // Metrics of another type are not read from WMI and add no value to the row.
      if (metric->getMetricType() != 0) continue;
      auto* wmi_metric = dynamic_cast<WMIQueryMetric*>(metric);
      // A WMIQueryMetric already carries its wide name; for other metrics the name is converted
      // again for each object.
      std::u16string fallback;
      if (!wmi_metric) fallback = Utilities::utf8ToWide(metric->getMetricName());
      VARIANT value;
      VariantInit(&value);
      CIMTYPE type = CIM_EMPTY;
      hr = object->Get(wmi_metric ? wmi_metric->getUnicodeName() : fallback.c_str(), 0, &value,
                       &type, nullptr);
      // The result of Get is not tested here but passed on with the value and type, so a property
      // that cannot be read still yields an entry in the row.
      row->addMetric(wmiValueMapping(*metric, hr, &value, type, subnode));
    }
    addResultInstance(std::move(row));
  }
  // Reached only when the enumeration was started; the early returns above report through
  // setStatus alone.
  object_error_code_ = working;
}

// ---- security of the connection ----

HRESULT WMIQueryClass::GetAuthImp(Unknown* proxy, DWORD* authentication_level,
                                  DWORD* impersonation_level) {
  if (!proxy || !authentication_level || !impersonation_level) return WBEM_E_INVALID_PARAMETER;
  DWORD service = 0;
  DWORD authorization = 0;
  DWORD capabilities = 0;
  HRESULT hr = CoQueryProxyBlanket(proxy, &service, &authorization, authentication_level,
                                   impersonation_level, &capabilities);
  // A binding without authentication counts as success with the lowest levels, which leads
  // SetInterfaceSecurity into its first branch.
  if (hr == HR_RPC_S_BINDING_HAS_NO_AUTH) {
    *authentication_level = RPC_C_AUTHN_LEVEL_NONE;
    *impersonation_level = RPC_C_IMP_LEVEL_IDENTIFY;
    hr = S_OK;
  }
  return hr;
}

HRESULT WMIQueryClass::SetInterfaceSecurity(Unknown* proxy, const char16_t* domain,
                                            const char16_t* user, const char16_t* password,
                                            DWORD authentication_level, DWORD impersonation_level) {
  // Three cases follow in order: a proxy without authentication stays that way, explicit
  // credentials use the stored identity, and otherwise the given levels are applied with the
  // process identity.
  if (!proxy) return E_INVALIDARG;
  auto given = [](const char16_t* text) { return text && *text; };
  if (authentication_level == RPC_C_AUTHN_LEVEL_NONE)
    return CoSetProxyBlanket(proxy, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                             RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE);
  // The strings only decide whether explicit credentials apply. The values COM uses come from
  // auth_identity_, which fillAuthIdentity must have filled; that is also how the domain gets
  // through when AdjustSecurity passes null for it.
  if (given(domain) || given(user) || given(password))
    return CoSetProxyBlanket(proxy, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                             RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, &auth_identity_,
                             EOAC_NONE);
  return CoSetProxyBlanket(proxy, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                           authentication_level, impersonation_level, nullptr, EOAC_NONE);
}

// Reads the proxy's current levels first, because SetInterfaceSecurity chooses its branch from
// them. Used for both the services and the enumerator proxy.
HRESULT WMIQueryClass::AdjustSecurity(Unknown* proxy, const char16_t* user,
                                      const char16_t* password) {
  GNX_TRACE_BLOCK();
  DWORD authentication = 0;
  DWORD impersonation = 0;
  HRESULT hr = GetAuthImp(proxy, &authentication, &impersonation);
  if (FAILED(hr)) {
    GNX_TRACE(trace::kError, "GetAuthImp Failed on ConnectServer (HRESULT=%lx)",
              static_cast<unsigned long>(static_cast<uint32_t>(hr)));
    return hr;
  }
  hr = SetInterfaceSecurity(proxy, nullptr, user, password, authentication, impersonation);
  if (FAILED(hr))
    GNX_TRACE(trace::kError, "GetAuthImp Failed on ConnectServer");
  else
    GNX_TRACE(trace::kDetail, "GetAuthImp Succeeded on ConnectServer");
  return hr;
}

}  // namespace gnxhost
