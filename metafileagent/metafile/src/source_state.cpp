// Source states: the test and the one routine that changes a source's state.
#include <cerrno>
#include <iterator>

#include "model_support.h"
#include "xdpudp/model.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB state_trace = {"source_state", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr const char* kStateNames[] = {"NoState",
                                       "Initial",
                                       "Connected",
                                       "Register",
                                       "Pending",
                                       "Ready",
                                       "Active",
                                       "Input",
                                       "Output",
                                       "Action",
                                       "Reply",
                                       "Inactive",
                                       "Unregister",
                                       "ReportReply",
                                       "DemandReport",
                                       "DemandReportResult",
                                       "ClearPriorDataState"};

}  // namespace

const char* QAVP_SourceStateName(int state) {
  return state >= 0 && state < static_cast<int>(std::size(kStateNames)) ? kStateNames[state]
                                                                        : "Unknown";
}

int QAVP_CheckSourceState(const SourceEntry* source, int state) {
  return source != nullptr && source->SourceState == state ? 1 : 0;
}

void QAVP_UpdateSourceEntryState(SourceEntry* source, int state) {
  if (source == nullptr) {
    MODEL_ERROR(state_trace, "*****Input source entry @%p invalid, errno %d\n",
                static_cast<void*>(source), EINVAL);
    return;
  }
  int old = source->SourceState.Exchange(static_cast<int16_t>(state));
  if (qfn::RAS1_Level(&state_trace) & RAS1_STATE)
    RAS1_Printf(&state_trace, __LINE__, "Source @%p Old state %s, New state %s\n",
                static_cast<void*>(source), QAVP_SourceStateName(old), QAVP_SourceStateName(state));
}
