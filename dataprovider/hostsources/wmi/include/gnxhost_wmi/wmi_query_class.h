// The "wmi" element's group: the rows are the instances of one WMI class in one
// namespace of this or a remote host ("SELECT * FROM <class>"), named by their relative
// paths; each attribute is the property its metricName names. The locator and the
// connection are kept from one collection to the next until a failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gnxhost_results/results_manager.h"
#include "gnxhost_wmi/wmi_connection.h"
#include "wbem/wbem.h"

namespace gnxhost {

class WMIQueryClass : public ResultsManager {
 public:
  // A group without namespace or class is disabled (status 1; code 4 or 2).
  WMIQueryClass(const char* name_space, const char* class_name, const char* application,
                const char* group);
  // A subnode's copy, with the WIN_ settings of the subnode's configuration.
  WMIQueryClass(const WMIQueryClass& source, const char* subnode_key);
  ~WMIQueryClass() override;

  void printResults() override;
  ZJClientClass* subnodeCopy(const char* subnode_key, void* subnode_list) override;
  void internalCollectData(void* context) override;
  const char* getPerfObjectName() override { return perf_object_name_.c_str(); }
  int32_t getPerfObjectStatus() override { return object_status_; }
  int32_t getPerfErrorCode() override;
  const char* getClassName() const { return class_name_.c_str(); }

  // ---- the connection's security ----
  qwbem::HRESULT SetInterfaceSecurity(qwbem::Unknown* proxy, const char16_t* domain,
                                      const char16_t* user, const char16_t* password,
                                      qwbem::DWORD authentication_level,
                                      qwbem::DWORD impersonation_level);
  qwbem::HRESULT AdjustSecurity(qwbem::Unknown* proxy, const char16_t* user,
                                const char16_t* password);
  static qwbem::HRESULT GetAuthImp(qwbem::Unknown* proxy, qwbem::DWORD* authentication_level,
                                   qwbem::DWORD* impersonation_level);
  // "DOMAIN\user" into its parts; without a backslash all of it is the user. An empty
  // part is not set.
  static void splitDomainUser(std::optional<std::u16string>* domain,
                              std::optional<std::u16string>* user, const std::u16string& text);

  // ---- state, for tests ----
  const std::string& getNameSpacePath() const { return wmi_namespace_; }
  // Milliseconds of each enumeration step; WBEM_INFINITE for none.
  int32_t getCollectionTimeout() const { return collection_timeout_; }
  bool isDisabled() const { return disabled_; }
  bool hasCredentials() const { return static_cast<bool>(user_) || static_cast<bool>(password_); }
  bool isConnected() const { return static_cast<bool>(services_); }
  const qwbem::SEC_WINNT_AUTH_IDENTITY_W& getAuthIdentity() const { return auth_identity_; }

 protected:
  // The subnode key in traces, or "N/A".
  const char* subnodeText() const;
  void setStatus(int32_t status, int32_t code) {
    object_status_ = status;
    object_error_code_ = code;
  }
  int32_t errorCode() const { return object_error_code_; }
  void setPerfObjectName(std::string name) { perf_object_name_ = std::move(name); }
  const std::string& nameSpace() const { return name_space_; }

 private:
  void readCredentials(const std::optional<std::string>& host,
                       const std::optional<std::string>& user,
                       const std::optional<std::string>& password);
  void checkUserNameDomain(const std::u16string& user);
  // Fills the identity from user and password; false when the domain does not fit.
  bool fillAuthIdentity();
  void clearCredentials();
  void disable(int32_t code);
  // Creates the locator and connects; false (status and code set) on failure.
  bool connect();
  void releaseConnection();

  std::string wmi_namespace_;
  std::u16string wmi_namespace_wide_;
  std::string name_space_;
  std::string class_name_;
  std::u16string class_name_wide_;
  std::string query_text_;
  std::u16string query_text_wide_;
  qwbem::Bstr user_;
  qwbem::Bstr password_;
  // The identity's parts: the domain in a buffer of 260 characters with its terminator.
  char16_t identity_domain_[260] = {};
  std::u16string identity_user_;
  qwbem::SEC_WINNT_AUTH_IDENTITY_W auth_identity_;
  int32_t collection_timeout_ = 15000;
  qwbem::ComPtr<qwbem::IWbemLocator> locator_;
  qwbem::ComPtr<qwbem::IWbemServices> services_;
  std::string perf_object_name_;
  int32_t object_status_ = 0;
  int32_t object_error_code_ = 0;
  bool disabled_ = false;
  int32_t disabled_code_ = 0;
};

}  // namespace gnxhost
