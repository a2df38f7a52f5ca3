// Answers every message box that shows while it lives with OK and records its caption and
// text as "caption|text" (and its icon), so that a test reads back what the user would have seen
// and no box waits for a user.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <string>
#include <vector>

namespace svcbase_testing {

class MessageBoxRecorder {
 public:
  MessageBoxRecorder() {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      shown.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString());
      icons.push_back(box->icon());
      if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
      else
        box->reject();
    });
    poll_.start(10);
  }

  std::vector<std::string> shown;
  std::vector<QMessageBox::Icon> icons;

 private:
  QTimer poll_;
};

}  // namespace svcbase_testing
