// The autonomous mode manager: one entry per situation whose rows were kept while the
// monitoring server could not be reached, the audit records, and the two tasks that
// deliver the kept rows once the server is back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qgn/request.h"
#include "situation_data_queue.h"

struct SavedSituationEntry {
  uint32_t context = 0;  // the request's handle; 0 once the entry is being removed
  int32_t sampleType = 0;
  std::string name;  // "appl.table.situation"
  std::string application;
  std::string table;
  std::string situation;
  std::string ruleroot;
  std::string rulename;
  std::string lstdate;
  std::mutex lock;  // around the queue
  std::unique_ptr<AutonomousSituationDataQueue> queue;
};

class AutonomousSituationManager {
 public:
  enum State : int16_t { AutoInvalid = 0, AutoInitial = 1, AutoActive = 2, AutoExit = 3 };

  // exitWaitSeconds: how long the exit task waits for the kept situations' requests to stop.
  AutonomousSituationManager(int16_t mode, int32_t queueSize, int16_t drop, int exitWaitSeconds);
  ~AutonomousSituationManager();
  AutonomousSituationManager(const AutonomousSituationManager&) = delete;
  AutonomousSituationManager& operator=(const AutonomousSituationManager&) = delete;

  void setAutonomousState(State state);
  State autonomousState();
  bool isExcludedSituation(vexo* request);
  bool noSituationSaved();
  int32_t eventSituationCount();
  int32_t sampleSituationCount();
  int32_t queueSize() const { return queueSize_; }
  bool dropNewRows() const { return drop_ == 1; }

  SavedSituationEntry* locateSituationEntry(vexo* request);
  SavedSituationEntry* newwatchuationEntry(vexo* request);
  int dropwatchuation(vexo* request, int force);
  int removeSituationEntry(SavedSituationEntry* entry, int force);
  // 0 saved or nothing to do, 7 not saved.
  int addSituationRowData(vexo* request, uint32_t rowSize, uint32_t rowCount, const char* rows);
  int removeSituationRowData(SavedSituationEntry* entry, uint32_t group);
  void dropwatchuationRowsData(vexo* request, uint32_t group);
  // The kept sets of the request with room bytes behind them (delete[]); null when none.
  char* groupSituationRowsData(vexo* request, uint32_t room, uint32_t* rows, uint32_t* bytes,
                               uint32_t* size);
  void resetGroupSituationRowsData(vexo* request);
  bool isAnyDataOnQueue(vexo* request);
  void listSavedSituations();
  int exitAutonomousMode();

  // The registration succeeded / the persisted-situation exchange ended.
  void SignalExit();
  void SignalScan();
  // Ends both tasks and waits for them.
  void StopTasks();

 private:
  struct WakeUp {
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;
    int value = 0;
  };
  struct RuleNames {
    std::string rulename = " ";
    std::string ruleroot = " ";
    std::string lstdate = " ";
  };

  RuleNames getSituationRuleName(vexo* request);
  void countSituation(int32_t type, int delta);
  void writeAuditRecord(vexo* request, SavedSituationEntry* entry, const char* rows);
  bool Wait(WakeUp* block);
  void Signal(WakeUp* block);
  void ExitTask();
  void ScanTask();
  bool Stopping() const;
  // Pauses one second unless the tasks are being stopped; false when they are.
  bool Pause();

  std::mutex arrayLock_;
  std::mutex stateLock_;
  const int16_t mode_;
  const int16_t drop_;
  const int32_t queueSize_;
  const int exitWaitSeconds_;
  State state_ = AutoInvalid;
  int32_t sampleCount_ = 0;
  int32_t eventCount_ = 0;
  std::vector<std::unique_ptr<SavedSituationEntry>> entries_;  // under arrayLock_
  WakeUp exitBlock_;
  WakeUp scanBlock_;
  std::atomic<bool> stopping_{false};
  std::thread exitTask_;
  std::thread scanTask_;
};
