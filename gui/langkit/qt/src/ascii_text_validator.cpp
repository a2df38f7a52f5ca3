#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <new>

#include "langkit_qt/validator.h"
#include "registry.h"

namespace {

bool IsAscii(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 0x7F) return false;
  return true;
}

QString FromWide(const char16_t* text) {
  return text != nullptr ? QString::fromUtf16(text) : QString();
}

// A paste of clipboard text: an empty one passes, an ASCII one passes and closes the
// balloon; false when it may go on.
bool RefusePaste(QWidget* control, const QString& text, const QString& title, const QString& body,
                 nls::FadeClock* clock) {
  if (text.isEmpty()) return false;
  if (IsAscii(text)) {
    langkit_qt::CloseBalloon(control);
    return false;
  }
  langkit_qt::ShowBalloon(control, title, body, clock);
  return true;
}

// The standard menu's paste: named so by newer Qt, shown with the paste shortcut by all.
bool IsPasteAction(const QAction* action) {
  if (action->objectName() == QStringLiteral("edit-paste")) return true;
  QString shortcut = QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
  return !shortcut.isEmpty() && action->text().section(QLatin1Char('\t'), 1) == shortcut;
}

}  // namespace

namespace nls {

AsciiTextValidator::AsciiTextValidator(const char16_t* title, const char16_t* text)
    : title_(FromWide(title)), text_(FromWide(text)) {}

void AsciiTextValidator::Beep() { QApplication::beep(); }

bool AsciiTextValidator::RefuseText(QWidget* control, const QString& text) {
  if (IsAscii(text)) return false;
  langkit_qt::ShowBalloon(control, title_, text_, clock_);
  return true;
}

long AsciiTextValidator::operator()(QWidget* control, QEvent* event, int& handled) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->matches(QKeySequence::Paste)) {
        if (RefusePaste(control, QGuiApplication::clipboard()->text(), title_, text_, clock_))
          handled = 1;
      } else if (!IsAscii(key->text())) {
        Beep();
        langkit_qt::ShowBalloon(control, title_, text_, clock_);
        handled = 1;
      }
      break;
    }
    case QEvent::InputMethod:
      if (RefuseText(control, static_cast<QInputMethodEvent*>(event)->commitString())) handled = 1;
      break;
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      QClipboard* clipboard = QGuiApplication::clipboard();
      if (mouse->button() == Qt::MiddleButton && clipboard->supportsSelection() &&
          RefusePaste(control, clipboard->text(QClipboard::Selection), title_, text_, clock_))
        handled = 1;
      break;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (drop->mimeData() != nullptr && drop->mimeData()->hasText() &&
          RefuseText(control, drop->mimeData()->text())) {
        drop->setDropAction(Qt::IgnoreAction);
        drop->ignore();
        handled = 1;
      }
      break;
    }
    case QEvent::ContextMenu: {
      auto* edit = qobject_cast<QLineEdit*>(control);
      if (edit == nullptr) break;
      // The control's own menu, with its paste checked like the others.
      QMenu* menu = edit->createStandardContextMenu();
      menu->setAttribute(Qt::WA_DeleteOnClose);
      for (QAction* action : menu->actions()) {
        if (!IsPasteAction(action)) continue;
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        QObject::connect(
            action, &QAction::triggered, edit,
            [edit, title = title_, body = text_, clock = clock_] {
              if (!RefusePaste(edit, QGuiApplication::clipboard()->text(), title, body, clock))
                edit->paste();
            });
      }
      menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
      handled = 1;
      break;
    }
    case QEvent::Move:
    case QEvent::FocusOut:
      langkit_qt::CloseBalloon(control);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace nls

nls::Validator* CreateAsciiTextValidator(const char16_t* title, const char16_t* text) {
  return new (std::nothrow) nls::AsciiTextValidator(title, text);
}

void DestroyValidator(nls::Validator* validator) { delete validator; }
