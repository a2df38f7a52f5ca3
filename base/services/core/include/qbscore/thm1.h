// Thread classes: named pools of worker threads that run one work routine on
// the elements dispatched to them, growing up to a maximum when all are busy.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

typedef int32_t (*THM1_routine_t)(void* argument);

// A value posted from one thread to another: posting stores it and wakes the
// waiter; waiting takes it and clears it.
class THM1_signal_t {
 public:
  void post(int32_t value);
  int32_t wait();
  // Posts only when nothing is pending and `ready` holds, under the mutex.
  template <typename Ready>
  bool post_if(int32_t value, Ready ready) {
    std::lock_guard guard(mutex_);
    if (posted_ || !ready()) return false;
    value_ = value;
    posted_ = true;
    cond_.notify_one();
    return true;
  }
  std::mutex& mutex() { return mutex_; }
  bool pending() const { return posted_; }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  int32_t value_ = 0;
  bool posted_ = false;
};

// Reply block of a dispatched element: the worker posts the routine's result,
// 8 when it failed with an exception, 6 when the class went away first.
struct THM1_reply_t {
  THM1_signal_t signal;
};

struct THM1_thread_t;

enum : uint32_t { THM1_NOMAX = 0xFFFFFFFFu };

struct THM1_info_t {
  char name[36];
  uint32_t current;
  uint32_t idle;
  uint32_t initial;
  uint32_t high;
  uint32_t maximum;
};

uint32_t THM1_Initialize();
uint32_t THM1_DefineClass(const char* name, uint32_t initial, uint32_t maximum, THM1_routine_t routine);
uint32_t THM1_Dispatch(const char* name, void* argument, THM1_reply_t* reply, THM1_thread_t* target);
THM1_thread_t* THM1_QueryThread();
// The array is allocated with malloc; the caller frees it with free.
uint32_t THM1_QueryInfo(uint32_t* count, THM1_info_t** entries);
uint32_t THM1_RemoveClass(const char* name);
uint32_t THM1_Terminate();
