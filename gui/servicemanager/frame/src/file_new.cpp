#include "svcframe/file_new.h"

#include <QMdiSubWindow>

#include "qgui/message_box.h"
#include "qgui/strings.h"

namespace svcframe {

QMdiSubWindow* OnFileNew(qgui::MdiFrame* frame, const QString& firstTemplate,
                         svcbase::CQvrConfigDoc* document, const std::string& programPath) {
  auto showError = [frame](const std::string& text) {
    qgui::ShowMessage(frame, QString(), QString::fromStdString(text), QMessageBox::Critical,
                      QMessageBox::Ok, QMessageBox::Ok);
  };
  if (!document->OnNewDocument(programPath, showError)) return nullptr;
  document->title = qgui::LoadString(svcbase::kLocalComputerString).toStdString();
  QMdiSubWindow* child =
      frame->OpenDocument(firstTemplate, QString::fromStdString(document->title));
  if (child != nullptr) child->show();
  return child;
}

}  // namespace svcframe
