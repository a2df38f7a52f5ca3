// The message boxes a test's calls show, answered with OK as they appear.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <string>
#include <vector>

namespace svccomponents_testing {

// Answers every box with OK and records caption and text.
struct Boxes {
  Boxes() {
    QObject::connect(&poll, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      shown.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString());
      box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
  }
  QTimer poll;
  std::vector<std::string> shown;
};

}  // namespace svccomponents_testing
