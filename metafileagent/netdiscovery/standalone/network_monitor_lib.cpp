// The standalone network monitor: one work block per started monitor in a process-wide
// list, the monitor worker run on the caller's thread, and the worker's two status hooks.
#include <arpa/inet.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "discovery_trace.h"
#include "icmp_check.h"
#include "manager_settings.h"
#include "network_monitor.h"
#include "qavsnmp/trace_switches.h"
#include "qavsnmplib/network_monitor.h"
#include "records.h"
#include "standalone_engine.h"
#include "xdpudp/snmp_name_files.h"

namespace {

// Runs a network monitor on the thread that calls the start, which returns only when the worker
// has ended or the set-up has failed. The start claims a work block, fills its view, chooses the
// network, links a task and enters the worker. The worker's hooks add to counters in that work
// block, and readers see them through the view. A stop finds the work block by task id and then
// the worker by thread id. Start and stop never hold the work-list lock and the task-list lock
// together.
RAS1_EPB start_trace = {"QAVS_StartNetworkMonitor", __FILE__, "QAVS", 0, 0};
RAS1_EPB stop_trace = {"QAVS_StopNetworkMonitor", __FILE__, "QAVS", 0, 0};
RAS1_EPB retrieve_trace = {"QAVS_RetrieveNetworkMonitorParameter", __FILE__, "QAVS", 0, 0};

constexpr uint32_t kDefaultInterval = 900;
constexpr const char* kDefaultMask = "255.255.255.0";

// One per started monitor; kept for the process once made, so a view never dangles.
struct WorkNetworkMonitorParameterBlock {
  uint32_t CycleInterval = kDefaultInterval;
  // Counts of the cycle in progress; they reach the view only when the cycle is closed, so callers
  // do not see half a cycle.
  std::atomic<int32_t> RunningActive{0};
  std::atomic<int32_t> RunningInactive{0};
  // The kernel's id of the thread that runs the monitor. It links this block to the worker's task
  // and lets a hook called without a block find its own.
  std::atomic<uint64_t> ThreadId{0};
  NetworkMonitorParameterBlock View{};  // what callers read
  char Address[16] = {};
  char Mask[16] = {};
  WorkNetworkMonitorParameterBlock* pNext = nullptr;
  bool Running = false;  // guarded by the work-list lock
  // A stop that came before the worker's block was listed: the start sees it.
  std::atomic<bool> StopAsked{false};
};

struct WorkList {
  std::mutex Lock;
  WorkNetworkMonitorParameterBlock* pHead = nullptr;
};

// Built at first use, which the language makes safe between threads. The lock guards the links and
// the claim of each block.
WorkList& Works() {
  static WorkList list;
  return list;
}

NetworkMonitorTaskList& Tasks() {
  static NetworkMonitorTaskList list;
  return list;
}

// Serialises the one-time set-up and is separate from the list locks.
std::mutex& ProcessLock() {
  static std::mutex lock;
  return lock;
}

uint64_t CallerThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

// The view's counters are plain integers in a public structure, so they are written through an
// atomic reference while other threads may read them.
void Store(int32_t& field, int32_t value) {
  std::atomic_ref<int32_t>(field).store(value, std::memory_order_release);
}

// The caller must hold the work-list lock. A stopped monitor's block can be found too, so a caller
// that needs a live one checks Running itself.
WorkNetworkMonitorParameterBlock* FindByTask(uint64_t task) {
  for (auto* work = Works().pHead; work != nullptr; work = work->pNext)
    if (work->View.NetworkMonitorTaskID == task) return work;
  return nullptr;
}

// Takes the work-list lock itself, so it must not be called with that lock held. Only running
// blocks count, since a block keeps its thread id after its monitor ends.
WorkNetworkMonitorParameterBlock* FindByThread(uint64_t thread) {
  std::lock_guard<std::mutex> hold(Works().Lock);
  for (auto* work = Works().pHead; work != nullptr; work = work->pNext)
    if (work->Running && work->ThreadId.load() == thread) return work;
  return nullptr;
}

// A stopped monitor's block, else a new one appended to the list.
WorkNetworkMonitorParameterBlock* TakeWorkBlock() {
  WorkList& list = Works();
  std::lock_guard<std::mutex> hold(list.Lock);
  // Walks the addresses of the links, so that after the loop the pointer names the empty link at
  // the end, or the head of an empty list, and appending is one assignment.
  WorkNetworkMonitorParameterBlock** link = &list.pHead;
  for (; *link != nullptr; link = &(*link)->pNext) {
    if (!(*link)->Running) {
      (*link)->Running = true;
      (*link)->StopAsked.store(false);
      return *link;
    }
  }
  auto* work = new (std::nothrow) WorkNetworkMonitorParameterBlock;
  if (work == nullptr) return nullptr;
  work->Running = true;
  *link = work;
  return work;
}

// The output must have 16 bytes: at most 15 characters are copied and strncat adds the null. Null
// input gives an empty string.
void SetText(char* out, const char* text) {
  out[0] = '\0';
  if (text != nullptr) strncat(out, text, 15);
}

// Gives the block up for reuse without unlinking it, so its view stays readable with the last
// figures.
void Finish(WorkNetworkMonitorParameterBlock* work) {
  std::lock_guard<std::mutex> hold(Works().Lock);
  work->Running = false;
}

// The network the monitor watches, or null (traced) when it cannot be had.
NetworkEntry* ChooseNetwork(NetworkConfigurationBlock* block,
                            WorkNetworkMonitorParameterBlock* work,
                            const NetworkMonitorParameterBlock* parameters) {
  // With no address given, the first known network is watched. The start has already checked that
  // there is one.
  if (parameters->ActiveNetworkAddressString == nullptr) {
    NetworkEntry* first = block->pNE.load(std::memory_order_acquire);
    qavsnmp::DottedAddress(first->NetworkAddr, work->Address, sizeof(work->Address));
    // The entry keeps its mask in host order, while inet_ntop expects network order.
    in_addr mask{htonl(static_cast<uint32_t>(first->NetMask))};
    inet_ntop(AF_INET, &mask, work->Mask, sizeof(work->Mask));
    return first;
  }
  SetText(work->Address, parameters->ActiveNetworkAddressString);
  SetText(work->Mask, parameters->ActiveNetworkMaskString != nullptr
                          ? parameters->ActiveNetworkMaskString
                          : kDefaultMask);
  in_addr address{}, mask{};
  if (inet_pton(AF_INET, work->Address, &address) != 1 ||
      inet_pton(AF_INET, work->Mask, &mask) != 1) {
    QAVS_ERROR(start_trace, "*****Input network invalid. Request rejected\n");
    return nullptr;
  }
  uint32_t network = address.s_addr & mask.s_addr;
  NetworkEntry* known = QAVS_LocateKnownNetwork(&network);
  if (known != nullptr) {
    // A network that is already known is accepted only if it heads the block's list.
    if (known == block->pNE.load(std::memory_order_acquire)) return known;
    QAVS_ERROR(start_trace, "*****Input network invalid. Request rejected\n");
    return nullptr;
  }
  // The network is passed in network order but the mask in host order, as the entries hold it.
  NetworkEntry* added =
      QAVS_UpdateNetworkListEntry(&network, static_cast<int32_t>(ntohl(mask.s_addr)), 0);
  if (added == nullptr) {
    QAVS_ERROR(start_trace, "*****Input network invalid. Request rejected\n");
    return nullptr;
  }
  added->ManagementState.store(QAVS_NET_MANAGED, std::memory_order_release);
  return added;
}

// The one-time set-up of the process: the discovery block and the host's networks.
NetworkConfigurationBlock* SetUpProcess() {
  // Held until the local networks have been retrieved, so a second start waits and then gets the
  // finished block.
  std::lock_guard<std::mutex> hold(ProcessLock());
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  if (block != nullptr) return block;
  QAVS_InitializeNCB(qavsnmplib::Anchor());
  block = QAVS_GetNCB();
  if (block == nullptr) {
    QAVS_ERROR(start_trace,
               "***** Failed to allocate NetworkConfigurationBlock. Network monitoring "
               "impossible\n");
    return nullptr;
  }
  QAVS_RetrieveLocalNetworkInfo(block);
  return block;
}

// Releases the record after the notification, even when no callback is set. A callback must
// therefore copy what it wants to keep.
void* NotifyHook(void* work, const char* severity, CPStatusRecord* record) {
  void* result = QAVS_NotifyNodeStatusChanged(work, severity, record);
  QAVS_ReleaseCPstatus(record);
  return result;
}

void* CycleHook(void* work, int kind, int count) {
  return QAVS_AccumNodeStatusCount(work, kind, count);
}

}  // namespace

extern "C" {

void QAVS_StartNetworkMonitor(NetworkMonitorParameterBlock* parameters) {
  // Only the network switch is the library's; the others stay as they are.
  qavsnmp::DebugSwitches on = qavsnmp::Debug();
  qavsnmp::SetDebugSwitches(on.discoveryEnterprise,
                            qavsnmp::settings::SaysYes(qavsnmp::settings::kDebugNetwork),
                            on.discoveryRoute, on.trap);
  if (qavsnmplib::Anchor() == nullptr) {
    QAVS_ERROR(start_trace,
               "***** Failed to allocate DP_Anchor control block. Network monitoring impossible\n");
    return;
  }
  if (parameters == nullptr) {
    QAVS_ERROR(start_trace,
               "***** SNMP Network Monitor process ended. No input NetworkMonitorParameterBlock "
               "was supplied.\n");
    return;
  }
  // From here on, each early exit has to go through Finish, or the block would stay claimed and
  // never be reused.
  WorkNetworkMonitorParameterBlock* work = TakeWorkBlock();
  if (work == nullptr) {
    QAVS_ERROR(start_trace,
               "***** Failed to allocate WorkNetworkMonitorParameterBlock. Network monitoring "
               "impossible\n");
    return;
  }
  uint64_t thread = CallerThreadId();
  // The caller learns the task id from its own block, which it may read while this
  // thread writes it.
  std::atomic_ref<uint64_t> callerTask(parameters->NetworkMonitorTaskID);
  // An id chosen by the caller is kept; zero is replaced by the thread id. On thread 4711, 0
  // becomes 4711, while 88 stays 88 and is the id to stop the monitor with.
  if (callerTask.load(std::memory_order_acquire) == 0)
    callerTask.store(thread, std::memory_order_release);
  {
    // Stops and readers search the blocks by these ids under the same lock.
    std::lock_guard<std::mutex> hold(Works().Lock);
    work->ThreadId = thread;
    // An interval of 0 becomes 900, and the view shows the interval in use, not the one passed in.
    work->CycleInterval =
        parameters->StatusInterval < 1 ? kDefaultInterval : parameters->StatusInterval;
    work->RunningActive = 0;
    work->RunningInactive = 0;
    work->View.CallBackStatusNotifyFunction = parameters->CallBackStatusNotifyFunction;
    // The view refers to the block's own arrays, so the caller's strings need not outlive the
    // start.
    work->View.ActiveNetworkAddressString = work->Address;
    work->View.ActiveNetworkMaskString = work->Mask;
    work->View.StatusInterval = work->CycleInterval;
    Store(work->View.ActiveNotifications, 0);
    Store(work->View.InactiveNotifications, 0);
    Store(work->View.CompletedCycles, 0);
    work->View.NetworkMonitorTaskID = parameters->NetworkMonitorTaskID;
  }
  NetworkConfigurationBlock* block = SetUpProcess();
  if (block == nullptr) return Finish(work);
  QAVP_LoadSNMPNetworkName();
  QAVP_LoadSNMPcommunityName();
  // Must follow the set-up and precede the choice of network, which reads the first entry without
  // a null check.
  if (block->pNE.load(std::memory_order_acquire) == nullptr ||
      block->pRE.load(std::memory_order_acquire) == nullptr) {
    QAVS_ERROR(start_trace,
               "***** No local network configuration information found. Network monitoring "
               "impossible\n");
    return Finish(work);
  }
  NetworkEntry* network = ChooseNetwork(block, work, parameters);
  if (network == nullptr) return Finish(work);
  // The probe gets the stop flag to poll. The captured pointer stays valid because work blocks are
  // never freed.
  qavsnmp::ProbeIcmpDaemon([work] { return work->StopAsked.load(); });
  auto* entry = new NetworkManageEntry;
  entry->pNE = network;
  entry->NetworkAddr = network->NetworkAddr;
  entry->Action = QAVS_QUEUED_READY;
  entry->Value = static_cast<int32_t>(work->CycleInterval);
  network->ManagementState.store(QAVS_NET_MANAGED, std::memory_order_release);
  auto* task = new NetworkMonitorTaskBlock;
  task->pNCB = block;
  task->pNME = entry;
  task->NotifyHook = &NotifyHook;
  task->CycleHook = &CycleHook;
  task->HookBlock = work;
  task->CycleInterval = work->CycleInterval;
  task->ThreadId = thread;
  NetworkMonitorTaskList& tasks = Tasks();
  {
    std::lock_guard<std::mutex> hold(tasks.Lock);
    task->pList = &tasks;
    task->pNext = tasks.pHead;
    tasks.pHead = task;
    tasks.LiveWorkers += 1;
    // A stop during the start ends the worker before its first host; one after this
    // finds the block listed.
    if (work->StopAsked.load()) task->State.store(QAVS_WORKER_END);
  }
  QAVS_NetworkMonitorWorkerTask(task);  // frees the task block and the entry
  QAVS_DETAIL(start_trace, "SNMP Network Monitor for %s ended\n", work->Address);
  // Only now may another start claim the block, since the hooks could write to it until the worker
  // returned.
  Finish(work);
}

void QAVS_StopNetworkMonitor(uint64_t taskId) {
  uint64_t thread = 0;
  {
    std::lock_guard<std::mutex> hold(Works().Lock);
    WorkNetworkMonitorParameterBlock* work = FindByTask(taskId);
    if (work == nullptr || !work->Running) {
      QAVS_ERROR(stop_trace, "*****Input task ID not found. Shutdown request ignored\n");
      return;
    }
    thread = work->ThreadId.load();
    // Set before the task list is searched. If the task is not linked yet, the start sees the flag
    // when it links it; otherwise the search below finds it.
    work->StopAsked.store(true);
  }
  NetworkMonitorTaskList& tasks = Tasks();
  std::lock_guard<std::mutex> hold(tasks.Lock);
  for (NetworkMonitorTaskBlock* task = tasks.pHead; task != nullptr; task = task->pNext)
    if (task->ThreadId.load() == thread) qavsnmp::EndMonitorWorker(task);
}

// An unknown id yields the first block's view, and null comes back only if no block was ever made.
// The pointer outlives the lock, but a later start may refill the same view.
const NetworkMonitorParameterBlock* QAVS_RetrieveNetworkMonitorParameter(uint64_t taskId) {
  std::lock_guard<std::mutex> hold(Works().Lock);
  WorkNetworkMonitorParameterBlock* work = FindByTask(taskId);
  if (work == nullptr) {
    work = Works().pHead;
    if (work == nullptr) return nullptr;
    QAVS_DETAIL(retrieve_trace, "Input task ID not found. First NMPB assumed\n");
  }
  return &work->View;
}

void* QAVS_NotifyNodeStatusChanged(void* workBlock, const char* severity, void* statusRecord) {
  auto* work = static_cast<WorkNetworkMonitorParameterBlock*>(workBlock);
  if (work == nullptr) work = FindByThread(CallerThreadId());
  auto* record = static_cast<CPStatusRecord*>(statusRecord);
  // Without a callback, the status is not counted either.
  if (work == nullptr || record == nullptr || work->View.CallBackStatusNotifyFunction == nullptr)
    return work;
  const char* status = record->Texts;
  // Texts holds strings one after another, each ended by a null; stepping over two reaches the
  // third, the status. The record must hold at least three.
  for (int skip = 0; skip < 2; ++skip) status += strlen(status) + 1;
  if (strcmp(status, "Active") == 0) QAVS_AccumNodeStatusCount(work, 1, 1);
  if (strcmp(status, "Inactive") == 0) QAVS_AccumNodeStatusCount(work, 2, 1);
  work->View.CallBackStatusNotifyFunction(&record->InUse);
  return work;
}

// Kinds 1 and 2 add to the running counts, and kind 3 closes a cycle. After 5 active and 2
// inactive, kind 3 with count 1 publishes 5 and 2, resets both and raises CompletedCycles by 1.
void* QAVS_AccumNodeStatusCount(void* workBlock, int kind, int count) {
  auto* work = static_cast<WorkNetworkMonitorParameterBlock*>(workBlock);
  if (work == nullptr) work = FindByThread(CallerThreadId());
  if (work == nullptr) return nullptr;
  if (kind == 1) work->RunningActive += count;
  if (kind == 2) work->RunningInactive += count;
  if (kind == 3) {
    int32_t cycles = std::atomic_ref<int32_t>(work->View.CompletedCycles).load() + count;
    // The exchange reads and clears in one step, so an addition made at the same time falls into
    // this cycle or the next and is not lost.
    Store(work->View.ActiveNotifications, work->RunningActive.exchange(0));
    Store(work->View.InactiveNotifications, work->RunningInactive.exchange(0));
    // Stored last, so a reader that loads the new cycle number with acquire order also sees counts
    // at least as recent.
    Store(work->View.CompletedCycles, cycles);
  }
  return work;
}

}  // extern "C"
