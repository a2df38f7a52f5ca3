// The HTTP manager task and its client tasks.
#include "xdpudp/url_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "url_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/url_action_hooks.h"
#include "xdpudp/url_application.h"
#include "xdpudp/url_fetch.h"
#include "xdpudp/url_management.h"
#include "xdpudp/url_output_files.h"
#include "xdpudp/url_page_text.h"
#include "xdpudp/url_updates.h"

namespace {

RAS1_EPB manager_trace = {"url_manager", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

using std::chrono::seconds;

constexpr int kClientTaskStarted = 78;
constexpr int kClientTaskEnded = 79;
constexpr int kManagerStarted = 80;
constexpr int kManagerEnded = 81;
constexpr int kManagerPassSeconds = 2;
constexpr int kClientIdleSeconds = 300;
constexpr int kObjectScanDelay = 50;
constexpr int kPageOutputCountdown = 100;

bool Stopping(const DP_Anchor* anchor) {
  return anchor->JobTermination != 0 || anchor->ShutdownInProgress != 0;
}

struct ClientTask {
  std::mutex Mutex;
  std::condition_variable Condition;
  bool Woken = false;  // guarded by Mutex
  std::atomic<bool> Stop{false};
  std::thread Thread;
};

// The manager's own wake-ups (client tasks ending a scan, new URLs).
struct ManagerSignal {
  std::mutex Mutex;
  std::condition_variable Condition;
  bool Woken = false;
};

std::mutex manager_lock;  // guards manager_signal
ManagerSignal* manager_signal = nullptr;

void WakeManager() {
  std::lock_guard hold(manager_lock);
  if (manager_signal == nullptr) return;
  std::lock_guard wake(manager_signal->Mutex);
  manager_signal->Woken = true;
  manager_signal->Condition.notify_all();
}

void SignalOutput(URLmanagementBlock* block) {
  std::lock_guard output(block->OutputMutex);
  block->OutputCondition.notify_all();
}

// The next entry of the scan in progress, or null.
URLrequestEntry* TakeNext(URLmanagementBlock* block) {
  std::lock_guard hold(block->RequestListLock);
  URLrequestEntry* entry = block->CurrentURE;
  if (entry != nullptr) block->CurrentURE = entry->pNext;
  return entry;
}

// The page title of the fetched page, converted to UTF-8 when the page has a charset.
void ReadTitle(URLrequestEntry* entry) {
  if (entry->PageBuffer == nullptr) {
    URL_TRACE(manager_trace, "Note: page buffer is NULL. Unable to obtain page title.\n");
    return;
  }
  std::string title = xdpudp::PageTitle(entry->PageBuffer,
                                        static_cast<size_t>(std::max<int64_t>(entry->PageSize, 0)));
  memcpy(entry->PageTitle, title.data(), title.size());
  entry->PageTitle[title.size()] = '\0';
  bool high = std::any_of(title.begin(), title.end(),
                          [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
  if (!high) return;
  std::string charset = QAVP_ExtractCharsetFromContent(entry);
  if (charset.empty()) {
    URL_TRACE(manager_trace,
              "*INFO: Page title cannot be translated without charset value in URL <%s>\n",
              entry->URL);
    return;
  }
  entry->Charset = charset;
  QAVP_ConvertInternationalPageTitle(entry, static_cast<int>(title.size()));
}

// Requests the page's objects; false when the entry stopped being monitored meanwhile.
bool ScanObjects(URLmanagementBlock* block, URLrequestEntry* entry, int threshold) {
  std::vector<std::string> references;
  {
    std::lock_guard hold(entry->EntryLock);
    entry->PageObjects = 0;
    entry->TotalObjectSize = 0;
    references = xdpudp::PageObjectReferences(
        entry->PageBuffer, static_cast<size_t>(std::max<int64_t>(entry->PageSize, 0)), entry->URL);
  }
  xdpudp::RequestedObjects requested;
  int number = 0;
  for (const std::string& object : references) {
    if (!requested.Add(object)) {
      URL_TRACE(manager_trace, "Duplicate object %s not retrieved\n", object.c_str());
      continue;
    }
    {
      std::lock_guard hold(entry->EntryLock);
      number = ++entry->PageObjects;
    }
    URLactivityTaskBlock* task = QAVP_LocateFreeActivitySubtask(block);
    if (QAVP_FindURE(entry) == 0) {
      if (task != nullptr)
        QAVP_DispatchActivitySubtask(block, task, entry, object.c_str(), kRequestObject, 0, 0, 0);
      return false;
    }
    {
      std::lock_guard hold(entry->EntryLock);
      ++entry->ObjRequestOutstanding;
    }
    if (task != nullptr)
      QAVP_DispatchActivitySubtask(block, task, entry, object.c_str(), kRequestObject,
                                   threshold >= number ? 1 : 0, 0, 0);
  }
  return true;
}

void ClientTaskRoutine(URLmanagementBlock* block, ClientTask* self) {
  DP_Anchor* anchor = block->pDPAB;
  QAVP_SendDPlogMessage(anchor, kClientTaskStarted, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::vector<char> commonPageBuffer(xdpudp::kCommonPageBufferSize + 4, '\0');
  while (!self->Stop && !Stopping(anchor)) {
    while (!self->Stop) {
      URLrequestEntry* entry = TakeNext(block);
      if (entry == nullptr) break;
      if (entry->ValidURLstat == 1) {
        if (time(nullptr) - entry->LastStatusTime <= entry->StatusInterval) continue;
        URL_TRACE(manager_trace, "Warning: Sample interval time has elapsed for URL <%s>\n",
                  entry->URL);
        entry->ValidURLstat = 0;
      }
      entry->ContentOutput = 0;
      if (time(nullptr) < entry->NextStatusTime) continue;
      xdpudp::FetchDueEntry(block, entry, &commonPageBuffer);
    }
    WakeManager();
    std::unique_lock wait(self->Mutex);
    if (!self->Stop && !Stopping(anchor))
      self->Condition.wait_for(wait, seconds(kClientIdleSeconds),
                               [&] { return self->Woken || self->Stop.load(); });
    self->Woken = false;
  }
  {
    std::lock_guard hold(block->ClientListLock);
    --block->ClientTaskCount;
  }
  QAVP_SendDPlogMessage(anchor, kClientTaskEnded, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WakeClients(std::vector<std::unique_ptr<ClientTask>>& clients) {
  for (auto& client : clients) {
    std::lock_guard wake(client->Mutex);
    client->Woken = true;
    client->Condition.notify_all();
  }
}

// Starts a scan when an entry is due; the seconds until the next entry is due.
int PlanScan(URLmanagementBlock* block, bool* started) {
  time_t now = time(nullptr);
  int32_t defaultInterval = std::max(block->DefaultSampleInterval, 1);
  std::lock_guard hold(block->RequestListLock);
  int32_t minimum = defaultInterval;
  int64_t next = defaultInterval;
  *started = false;
  for (URLrequestEntry* e = block->pFirstURE; e != nullptr; e = e->pNext) {
    if (e->NextStatusTime <= now) *started = true;
    if (e->StatusInterval > 0) minimum = std::min(minimum, e->StatusInterval);
    next = std::min<int64_t>(next, std::max<int64_t>(e->NextStatusTime - now, 0));
  }
  if (*started) block->CurrentURE = block->pFirstURE;
  if (next == 0 || next > defaultInterval)
    next = minimum > 0 && minimum < defaultInterval ? minimum : defaultInterval;
  return static_cast<int>(next);
}

void ManagerLoop(DP_Anchor* anchor, URLmanagementBlock* block, ProcessEntry* self,
                 ManagerSignal& signal, std::vector<std::unique_ptr<ClientTask>>& clients) {
  bool first = true;
  do {
    int32_t managed = 0;
    {
      std::lock_guard hold(block->RequestListLock);
      managed = block->ManagedURLcount;
    }
    size_t needed =
        static_cast<size_t>(xdpudp::ClientTasksNeeded(managed, block->URLsPerClientTask));
    while (clients.size() < needed) {
      auto client = std::make_unique<ClientTask>();
      client->Thread = std::thread(ClientTaskRoutine, block, client.get());
      clients.push_back(std::move(client));
      std::lock_guard hold(block->ClientListLock);
      block->ClientTaskCount = static_cast<int32_t>(clients.size());
    }
    std::this_thread::yield();
    for (int i = 0; i < kManagerPassSeconds * 10 && !Stopping(anchor); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bool rewrite = false;
    {
      std::lock_guard hold(block->ConfigUpdateLock);
      rewrite = block->ConfigurationUpdate != 0;
      block->ConfigurationUpdate = 0;
    }
    if (rewrite) QAVP_UpdateURLconfigurationFile(anchor);
    int waitSeconds = std::max(block->DefaultSampleInterval, 1);
    bool scanning = false;
    {
      std::lock_guard hold(block->RequestListLock);
      scanning = block->CurrentURE != nullptr;
    }
    if (!first && !scanning) {
      QAVP_OutputURLstat(block);
      bool started = false;
      waitSeconds = PlanScan(block, &started);
      if (started) WakeClients(clients);
    }
    first = false;
    if (self->ThreadControl == QAVP_SHUTDOWN_PROCESS) break;
    // The runtime's stop sets flags without waking this condition: they are looked at
    // every second.
    auto until = std::chrono::steady_clock::now() + seconds(waitSeconds);
    std::unique_lock wait(signal.Mutex);
    while (!signal.Woken && self->ThreadControl != QAVP_SHUTDOWN_PROCESS && !Stopping(anchor) &&
           std::chrono::steady_clock::now() < until)
      signal.Condition.wait_for(wait, seconds(1));
    signal.Woken = false;
  } while (self->ThreadControl != QAVP_SHUTDOWN_PROCESS && !Stopping(anchor));
}

}  // namespace

namespace xdpudp {

int ClientTasksNeeded(int managedURLs, int perClientTask) {
  return std::max(managedURLs, 0) / std::max(perClientTask, 1) + 1;
}

ObjectPlan PlanObjects(int cachePercent, int lastPageObjects, int objGetDelay) {
  ObjectPlan plan{};
  plan.threshold = (100 - cachePercent) * lastPageObjects / 100;
  if (plan.threshold < 0 || (plan.threshold == 0 && objGetDelay == 0)) {
    plan.threshold = 1;
    plan.confirmCount = 0;
  } else {
    plan.confirmCount = plan.threshold;
  }
  plan.scan = !(plan.threshold == 0 || objGetDelay > 0);
  plan.objGetDelay = plan.scan ? kObjectScanDelay : objGetDelay - 1;
  return plan;
}

void FetchDueEntry(URLmanagementBlock* block, URLrequestEntry* entry,
                   std::vector<char>* commonPageBuffer) {
  {
    std::lock_guard hold(entry->EntryLock);
    entry->LastStatusTime = time(nullptr);
    entry->NextStatusTime = entry->LastStatusTime + entry->StatusInterval;
    entry->PageBuffer = commonPageBuffer->data();
    entry->PageBufferSize = static_cast<int32_t>(commonPageBuffer->size() - 4);
  }
  URLactivityTaskBlock* task = QAVP_LocateFreeActivitySubtask(block);
  {
    std::lock_guard hold(entry->EntryLock);
    entry->ObjConfirmCount = 1;
    entry->ObjRequestOutstanding = 0;
    clock_gettime(CLOCK_REALTIME, &entry->BeginReqTime);
  }
  if (task != nullptr &&
      QAVP_DispatchActivitySubtask(block, task, entry, entry->URL, kRequestPage, 1, 1, 1) == 0) {
    if (QAVP_FindURE(entry) == 0) {
      URL_TRACE(manager_trace, "URL entry no longer monitored, fetch left\n");
      return;
    }
    URL_TRACE(manager_trace, "URL <%s> reply timeout. Will retry at next sample interval\n",
              entry->URL);
    std::lock_guard hold(entry->EntryLock);
    entry->PageBufferSize = 0;
    entry->PageBuffer = commonPageBuffer->data();
    entry->SavedActivityStatus = static_cast<int32_t>(QWB1_STC_CONNECTIONABANDONED);
  }
  {
    std::lock_guard hold(entry->EntryLock);
    if (entry->PageBuffer != commonPageBuffer->data() && !entry->ReplacementPage.empty()) {
      // The subtask read a larger page into a buffer of its own: it becomes this task's.
      commonPageBuffer->swap(entry->ReplacementPage);
      entry->ReplacementPage.clear();
      entry->ReplacementPage.shrink_to_fit();
    }
  }
  if (--entry->OutputCountdown < 1) {
    if (block->PageOutput != 0) QAVP_OutputURLpage(block, entry);
    if (block->ContentOutput != 0) entry->ContentOutput = 1;
    entry->OutputCountdown = kPageOutputCountdown;
  }
  memcpy(entry->PageTitle, "    ", 5);
  bool failed = false;
  {
    std::lock_guard hold(entry->EntryLock);
    entry->ObjRequestOutstanding = 0;
    failed = entry->SavedActivityStatus != 0;
    if (failed) entry->PageSize = 0;
  }
  if (!failed) {
    ReadTitle(entry);
    xdpudp::ObjectPlan plan;
    {
      std::lock_guard hold(entry->EntryLock);
      plan = PlanObjects(entry->CachePercent, entry->PageObjects, entry->ObjGetDelay);
      entry->ObjConfirmCount = plan.confirmCount;
      entry->ObjGetDelay = plan.objGetDelay;
    }
    if (plan.scan && !ScanObjects(block, entry, plan.threshold)) return;
  }
  {
    std::lock_guard hold(entry->EntryLock);
    entry->ValidURLstat = 1;
    entry->PageBufferSize = 0;
    entry->PageBuffer = nullptr;
  }
  SignalOutput(block);
}

}  // namespace xdpudp

void QAVP_WakeURLmanager() { WakeManager(); }

void QAVP_HTTPmanagerTask(ProcessEntry* self) {
  DP_Anchor* anchor = self->pDPAB;
  URLmanagementBlock* block = QAVP_URLmanagementBlock();
  if (block == nullptr) {
    URL_TRACE(manager_trace, "***** HTTP manager without URL management block\n");
    QAVP_ReleaseProcessResources(anchor, self);
    return;
  }
  ManagerSignal signal;
  {
    std::lock_guard hold(manager_lock);
    manager_signal = &signal;
  }
  {
    std::lock_guard output(block->OutputMutex);
    block->pManagerPE = self;
  }
  {
    std::lock_guard hold(block->RequestListLock);
    block->CurrentURE = block->pFirstURE;
  }
  QAVP_SendDPlogMessage(anchor, kManagerStarted, "HTTP", nullptr, nullptr, nullptr, nullptr);
  for (int i = 0; i < block->InitTasks; ++i)
    if (QAVP_CreateHTTPclientWorkTask(block) != 0) ++block->ActivitySubtaskCount;
  std::thread update(QAVP_DoHTTPupdateDCH, anchor);
  std::vector<std::unique_ptr<ClientTask>> clients;
  ManagerLoop(anchor, block, self, signal, clients);

  block->Stopping = true;
  for (auto& client : clients) {
    client->Stop = true;
    std::lock_guard wake(client->Mutex);
    client->Condition.notify_all();
  }
  {
    std::lock_guard alloc(block->AllocationMutex);
    ++block->AllocationGeneration;
  }
  block->AllocationCondition.notify_all();
  for (auto& client : clients) client->Thread.join();
  xdpudp::EndActivitySubtasks(block);
  {
    std::lock_guard output(block->OutputMutex);
    block->pManagerPE = nullptr;
    block->OutputCondition.notify_all();
  }
  update.join();
  {
    std::lock_guard hold(manager_lock);
    manager_signal = nullptr;
  }
  anchor->pHttpSE = nullptr;
  anchor->pHttpObjSE = nullptr;
  QAVP_SendDPlogMessage(anchor, kManagerEnded, "HTTP", nullptr, nullptr, nullptr, nullptr);
  QAVP_ReleaseUMB();
  QAVP_ReleaseProcessResources(anchor, self);
}

namespace xdpudp {

void AddURLmonitoringRoutines(QAVP_RuntimeServices& table) {
  table.DefineHTTPapplication = QAVP_DefineHTTPapplication;
  table.InitializeUMB = QAVP_InitializeUMB;
  table.HTTPmanagerTask = QAVP_HTTPmanagerTask;
  AddURLmonitoringActionHooks();
}

}  // namespace xdpudp
