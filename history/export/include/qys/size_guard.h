// Keeps the total size of the short-term history files under QYS_TOTAL_HIST_MAXSIZE:
// history writing stops above the limit and restarts when the total falls back under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

#include "qys/base.h"

class JQHistWriteStatus : public JQStorage {
 public:
  JQHistWriteStatus();
  ~JQHistWriteStatus();
  JQHistWriteStatus(const JQHistWriteStatus&) = delete;
  JQHistWriteStatus& operator=(const JQHistWriteStatus&) = delete;

  int setHistWriteStatus();
  int addEventTimer();
  bool isWritingAllowed() const { return writingAllowed_.load(std::memory_order_relaxed); }
  int32_t sizeLimit() const { return sizeLimit_; }
  int32_t evaluationInterval() const { return evalInterval_; }
  bool timerActive() const { return timerActive_; }
  const std::string& historyDirectory() const { return histDir_; }

 private:
  time_t stopTime_ = 0;
  std::atomic<bool> writingAllowed_{true};
  std::string histDir_;  // with a trailing separator
  int32_t sizeLimit_ = 0;
  int32_t evalInterval_ = 0;
  uint32_t timerHandle_ = 0;
  bool timerActive_ = false;
};

extern JQHistWriteStatus* TheHistWriteStatusMgr;
int initHistWriteStatusMgr();
void histWrite_handler(void* unused);
