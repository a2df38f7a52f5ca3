// The take-action status table: a pure-event table with one row per output line of every
// take-action command (or one row when the command printed nothing).
#pragma once

#include <cstdint>

#include "gnxhost_host/task_library.h"
#include "gnxhost_results/results_manager.h"

namespace gnxhost {

class TakeActionStatus : public ResultsManager, public TaskEventSink {
 public:
  // Adds the attributes of the table's fixed column list that the group's metadata has.
  TakeActionStatus(const char* application, const char* group, AttributeGroupMeta* meta);

  void printResults() override;
  ZJClientClass* subnodeCopy(const char*, void*) override { return nullptr; }
  void internalCollectData(void* context) override;
  const char* getPerfObjectName() override { return getAttributeGroup(); }
  int32_t getPerfObjectStatus() override { return 0; }
  int32_t getPerfErrorCode() override { return 0; }

  // The rows of one action: one per output line, in order, or one without output.
  void sendTaskEvent(const char* command, const TaskResult& result, int32_t action_id,
                     const char* node, const char* subnode_key, const char* owner) override;
  // Builds one row and hands it to the event path.
  void sendTaskEventWithOutput(const char* command, const TaskResult& result, const char* instance,
                               const char* output, int32_t action_id, const char* node,
                               const char* subnode_key, const char* owner);
};

}  // namespace gnxhost
