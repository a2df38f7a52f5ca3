// The single sign-on key commands of the portal server's configuration in the window:
// "Import keys" and "Export keys" ask for the file and the key file's password, then run
// the key script while the window only repaints.
#pragma once

#include <QObject>
#include <chrono>

class QWidget;

namespace svcportalview {

// The wait of an admin script on the window's thread, for as long as the object lives:
// the busy cursor shows, each pass serves the events that are not user input (so the
// window repaints), and user input made meanwhile is dropped, never delivered later.
class PaintOnlyWait : public QObject {
 public:
  PaintOnlyWait();
  ~PaintOnlyWait() override;
  PaintOnlyWait(const PaintOnlyWait&) = delete;
  PaintOnlyWait& operator=(const PaintOnlyWait&) = delete;

  // One pass of about the given time.
  void Pass(std::chrono::milliseconds time);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The menu command "Import keys" (and the single sign-on dialog's button).
void ImportKeysFromFile(QWidget* parent);
// The menu command "Export keys".
void ExportKeysToFile(QWidget* parent);

}  // namespace svcportalview
