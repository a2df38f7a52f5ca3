// The row path's calls that the link makes, installed when the library is loaded.
#include "xdpudp/data_message.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/host_handles.h"
#include "xdpudp/host_transport.h"
#include "xdpudp/row_hooks.h"

namespace {

constexpr DCHtransport kInProcessTransport = {nullptr, nullptr, QAVP_GNX_DCHsend};

struct InstallRowHooks {
  InstallRowHooks() {
    QAVP_RowHooks hooks{};
    hooks.InProcessTransport = &kInProcessTransport;
    hooks.DoDPdata = QAVP_DoDPdata;
    hooks.AllocateGNXhandleEntry = QAVP_AllocateGNXhandleEntry;
    QAVP_InstallRowHooks(&hooks);
  }
};
const InstallRowHooks install_row_hooks;

}  // namespace
