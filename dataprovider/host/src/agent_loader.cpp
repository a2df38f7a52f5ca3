#include "gnxhost_host/agent_loader.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "gnxhost_host/action_callback.h"
#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_host/refresh_thread.h"
#include "gnxhost_host/sampling_request.h"
#include "gnxhost_host/sampling_resources.h"
#include "gnxhost_host/subnode_manager.h"
#include "gnxhost_host/take_action_status.h"
#include "gnxhost_host/task_library.h"
#include "gnxhost_host/thread_pool_status.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/generic_agent.h"
#include "gnxhost_runtime/thread_pool.h"
#include "gnxhost_runtime/trace.h"
#include "qfn/settings.h"
#include "qgn/agent_main.h"
#include "qgn/node.h"
#include "qgn/remote_manager.h"

namespace gnxhost {

namespace {

constexpr int32_t kEventLogListType = 14;

constexpr qfn::TextSetting kPoolSizeGiven{"GNX_DP_THREAD_POOL_SIZE", nullptr, "pool threads"};
constexpr qfn::IntSetting kPoolSize{"GNX_DP_THREAD_POOL_SIZE", 0, INT32_MIN, 1024,
                                    "threads of the collection pool; below 1 no pool"};
constexpr qfn::TextSetting kRefreshGiven{"GNX_DP_REFRESH_INTERVAL", nullptr, "refresh interval"};
constexpr qfn::IntSetting kRefreshInterval{
    "GNX_DP_REFRESH_INTERVAL", 0, 0, INT32_MAX,
    "default refresh interval in seconds; set: the refresh thread runs"};
constexpr qfn::TextSetting kImpatientGiven{"GNX_DP_IMPATIENT_COLLECTOR_TIMEOUT", nullptr,
                                           "impatient time-out"};
constexpr qfn::IntSetting kImpatientTimeout{
    "GNX_DP_IMPATIENT_COLLECTOR_TIMEOUT", 0, 0, INT32_MAX,
    "seconds a sample waits for fresh rows before it sends cached ones"};
constexpr qfn::TextSetting kInitialDelayGiven{"GNX_DP_INITIAL_COLLECTION_DELAY", nullptr,
                                              "first refresh"};
constexpr qfn::IntSetting kInitialDelay{
    "GNX_DP_INITIAL_COLLECTION_DELAY", 0, 0, INT32_MAX,
    "seconds before the first background refresh of every group"};
constexpr qfn::TextSetting kDiscoveryGiven{"GNX_DISCOVERY_ATTRIBUTE_GROUP_UPDATE_INTERVAL", nullptr,
                                           "discovery update interval"};
constexpr qfn::IntSetting kDiscoveryInterval{"GNX_DISCOVERY_ATTRIBUTE_GROUP_UPDATE_INTERVAL", 30,
                                             INT32_MIN, INT32_MAX,
                                             "seconds between two discovery updates (below 1: 30)"};

// A thread that sleeps until its owner stops it.
class StoppableThread {
 public:
  ~StoppableThread() { stop(); }
  void start(std::function<void(StoppableThread&)> body) {
    thread_ = std::thread([this, body = std::move(body)] { body(*this); });
  }
  // False once stopping.
  bool sleepFor(std::chrono::milliseconds how_long) {
    std::unique_lock<std::mutex> hold(mutex_);
    return !changed_.wait_for(hold, how_long, [this] { return stopping_; });
  }
  bool stopping() {
    std::lock_guard<std::mutex> hold(mutex_);
    return stopping_;
  }
  void stop() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::thread thread_;
};

// What the loader builds; JqTerminate stops and frees it in reverse order.
struct LoadedRuntime {
  std::unique_ptr<ThreadPool> pool;
  std::unique_ptr<RefreshThread> refresh;
  StoppableThread refresh_thread;
  StoppableThread discovery_thread;
};

LoadedRuntime& loaded() {
  static LoadedRuntime* runtime =
      new LoadedRuntime();  // the process's; freed by JqTerminate's stop
  return *runtime;
}

std::vector<ZJClientClass*> queryClasses() {
  std::vector<ZJClientClass*> classes;
  for (ListCursor c = globalQueryClassList().getClientClassCursor(); c.hasMoreElements();
       c.setToNext())
    classes.push_back(static_cast<ZJClientClass*>(c.getCurrentElement()));
  return classes;
}

void addStatusClass(std::unique_ptr<ResultsManager> q, AttributeGroupMeta* meta) {
  meta->setQueryClass(q.get());
  q->setAttributeGroupMeta(meta);
  adoptGlobalQueryClass(std::move(q));
}

}  // namespace

void addPerfObjectStatusClass() {
  if (AttributeGroupMeta* meta = getAttributeGroupMeta("Performance_Object_Status"))
    addStatusClass(
        std::make_unique<PerfObjectStatus>("QXB", "Performance_Object_Status", nullptr, meta),
        meta);
}

void addTakeActionStatusClass() {
  AttributeGroupMeta* meta = getAttributeGroupMeta("Take_Action_Status");
  if (meta == nullptr) return;
  auto q = std::make_unique<TakeActionStatus>("QXB", "Take_Action_Status", meta);
  TakeActionStatus* status = q.get();
  addStatusClass(std::move(q), meta);
  if (TaskLibrary* library = getTaskLibrary(); library != nullptr)
    library->setTakeActionStatus(status);
}

int32_t getEventLogCount(bool refresh_interval_set) {
  int32_t count = 0;
  for (ZJClientClass* q : queryClasses()) {
    if (q->getObjectType() != kEventLogListType) continue;
    ++count;
    if (q->getRefreshInterval() == 0 && !refresh_interval_set) q->setRefreshInterval(60);
  }
  return count;
}

ThreadPool* getThreadPool() { return loaded().pool.get(); }
int32_t getImpatientCollectorTimeout() { return samplingResources().impatient_timeout; }

void JqInit() {
  GNX_TRACE_FUNCTION();
  const ApplicationSettings& a = applicationSettings();
  char version[9] = {};
  Novem_SetVersionUsingProduct(a.node_type.c_str(), version, sizeof version);
  Novem_SetNodeType(a.node_type.c_str());
  Novem_SetAffinity(a.affinity.c_str());
  if (!a.affinity.empty() && (a.affinity[0] == '%' || a.affinity[0] == '&')) {
    int n = std::atoi(a.internal_agent_version.c_str());
    if (n < 1 || n > 12) {
      GNX_TRACE_ALWAYS("Unsupported agent version used: %d", n);
      std::exit(-99);
    }
    char name[16];
    std::snprintf(name, sizeof name, "VUZ_V%d", n);
    Novem_SetAffinity(name);
  } else if (!a.internal_agent_version.empty()) {
    Novem_SetAffinity(a.internal_agent_version.c_str());
  }
  Novem_RegisterAgentLoader(load_agents);
  Novem_RegisterCommandCallback("*", &actionCallback);
}

void updateDiscoveryAttributeGroups() {
  GNX_TRACE_FUNCTION();
  GNX_TRACE(trace::kState, "Performing periodic discovery attribute group update");
  SubnodeManager& subnodes = SubnodeManager::getSubnodeManager();
  subnodes.acquireLock();
  int counter = 0;
  for (ZJClientClass* q : queryClasses()) {
    AttributeGroupMeta* meta = q->getAttributeGroupMeta();
    auto* results = dynamic_cast<ResultsManager*>(q);
    if (meta == nullptr || !meta->isDiscoveryGroup() || results == nullptr) continue;
    char id[16];
    std::snprintf(id, sizeof id, "pudag%d", counter++);
    if (meta->getSubnodeType() != nullptr) {
      GNX_TRACE_ALWAYS("Periodic update has encountered a DAG SAG. This code path is untested.");
      for (ZJClientClass* copy : subnodes.getAllSubnodeQueryClasses(meta)) {
        auto* nested = dynamic_cast<ResultsManager*>(copy);
        if (nested == nullptr) continue;
        nested->clearResultSet();
        nested->collectData(nullptr);
        subnodes.discoveryAttributeGroupWasUpdated(nested);
      }
      continue;
    }
    results->clearResultSet();
    results->collectData(id);
    subnodes.discoveryAttributeGroupWasUpdated(results);
  }
  subnodes.releaseLock();
}

uint32_t load_agents() {
  GNX_TRACE_FUNCTION();
  LoadedRuntime& runtime = loaded();
  bool pool_size_given = qfn::ReadSetting(kPoolSizeGiven) != nullptr;
  bool refresh_given = qfn::ReadSetting(kRefreshGiven) != nullptr;
  int32_t event_logs = 0;
  int32_t size;
  if (pool_size_given) {
    size = static_cast<int32_t>(qfn::ReadSetting(kPoolSize));
  } else {
    event_logs = getEventLogCount(refresh_given);
    if (event_logs > 0) {
      size = event_logs;
      GNX_TRACE_ALWAYS(
          "GNX_DP_THREAD_POOL_SIZE not set, creating a thread pool of size %d for Event Log", size);
    } else {
      size = 0;
      GNX_TRACE_ALWAYS(
          "GNX_DP_THREAD_POOL_SIZE not set, defaulting to 0-- no thread pool will be used");
    }
  }
  SamplingResources resources;
  if (size >= 1) {
    runtime.pool = std::make_unique<ThreadPool>(size);
    resources.pool = runtime.pool.get();
    if (qfn::ReadSetting(kImpatientGiven) == nullptr)
      GNX_TRACE_ALWAYS(
          "GNX_DP_IMPATIENT_COLLECTOR_TIMEOUT not set, defaulting to 0-- impatient collection will "
          "not be used");
    resources.impatient_timeout = static_cast<int32_t>(qfn::ReadSetting(kImpatientTimeout));
  }
  setSamplingResources(resources);

  if (AttributeGroupMeta* meta = getAttributeGroupMeta("Thread_Pool_Status"))
    addStatusClass(std::make_unique<ThreadPoolStatus>("QXB", meta, runtime.pool.get()), meta);
  addTakeActionStatusClass();
  Novem_SetAffinity("VUZ_FEAT_JW_PARITY");
  Novem_SetAffinity("VUZ_FEAT_AGENT_MGMT");
  Novem_SetAffinity("VUZ_FEAT_INTERNATIONALIZATION");

  bool any_discovery = false;
  for (ZJClientClass* q : queryClasses()) {
    AttributeGroupMeta* meta = getAttributeGroupMeta(q->getAttributeGroup());
    if (meta == nullptr) {
      GNX_TRACE_ALWAYS("ERROR: no metadata for attribute group: %s\n", q->getAttributeGroup());
      continue;
    }
    if (meta->getQueryClass() == nullptr) meta->setQueryClass(q);
    q->setAttributeGroupMeta(meta);
    if (!meta->getReceiveRequests().empty()) {
      GNX_TRACE_ALWAYS(
          "Attribute group %s needs request info, making it ineligible for thread pool",
          q->getAttributeGroup());
      q->setUseThreadPool(false);
    }
    any_discovery = any_discovery || meta->isDiscoveryGroup();
    if (meta->getTableManager() == nullptr) {
      GNX_TRACE_ALWAYS("Starting Novem agent for attribute group %s <%s>\n", q->getAttributeGroup(),
                       meta->getApplicationName());
      newGenericAgent(meta->getApplicationName(), meta->getTableName(), meta,
                      newGenericAgentRequest);
    }
    q->start();
  }

  if (any_discovery) {
    int32_t interval;
    if (qfn::ReadSetting(kDiscoveryGiven) == nullptr) {
      GNX_TRACE_ALWAYS("No discovery attribute group interval specified. Using 30 seconds.");
      interval = 30;
    } else {
      interval = static_cast<int32_t>(qfn::ReadSetting(kDiscoveryInterval));
      if (interval < 1) {
        GNX_TRACE_ALWAYS(
            "Invalid discovery attribute group interval specified (%d). Using 30 seconds.",
            interval);
        interval = 30;
      }
    }
    runtime.discovery_thread.start([interval](StoppableThread& self) {
      do {
        updateDiscoveryAttributeGroups();
      } while (self.sleepFor(std::chrono::seconds(interval)));
    });
  }

  if (refresh_given || event_logs > 0) {
    std::optional<int32_t> delay;
    if (qfn::ReadSetting(kInitialDelayGiven) != nullptr)
      delay = static_cast<int32_t>(qfn::ReadSetting(kInitialDelay));
    int32_t interval = refresh_given ? static_cast<int32_t>(qfn::ReadSetting(kRefreshInterval)) : 0;
    runtime.refresh = std::make_unique<RefreshThread>(interval, queryClasses(), Clock::system(),
                                                      runtime.pool.get(), delay);
    RefreshThread* refresh = runtime.refresh.get();
    runtime.refresh_thread.start([refresh](StoppableThread& self) {
      auto sleep = [&self](int64_t millis) { self.sleepFor(std::chrono::milliseconds(millis)); };
      while (!self.stopping() && refresh->runOnce(sleep)) {
      }
    });
  }
  return 0;
}

void JqTerminate(bool shut_framework_down) {
  GNX_TRACE_FUNCTION();
  if (shut_framework_down) {
    // The task library's termination step takes the agent off line.
    if (TaskLibrary* library = getTaskLibrary(); library != nullptr)
      library->sendDownHeartBeat();
    else
      Novem_Shutdown(1);
  }
  LoadedRuntime& runtime = loaded();
  // Every thread that uses query classes ends before the classes go.
  runtime.discovery_thread.stop();
  runtime.refresh_thread.stop();
  SubnodeManager::getSubnodeManager().stopZombieKiller();
  setSamplingResources(SamplingResources{});
  endSampling();  // the framework's timer may still be sampling
  runtime.pool.reset();
  runtime.refresh.reset();
  // The task library outlives the query classes: it stops reporting to the status table.
  if (TaskLibrary* library = getTaskLibrary(); library != nullptr)
    library->setTakeActionStatus(nullptr);
  deleteGlobalQueryClasses();
  clearAttributeGroupMetaTable();
}

}  // namespace gnxhost
