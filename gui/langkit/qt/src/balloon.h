// The balloon beside a guarded control's caret: a frameless window with the information
// icon and the title, the text (at most 500 pixels wide) and a close button, that fades in,
// stays, fades out and destroys itself.
#pragma once

#include <QWidget>
#include <vector>

#include "langkit_qt/validator.h"

namespace langkit_qt {

struct FadeStep {
  int delay;  // milliseconds after the step before
  int alpha;  // 0..255, or kDestroy
};
inline constexpr int kDestroy = -1;

// 0, then 26 steps of 40 ms up to 255, a second, 26 steps down, and destruction 2 s later.
const std::vector<FadeStep>& FadeSchedule();

class Balloon : public QWidget {
 public:
  Balloon(QWidget* control, const QString& title, const QString& text);
  // Runs the fade on clock (null: Qt's timers).
  void StartFade(nls::FadeClock* clock);
  int Alpha() const { return alpha_; }

 private:
  void RunStep(size_t index);

  nls::FadeClock* clock_ = nullptr;
  int alpha_ = 255;
};

}  // namespace langkit_qt
