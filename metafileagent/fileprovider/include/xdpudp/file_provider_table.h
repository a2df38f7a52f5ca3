// The file provider's routines in the model's table of runtime calls.
#pragma once

struct QAVP_RuntimeServices;

namespace xdpudp {

// Fills the table's file-provider slots (the decoding of file paths).
void AddFileProviderRoutines(QAVP_RuntimeServices& table);

}  // namespace xdpudp
