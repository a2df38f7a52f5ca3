// A request's descriptor types mapped again after its code page changed.
#include "qfn/bytes.h"
#include "qlbcore/request.h"

namespace {

void Remap(SQL1_Sqlda* area, int32_t codePage) {
  if (area == nullptr) return;
  for (uint32_t i = 0; i < area->header.sqln; ++i) {
    SQL1_Sqlvar& var = area->sqlvar[i];
    const uint16_t unmapped = qfn::LoadNative<uint16_t>(var.unmapped);
    // Only the code page counts here: a request without one keeps the code-page forms.
    if (qlbcore::IsUtf8Type(unmapped)) var.sqltype = qlbcore::MappedType(unmapped, codePage, 0);
  }
}

}  // namespace

extern "C" {

int32_t RefreshSqlvars(SQL1_Request* request) {
  if (request == nullptr) return SQL1_ABEND;
  constexpr uint32_t kBits = SQL1_NLS_BOTH_SIDES | SQL1_NLS_HAS_VARIABLES;
  if ((request->nlsFlags & kBits) != kBits || (request->stateFlags & SQL1_REQ_TYPES_MAPPED) != 0)
    return SQL1_OK;
  if (request->input != nullptr) Remap(request->input->area, request->codePage);
  for (SQL1_SqldaBlock* block = request->firstOutput; block != nullptr; block = block->next)
    Remap(block->area, request->codePage);
  request->stateFlags |= SQL1_REQ_TYPES_MAPPED;
  return SQL1_OK;
}

}  // extern "C"
