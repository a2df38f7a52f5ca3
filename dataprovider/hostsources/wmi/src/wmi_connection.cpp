/*
 * Helpers for setting up WMI connections: a context that asks for 64-bit providers, COM security
 * for a collection cycle, and names for three enumeration errors.
 */
#include "gnxhost_wmi/wmi_connection.h"

#include "gnxhost_runtime/trace.h"

namespace gnxhost {

using namespace qwbem;

ComPtr<IWbemContext> createArchitectureContext() {
  ComPtr<IWbemContext> context;
  // Every failure path returns an empty pointer, so callers must test the result before relying on
  // it.
  if (FAILED(CoCreateInstance(CLSID_WbemContext, nullptr, CLSCTX_INPROC_SERVER, context.put())))
    return context;
  Variant architecture;
  (*architecture).vt = VT_I4;
  (*architecture).lVal = 64;
  Variant required;
  (*required).vt = VT_BOOL;
  (*required).boolVal = 1;
  if (FAILED(context->SetValue(u"__ProviderArchitecture", 0, &architecture.get())) ||
      FAILED(context->SetValue(u"__RequiredArchitecture", 0, &required.get())))
    context.reset();
  return context;
}

HRESULT initializeCycleSecurity(DWORD authentication_level) {
  GNX_TRACE_BLOCK();
  HRESULT hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, authentication_level,
                                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  // COM security can be set only once per process, so RPC_E_TOO_LATE means settings are already in
  // force and becomes S_OK; other failures reach the caller.
  if (hr != RPC_E_TOO_LATE) return hr;
  GNX_TRACE(trace::kDetail,
            "::collectData==> CoInitializeSecurity returned RPC_E_TOO_LATE, this normally just "
            "means another WMI-based class initialized first.  Continuing.");
  return S_OK;
}

const char* enumerationFailureName(HRESULT result) {
  if (result == WBEM_E_FAILED) return "WBEM_E_FAILED";
  if (result == WBEM_E_ACCESS_DENIED) return "WBEM_E_ACCESS_DENIED";
  if (result == WBEM_E_OUT_OF_MEMORY) return "WBEM_E_OUT_OF_MEMORY";
  // Null tells the caller that the code has no name here.
  return nullptr;
}

}  // namespace gnxhost
