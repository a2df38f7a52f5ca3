// This host's network address as the RPC runtime sees it: the first of its valid
// families and the address the transport selected in it (its interface settings apply).
#pragma once
#include <string>

namespace qbs {

// The numeric socket name of this host's address; empty when a step fails (each failure
// is reported with the step that failed and its status).
std::string host_network_address();

}  // namespace qbs
