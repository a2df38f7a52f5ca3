// Seam for the host's network address: the valid address families and the
// numeric address of this host in one of them. Backed by the resolver until
// the socket-address calls of the RPC runtime take over.
#pragma once
#include <string>
#include <vector>

namespace qbs {

// Address families this host can use, most preferred first; empty on failure.
std::vector<int> host_valid_families(int* status);
// Numeric address of this host in the family; empty with *status set on failure.
std::string host_numeric_address(int family, const std::string& host_name, int* status);

}  // namespace qbs
