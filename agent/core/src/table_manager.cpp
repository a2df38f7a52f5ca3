// The table manager: request lists by sample type and the sampling loop on one timer.
#include "qgn/table_manager.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core_internal.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/dispatch.h"
#include "qgn/oplog.h"
#include "qgn/predicate.h"
#include "qgn/remote_manager.h"
#include "qgn/status.h"

namespace {

// Set by the signal and stop paths, read by the timer and request threads.
std::atomic<int16_t> g_shutdown{0};

// The heartbeat table's own timer service.
struct HeartbeatTimer {
  JQRA_timer_base* timer = nullptr;
  int inUse = 0;
};
HeartbeatTimer g_hb;
Vexo_Lock* HbLock() {
  static Vexo_Lock* lock = new Vexo_Lock();
  return lock;
}

void StartHeartbeatTimer() {
  RAS1_DECLARE("QGN");
  const char* use = BSS1_GetEnv("VEXO_USE_HBTIMER", nullptr);
  if (use != nullptr && (use[0] == 'n' || use[0] == 'N')) return;
  Vexo_LockMutex guard(HbLock());
  if (g_hb.timer == nullptr) {
    g_hb.timer = new (std::nothrow) JQRA_timer_base();
    if (g_hb.timer == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Can't allocate Heartbeat Timer Queue!");
      return;
    }
  }
  while (g_hb.timer->Enable() > 0) {
  }
  g_hb.inUse = 1;
}

}  // namespace

int16_t Novem_QueryShutdown() { return g_shutdown; }
void Novem_SetShutdown(int16_t flag) { g_shutdown = flag; }
int Novem_HBTimerInUse() { return g_hb.inUse; }

void Novem_StopHBTimer() {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Stopping heartbeat sample timer.");
  Vexo_LockMutex guard(HbLock());
  if (g_hb.timer != nullptr) {
    while (g_hb.timer->Inhibit() < 1) {
    }
  }
}

TableManager::TableManager(const char* application, const char* table)
    : timedList_(&listLock_),
      demandList_(&listLock_),
      eventList_(&listLock_),
      deferredList_(&listLock_) {
  qgn_copy(application_, sizeof(application_), application);
  qgn_copy(table_, sizeof(table_), table);
  spec_.interval = {0, 0};
  spec_.name = "Table Manager";
  spec_.callback = &TableManager::timeout;
  spec_.error = &TableManager::errorInTimer;
  spec_.argument = this;
  if (strcmp(table_, "RNODESTS") == 0) {
    StartHeartbeatTimer();
    heartbeat_ = g_hb.inUse != 0;
  }
  QgnConsole_AddTable(this);
}

TableManager::~TableManager() {
  QgnConsole_RemoveTable(this);
  if (owner_ != nullptr) owner_->RemoveTableManager(this);
  retireTimer();
}

void TableManager::retireTimer() {
  // A pass of the timer thread may be sampling this table right now, even when the pass
  // itself has just switched the timer off: wait for it to leave.
  timerActive_ = 0;
  if (heartbeat_ && g_hb.inUse)
    g_hb.timer->Retire(&spec_);
  else
    JQRA_retire_timer(&spec_);
  waitForSends();  // and for its rows still on a sender thread
}

int TableManager::RegisterWithManager(TableManager* manager) {
  return RemoteManager::RegisterClassA(manager);
}

RES1_Handle TableManager::OwningHandle() const {
  return owner_ != nullptr ? owner_->Handle() : 0;
}

int TableManager::AddRequest(StartDetail start, ContextInfo* context) {
  vexo* request = CreateRequest(std::move(start), context);
  if (request == nullptr) return static_cast<int>(VEXO_ST_NO_MANAGER);
  int status = request->Validate();
  if (status == 0) status = AddRequest(request);
  if (status != 0) {
    // Refused: destroyed here, once; the request owns its instructions and predicate.
    request->Destroy();
    request->Drop();
  }
  return status;
}

VexoList* TableManager::listFor(_IntfSampleType type) {
  switch (type) {
    case IntfUndefined: return &deferredList_;
    case IntfException:
    case IntfInterval: return &timedList_;
    case IntfDemand: return &demandList_;
    case IntfEvent: return &eventList_;
  }
  return nullptr;
}

int TableManager::AddRequest(vexo* request) {
  if (request == nullptr) return 0;
  vexo* pinned = vexo::UseHandle(request->Handle());
  int status = 0;
  switch (request->_get_sampletype()) {
    case IntfUndefined: deferredList_.AddEntry(request); break;
    case IntfException:
    case IntfInterval:
      timedList_.AppendEntry(request);
      RescheduleTimer();
      break;
    case IntfDemand:
      demandList_.AppendEntry(request);
      RescheduleTimer();
      break;
    case IntfEvent: eventList_.AddEntry(request); break;
    default: status = static_cast<int>(VEXO_ST_BAD_TYPE); break;
  }
  if (status == 0) request->RescheduleJoinedRequest();
  if (pinned != nullptr) pinned->Drop();
  return status;
}

int TableManager::RemoveRequest(vexo* request) {
  Vexo_LockMutex guard(&managerLock_);
  VexoList* list = listFor(request->_get_sampletype());
  if (list == nullptr) return static_cast<int>(VEXO_ST_BAD_TYPE);
  return list->RemoveEntry(request);
}

int TableManager::RequestsOnTable() {
  return timedList_.NumEntries() != 0 || demandList_.NumEntries() != 0 ||
                 eventList_.NumEntries() != 0 || deferredList_.NumEntries() != 0
             ? 1
             : 0;
}

int TableManager::CheckRunningRequests(_IntfSampleType type, int (*callback)(void*, vexo*),
                                       void* argument) {
  VexoList* list = listFor(type);
  if (list == nullptr) return 0;
  lock();
  int status = 0;
  {
    VexoListIter iter(list);
    while (vexo* request = iter.Next()) {
      status = callback(argument, request);
      if (status != 0) break;
    }
  }
  unlock();
  return status;
}

int TableManager::StopReflexPolicy(RequestDetail* detail) {
  RAS1_DECLARE("QGN");
  vexo* found = nullptr;
  lock();
  {
    VexoListIter iter(&timedList_);
    while (vexo* request = iter.Next()) {
      if (strcmp(request->SituationName(), detail->situationName) == 0) {
        found = vexo::UseHandle(request->Handle());
        break;
      }
    }
  }
  unlock();
  if (found == nullptr) {
    RAS1_TRACE(RAS1_DETAIL, "Reflex Policy %s on %s.%s not found", detail->situationName,
               application_, table_);
    return static_cast<int>(VEXO_ST_NO_REQUEST);
  }
  int status = found->Stop();
  RAS1_TRACE(RAS1_DETAIL, "Stopping Reflex Policy %s on %s.%s, status = %x",
             detail->situationName, application_, table_, status);
  found->Drop();
  return status;
}

int TableManager::Stopped(ContextInfo* context, unsigned long status) {
  RemoteManager* owner = owner_ != nullptr ? owner_ : RemoteManager::GetManager();
  return owner->Stopped(context, status);
}

int TableManager::Sample(DataSample* sample, ContextInfo* context) {
  RemoteManager* owner = owner_ != nullptr ? owner_ : RemoteManager::GetManager();
  int status = owner->Sample(sample, context);
  if (RemoteManager::SendSubnodeStatus() == 1 && strcmp(table_, "RNODESTS") == 0 && status == 0) {
    // The server has taken the heartbeat after a (re)connect: it gets the subnodes again.
    Novem_AgentServices()->ResendOnlineSubnodes(owner);
    RemoteManager::SendSubnodeStatus(0);
  }
  return status;
}

uint32_t TableManager::addTimer(const JQRA_Delay& firstDelay) {
  if (heartbeat_ && g_hb.inUse) return g_hb.timer->Add(&spec_, &firstDelay);
  return JQRA_add_timer(&spec_, &firstDelay);
}

uint32_t TableManager::updateTimer(const JQRA_Delay& delay) {
  if (heartbeat_ && g_hb.inUse) return g_hb.timer->Update(&spec_, &delay);
  return JQRA_update_timer(&spec_, &delay);
}

uint32_t TableManager::cancelTimer() {
  if (heartbeat_ && g_hb.inUse) return g_hb.timer->Remove(&spec_);
  return JQRA_cancel_timer(&spec_);
}

void TableManager::setTimerActive() {
  if (timerActive_.exchange(1) == 0) addTimer(nextDelay_);
}

void TableManager::setTimerInactive() {
  if (timerActive_.exchange(0) != 0) cancelTimer();
}

void TableManager::RescheduleTimer() {
  Vexo_LockMutex guard(&managerLock_);
  // Due at once. The period itself is left to the pass, after which the timer thread reads
  // it; a pass running now is asked to come back at once, since it may have walked its
  // lists before the new request joined them.
  rescheduled_ = true;
  nextDelay_ = {0, 0};
  if (timerActive_.exchange(1) == 0)
    addTimer(nextDelay_);
  else
    updateTimer(nextDelay_);
}

void TableManager::timeout(JQRA_Timerspec_* spec) {
  static_cast<TableManager*>(spec->argument)->checkForExpiredRequests(BSS1_GetTime(nullptr));
}

void TableManager::errorInTimer(JQRA_Timerspec_* spec) {
  RAS1_DECLARE("QGN");
  auto* manager = static_cast<TableManager*>(spec->argument);
  RAS1_TRACE(RAS1_ERROR, "Error in expiration processing for %s.%s", manager->application_,
             manager->table_);
  manager->Shutdown(VEXO_ST_TIMER_ERROR);
}

namespace {
// The next due time of a request due at `due` and sampled at `taken`: one interval after
// the due time the sample serves, which is the latest one not after `taken`. Neither the
// time the collection and the send take nor a late pass shifts the schedule; due times
// that passed unsampled (a stalled agent, a send that kept the request busy) are not made
// up by samples taken back to back, which would all show the same moment.
long NextExpiry(long due, long interval, long taken) {
  if (interval < 1) interval = 1;
  if (taken < due) taken = due;
  return due + ((taken - due) / interval + 1) * interval;
}

bool KeepsRunning(uint32_t status) {
  return status == 0 || status == VEXO_ST_DEFERRED || status == VEXO_ST_NOT_CONNECTED ||
         status == VEXO_ST_SEND_FAILED;
}
bool QuietSendStatus(uint32_t status) {
  return status == 0 || status == VEXO_ST_NOT_CONNECTED || status == VEXO_ST_SEND_FAILED ||
         status == VEXO_ST_SEND_QUIET2 || status == VEXO_ST_SEND_QUIET1;
}
}  // namespace

// Hands the dispatch of a sampled request to the connection's senders; the request holds
// its rows until the send has finished, and no pass samples it meanwhile.
bool TableManager::sendLater(vexo* request, long next) {
  vexo* held = vexo::UseHandle(request->Handle());  // the sender's own pin
  if (held == nullptr) return false;
  held->SendInFlight(true);
  sendsOut_.fetch_add(1, std::memory_order_relaxed);
  RemoteManager* owner = owner_ != nullptr ? owner_ : RemoteManager::GetManager();
  const bool queued = owner->SendLater([this, held, next] {
    uint32_t status = finishSend(held, static_cast<uint32_t>(held->Dispatch()), next);
    const bool keeps = KeepsRunning(status);
    if (!keeps) held->Stop();
    held->SendInFlight(false);
    // A send that outlasted the interval (a lost datagram waits a second or more for its
    // resend) leaves the request due: it is sampled now, for the due time that passed,
    // rather than at the next pass, by which time that due time would be skipped.
    if (keeps && static_cast<long>(held->ExpireTime()) <= BSS1_GetTime(nullptr)) RescheduleTimer();
    held->Drop();
    sendFinished();
  });
  if (!queued) {
    held->SendInFlight(false);
    held->Drop();
    sendFinished();
  }
  return queued;
}

// What the pass does with a dispatch's status; the status that counts afterwards.
uint32_t TableManager::finishSend(vexo* request, uint32_t status, long next) {
  // A request's first dispatch moves its expiry: the schedule holds all the same.
  request->SetExpireTime(static_cast<unsigned long>(next));
  if (!QuietSendStatus(status)) {
    char text[256];
    snprintf(text, sizeof(text), "Sample error <%x>, for %s <%u,%u> %s.%s.", status,
             request->SituationName(), request->ProxyRequest(), request->Handle(), application_,
             table_);
    Vexo_insert_log("QGNTBM000", text, "Dispatch");
    status = 0;
  }
  return status;
}

void TableManager::sendFinished() {
  // Any but the last send just counts down.
  uint32_t out = sendsOut_.load(std::memory_order_relaxed);
  while (out > 1)
    if (sendsOut_.compare_exchange_weak(out, out - 1, std::memory_order_acq_rel)) return;
  // The last one, under the lock and notified there: the manager may go as soon as no
  // send is out, and with it the condition.
  std::lock_guard<std::mutex> guard(sendsMutex_);
  sendsOut_.fetch_sub(1, std::memory_order_acq_rel);
  sendsDone_.notify_all();
}

void TableManager::waitForSends() {
  std::unique_lock<std::mutex> guard(sendsMutex_);
  sendsDone_.wait(guard, [this] { return sendsOut_.load(std::memory_order_acquire) == 0; });
}

void TableManager::checkForExpiredRequests(long now) {
  RAS1_DECLARE("QGN");
  nextDue_ = 0;
  {
    Vexo_LockMutex guard(&managerLock_);
    rescheduled_ = false;
  }
  if (g_shutdown) {
    RAS1_TRACE(RAS1_DETAIL, "Shutdown detected!");
    return;
  }
  if (demandList_.NumEntries() != 0) {
    lock();
    {
      VexoListIter iter(&demandList_);
      while (vexo* listed = iter.Next()) {
        if (g_shutdown) break;
        vexo* request = vexo::UseHandle(listed->Handle());
        if (request == nullptr) continue;
        unlock();
        uint32_t status = static_cast<uint32_t>(request->DriveDataCollection());
        if (status == 0) status = static_cast<uint32_t>(request->Dispatch());
        if (status != VEXO_ST_DEFERRED) request->Stop();
        request->Drop();
        lock();
      }
    }
    unlock();
  }
  if (timedList_.NumEntries() != 0) {
    lock();
    {
      VexoListIter iter(&timedList_);
      while (vexo* listed = iter.Next()) {
        if (g_shutdown) break;
        vexo* request = vexo::UseHandle(listed->Handle());
        if (request == nullptr) continue;
        unlock();
        uint32_t status = 0;
        long expiry = 0;
        if (request->SendInFlight()) {
          // Its previous rows are still on their way (and its sender owns its expiry):
          // looked at again in a second, and sampled then if due.
          expiry = now + 1;
        } else {
          const long due = request->ExpireTime();
          expiry = due;
          if (due <= now) {
            const long taken = BSS1_GetTime(nullptr);
            status = static_cast<uint32_t>(request->DriveDataCollection());
            if (status == 0) {
              expiry = NextExpiry(due, request->Interval(), taken);
              request->SetExpireTime(static_cast<unsigned long>(expiry));
              // A joined part's dispatch collects and sends its sibling parts, whose own
              // passes run here: it stays on this thread, so that no pass writes the rows a
              // sender is reading.
              const DispatchHandler* dispatch = request->Dispatcher();
              const bool here = dispatch != nullptr && dispatch->SendsOtherRequests();
              if (here || !sendLater(request, expiry))
                status = finishSend(request, static_cast<uint32_t>(request->Dispatch()), expiry);
            }
          }
        }
        if (!KeepsRunning(status)) request->Stop();
        lock();
        if ((status == 0 || status == VEXO_ST_NOT_CONNECTED) &&
            !request->QueryState(VEXO_STATE_STOPPED)) {
          const int32_t due = nextDue_.load();
          if (due == 0 || due > expiry) nextDue_ = static_cast<int32_t>(expiry);
        }
        request->Drop();
      }
    }
    unlock();
  }
  Vexo_LockMutex guard(&managerLock_);
  if (demandList_.NumEntries() != 0 || rescheduled_) {
    spec_.interval = {0, 0};
    nextDelay_ = spec_.interval;
  } else if (timedList_.NumEntries() != 0) {
    const int32_t due = nextDue_.load();
    long wait = due - now;
    if (due == 0) wait = 1;
    spec_.interval = {static_cast<int32_t>(wait > 0 ? wait : 0), 0};
    nextDelay_ = spec_.interval;
  } else {
    setTimerInactive();
    nextDue_ = 0;
  }
}

int TableManager::Shutdown(unsigned long status) {
  RAS1_DECLARE("QGN");
  int result = 0;
  {
    Vexo_LockMutex guard(&managerLock_);
    setTimerInactive();
  }
  VexoList* lists[] = {&demandList_, &timedList_, &eventList_, &deferredList_};
  for (VexoList* list : lists) {
    lock();
    {
      VexoListIter iter(list);
      while (vexo* listed = iter.Next()) {
        vexo* request = vexo::UseHandle(listed->Handle());
        if (request == nullptr) continue;
        unlock();
        bool stop = true;
        if (status == VEXO_ST_CONNECTION_LOST) {
          if (request->QueryState(VEXO_STATE_MAY_AUTONOMOUS)) {
            request->SetState(VEXO_STATE_AUTONOMOUS);
            RAS1_TRACE(RAS1_DETAIL, "Activate AUTONOMY for request %s <%u,%u> on %s.%s.\n",
                       request->SituationName(), request->ProxyRequest(), request->Handle(),
                       application_, table_);
            stop = false;
          }
        } else if (status == VEXO_ST_RECONNECTED) {
          stop = request->QueryState(VEXO_STATE_AUTONOMOUS) != 0;
        } else if (status != VEXO_ST_SHUTDOWN) {
          result = request->Stopped(status);
          if (result != 0)
            RAS1_TRACE(RAS1_ERROR, "Shutting down %s.%s, error %u stopping req <%u,%p>",
                       application_, table_, result, request->ProxyRequest(),
                       static_cast<void*>(request));
        }
        if (stop) request->Stop();
        request->Drop();
        lock();
      }
    }
    unlock();
  }
  if (RequestsOnTable()) {
    RAS1_TRACE(RAS1_DETAIL, "<%d> request(s) are left on table, calling setTimerActive.\n",
               timedList_.NumEntries() + demandList_.NumEntries() + eventList_.NumEntries() +
                   deferredList_.NumEntries());
    Vexo_LockMutex guard(&managerLock_);
    setTimerActive();
  }
  return result;
}
