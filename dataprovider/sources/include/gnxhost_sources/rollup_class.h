// A rollup group: one row that summarises a numeric attribute over the rows of another
// group of the agent (its source): Minimum, Maximum, Average, Total and the sample
// Standard_Deviation, each carried by the attribute of that name.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "gnxhost_results/results_manager.h"

namespace gnxhost {

class RollupClass : public ResultsManager {
 public:
  static constexpr int32_t kObjectType = 9;
  static constexpr int32_t kCannotFindRollupGroup = 21;
  static constexpr int32_t kCannotFindRollupAttribute = 22;

  RollupClass(const char* application, const char* group, const char* source_group,
              const char* attribute);
  RollupClass(const RollupClass& source, const char* subnode_key);

  ZJClientClass* subnodeCopy(const char* subnode_key, void* subnode_list) override;
  void* getQueryReferences() override;
  void internalCollectData(void* context) override;
  void printResults() override;
  const char* getPerfObjectName() override { return description_.c_str(); }
  int32_t getPerfObjectStatus() override { return disabled_ ? 1 : 0; }
  int32_t getPerfErrorCode() override { return error_; }

  // Truncated toward zero and held to the 32-bit range (with an error trace).
  static int32_t getIntFromDouble(const Metric& metric, double value);

 private:
  ResultsManager* resolveSource();

  std::string source_group_;
  std::string attribute_;
  std::string description_;
  std::mutex lock_;                   // guards source_
  ResultsManager* source_ = nullptr;  // not owned
  std::atomic<bool> disabled_{false};
  std::atomic<int32_t> error_{0};
};

}  // namespace gnxhost
