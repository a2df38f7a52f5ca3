// The export framework's timer manager: one thread that runs timers which call a handler
// or start a thread object, once or repeatedly, optionally aligned to the clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <list>
#include <mutex>
#include <string>

#include "qys/base.h"

// Timer options.
inline constexpr uint32_t QYS_TIMER_REPEAT = 1u << 31;
inline constexpr uint32_t QYS_TIMER_ALIGN = 1u << 29;
inline constexpr uint32_t QYS_TIMER_IMMEDIATE = 1u << 28;
inline constexpr int32_t QYS_TIMER_NEVER = 2147483647;

// A thread object: run() on a detached thread of its own.
class JQThread : public JQStorage {
 public:
  JQThread() = default;
  virtual ~JQThread() = default;
  JQThread(const JQThread&) = delete;
  JQThread& operator=(const JQThread&) = delete;
  virtual void run() = 0;
  // 0, or the error of the thread's creation.
  int startThread();

 protected:
  std::mutex mutex_;
};

typedef void (*JQTimerHandler)(void* argument);

struct JQTimerElement {
  int32_t interval = 0;
  int16_t startHour = -1;
  uint32_t state = 0;  // bit 31 suspended, bit 30 handler running
  uint32_t options = 0;
  int32_t popTime = 0;
  JQTimerHandler handler = nullptr;
  JQThread* thread = nullptr;
  void* argument = nullptr;
  std::string name;
  uint32_t handle = 0;

  // The first expiry of a timer created at now (seconds since 1970).
  static int32_t firstPop(time_t now, int32_t interval, int16_t startHour, uint32_t options);
};

class JQTimer : public JQThread {
 public:
  JQTimer() = default;
  ~JQTimer() override;
  void run() override;
  // Starts the manager's thread.
  // 0, or the thread creation's error.
  int start() {
    int error = startThread();
    started_ = error == 0;
    return error;
  }

  // The handle is also stored at *handle (when given) before the timer can first pop, so
  // that a handler may look its own handle up.
  uint32_t add(JQTimerHandler handler, JQThread* thread, int32_t interval, int16_t startHour,
               void* argument, uint32_t options, const char* name, uint32_t* handle = nullptr);
  int remove(uint32_t handle);
  int suspend(uint32_t handle);
  int resume(uint32_t handle);
  void stop();

 private:
  JQTimerElement* find(uint32_t handle);
  void wake(uint32_t code);

  std::list<JQTimerElement> timers_;
  std::mutex listMutex_;
  std::mutex wakeMutex_;
  std::condition_variable wakeCondition_;
  uint32_t wakeCode_ = 0;
  bool wakePosted_ = false;
  std::mutex endedMutex_;
  std::condition_variable endedCondition_;
  bool ended_ = false;
  bool started_ = false;
  uint32_t nextHandle_ = 0;
};

// A timer whose pop runs the object on a thread of its own.
class JQTimerThread : public JQThread {
 public:
  JQTimerThread(int32_t interval, int16_t startHour, const char* argument, uint32_t options, const char* name);
  int startTimer();
  uint32_t handle() const { return handle_; }

 protected:
  int32_t interval_;
  int16_t startHour_;
  std::string argument_;
  std::string name_;
  uint32_t options_;
  uint32_t handle_ = 0;
};

extern JQTimer* TheTimerManager;
int initTimerMgr();
int termTimerMgr();
int addTimer(JQTimerHandler handler, int32_t interval, int16_t startHour, void* argument, uint32_t options,
             const char* name, uint32_t* handle);
int addTimer(JQThread* thread, int32_t interval, int16_t startHour, void* argument, uint32_t options,
             const char* name, uint32_t* handle);
int deleteTimer(uint32_t handle);
int suspendTimer(uint32_t handle);
int resumeTimer(uint32_t handle);
