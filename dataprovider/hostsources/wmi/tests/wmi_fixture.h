// Helpers of the WMI sources' tests: attributes, rows, and the logon table of remote hosts.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_testing/result_rows.h"
#include "gnxhost_wmi/wmi_codes.h"
#include "gnxhost_wmi/wmi_query_metric.h"
#include "logon/logon.h"
#include "qtest/case_directory.h"
#include "wbem/records.h"

namespace gnxhost::wmi_test {

inline WMIQueryMetric* Attribute(const char* name, const char* property, int32_t raw_type = 0,
                                 int32_t scale = 0) {
  auto* metric = new WMIQueryMetric();
  metric->setPortavaName(name);
  metric->setMetricName(property);
  metric->setRawMetricType(raw_type);
  metric->setScale(scale);
  metric->setUnicodeName();
  return metric;
}

using testing_rows::Row;
using testing_rows::Rows;

// A failure injected into one stage of a collection, and the code it must give.
struct StageFailure {
  qwbem::Call call;
  qwbem::HRESULT injected;
  int32_t code;
};

// The stages every WMI source goes through before it enumerates: COM, security, the
// locator, the connection, the proxy blanket and the query.
inline std::vector<StageFailure> ConnectionStageFailures() {
  using namespace qwbem;
  using namespace wmi_codes;
  return {
      {Call::kCoInitializeEx, E_OUTOFMEMORY, kComLibraryInitFailure},
      {Call::kCoInitializeSecurity, E_ACCESSDENIED, kSecurityInitFailure},
      {Call::kCreateLocator, REGDB_E_CLASSNOTREG, kLocatorFailure},
      {Call::kConnectServer, WBEM_E_INVALID_NAMESPACE, kNamespaceError},
      {Call::kSetProxyBlanket, E_ACCESSDENIED, kProxySecurityFailure},
      {Call::kExecQuery, WBEM_E_FAILED, kObjectCurrentlyUnavailable},
  };
}

inline std::string ProcessAccount() { return getpwuid(geteuid())->pw_name; }

// Points the logon stand-in at a table of its own with the given lines.
inline void WriteLogonTable(const std::vector<std::string>& lines) {
  std::string path = qtest::NamedDirectory("logon", false) + "/hosts";
  std::ofstream out(path);
  for (const std::string& line : lines) out << line;
  setenv("QFN_LOGON_TABLE", path.c_str(), 1);
}

}  // namespace gnxhost::wmi_test
