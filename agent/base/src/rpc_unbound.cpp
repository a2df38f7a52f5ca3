// Without the RPC runtime every registration-table call into it fails.
#include "qgn/registration.h"

namespace {

constexpr status__t kUnbound = QRP1_STC_COMM_FAILURE;

void Fail2(const uuid__t*, const uuid__t*, status__t* s) { *s = kUnbound; }
void FailMgr(const uuid__t*, const rpc__if_spec_t*, rpc__server_epv_t, const void*, status__t* s) {
  *s = kUnbound;
}
void FailUnregister(const rpc__if_spec_t*, status__t* s) { *s = kUnbound; }
void FailUse(uint32_t, uint8_t*, uint32_t*, status__t* s) { *s = kUnbound; }
void FailUseWk(uint32_t, const rpc__if_spec_t*, uint16_t, uint8_t*, uint32_t*, status__t* s) {
  *s = kUnbound;
}
uint32_t FailPort(const uint8_t*, uint32_t, status__t* s) {
  *s = kUnbound;
  return 0;
}
void FailName(const uint8_t*, uint32_t, char*, uint32_t*, uint32_t*, status__t* s) { *s = kUnbound; }
void FailBinding(handle_t, uint8_t*, uint32_t*, status__t* s) { *s = kUnbound; }
uint8_t Never(const uint8_t*, uint32_t, const uint8_t*, uint32_t) { return 0; }

const JQRA_RegRuntime kUnboundRuntime = {Fail2,    FailMgr,  FailUnregister, FailUse,
                                         FailUseWk, FailPort, FailName,      FailBinding,
                                         Never,    nullptr,  nullptr};

}  // namespace

const JQRA_RegRuntime* JQRA_DefaultRegRuntime() { return &kUnboundRuntime; }
