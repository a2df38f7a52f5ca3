// The row path's calls that the link makes, installed when the library is loaded.
#include "xdpudp/attribute_filters.h"
#include "xdpudp/attribute_values.h"
#include "xdpudp/data_message.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/host_handles.h"
#include "xdpudp/host_transport.h"
#include "xdpudp/internal_routing.h"
#include "xdpudp/model.h"
#include "xdpudp/record_cutting.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/summary_output.h"
#include "xdpudp/summary_schedule.h"
#include "xdpudp/summary_tables.h"

namespace {

// Fills the function tables through which the link and the model reach the row path. The
// constructor of one static object does the work when the library is loaded: it fills the hooks
// and hands them to QAVP_InstallRowHooks. One hook, AddRuntimeRoutines, fills a second table when
// it is called. Small adapters fit the row path's functions to the hooks or choose between two
// outputs by whether the source has an SMB.
constexpr DCHtransport kInProcessTransport = {nullptr, nullptr, QAVP_GNX_DCHsend};

// The model's key-rate step hands the signed input only.
void LoadRateForModel(SourceEntry* source, AttributeEntry* attribute, int64_t current, int, int,
                      void*) {
  // The two integers and the pointer that the model passes are dropped; zeros and null go on in
  // their place.
  xdpudp::LoadRateAttribute(source, attribute, current, 0, 0, nullptr);
}

// The link's data step: a summarised source writes its ended interval, any other its row.
void DataStep(SourceEntry* source, DCHcomm* comm) {
  if (source != nullptr && source->SMB != nullptr)
    QAVP_PerformDataSummaryOutput(source, comm);
  else
    QAVP_DoDPdata(source, comm);
}

// In force mode the scheduler ends the intervals; a row never does.
int SummaryRowDue(const SourceEntry* source) {
  // A source without a summary is due on every row. In force mode the test below stops at its
  // first half, so CheckDataSummaryReady is not called.
  if (source == nullptr || source->SMB == nullptr) return 1;
  return source->SMB->SummaryForceMode == 0 && xdpudp::CheckDataSummaryReady(source) != 0;
}

void AddRuntimeRoutines(QAVP_RuntimeServices& table) {
  table.CheckAttributesPassFilters = xdpudp::CheckAttributesPassFilters;
  table.LoadRateAttribute = LoadRateForModel;
  table.CreateSummaryManagementBlock = xdpudp::CreateSummaryManagementBlock;
  table.CompleteSummaryTableDefinition = xdpudp::CompleteSummaryTableDefinition;
  table.ReleaseSummaryManagementBlock = xdpudp::ReleaseSummaryManagementBlock;
  table.CreateInternalRoutingBlock = xdpudp::CreateInternalRoutingBlock;
  table.RemoveTableFromIRB = xdpudp::RemoveTableFromIRB;
}

struct InstallRowHooks {
  InstallRowHooks() {
    // The empty braces matter: a hook added to the structure but not assigned here starts from its
    // default, not from stack contents.
    QAVP_RowHooks hooks{};
    // The table has static storage, so this address outlives the constructor.
    hooks.InProcessTransport = &kInProcessTransport;
    hooks.DoDPdata = DataStep;
    hooks.AllocateGNXhandleEntry = QAVP_AllocateGNXhandleEntry;
    hooks.AddRuntimeRoutines = AddRuntimeRoutines;
    hooks.ClearPriorData = QAVP_ClearPriorData;
    hooks.RequestSummaryIfDue = xdpudp::RequestSummaryIfDue;
    hooks.ResetSummaryInterval = xdpudp::ResetSummaryInterval;
    hooks.ClearIRBinputSource = QAVP_ClearIRBinputSource;
    hooks.MoveDataFromBufferToAttr = QAVP_MoveDataFromBufferToAttr;
    hooks.CheckRedirectSourceOffline = QAVP_CheckRedirectSourceOffline;
    hooks.SummaryRowDue = SummaryRowDue;
    hooks.UpdateSummaryDataArray = xdpudp::UpdateSummaryDataArray;
    hooks.DispatchInternalOutput = QAVP_DispatchInternalOutput;
    hooks.SetDependentSourceActive = QAVP_SetDependentSourceActive;
    hooks.SetDependentSourceType = QAVP_SetDependentSourceType;
    QAVP_InstallRowHooks(&hooks);
  }
};
// Nothing reads this object; it exists for its constructor. The order against static objects of
// other source files is not fixed, so their constructors must not count on the hooks.
const InstallRowHooks install_row_hooks;

}  // namespace
