// Work off the GUI thread: a job runs on the worker's own thread and its completion is
// posted to the GUI thread, where it may touch widgets.
#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qgui {

class Worker {
 public:
  Worker();
  ~Worker();  // finishes the jobs already handed over, then joins the thread
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs job on the worker thread, then done on the GUI thread. A context destroyed in
  // between drops the completion.
  void Run(std::function<void()> job, QObject* context, std::function<void()> done);

 private:
  void Loop();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;  // guarded by lock_
  bool stopping_ = false;                   // guarded by lock_
  std::thread thread_;
};

// Runs call on the GUI thread and waits for it; on the GUI thread itself it runs at once.
void CallOnGuiThread(const std::function<void()>& call);

}  // namespace qgui
