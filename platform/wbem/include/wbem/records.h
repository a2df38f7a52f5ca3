// What the layer records of the security its callers asked for, and the failures tests
// inject into its calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "wbem/com.h"

namespace qwbem {

// The accepted CoInitializeSecurity of the process.
struct ProcessSecurity {
  DWORD authentication_level = 0;
  DWORD impersonation_level = 0;
};
std::optional<ProcessSecurity> RecordedProcessSecurity();

// One CoSetProxyBlanket that was accepted.
struct BlanketRecord {
  std::string host;  // "" for this machine
  std::string kind;  // "services" or "enumerator"
  DWORD authentication_service = 0;
  DWORD authentication_level = 0;
  DWORD impersonation_level = 0;
  bool identity = false;
};
std::vector<BlanketRecord> RecordedBlankets();

// One ConnectServer call.
struct ConnectRecord {
  std::string path;
  bool user = false;
  bool password = false;
  bool context = false;
  // The context's "__ProviderArchitecture" (0 without) and "__RequiredArchitecture".
  int32_t provider_architecture = 0;
  bool required_architecture = false;
  HRESULT result = S_OK;
};
std::vector<ConnectRecord> RecordedConnections();

void ClearRecords();

// ---- injected failures ----
enum class Call {
  kCoInitializeEx,
  kCoInitializeSecurity,
  kCreateLocator,
  kCreateContext,
  kConnectServer,
  kSetProxyBlanket,
  kExecQuery,
  kGetObject,
};
// The next times calls of the kind fail with result. A non-empty match limits it to calls
// whose namespace path (ConnectServer), query text (ExecQuery), object path (GetObject)
// or proxy host (CoSetProxyBlanket) holds the text, any letter case.
void InjectFailure(Call call, HRESULT result, int times = 1, const std::string& match = "");
void ClearInjectedFailures();

// Forgets the process's security, so that a test can set it up again.
void ResetProcessSecurity();

}  // namespace qwbem
