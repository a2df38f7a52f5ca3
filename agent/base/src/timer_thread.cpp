// The timer thread: runs its callback, then sleeps until the expire time or a wake.
#include <atomic>

#include "qfn/ras1.h"
#include "qgn/timer.h"

namespace {

class PeriodicThread : public JQRA_pthread_periodically {
 public:
  explicit PeriodicThread(JQRA_pthread_periodically* handle) : handle_(handle) {
    qth::pthread_mutex_init(&mutex_, nullptr);
    qth::pthread_cond_init(&condition_, nullptr);
  }
  ~PeriodicThread() override {
    stop();
    qth::pthread_cond_destroy(&condition_);
    qth::pthread_mutex_destroy(&mutex_);
  }

  int start(Callback callback, void* argument, int enable) override {
    callback_ = callback;
    argument_ = argument;
    if (enable != 0) enable_ = enable;
    if (enable_ == 0) return 2;
    stop();
    running_ = true;
    if (qth::pthread_create(&thread_, nullptr, Task, this) == 0) {
      started_ = true;
    } else {
      running_ = false;
    }
    return 0;
  }

  void stop() override {
    if (!started_) return;
    running_ = false;
    signal();  // not wake(), which leaves a stopping thread alone: an idle one would sleep on
    qth::pthread_join(thread_, nullptr);
    started_ = false;
  }

  int setEnable(int enable) override {
    int previous = enable_;
    enable_ = enable;
    return previous;
  }
  int isRunning() override { return running_ ? 1 : 0; }

  void wake() override {
    if (running_) signal();
  }

  void setExpireTime(int32_t seconds) override { expire_ = seconds; }

 private:
  void signal() {
    qth::pthread_mutex_lock(&mutex_);
    signal_ = true;
    qth::pthread_mutex_unlock(&mutex_);
    // After the unlock: the woken thread does not block again at once on the mutex.
    qth::pthread_cond_signal(&condition_);
  }

  static void* Task(void* self) {
    static_cast<PeriodicThread*>(self)->Run();
    return nullptr;
  }

  void Run() {
    RAS1_DECLARE("QGN");
    while (running_) {
      expire_ = 0;
      callback_(argument_);
      qth::pthread_mutex_lock(&mutex_);
      if (!signal_) {
        int32_t expire = expire_;
        RAS1_TRACE(RAS1_TIMER, "Entering pthread wait: \nobj<0x%p>,current time<%u>,_expiretime<%u>",
                   static_cast<void*>(this), static_cast<unsigned>(BSS1_GetTime(nullptr)),
                   static_cast<unsigned>(expire));
        if (expire < 1) {
          qth::pthread_cond_wait(&condition_, &mutex_);
        } else {
          BSS1_Time deadline{expire, 0};
          qth::pthread_cond_timedwait(&condition_, &mutex_, &deadline);
        }
        RAS1_TRACE(RAS1_TIMER, "Returned from pthread wait: current time<%u>",
                   static_cast<unsigned>(BSS1_GetTime(nullptr)));
      } else {
        RAS1_TRACE(RAS1_TIMER, "Timer signal flag set, check again, current time<%u>",
                   static_cast<unsigned>(BSS1_GetTime(nullptr)));
      }
      signal_ = false;
      qth::pthread_mutex_unlock(&mutex_);
    }
  }

  int enable_ = 0;
  JQRA_pthread_periodically* handle_;
  std::atomic<bool> running_{false};
  Callback callback_ = nullptr;
  void* argument_ = nullptr;
  std::atomic<int32_t> expire_{0};
  qth::pthread_t thread_ = 0;
  bool started_ = false;
  qth::pthread_cond_t condition_ = 0;
  qth::pthread_mutex_t mutex_ = nullptr;
  bool signal_ = false;
};

// What the service holds: forwards every operation to the implementation it made.
class PeriodicHandle : public JQRA_pthread_periodically {
 public:
  PeriodicHandle() : impl_(new PeriodicThread(this)) {}
  ~PeriodicHandle() override { delete impl_; }
  int start(Callback callback, void* argument, int enable) override {
    return impl_->start(callback, argument, enable);
  }
  void stop() override { impl_->stop(); }
  int setEnable(int enable) override { return impl_->setEnable(enable); }
  int isRunning() override { return impl_->isRunning(); }
  void wake() override { impl_->wake(); }
  void setExpireTime(int32_t seconds) override { impl_->setExpireTime(seconds); }

 private:
  JQRA_pthread_periodically* impl_;
};

}  // namespace

JQRA_pthread_periodically* JQRA_NewPeriodicThread() { return new PeriodicHandle; }
