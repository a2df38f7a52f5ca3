/*
 * Shows one help file in a read-only plain text view, reading it once at the first show, so the
 * path has to be set before then.
 */
#include "svcremoteview/rich_text_dialog.h"

#include <QBoxLayout>
#include <QPlainTextEdit>
#include <QShowEvent>

#include "svcremote/non_res_connection_model.h"

namespace svcremoteview {

CRichTextDlg::CRichTextDlg(QWidget* parent)
    : qgui::Dialog(QStringLiteral("Manage Sarvik Enterprise Monitoring Services"), {}, parent) {
  setObjectName(qgui::ControlName(kRichTextDialog));
  auto* view = new QPlainTextEdit;
  view->setObjectName(qgui::ControlName(kRichTextView));
  view->setReadOnly(true);
  view->setMinimumSize(420, 260);
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertWidget(0, view);
}

void CRichTextDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    // The bytes are read as UTF-8, whichever locale chose the folder.
    if (auto* view = ControlAs<QPlainTextEdit>(kRichTextView))
      view->setPlainText(QString::fromUtf8(svcremote::ReadHelpText(path_)));
  }
  qgui::Dialog::showEvent(event);
}

}  // namespace svcremoteview
