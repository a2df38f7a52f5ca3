// The thread pool status table: one row of the pool's statistics.
#pragma once

#include <cstdint>

#include "gnxhost_results/results_manager.h"

namespace gnxhost {

class ThreadPool;

class ThreadPoolStatus : public ResultsManager {
 public:
  // pool: not owned; null when the data provider runs without one (the row then holds
  // -1 and, for averages, -100).
  ThreadPoolStatus(const char* application, AttributeGroupMeta* meta, ThreadPool* pool);

  void printResults() override;
  ZJClientClass* subnodeCopy(const char*, void*) override { return nullptr; }
  bool isExpired() override { return true; }
  void internalCollectData(void* context) override;
  const char* getPerfObjectName() override { return getAttributeGroup(); }
  int32_t getPerfObjectStatus() override { return 0; }
  int32_t getPerfErrorCode() override { return 0; }

 private:
  ThreadPool* pool_;
};

}  // namespace gnxhost
