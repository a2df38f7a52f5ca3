// The cleanup of records that stayed inactive through a quiet interval.
#include "qfn/ras1.h"
#include "qgn/persist_situation.h"
#include "qgn/remote_manager.h"

int PersistSituation::BeginCleanup() {
  RAS1_DECLARE("QGN");
  Hold hold(this);
  RemoteManager* remote = RemoteManager::GetManager();
  int active = remote != nullptr ? remote->ActiveProxyConnection() : 0;
  int exchange = remote != nullptr ? remote->PersistExchangeInProgress() : 0;
  RAS1_TRACE(RAS1_STATE, "_activity = %d, _last_activity = %d, malvo active = %d, exchange = %d",
             activity_, lastActivity_, active, exchange);
  if (activity_ != lastActivity_) {
    // The cache changed during the interval: wait for a quiet one.
    lastActivity_ = activity_;
    return 0;
  }
  setCleanupTimerInactive();
  activity_ = lastActivity_ = 0;
  if (active == 0 || exchange != 0) {
    RAS1_TRACE(RAS1_STATE, "Bypassing cleanup. No Active Proxy connection.");
    return 0;
  }
  int deleted = 0;
  bool failed = false;
  for (auto it = cache_.begin(); it != cache_.end();) {
    auto next = std::next(it);
    if (!it->Active()) {
      int status = dropwatchuation(&*it);
      if (status != 0) {
        RAS1_TRACE(RAS1_ERROR, "Error %d returned from dropwatchuation!", status);
        failed = true;
        break;
      }
      ++deleted;
    }
    it = next;
  }
  if (deleted != 0 && !failed) writePersistSituation();
  return 0;
}

void PersistSituation::setCleanupTimerActive() {
  RAS1_DECLARE("QGN");
  Hold hold(this);
  if (timerActive_) {
    RAS1_TRACE(RAS1_DETAIL, "Cleanup timer already running.");
    return;
  }
  RAS1_TRACE(RAS1_STATE, "Starting cleanup timer, interval %d secs.", cleanupSeconds_);
  JQRA_Delay first{cleanupSeconds_, 0};
  uint32_t status = JQRA_add_timer(&timer_, &first);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to start cleanup timer, status %x", status);
    return;
  }
  timerActive_ = true;
}

void PersistSituation::setCleanupTimerInactive() {
  RAS1_DECLARE("QGN");
  Hold hold(this);
  if (!timerActive_) {
    RAS1_TRACE(RAS1_DETAIL, "Cleanup timer already stopped.");
    return;
  }
  RAS1_TRACE(RAS1_STATE, "Stopping cleanup timer.");
  JQRA_cancel_timer(&timer_);
  timerActive_ = false;
}

bool PersistSituation::CleanupTimerActive() {
  Hold hold(this);
  return timerActive_;
}

void cleanupTimeout(JQRA_Timerspec_* spec) {
  RAS1_DECLARE("QGN");
  auto* manager = spec != nullptr ? static_cast<PersistSituation*>(spec->argument) : nullptr;
  if (manager == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input pointer to PersistSituation object is NULL!");
    return;
  }
  manager->BeginCleanup();
}

void errorInTimer(JQRA_Timerspec_*) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ERROR, "Error has occured in the cleanup timer handler!");
}
