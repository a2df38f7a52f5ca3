// The manager of one attribute table: its running requests in four lists by sample type,
// the table's request factory, and the sampling loop on one timer per table.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "qgn/containers.h"
#include "qgn/locks.h"
#include "qgn/request.h"
#include "qgn/timer.h"

class RemoteManager;

class VexoList {
 public:
  explicit VexoList(Vexo_Lock* lock) : list_(lock, nullptr) {}
  int AddEntry(vexo* request) { return list_.AddEntry(request); }
  int AppendEntry(vexo* request) { return list_.AppendEntry(request); }
  int RemoveEntry(vexo* request) { return list_.RemoveEntry(request); }
  int OnList(vexo* request) { return list_.OnList(request); }
  unsigned short NumEntries() const { return list_.NumEntries(); }
  void Clear() { list_.Clear(); }
  LinkedList* List() { return &list_; }

 private:
  LinkedList list_;
};

class VexoListIter {
 public:
  explicit VexoListIter(VexoList* list) : iter_(list->List()) {}
  vexo* Next() { return static_cast<vexo*>(iter_.Next()); }
  vexo* Current() const { return static_cast<vexo*>(iter_.Current()); }
  void Reset() { iter_.Reset(); }
  int Remove() { return iter_.Remove(); }

 private:
  LinkedListIter iter_;
};

class TableManager {
 public:
  TableManager(const char* application, const char* table);
  virtual ~TableManager();
  TableManager(const TableManager&) = delete;
  TableManager& operator=(const TableManager&) = delete;

  virtual int Shutdown(unsigned long status);
  // The table's factory; null when no request can be made.
  virtual vexo* CreateRequest(StartDetail start, ContextInfo* context) = 0;

  static int RegisterWithManager(TableManager* manager);

  // Creates, validates and lists a request. The detail's instructions and predicate are
  // taken over in every case (a refused request releases them once).
  int AddRequest(StartDetail start, ContextInfo* context);
  int AddRequest(vexo* request);
  int RemoveRequest(vexo* request);
  int RequestsOnTable();
  int CheckRunningRequests(_IntfSampleType type, int (*callback)(void*, vexo*), void* argument);
  int StopReflexPolicy(RequestDetail* detail);
  int Stopped(ContextInfo* context, unsigned long status);
  int Sample(DataSample* sample, ContextInfo* context);

  RES1_Handle OwningHandle() const;
  RemoteManager* Owner() const { return owner_; }
  void Owner(RemoteManager* owner) { owner_ = owner; }
  const char* ApplicationName() const { return application_; }
  const char* TableName() const { return table_; }
  int ActiveTimer() const { return timerActive_; }

  void lock() { managerLock_.Lock(); }
  void unlock() { managerLock_.Unlock(); }
  VexoList* EventList() { return &eventList_; }

  // The sampling loop.
  void RescheduleTimer();
  void setTimerActive();
  void setTimerInactive();
  // Switches the timer off and waits for a pass still sampling this table on the timer
  // thread and for its sends still on a sender thread. A derived table calls it first in
  // its destructor, before its own members go.
  void retireTimer();
  void checkForExpiredRequests(long now);
  static void timeout(JQRA_Timerspec_* spec);
  static void errorInTimer(JQRA_Timerspec_* spec);
  long NextDue() const { return nextDue_; }
  int32_t Delay() const { return spec_.interval.seconds; }

 private:
  VexoList* listFor(_IntfSampleType type);
  uint32_t addTimer(const JQRA_Delay& firstDelay);
  uint32_t updateTimer(const JQRA_Delay& delay);
  uint32_t cancelTimer();
  // The sends of sampled rows, which run on the connection's sender threads.
  bool sendLater(vexo* request, long next);
  uint32_t finishSend(vexo* request, uint32_t status, long next);
  void sendFinished();
  void waitForSends();

  Vexo_Lock managerLock_;
  Vexo_Lock listLock_;
  VexoList timedList_;
  VexoList demandList_;
  VexoList eventList_;
  VexoList deferredList_;
  // Written by the pass on the timer thread, read by anyone.
  std::atomic<int32_t> nextDue_{0};
  std::atomic<int32_t> timerActive_{0};
  // The timer record. Its interval, the period the timer thread reads after each pass, is
  // written only by the pass on that thread (under managerLock_).
  JQRA_Timerspec_ spec_{};
  // Under managerLock_: the first delay of a timer switched on again, which is the pass's
  // interval or none once a request has joined since; and whether one joined during a pass.
  JQRA_Delay nextDelay_{0, 0};
  bool rescheduled_ = false;
  RemoteManager* owner_ = nullptr;
  char application_[12] = {};
  char table_[12] = {};
  bool heartbeat_ = false;
  // The sends on sender threads. The count leaves 1 only under the mutex, so that a wait
  // for the last one returns only once its sender has let go of the manager.
  std::atomic<uint32_t> sendsOut_{0};
  std::mutex sendsMutex_;
  std::condition_variable sendsDone_;
};

// The process-wide shutdown flag.
int16_t Novem_QueryShutdown();
void Novem_SetShutdown(int16_t flag);
// Inhibits the heartbeat table's own timer (agent shutdown).
void Novem_StopHBTimer();
// Whether the heartbeat table's own timer is in use.
int Novem_HBTimerInUse();
