// The remote requester's package routines: vpa11int makes the remote anchor in the data
// manager's slot of the context block (4 when it exists), through whose path table the
// request base makes paths to data servers in other processes; vpa11trm destroys every
// path and the anchor. Run after and before the interface registry's routines.
#pragma once

#include <cstdint>

extern "C" {

int32_t vpa11int(void);
int32_t vpa11trm(void);

}  // extern "C"
