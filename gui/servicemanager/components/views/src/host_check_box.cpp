#include "svccomponentsview/host_check_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "qgui/message_box.h"

namespace svccomponentsview {

bool ConfirmHostCheck(const std::string& caption, const std::string& text) {
  const QString shownCaption = QString::fromStdString(caption);
  const QString shownText = QString::fromStdString(text);
  if (!qgui::HaveGuiApplication())
    return qgui::ShowMessage(nullptr, shownCaption, shownText, QMessageBox::Warning,
                             QMessageBox::Ok | QMessageBox::Cancel,
                             QMessageBox::Cancel) == QMessageBox::Ok;
  int answer = QMessageBox::Cancel;
  auto ask = [&] {
    QMessageBox box(QMessageBox::Warning, shownCaption, shownText,
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    answer = box.exec();
  };
  if (QThread::currentThread() == qApp->thread())
    ask();
  else
    QMetaObject::invokeMethod(qApp, ask, Qt::BlockingQueuedConnection);
  return answer == QMessageBox::Ok;
}

}  // namespace svccomponentsview
