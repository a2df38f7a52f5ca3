/*
 * Gives timers known by number, a scoped override cursor, and a wait that keeps the window
 * painting. The timers are children of the owner and run from its event loop.
 */
#include "qgui/timers.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

namespace qgui {

void NumberedTimers::SetTimer(int number, std::chrono::milliseconds interval,
                              std::function<void()> onTick) {
  // Setting a number again replaces its timer, so the old callback no longer ticks.
  KillTimer(number);
  auto* timer = new QTimer(owner_);
  QObject::connect(timer, &QTimer::timeout, owner_, std::move(onTick));
  timer->start(interval);
  timers_[number] = timer;
}

void NumberedTimers::KillTimer(int number) {
  auto found = timers_.find(number);
  if (found == timers_.end()) return;
  delete found->second;
  timers_.erase(found);
}

bool NumberedTimers::Running(int number) const { return timers_.count(number) != 0; }

WaitCursor::WaitCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(QCursor(shape)); }

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

bool RepaintingWait(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // Looked at after done, so a condition already met gives true even with a limit of 0.
    if (clock.elapsed() >= limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace qgui
