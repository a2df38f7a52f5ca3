#include "qgui/worker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace qgui {

Worker::Worker() : thread_([this] { Loop(); }) {}

Worker::~Worker() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Worker::Run(std::function<void()> job, QObject* context, std::function<void()> done) {
  QPointer<QObject> target(context);
  auto task = [job = std::move(job), target, done = std::move(done)] {
    job();
    // The context is looked at on the GUI thread only, where it may be deleted: the
    // completion goes to the application, which runs it when the context still exists.
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return;
    QMetaObject::invokeMethod(
        application,
        [target, done] {
          if (target) done();
        },
        Qt::QueuedConnection);
  };
  {
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void Worker::Loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void CallOnGuiThread(const std::function<void()>& call) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || QThread::currentThread() == application->thread()) {
    call();
    return;
  }
  QMetaObject::invokeMethod(application, call, Qt::BlockingQueuedConnection);
}

}  // namespace qgui
