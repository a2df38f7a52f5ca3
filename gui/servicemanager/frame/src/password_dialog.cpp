#include "svcframe/password_dialog.h"

#include <string.h>

#include <QLineEdit>

#include "qfn/safety.h"

namespace svcframe {

CPasswordDlg::CPasswordDlg(const QString& prompt, const QString& caption, QWidget* parent)
    : qgui::Dialog(QString(),
                   {{kPasswordPrompt, qgui::ControlKind::kText},
                    {kPasswordField, qgui::ControlKind::kPassword}},
                   parent) {
  setObjectName(qgui::ControlName(kPasswordDialog));
  if (!caption.isEmpty()) setWindowTitle(caption);
  QString text = prompt;
  ExchangeText(false, kPasswordPrompt, text);
  // Not even the password's length shows.
  ControlAs<QLineEdit>(kPasswordField)->setEchoMode(QLineEdit::NoEcho);
  resize(320, sizeHint().height());
}

CPasswordDlg::~CPasswordDlg() { qfn::WipeSecret(&password_); }

void CPasswordDlg::done(int result) {
  auto* field = ControlAs<QLineEdit>(kPasswordField);
  if (result == QDialog::Accepted) password_ = field->text().toStdString();
  field->clear();
  qgui::Dialog::done(result);
}

}  // namespace svcframe
