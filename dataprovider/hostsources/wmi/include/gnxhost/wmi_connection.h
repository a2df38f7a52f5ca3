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

}  // namespace gnxhost
