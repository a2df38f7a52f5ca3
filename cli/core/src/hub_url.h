// The URL of the hub's SOAP service for a connection.
#pragma once

#include <string>

#include "qclcore/connection.h"

namespace qcl {

// "<protocol><host>:<port>///malvo/soap"
std::string HubUrl(const QCL_Connection& connection);

}  // namespace qcl
