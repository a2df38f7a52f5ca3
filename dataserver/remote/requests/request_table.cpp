// The request table: what the request base calls a remote request through.
#include "remote_path.h"
#include "remote_request.h"

namespace {

template <typename F>
SQL1_Entry Entry(F function) {
  return reinterpret_cast<SQL1_Entry>(function);
}

// The request base passes its attribute words as numbers: no address of value data can
// be among them, so no data buffer goes with the attributes.
int32_t GetAttributes(uint32_t alias, RemoteRequest* request, SQL1_AttributeList* list, uint32_t,
                      uint32_t) {
  return vdm1nrgpa(alias, request, list, nullptr, nullptr);
}

int32_t SetAttributes(uint32_t alias, RemoteRequest* request, SQL1_AttributeList* list, uint32_t,
                      uint32_t) {
  return vdm1nrspa(alias, request, list, 0, nullptr);
}

const SQL1_Entry kRequestEntries[kRequestTableSlots] = {
    Entry(&badfunc), Entry(&vdm1ndr), Entry(&vdm1nars),      Entry(&vdm1nrrs),
    Entry(&vdm1nts), Entry(&badfunc), Entry(&badfunc),       Entry(&badfunc),
    Entry(&badfunc), Entry(&badfunc), Entry(&GetAttributes), Entry(&SetAttributes)};

}  // namespace

extern "C" {

const SQL1_Vector RemoteRequestTable = {kRequestTableSlots, kRequestEntries};
const RemoteOpsDescriptor RemoteRequestTableDescriptor = {1, &RemoteRequestTable};

}  // extern "C"
