// Input validators over Qt: a validator sees every event of the edit control it guards
// before the control does, and may swallow it. AsciiTextValidator keeps non-ASCII text out:
// a typed character is refused with a beep and a balloon at the caret that fades in and
// out; a paste, drop or input-method commit of such text is refused with the balloon.
#pragma once

#include <QString>
#include <functional>

class QEvent;
class QWidget;

namespace nls {

// Runs a step of a balloon's fade after a delay, on the GUI thread.
class FadeClock {
 public:
  virtual ~FadeClock() = default;
  virtual void After(QWidget* balloon, int milliseconds, std::function<void()> step) = 0;
};

class Validator {
 public:
  Validator() = default;
  Validator(const Validator&) = default;
  Validator& operator=(const Validator&) = default;
  // Sees the control's event first; setting handled swallows it, and the result is then
  // the event's.
  virtual long operator()(QWidget* control, QEvent* event, int& handled) = 0;
  virtual ~Validator();
};

class AsciiTextValidator : public Validator {
 public:
  AsciiTextValidator() = default;
  AsciiTextValidator(const char16_t* title, const char16_t* text);
  long operator()(QWidget* control, QEvent* event, int& handled) override;

  const QString& Title() const { return title_; }
  const QString& Text() const { return text_; }
  // The clock the balloons' fades run on (not owned); null: Qt's timers.
  void SetFadeClock(FadeClock* clock) { clock_ = clock; }

 protected:
  virtual void Beep();

 private:
  // Refuses text with a character above 0x7F: shows the balloon, no beep.
  bool RefuseText(QWidget* control, const QString& text);

  QString title_;
  QString text_;
  FadeClock* clock_ = nullptr;
};

}  // namespace nls

// A new validator (either text may be null), freed with DestroyValidator; null when memory
// is short.
nls::Validator* CreateAsciiTextValidator(const char16_t* title, const char16_t* text);
void DestroyValidator(nls::Validator* validator);
// Guards control with validator (not owned; it must outlive the guard). 1 when the control
// is guarded, 0 for a null control or a busy registry; a guarded control keeps its first
// validator. reserved is not used.
int AddControlValidator(QWidget* control, int reserved, nls::Validator* validator);

namespace nls {

// The balloon now shown for a guarded control, or null.
QWidget* BalloonOf(QWidget* control);
// Whether control is in the registry.
bool IsGuarded(QWidget* control);

}  // namespace nls
