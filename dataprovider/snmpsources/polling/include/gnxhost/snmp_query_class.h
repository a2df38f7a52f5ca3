// The SNMP polling source: one "snmp" element of the agent definition becomes an attribute
// group whose rows come from one SNMP agent. A scalar group is read with one GetNext a
// cycle; a table group is walked row by row until its first column leaves the table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost/results_manager.h"
#include "gnxhost/snmp_index.h"
#include "gnxhost/snmp_mgr_config.h"
#include "gnxhost/snmp_mgr_pdu.h"
#include "gnxhost/snmp_mgr_session.h"
#include "gnxhost/snmp_mgr_values.h"
#include "gnxhost/snmp_query_metric.h"

namespace gnxhost {

// Results of the response handler (besides the manager's codes).
inline constexpr int32_t kSnmpEndOfTable = 200;
inline constexpr int32_t kSnmpOtherRequest = 201;

class SNMPQueryClass : public ResultsManager {
 public:
  static constexpr int32_t kObjectType = 4;
  enum : int32_t { kWalk = 1, kScalar = 2 };

  SNMPQueryClass(const char* application, const char* group, const char* object_name, bool table);
  // A subnode's copy: the parent's configuration, index declarations shared.
  SNMPQueryClass(const SNMPQueryClass& parent, const char* subnode_key);
  ~SNMPQueryClass() override;

  void printResults() override;
  ZJClientClass* subnodeCopy(const char* subnode_key, void* subnode_list) override;
  void internalCollectData(void* context) override;
  const char* getPerfObjectName() override { return object_name_.c_str(); }
  int32_t getPerfObjectStatus() override { return object_status_; }
  int32_t getPerfErrorCode() override { return error_code_; }

  // Adds an attribute; an SNMPQueryMetric with an OID counts as an OID attribute.
  void addMetricObject(Metric* metric);
  void addIndex(std::unique_ptr<SnmpIndex> index);

  // Prepares the manager side: 0 when the group can be collected.
  int32_t completeInit();

  SnmpIndex* getIndex(int32_t n) const;
  void freeIndexes();
  int32_t indexCount() const { return static_cast<int32_t>(indexes_->size()); }

  // What the response handler reads and leaves (it runs on the manager's receiver thread
  // while the collecting thread waits for the same request).
  const snmpVarBinds* baseVarBinds() const { return base_var_binds_; }
  uint32_t currentRequestId() const { return current_request_id_; }
  void setLastErrorStatus(int32_t status) { last_error_status_ = status; }
  int32_t lastErrorStatus() const { return last_error_status_; }
  void setInstanceSuffix(std::optional<std::string> suffix) {
    instance_suffix_ = std::move(suffix);
  }
  const std::optional<std::string>& instanceSuffix() const { return instance_suffix_; }
  void setLastResponseResult(int32_t result) { last_response_result_ = result; }
  int32_t lastResponseResult() const { return last_response_result_; }
  int32_t oidCount() const { return oid_count_; }
  int32_t pollingMode() const { return polling_mode_; }
  const snmpConfigEntry* configEntry() const { return config_entry_; }
  snmpSession session() const { return session_; }

  // A manager status as the group's error code: 0 and 200 give 0, -63 and -65 give 31,
  // -18 gives 13, others 1.
  static int32_t errorCodeOf(int32_t status);

 private:
  // One GetNext of the walk: the step's status.
  int32_t requestStep(bool first);
  int32_t readSettings(std::vector<std::optional<std::string>>* values);
  int32_t inactive(int32_t error_code, int32_t result);
  void releaseEntry();

  int32_t polling_mode_ = kWalk;
  std::string object_name_;
  int32_t error_code_ = 0;
  int32_t object_status_ = 0;
  int32_t oid_count_ = 0;
  int32_t last_error_status_ = 0;
  uint32_t current_request_id_ = 0;
  snmpSession session_ = nullptr;
  snmpConfigEntry* config_entry_ = nullptr;
  snmpVarBinds* base_var_binds_ = nullptr;
  std::optional<std::string> instance_suffix_;
  int32_t last_response_result_ = 0;
  std::shared_ptr<std::vector<std::unique_ptr<SnmpIndex>>> indexes_;
  std::optional<std::string> host_;
  bool rows_added_ = false;
};

// The response handler given with every request of a polling group (the listener).
int32_t handle_snmp_response_async(uint32_t requestId, snmpVarBinds* varBinds,
                                   snmpDecodedPdu response, void* listener);

// 0 the binding continues the walk, -2 it ends it, -1 an error status other than noSuchName.
int32_t match_oid_prefix(const snmpContainer* base, const snmpContainer* requested,
                         const snmpContainer* received, const snmpContainer* value,
                         int32_t errorStatus);
// The received identifier's suffix after the base (".7"), or none.
std::optional<std::string> getInstanceString(const snmpContainer* base,
                                             const snmpContainer* received);
// Decodes the group's index declarations from the identifier's sub-identifiers after the
// base.
void resolveIndexes(SNMPQueryClass* group, const snmpContainer* base, const snmpVarBind* binding);

}  // namespace gnxhost
