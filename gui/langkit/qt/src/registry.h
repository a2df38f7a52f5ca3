// The process's registry of guarded controls: each control's event filter, its validator
// (not owned) and the balloon now shown for it. Every use tries the lock without waiting and
// skips its work when the lock is busy; only the erasing of a destroyed control's entry, and
// the forgetting of a destroyed validator, wait for it.
#pragma once

#include <QString>
#include <QWidget>

#include "langkit_qt/validator.h"

namespace langkit_qt {

void CloseBalloon(QWidget* control);
void ShowBalloon(QWidget* control, const QString& title, const QString& text,
                 nls::FadeClock* clock);

}  // namespace langkit_qt
