// The path table: what the request base and the path monitor call a remote path through.
#include "qfn/ras1.h"
#include "remote_path.h"
#include "remote_request.h"

namespace {

template <typename F>
SQL1_Entry Entry(F function) {
  return reinterpret_cast<SQL1_Entry>(function);
}

const SQL1_Entry kPathEntries[kPathTableSlots] = {
    Entry(&badfunc),  Entry(&vdm1ndp),  Entry(&badfunc), Entry(&badfunc),
    Entry(&vdm1ncr),  Entry(&badfunc),  Entry(&vdm1ncp), Entry(&vdm1npng),
    Entry(&vdm1ngpa), Entry(&vdm1nspa), Entry(&vdm1net),
};

}  // namespace

extern "C" {

const SQL1_Vector RemotePathTable = {kPathTableSlots, kPathEntries};
const SQL1_VectorDescriptor RemotePathTableDescriptor = {1, &RemotePathTable};

// Every empty slot of the three tables: whatever it is given, 105.
int32_t badfunc(void) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");
  qfn::TraceFlow flow(&trace, __LINE__);
  return flow.Exit(__LINE__, kStatusUnsupported);
}

}  // extern "C"
