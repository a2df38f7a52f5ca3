// The performance-object status table: one row per query class with its status, error
// code, collection timings and cache statistics.
#pragma once

#include <cstdint>

#include "gnxhost_results/results_manager.h"

namespace gnxhost {

// Status codes of getPerfObjectStatus.
inline constexpr int32_t PERF_OBJECT_ACTIVE = 0;
inline constexpr int32_t PERF_OBJECT_INACTIVE = 1;

// Error codes of getPerfErrorCode (0 to 59).
enum PerfErrorCode : int32_t {
  OBJECT_ACTIVE = 0, GENERIC_ERROR, OBJECT_NOT_FOUND, COUNTER_NOT_FOUND, NAMESPACE_ERROR,
  OBJECT_CURRENTLY_UNAVAILABLE, COM_LIBRARY_INIT_FAILURE, SECURITY_INIT_FAILURE,
  IWBEM_LOCATOR_FAILURE, PROXY_SECURITY_FAILURE, NO_INSTANCES_RETURNED, ASSOCIATOR_QUERY_FAILED,
  REFERENCE_QUERY_FAILED, NO_RESPONSE_RECEIVED, CANNOT_FIND_JOINED_QUERY,
  CANNOT_FIND_JOIN_ATTRIBUTE_IN_QUERY_1_RESULTS, CANNOT_FIND_JOIN_ATTRIBUTE_IN_QUERY_2_RESULTS,
  QUERY_1_NOT_A_SINGLETON, QUERY_2_NOT_A_SINGLETON, NO_INSTANCES_RETURNED_IN_QUERY_1,
  NO_INSTANCES_RETURNED_IN_QUERY_2, CANNOT_FIND_ROLLUP_AG, CANNOT_FIND_ROLLUP_ATTRIBUTE,
  FILE_OFFLINE, NO_HOSTNAME, MISSING_LIBRARY, ATTRIBUTE_COUNT_MISMATCH, ATTRIBUTE_NAME_MISMATCH,
  GNEXA_NOT_STARTED, CALLBACK_REGISTRATION_ERROR, MDL_LOAD_ERROR, AUTHENTICATION_FAILED,
  HOST_NAME_RESOLUTION_FAILED, SUBNODE_UNAVAILABLE, SUBNODE_NOT_FOUND_IN_CONFIG, ATTRIBUTE_ERROR,
  CLASSPATH_ERROR, CONNECTION_FAILURE, FILTER_SYNTAX_ERROR, FILE_NAME_MISSING, SQL_QUERY_ERROR,
  SQL_FILTER_QUERY_ERROR, SQL_DB_QUERY_ERROR, SQL_DB_FILTER_QUERY_ERROR, PORT_OPEN_FAILED,
  ACCESS_DENIED, TIMEOUT, NOT_IMPLEMENTED, REQUESTED_A_BAD_VALUE, RESPONSE_TOO_BIG,
  GENERAL_RESPONSE_ERROR, SCRIPT_NONZERO_RETURN, SCRIPT_NOT_FOUND, SCRIPT_LAUNCH_ERROR,
  CONF_FILE_DOES_NOT_EXIST, CONF_FILE_ACCESS_DENIED, INVALID_CONF_FILE, OVX_INITIALIZATION_FAILED,
  CANNOT_OPEN_FORMAT_FILE, FORMAT_FILE_SYNTAX_ERROR,
};
// The name of an error code, or null outside 0 to 59.
const char* perfErrorCodeName(int32_t code);

// The object type of the built-in status tables.
inline constexpr int32_t kStatusTableObjectType = 22;

class PerfObjectStatus : public ResultsManager {
 public:
  PerfObjectStatus(const char* application, const char* table, ZJClientClassList* unused,
                   AttributeGroupMeta* meta);
  PerfObjectStatus(const PerfObjectStatus& source, const char* subnode_key, ZJClientClassList* unused);

  void printResults() override;
  ZJClientClass* subnodeCopy(const char* subnode_key, void* subnode_list) override;
  bool isExpired() override { return true; }
  void internalCollectData(void* context) override;
  const char* getPerfObjectName() override { return getAttributeGroup(); }
  int32_t getPerfObjectStatus() override { return PERF_OBJECT_ACTIVE; }
  int32_t getPerfErrorCode() override { return OBJECT_ACTIVE; }

  // The local time of the moment as a 16-character time stamp (buffer of 17 bytes).
  static void getTimeStamp(int64_t seconds, char* buffer) { formatTimeStamp(seconds, buffer); }

  // The query classes reported when this is not a subnode copy (the global list unless a
  // test names another; kept, not owned).
  void setReportedList(ZJClientClassList* list) { reported_ = list; }

 private:
  void addRow(ZJClientClass* q);

  ZJClientClassList* reported_ = nullptr;
};

}  // namespace gnxhost
