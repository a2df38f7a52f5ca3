#include "gnxhost/wmi_connection.h"

namespace gnxhost {

using namespace qwbem;

ComPtr<IWbemContext> createArchitectureContext() {
  ComPtr<IWbemContext> context;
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

}  // namespace gnxhost
