// What every WMI source does around its connection: COM started for the length of a
// collection, and the context that asks for the 64-bit providers.
#pragma once

#include "wbem/wbem.h"

namespace gnxhost {

// Starts COM on the calling thread (multithreaded) and ends it when the guard goes.
class ComThreadGuard {
 public:
  ComThreadGuard() : result_(qwbem::CoInitializeEx(nullptr, qwbem::COINIT_MULTITHREADED)) {}
  ~ComThreadGuard() {
    if (qwbem::SUCCEEDED(result_)) qwbem::CoUninitialize();
  }
  ComThreadGuard(const ComThreadGuard&) = delete;
  ComThreadGuard& operator=(const ComThreadGuard&) = delete;
  qwbem::HRESULT result() const { return result_; }

 private:
  qwbem::HRESULT result_;
};

// A context with "__ProviderArchitecture" 64 and "__RequiredArchitecture" true, or null
// when it cannot be made (the caller connects without one).
qwbem::ComPtr<qwbem::IWbemContext> createArchitectureContext();

// The process's COM security as the remote and association sources ask for it at each
// collection; RPC_E_TOO_LATE (another source set it first) is traced and counts as S_OK.
qwbem::HRESULT initializeCycleSecurity(qwbem::DWORD authentication_level);

// "WBEM_E_FAILED", "WBEM_E_ACCESS_DENIED" or "WBEM_E_OUT_OF_MEMORY" for an enumeration
// that ended with one of them; null for any other result.
const char* enumerationFailureName(qwbem::HRESULT result);

}  // namespace gnxhost
