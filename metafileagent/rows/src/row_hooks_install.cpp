// The row path's calls that the link makes, installed when the library is loaded.
#include "xdpudp/attribute_filters.h"
#include "xdpudp/attribute_values.h"
#include "xdpudp/data_message.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/host_handles.h"
#include "xdpudp/host_transport.h"
#include "xdpudp/record_cutting.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/runtime_services.h"

namespace {

constexpr DCHtransport kInProcessTransport = {nullptr, nullptr, QAVP_GNX_DCHsend};

// The model's key-rate step hands the signed input only.
void LoadRateForModel(SourceEntry* source, AttributeEntry* attribute, int64_t current, int, int,
                      void*) {
  xdpudp::LoadRateAttribute(source, attribute, current, 0, 0, nullptr);
}

void AddRuntimeRoutines(QAVP_RuntimeServices& table) {
  table.CheckAttributesPassFilters = xdpudp::CheckAttributesPassFilters;
  table.LoadRateAttribute = LoadRateForModel;
}

struct InstallRowHooks {
  InstallRowHooks() {
    QAVP_RowHooks hooks{};
    hooks.InProcessTransport = &kInProcessTransport;
    hooks.DoDPdata = QAVP_DoDPdata;
    hooks.AllocateGNXhandleEntry = QAVP_AllocateGNXhandleEntry;
    hooks.AddRuntimeRoutines = AddRuntimeRoutines;
    hooks.MoveDataFromBufferToAttr = QAVP_MoveDataFromBufferToAttr;
    QAVP_InstallRowHooks(&hooks);
  }
};
const InstallRowHooks install_row_hooks;

}  // namespace
