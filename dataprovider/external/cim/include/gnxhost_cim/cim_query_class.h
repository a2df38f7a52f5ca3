// The query class of an attribute group whose rows are the instances of one CIM class on
// a CIM server, enumerated over CIM-XML at each collection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_cim/cim_exchange.h"
#include "gnxhost_cim/cim_messages.h"
#include "gnxhost_results/results_manager.h"

namespace gnxhost {

class CIMQueryClass : public ResultsManager {
 public:
  // Settings come from the agent configuration, then the environment, then the defaults.
  CIMQueryClass(const char* application, const char* group, const char* ns, const char* class_name);
  // A subnode's copy, with the subnode's own settings; disabled (status 1, error 34) when
  // the subnode has no configuration.
  CIMQueryClass(const CIMQueryClass& source, const char* subnode_key);
  ~CIMQueryClass() override;

  void printResults() override;
  ZJClientClass* subnodeCopy(const char* subnode_key, void* ignored) override;
  void internalCollectData(void* context) override;
  const char* getPerfObjectName() override { return class_name_.c_str(); }
  int32_t getPerfObjectStatus() override { return status_; }
  int32_t getPerfErrorCode() override { return error_code_; }

  // The exchange of this class; false when it failed (the error code is then set). The
  // response body is left in response().
  bool makeRequest(const char* method, const std::string& object, const std::string& body);
  const std::string& response() const { return response_; }
  std::string& response() { return response_; }

  const std::vector<std::string>& namespaceParts() const { return ns_parts_; }
  const std::string& namespacePath() const { return ns_path_; }
  const CIMSettings& settings() const { return exchange_->settings(); }
  // Subscribes this class to the indications the filter selects (WQL); from then on its
  // rows come only from indications.
  void setIndicationFilter(const char* filter);
  // Deletes subscription, filter and handler on the CIM server, in this order.
  void cleanCIMListener();
  // Turns one exported indication into an event row (the body is parsed in place).
  void indicationReceived(std::string& body);
  const std::string* indicationFilter() const { return filter_ ? filter_.get() : nullptr; }
  void setErrorCode(int32_t code) { error_code_ = code; }
  bool isDisabled() const { return status_ != 0; }

 private:
  // The names of this class's filter and handler: the fixed names with its group and
  // subnode key, so classes on one CIM server keep their own subscriptions.
  std::string subscriptionSuffix() const;
  CIMProperties filterKeys() const;
  CIMProperties handlerKeys() const;
  void traceResponse();
  // Leaves the process's listener (waits for an export being handled for this class).
  void stopListening();

  std::unique_ptr<std::string> filter_;
  std::string listener_token_;
  std::string response_;
  std::string class_name_;
  std::vector<std::string> ns_parts_;
  std::string ns_path_;
  int32_t status_ = 0;
  int32_t error_code_ = 0;
  std::unique_ptr<CIMExchange> exchange_;
};

}  // namespace gnxhost
