// A discovery group fed by the agent configuration: one row per configured instance of a
// subnode type, so that the subnode manager registers exactly the configured subnodes.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_results/results_manager.h"

namespace gnxhost {

class ConfigDiscoveryQueryClass : public ResultsManager {
 public:
  static constexpr int32_t kObjectType = 13;

  ConfigDiscoveryQueryClass(const char* application, const char* group, const char* subnode_type,
                            const char* subnode_affinity);

  void printResults() override;
  void internalCollectData(void* context) override;
  const char* getPerfObjectName() override { return group_.c_str(); }
  int32_t getPerfObjectStatus() override { return 0; }
  int32_t getPerfErrorCode() override { return error_; }

  // Takes the configured instance keys of the subnode type from the configuration map.
  void refreshSnodesFromConfig();
  const char* getClassName() const { return group_.c_str(); }

 private:
  std::string subnode_type_;
  std::string subnode_affinity_;
  std::string group_;
  std::optional<std::string> product_code_;  // XDP_PRODUCT_CODE at creation; none when unset
  std::vector<std::string> instance_keys_;   // touched by internalCollectData only
  std::atomic<int32_t> error_{0};
};

}  // namespace gnxhost
