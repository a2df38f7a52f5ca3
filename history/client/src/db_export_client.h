// The exporter of every history export: the export client for a warehouse database
// target, which keeps the target strings and builds the create requests' eight target
// parameters.
#pragma once

#include <string>
#include <vector>

#include "export_client.h"

namespace qyslink {

class JQDBExporterClient : public JQDataExporterClient {
 public:
  explicit JQDBExporterClient(JQExporterParameters* parameters);

  JQXCode initInstance() override { return 0; }
  JQXCode postServerInfo(uint32_t kind, uint32_t value3, uint16_t value4, uint16_t value5,
                         uint32_t status, uint32_t value7, uint32_t value8,
                         const std::string& text) override;
  JQXCode buildRouteParameters(std::vector<std::string>* strings) override;
  // The first non-empty value of each target string is kept.
  JQXCode specifyTarget(const char* dataSource, const char* targetUser, const char* thirdTarget,
                        const char* object, const char* appl, const char* table);

  const std::string& serverInformation() const { return serverInformation_; }

 private:
  std::string serverInformation_;  // at most 16 characters
  bool serverInfoPosted_ = false;
  std::string dataSource_;
  std::string targetUser_;
  std::string thirdTarget_;
};

}  // namespace qyslink
