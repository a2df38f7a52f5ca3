// What the interface dialog's tests share: a portal server component over an ENV file of
// the case's own, and a row of cells.
#pragma once

#include <string>
#include <utility>

#include "svccomponents/service_config_object.h"
#include "svcportalsettings/interface_rows.h"

namespace svcportalsettings_testing {

class PortalServer : public svccomponents::CServiceConfigObject {
 public:
  explicit PortalServer(const std::string& envFile) {
    m_ProductCode = "QPS";
    m_EnvFilePath = envFile;
  }
  std::string GetLevelFileStem() const override { return "XUDWIDRM"; }
};

inline svcportalsettings::InterfaceRow Row(std::string name, std::string host, std::string port,
                                           std::string proxyHost, std::string proxyPort,
                                           std::string ssl) {
  svcportalsettings::InterfaceRow row;
  row.name = std::move(name);
  row.host = std::move(host);
  row.port = std::move(port);
  row.proxyHost = std::move(proxyHost);
  row.proxyPort = std::move(proxyPort);
  row.ssl = std::move(ssl);
  return row;
}

}  // namespace svcportalsettings_testing
