#include "gnxhost_host/take_action_status.h"

#include <cstring>
#include <memory>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/trace.h"

namespace gnxhost {

namespace {

enum class Field {
  kName,
  kStatus,
  kReturnCode,
  kMessage,
  kInstance,
  kOutput,
  kCommand,
  kNode,
  kSubnode,
  kId,
  kType,
  kOwner
};

struct StatusColumn {
  const char* name;
  const char* code;
  int32_t raw_type;  // 0 numeric, 1 text
  int32_t size;
  Field field;
};

constexpr StatusColumn kColumns[] = {
    {"Action_Name", "TSKNAME", 1, 256, Field::kName},
    {"Action_Status", "TSKSTAT", 0, 4, Field::kStatus},
    {"Action_App_Return_Code", "TSKAPRC", 0, 4, Field::kReturnCode},
    {"Action_Message", "TSKMSGE", 1, 256, Field::kMessage},
    {"Action_Instance", "TSKINST", 1, 1024, Field::kInstance},
    {"Action_Results", "TSKOUTP", 1, 1024, Field::kOutput},
    {"Action_Command", "TSKCMND", 1, 512, Field::kCommand},
    {"Action_Node", "TSKORGN", 1, 32, Field::kNode},
    {"Action_Subnode", "TSKSBND", 1, 28, Field::kSubnode},
    {"Action_ID", "TSKID", 0, 4, Field::kId},
    {"Action_Type", "TSKTYPE", 0, 4, Field::kType},
    {"Action_Owner", "TSKOWNR", 1, 256, Field::kOwner},
};

// The values of one row, as the columns ask for them.
struct RowValues {
  const char* command;
  const TaskResult& result;
  const char* instance;
  const char* output;
  int32_t action_id;
  const char* node;
  const char* subnode_key;
  const char* owner;
};

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

std::unique_ptr<ResultMetric> valueOf(const Metric* metric, Field field, const RowValues& v) {
  switch (field) {
    case Field::kName:
      return std::make_unique<ResultMetric>(metric, v.result.task_name.c_str());
    case Field::kStatus:
      return std::make_unique<ResultMetric>(metric, v.result.status);
    case Field::kReturnCode:
      return std::make_unique<ResultMetric>(metric, v.result.application_return_code);
    case Field::kMessage:
      return std::make_unique<ResultMetric>(metric, v.result.message.c_str());
    case Field::kInstance:
      return std::make_unique<ResultMetric>(metric, orEmpty(v.instance));
    case Field::kOutput:
      return std::make_unique<ResultMetric>(metric, orEmpty(v.output));
    case Field::kCommand:
      return std::make_unique<ResultMetric>(metric, orEmpty(v.command));
    case Field::kNode:
      return std::make_unique<ResultMetric>(metric, orEmpty(v.node));
    // A null key gives "No value": the action was for the agent's own node.
    case Field::kSubnode:
      return std::make_unique<ResultMetric>(metric, v.subnode_key);
    case Field::kId:
      return std::make_unique<ResultMetric>(metric, v.action_id);
    case Field::kType:
      return std::make_unique<ResultMetric>(metric, int32_t{1});
    case Field::kOwner:
      return std::make_unique<ResultMetric>(metric, orEmpty(v.owner));
  }
  return nullptr;
}

}  // namespace

TakeActionStatus::TakeActionStatus(const char* application, const char* group,
                                   AttributeGroupMeta* meta)
    : ResultsManager(application, group, kStatusTableObjectType) {
  setUseThreadPool(false);
  setPureEventBased(true);
  for (const StatusColumn& c : kColumns) {
    if (meta == nullptr || meta->findAttribute(c.code) == nullptr) continue;
    auto* metric = new Metric();
    metric->setPortavaName(c.name);
    metric->setMetricName(c.name);
    metric->setRawMetricType(c.raw_type);
    metric->setSize(c.size);
    addMetric(metric);  // the group's metric list owns it
  }
}

void TakeActionStatus::printResults() {
  GNX_TRACE_BLOCK();
  if (!GNX_TRACE_ON(trace::kDetail)) return;
  GNX_TRACE_ALWAYS("Instances and Values for Task query class");
  printResultInstances();
}

void TakeActionStatus::internalCollectData(void*) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "internalCollectData was called for event table %s.",
            getAttributeGroup());
}

void TakeActionStatus::sendTaskEvent(const char* command, const TaskResult& result,
                                     int32_t action_id, const char* node, const char* subnode_key,
                                     const char* owner) {
  GNX_TRACE_BLOCK();
  if (result.output.empty()) {
    sendTaskEventWithOutput(command, result, "", "", action_id, node, subnode_key, owner);
    return;
  }
  for (size_t i = 0; i < result.output.size(); ++i) {
    const char* instance = i < result.instances.size() ? result.instances[i].c_str() : "";
    sendTaskEventWithOutput(command, result, instance, result.output[i].c_str(), action_id, node,
                            subnode_key, owner);
  }
}

void TakeActionStatus::sendTaskEventWithOutput(const char* command, const TaskResult& result,
                                               const char* instance, const char* output,
                                               int32_t action_id, const char* node,
                                               const char* subnode_key, const char* owner) {
  GNX_TRACE_BLOCK();
  const RowValues values{command, result, instance, output, action_id, node, subnode_key, owner};
  auto row = std::make_unique<ResultInstance>("", getMetricCount());
  for (ListCursor c = getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* metric = static_cast<Metric*>(c.getCurrentElement());
    GNX_TRACE(trace::kDetail, "Dealing with metric %s", metric->getName());
    if (metric->getMetricType() != 0) continue;
    GNX_TRACE(trace::kDetail, "metric %s is a RAW metric", metric->getName());
    for (const StatusColumn& column : kColumns) {
      if (std::strcmp(column.name, metric->getName()) != 0) continue;
      row->addMetric(valueOf(metric, column.field, values));
      break;
    }
  }
  sendEventData(std::move(row));
}

}  // namespace gnxhost
