// The server stubs of the monitoring-server interface on the RPC runtime:
// each decodes its request in the sender's representation, asks the double's
// state for the answer and writes the reply in this host's representation.
#pragma once

#include "monitor.h"
#include "qrp/qrp.h"

namespace monitor {

// The stub table, by operation number, for rpc__register. The stubs answer
// through the given state, which must outlive the registration.
rpc__server_epv_t ServerStubs(Monitor* state);

// Serves one request body outside the runtime (for tests): the reply body,
// or a raised fault. caller is the agent endpoint recorded at registration.
std::vector<uint8_t> ServeBody(Monitor& state, uint32_t op, const uint8_t* body, uint32_t length,
                               uint32_t drep, const std::vector<uint8_t>& caller);

}  // namespace monitor
