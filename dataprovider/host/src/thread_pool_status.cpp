#include "gnxhost_host/thread_pool_status.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/thread_pool.h"
#include "gnxhost_runtime/trace.h"

namespace gnxhost {

namespace {

enum class Figure { kSize, kActive, kAverageActive, kMinimumActive, kMaximumActive, kQueue, kAverageQueue,
                    kMinimumQueue, kMaximumQueue, kAverageWait, kTotal };

struct PoolColumn {
  const char* name;
  const char* code;
  Figure figure;
};

constexpr PoolColumn kColumns[] = {
    {"Thread_Pool_Size", "THPSIZE", Figure::kSize},
    {"Thread_Pool_Max_Size", "TPMAXSZ", Figure::kSize},
    {"Thread_Pool_Active_Threads", "TPACTTH", Figure::kActive},
    {"Thread_Pool_Avg_Active_Threads", "TPAVGAT", Figure::kAverageActive},
    {"Thread_Pool_Min_Active_Threads", "TPMINAT", Figure::kMinimumActive},
    {"Thread_Pool_Max_Active_Threads", "TPMAXAT", Figure::kMaximumActive},
    {"Thread_Pool_Queue_Length", "TPQLGTH", Figure::kQueue},
    {"Thread_Pool_Avg_Queue_Length", "TPAVGQL", Figure::kAverageQueue},
    {"Thread_Pool_Min_Queue_Length", "TPMINQL", Figure::kMinimumQueue},
    {"Thread_Pool_Max_Queue_Length", "TPMAXQL", Figure::kMaximumQueue},
    {"Thread_Pool_Avg_Job_Wait", "TPAVJBW", Figure::kAverageWait},
    {"Thread_Pool_Total_Jobs", "TPTJOBS", Figure::kTotal},
};

int32_t hundredths(double value) {
  double t = std::trunc(value * 100);
  return t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : static_cast<int32_t>(t);
}

// The figure of the snapshot; without a pool -1, and -100 for the averages.
int32_t figureOf(Figure figure, const ThreadPoolStatistics* s) {
  switch (figure) {
    case Figure::kAverageActive: return hundredths(s ? s->average_active_threads : -1);
    case Figure::kAverageQueue: return hundredths(s ? s->average_queue_length : -1);
    case Figure::kAverageWait: return hundredths(s ? s->average_job_wait : -1);
    default: break;
  }
  if (s == nullptr) return -1;
  switch (figure) {
    case Figure::kSize: return s->threads;
    case Figure::kActive: return s->active_threads;
    case Figure::kMinimumActive: return s->minimum_active_threads;
    case Figure::kMaximumActive: return s->maximum_active_threads;
    case Figure::kQueue: return s->queue_length;
    case Figure::kMinimumQueue: return s->minimum_queue_length;
    case Figure::kMaximumQueue: return s->maximum_queue_length;
    case Figure::kTotal: return s->total_jobs > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s->total_jobs);
    default: return -1;
  }
}

}  // namespace

ThreadPoolStatus::ThreadPoolStatus(const char* application, AttributeGroupMeta* meta, ThreadPool* pool)
    : ResultsManager(application, "Thread_Pool_Status", kStatusTableObjectType), pool_(pool) {
  setUseThreadPool(false);
  for (const PoolColumn& c : kColumns) {
    if (meta == nullptr || meta->findAttribute(c.code) == nullptr) continue;
    auto* metric = new Metric();
    metric->setPortavaName(c.name);
    metric->setMetricName(c.name);
    metric->setRawMetricType(0);
    metric->setSize(4);
    addMetric(metric);  // the group's metric list owns it
  }
}

void ThreadPoolStatus::printResults() {
  GNX_TRACE_BLOCK();
  if (!GNX_TRACE_ON(trace::kState)) return;
  GNX_TRACE_ALWAYS("Instances and Values for Thread_Pool_Status class");
  printResultInstances();
}

void ThreadPoolStatus::internalCollectData(void*) {
  GNX_TRACE_BLOCK();
  auto row = std::make_unique<ResultInstance>(getAttributeGroup(), getMetricCount());
  ThreadPoolStatistics snapshot;
  if (pool_ != nullptr) snapshot = pool_->statistics();
  const ThreadPoolStatistics* s = pool_ != nullptr ? &snapshot : nullptr;
  int32_t added = 0;
  for (ListCursor c = getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* metric = static_cast<Metric*>(c.getCurrentElement());
    GNX_TRACE(trace::kDetail, "Dealing with metric %s", metric->getName());
    for (const PoolColumn& column : kColumns) {
      if (std::strcmp(column.name, metric->getName()) != 0) continue;
      row->addMetric(std::make_unique<ResultMetric>(metric, figureOf(column.figure, s)));
      ++added;
      break;
    }
  }
  if (added == getMetricCount()) {
    addResultInstance(std::move(row));
  } else {
    GNX_TRACE(trace::kError, "Missing metrics. Skipping row. expected %d tokens, parsed %d.", getMetricCount(), added);
  }
  printResults();
}

}  // namespace gnxhost
