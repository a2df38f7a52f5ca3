// Numbered timers of a window, wait and busy cursors, and a wait that keeps repainting.
#pragma once

#include <QObject>
#include <Qt>
#include <chrono>
#include <functional>
#include <map>

class QTimer;

namespace qgui {

class NumberedTimers {
 public:
  explicit NumberedTimers(QObject* owner) : owner_(owner) {}
  // Starts (or restarts) timer number, calling onTick every interval.
  void SetTimer(int number, std::chrono::milliseconds interval, std::function<void()> onTick);
  void KillTimer(int number);
  bool Running(int number) const;

 private:
  QObject* owner_;
  std::map<int, QTimer*> timers_;  // children of owner_
};

// The wait cursor (or the busy one, an arrow with an hourglass) over every window of the
// program for the life of the object.
class WaitCursor {
 public:
  explicit WaitCursor(Qt::CursorShape shape = Qt::WaitCursor);
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Waits until done answers true or the time is up, repainting meanwhile but taking no
// input; true when done.
bool RepaintingWait(std::chrono::milliseconds limit, const std::function<bool()>& done);

}  // namespace qgui
