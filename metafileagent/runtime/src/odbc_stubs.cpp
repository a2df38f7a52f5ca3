// The database provider's management block, which this engine lacks: a trace line and a
// fixed result. The older build replaces this file with its ODBC provider.
#include "qfn/ras1.h"
#include "xdpudp/anchor.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB odbc_stubs_trace = {"odbc_stubs", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

void Attempted(const char* what) {
  RAS1_Printf(&odbc_stubs_trace, __LINE__,
              "Someone is attempting to %s... not supported with duvez uvudavi.", what);
}

}  // namespace

ODBCmanagementBlock* QAVP_InitializeOMB(DP_Anchor* /*anchor*/) {
  RAS1_Printf(&odbc_stubs_trace, __LINE__,
              "Someone is attempting to initialize a ODBC management block... not supported with "
              "duvez uvudavi. Returning NULL.");
  return nullptr;
}

void QAVP_ReleaseOMB(DP_Anchor* /*anchor*/, ODBCmanagementBlock* /*block*/) {
  Attempted("free a ODBC management block");
}

int QAVP_SQLFreeEnv(DP_Anchor* /*anchor*/) {
  Attempted("free a ODBC SQL environment");
  return -1;
}

int QAVP_CheckForReusableConnectionHandle(DP_Anchor* /*anchor*/, SourceEntry* /*source*/) {
  Attempted("check for a reusable ODBC handle");
  return -1;
}
