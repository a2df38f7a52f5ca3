/*
 * Ties a widget to its validator and to the balloon recorded for it, through one map from widget
 * pointer to Entry behind one mutex. AddControlValidator installs a ControlFilter, which looks the
 * validator up under the lock and calls it after the release. ShowBalloon and CloseBalloon swap
 * the balloon pointer under the lock and touch the old widget only afterwards. A destroyed control
 * takes its entry out, while a destroyed validator only blanks its pointer, so either may go
 * first.
 */
#include "registry.h"

#include <QEvent>
#include <QPointer>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "balloon.h"

namespace langkit_qt {

namespace {

// Hands a guarded control's events to its validator first, and closes the balloon when the
// control's window moves.
class ControlFilter : public QObject {
 public:
  explicit ControlFilter(QWidget* control) : control_(control) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* control_;
};

struct Entry {
  std::unique_ptr<ControlFilter> filter;
  nls::Validator* validator;
  QPointer<QWidget> balloon;
};

struct Registry {
  std::mutex lock;
  std::unordered_map<QWidget*, Entry> entries;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // kept to process end
  return *registry;
}

std::unique_lock<std::mutex> TryLock() {
  return std::unique_lock<std::mutex>(TheRegistry().lock, std::try_to_lock);
}

void Discard(QWidget* balloon) {
  if (balloon == nullptr) return;
  balloon->hide();
  balloon->deleteLater();
}

bool ControlFilter::eventFilter(QObject* watched, QEvent* event) {
  // The filter may also sit on the control's window; whatever that window receives passes on, and
  // only a move has an effect here.
  if (watched != control_) {
    if (event->type() == QEvent::Move) CloseBalloon(control_);
    return false;
  }
  nls::Validator* validator = nullptr;
  {
    std::unique_lock<std::mutex> hold = TryLock();
    if (!hold.owns_lock()) return false;
    auto entry = TheRegistry().entries.find(control_);
    if (entry == TheRegistry().entries.end()) return false;
    // Only the pointer is copied under the lock. A validator that shows or closes a balloon needs
    // this same non-recursive mutex, so it is called after the release.
    validator = entry->second.validator;
  }
  if (validator == nullptr) return false;
  int handled = 0;
  (*validator)(control_, event, handled);
  return handled != 0;
}

// A destroyed control leaves the registry, whatever else holds the lock for a moment.
void Erase(QWidget* control) {
  // Declared before the lock guard and so destroyed after it: the filter's destructor runs with
  // the mutex already free.
  std::unique_ptr<ControlFilter> filter;
  std::lock_guard<std::mutex> hold(TheRegistry().lock);
  auto entry = TheRegistry().entries.find(control);
  if (entry == TheRegistry().entries.end()) return;
  filter = std::move(entry->second.filter);
  TheRegistry().entries.erase(entry);
}

}  // namespace

void CloseBalloon(QWidget* control) {
  QWidget* balloon = nullptr;
  {
    std::unique_lock<std::mutex> hold = TryLock();
    if (!hold.owns_lock()) return;
    auto entry = TheRegistry().entries.find(control);
    if (entry == TheRegistry().entries.end()) return;
    balloon = entry->second.balloon.data();
    entry->second.balloon.clear();
  }
  Discard(balloon);
}

void ShowBalloon(QWidget* control, const QString& title, const QString& text,
                 nls::FadeClock* clock) {
  auto* balloon = new Balloon(control, title, text);
  QWidget* previous = nullptr;
  {
    std::unique_lock<std::mutex> hold = TryLock();
    if (!hold.owns_lock()) {
      // This balloon was neither shown nor recorded, so it can be deleted at once; the earlier one
      // stays as it was.
      delete balloon;
      return;
    }
    auto entry = TheRegistry().entries.find(control);
    if (entry != TheRegistry().entries.end()) {
      previous = entry->second.balloon.data();
      entry->second.balloon = balloon;
    }
  }
  Discard(previous);
  balloon->show();
  balloon->StartFade(clock);
}

}  // namespace langkit_qt

using langkit_qt::TheRegistry;

nls::Validator::~Validator() {
  // A validator deleted before its control leaves the control unguarded, not dangling.
  std::lock_guard<std::mutex> hold(TheRegistry().lock);
  // The entry and its filter stay, so IsGuarded still answers true, but eventFilter finds null and
  // lets the events through.
  for (auto& [control, entry] : TheRegistry().entries)
    if (entry.validator == this) entry.validator = nullptr;
}

int AddControlValidator(QWidget* control, int /*reserved*/, nls::Validator* validator) {
  if (control == nullptr) return 0;
  std::unique_lock<std::mutex> hold = langkit_qt::TryLock();
  if (!hold.owns_lock()) return 0;
  auto& entries = TheRegistry().entries;
  // A control already entered keeps its first validator and filter, and the caller still gets 1.
  if (entries.count(control) != 0) return 1;
  auto filter = std::make_unique<langkit_qt::ControlFilter>(control);
  control->installEventFilter(filter.get());
  if (control->window() != control) control->window()->installEventFilter(filter.get());
  // The captured pointer serves only as the map key; when this signal comes, the widget part of
  // the object is already gone.
  QObject::connect(control, &QObject::destroyed, [control] { langkit_qt::Erase(control); });
  entries.emplace(control, langkit_qt::Entry{std::move(filter), validator, nullptr});
  return 1;
}

QWidget* nls::BalloonOf(QWidget* control) {
  std::lock_guard<std::mutex> hold(TheRegistry().lock);
  auto entry = TheRegistry().entries.find(control);
  return entry == TheRegistry().entries.end() ? nullptr : entry->second.balloon.data();
}

bool nls::IsGuarded(QWidget* control) {
  std::lock_guard<std::mutex> hold(TheRegistry().lock);
  return TheRegistry().entries.count(control) != 0;
}
