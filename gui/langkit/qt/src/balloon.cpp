#include "balloon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace langkit_qt {

namespace {

constexpr int kMaxTipWidth = 500;
constexpr int kFadeSteps = 26;
constexpr int kStepMilliseconds = 40;
constexpr int kShownMilliseconds = 1000;
constexpr int kFadedMilliseconds = 2000;
constexpr int kCaretGap = 10;

class QtTimerClock : public nls::FadeClock {
 public:
  void After(QWidget* balloon, int milliseconds, std::function<void()> step) override {
    QTimer::singleShot(milliseconds, balloon, std::move(step));
  }
};

QRect CaretOf(QWidget* control) {
  return control->inputMethodQuery(Qt::ImCursorRectangle).toRect();
}

}  // namespace

const std::vector<FadeStep>& FadeSchedule() {
  static const std::vector<FadeStep> schedule = [] {
    std::vector<FadeStep> steps{{0, 0}};
    for (int i = 0; i < kFadeSteps; ++i) steps.push_back({kStepMilliseconds, i * 1020 / 100});
    for (int i = kFadeSteps - 1; i >= 0; --i) {
      int delay = kStepMilliseconds + (i == kFadeSteps - 1 ? kShownMilliseconds : 0);
      steps.push_back({delay, i * 1020 / 100});
    }
    steps.push_back({kFadedMilliseconds, kDestroy});
    return steps;
  }();
  return schedule;
}

Balloon::Balloon(QWidget* control, const QString& title, const QString& text)
    : QWidget(control, Qt::ToolTip | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("balloon"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* layout = new QVBoxLayout(this);
  if (!title.isEmpty()) {
    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(this);
    int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(size, size));
    auto* caption = new QLabel(title, this);
    caption->setObjectName(QStringLiteral("title"));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    heading->addWidget(icon);
    heading->addWidget(caption, 1);
    layout->addLayout(heading);
  }
  auto* body = new QLabel(text, this);
  body->setObjectName(QStringLiteral("text"));
  body->setWordWrap(true);
  body->setMaximumWidth(kMaxTipWidth);
  auto* close = new QToolButton(this);
  close->setText(QStringLiteral("\u00d7"));
  close->setAutoRaise(true);
  connect(close, &QToolButton::clicked, this, [this] {
    hide();
    deleteLater();
  });
  auto* row = new QHBoxLayout;
  row->addWidget(body, 1);
  row->addWidget(close, 0, Qt::AlignTop);
  layout->addLayout(row);
  setMaximumWidth(kMaxTipWidth);
  adjustSize();
  QRect caret = CaretOf(control);
  move(control->mapToGlobal(QPoint(caret.x(), caret.y() + kCaretGap)));
}

void Balloon::StartFade(nls::FadeClock* clock) {
  static QtTimerClock qtTimers;
  clock_ = clock != nullptr ? clock : &qtTimers;
  RunStep(0);
}

void Balloon::RunStep(size_t index) {
  const FadeStep& step = FadeSchedule()[index];
  if (step.alpha == kDestroy) {
    hide();
    deleteLater();
    return;
  }
  alpha_ = step.alpha;
  setProperty("alpha", alpha_);
  setWindowOpacity(alpha_ / 255.0);
  if (index + 1 >= FadeSchedule().size()) return;
  QPointer<Balloon> self(this);
  clock_->After(this, FadeSchedule()[index + 1].delay, [self, index] {
    if (self) self->RunStep(index + 1);
  });
}

}  // namespace langkit_qt
