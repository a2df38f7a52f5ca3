/*
 * Keeps a queue of query classes ordered by next refresh time and collects their data in the
 * background. The constructor settles each class's interval and fills the queue; each pass of
 * runOnce then takes the front entry, sleeps until it is due, puts it back with its next time and
 * starts the collection. An entry for a subnode group stands for the copies that the subnode
 * manager lists at that moment, looked up under its lock.
 */
#include "gnxhost_host/refresh_thread.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "gnxhost_host/subnode_manager.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/thread_pool.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/zj_client_class.h"

namespace gnxhost {

RefreshThread::RefreshThread(int32_t default_interval, const std::vector<ZJClientClass*>& classes,
                             const Clock& clock, ThreadPool* pool,
                             std::optional<int32_t> initial_delay, SubnodeManager* subnodes)
    : default_interval_(default_interval),
      clock_(clock),
      pool_(pool),
      subnodes_(subnodes != nullptr ? *subnodes : SubnodeManager::getSubnodeManager()) {
  GNX_TRACE_FUNCTION();
  int64_t now = clock_.now().seconds;
  if (initial_delay) GNX_TRACE(trace::kState, "Using initial collection delay of %d\n", *initial_delay);
  for (ZJClientClass* query_class : classes) {
    const char* group = query_class->getAttributeGroup();
    const AttributeGroupMeta* meta = query_class->getAttributeGroupMeta();
    if (meta == nullptr) GNX_TRACE(trace::kState, "Note: Query Class %s has no metadata\n", group);
    // The discovery update thread refreshes discovery groups.
    if (meta != nullptr && meta->isDiscoveryGroup()) continue;
    int32_t own = query_class->getRefreshInterval();
    // An interval below 1 counts as unset: own 0 with a default of 60 gives 60, while own 30 stays
    // 30.
    int32_t interval = own >= 1 ? own : default_interval_;
    if (interval == 0) {
      GNX_TRACE(trace::kState, "Attribute group %s has no refresh interval-- not collecting asynchronously\n", group);
      continue;
    }
    query_class->setRefreshInterval(interval);
    // The class without a subnode key is the template; copies that exist already must follow its
    // interval, and the list of copies is read under the manager's lock.
    if (meta != nullptr && meta->getSubnodeType() != nullptr &&
        query_class->getSubnodeKey() == nullptr) {
      subnodes_.acquireLock();
      for (ZJClientClass* copy : subnodes_.getAllSubnodeQueryClasses(meta))
        copy->setRefreshInterval(interval);
      subnodes_.releaseLock();
    }
    // Tested after the interval is set, so a class that is not queued here still carries its
    // effective interval.
    if (!query_class->getUseThreadPool()) {
      GNX_TRACE(trace::kState, "Attribute group %s is not thread pool eligible-- not collecting asynchronously\n",
                group);
      continue;
    }
    // With now 1000 and interval 300 the first refresh is at 1300. An initial delay of 10 moves it
    // to 1010, and the next one to 1310.
    int64_t first = now + (initial_delay ? *initial_delay : interval);
    GNX_TRACE(trace::kState, "Scheduling attribute group %s for refresh at %lld\n", group,
              static_cast<long long>(first));
    insert({query_class, first, interval});
  }
}

void RefreshThread::insert(const RefreshEntry& entry) {
  // Before every entry that is not earlier: equal times run newest-inserted first.
  auto at = queue_.begin();
  while (at != queue_.end() && at->next_refresh < entry.next_refresh) ++at;
  queue_.insert(at, entry);
}

void RefreshThread::addToSchedQueue(RefreshEntry entry) {
  GNX_TRACE_BLOCK();
  // Read again at each rescheduling, so an interval changed on the class takes effect here. An
  // entry due at 1300 but handled at 1350 goes back at 1600 for an interval of 300.
  int32_t own = entry.query_class->getRefreshInterval();
  entry.interval = own >= 1 ? own : default_interval_;
  // From the previous refresh time, not from now: the cadence stays fixed and a late
  // thread catches up.
  entry.next_refresh += entry.interval;
  GNX_TRACE(trace::kDetail, "Rescheduling %s for %lld\n", entry.query_class->getAttributeGroup(),
            static_cast<long long>(entry.next_refresh));
  insert(entry);
}

bool RefreshThread::runOnce(const std::function<void(int64_t millis)>& sleep) {
  GNX_TRACE_BLOCK();
  if (queue_.empty()) return false;
  RefreshEntry entry = queue_.front();
  queue_.erase(queue_.begin());
  // Times are in seconds and the sleep in milliseconds: due 1300 at 1298 waits 2000. Zero or less
  // means due or late, and the collection starts at once.
  int64_t wait = (entry.next_refresh - clock_.now().seconds) * 1000;
  if (wait > 0) {
    GNX_TRACE(trace::kDetail, "Preparing to sleep %lld millis\n", static_cast<long long>(wait));
    sleep(wait);
  } else {
    GNX_TRACE(trace::kDetail, "Not sleeping, next interval is too small\n");
  }
  addToSchedQueue(entry);
  ZJClientClass* q = entry.query_class;
  const AttributeGroupMeta* meta = q->getAttributeGroupMeta();
  // A class without metadata, without a subnode type, or with its own subnode key is collected
  // itself; otherwise it is a template and its copies are collected instead.
  if (meta == nullptr || meta->getSubnodeType() == nullptr || q->getSubnodeKey() != nullptr) {
    GNX_TRACE(trace::kDetail, "Forcing asynchronous data collection of attribute group %s\n",
              q->getAttributeGroup());
    startJob(q);
    return true;
  }
  // Held until the last copy is started, so that no subnode removal made under this lock falls
  // between lookup and start.
  subnodes_.acquireLock();
  for (ZJClientClass* copy : subnodes_.getAllSubnodeQueryClasses(meta)) {
    GNX_TRACE(trace::kDetail,
              "Forcing asynchronous data collection of subnode attribute group %s:%s on %s\n",
              meta->getSubnodeType(), q->getAttributeGroup(), copy->getSubnodeKey());
    startJob(copy);
  }
  subnodes_.releaseLock();
  return true;
}

void RefreshThread::run() {
  GNX_TRACE_FUNCTION();
  if (queue_.empty()) {
    GNX_TRACE(trace::kState, "Scheduler queue is empty, refresh thread terminating\n");
    return;
  }
  while (runOnce([](int64_t millis) { std::this_thread::sleep_for(std::chrono::milliseconds(millis)); })) {
  }
}

// A class that already bears the queue mark gets no second job; the interval counts as skipped.
void RefreshThread::startJob(ZJClientClass* query_class) {
  GNX_TRACE_BLOCK();
  // Test and set in one step: a sample may mark the class between a test and a set.
  if (!query_class->markOnThreadPoolQueue()) {
    GNX_TRACE(trace::kState, "%s already on thread pool queue, not adding again\n", query_class->getAttributeGroup());
    query_class->incrementIntervalsSkipped();
    return;
  }
  // Eight hex digits and the closing NUL fill the nine bytes: 26 gives 0000001a.
  char id[9];
  std::snprintf(id, sizeof id, "%08x", job_counter_++);
  if (pool_ != nullptr) {
    GNX_TRACE(trace::kDetail, "Submitting job to thread pool\n");
    pool_->submitJob(std::make_unique<CollectDataJob>(query_class, id));
  } else {
    // Without a pool the collection runs on this thread, so the mark is cleared here rather than
    // by a job.
    query_class->collectDataIfNeeded(id);
    query_class->setOnThreadPoolQueue(false);
  }
}

}  // namespace gnxhost
