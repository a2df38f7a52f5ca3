#include "hub_url.h"

namespace qcl {

std::string HubUrl(const QCL_Connection& connection) {
  return std::string(connection.protocol != nullptr ? connection.protocol : "") +
         (connection.host != nullptr ? connection.host : "") + ":" +
         (connection.port != nullptr ? connection.port : "") + "///malvo/soap";
}

}  // namespace qcl
