/*
 * Keeps document templates in a list and opens child windows from them in the QMdiArea that fills
 * the frame. A template must be added before its name is opened, and of several with one name the
 * first is used.
 */
#include "qgui/mdi.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace qgui {

MdiFrame::MdiFrame(QWidget* parent) : QMainWindow(parent), area_(new QMdiArea) {
  area_->setObjectName(QStringLiteral("mdiClient"));
  setCentralWidget(area_);
}

void MdiFrame::AddTemplate(DocumentTemplate docTemplate) {
  templates_.push_back(std::move(docTemplate));
}

QMdiSubWindow* MdiFrame::OpenDocument(const QString& templateName, const QString& title) {
  for (const DocumentTemplate& docTemplate : templates_) {
    if (docTemplate.name != templateName) continue;
    QMdiSubWindow* child = nullptr;
    if (docTemplate.makeFrame) {
      // The frame is used at once, so makeFrame must not return null.
      child = docTemplate.makeFrame();
      child->setWidget(docTemplate.makeView());
      area_->addSubWindow(child);
    } else {
      child = area_->addSubWindow(docTemplate.makeView());
    }
    child->setWindowTitle(title);
    child->show();
    return child;
  }
  return nullptr;
}

}  // namespace qgui
