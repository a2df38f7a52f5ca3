/*
 * Puts one configuration question and lets the model judge the answer when OK is chosen. The
 * answer reaches answer_ either from the edit through DoDataExchange or from Browse by way of the
 * model. The model's verdict then closes the dialog, reports a required answer or asks about a
 * missing file.
 */
#include "svcagentsview/config_question_dialog.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "qgui/message_box.h"
#include "svcagentsview/shown_text.h"

namespace svcagentsview {

using svcagents::kQuestionAnswerControl;
using svcagents::kQuestionTextControl;
using svcagents::QuestionOk;

namespace {

QString BrowseWithDialogs(QWidget* parent, bool folder) {
  // The empty strings leave the caption and the starting folder to Qt. ReadOnly keeps the file
  // dialog from renaming, deleting or creating anything.
  if (folder) return QFileDialog::getExistingDirectory(parent, QString(), QString());
  return QFileDialog::getOpenFileName(parent, QString(), QString(), QString(), nullptr,
                                      QFileDialog::ReadOnly);
}

}  // namespace

CConfigQuestionDlg::CConfigQuestionDlg(svcagents::CConfigQuestionModel& model, QWidget* parent)
    : qgui::Dialog(QStringLiteral("Agent Configuration Question"),
                   {{kQuestionTextControl, qgui::ControlKind::kText},
                    {kQuestionAnswerControl, qgui::ControlKind::kEdit}},
                   parent),
      browse(BrowseWithDialogs),
      model_(model) {
  setObjectName(qgui::ControlName(svcagents::kConfigQuestionDialog));
  setWindowModality(Qt::ApplicationModal);
  // A title numbered 0 counts as none, and the fixed English title stays.
  if (model.Title().number != 0) setWindowTitle(Shown(model.Title()));
  ControlAs<QLabel>(kQuestionTextControl)->setWordWrap(true);
  auto* button = new QPushButton(tr("&Browse"));
  button->setObjectName(qgui::ControlName(svcagents::kQuestionBrowseControl));
  // Enter in the answer field must not open the file dialog.
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, [this] { OnBrowse(); });
  if (auto* box = qobject_cast<QBoxLayout*>(layout()))
    box->insertWidget(1, button, 0, Qt::AlignRight);
  answer_ = QString::fromStdString(model.answer);
  UpdateData(false);
  AddOkCheck([this] {
    switch (model_.Ok(answer_.toStdString())) {
      case QuestionOk::kClose:
        return true;
      case QuestionOk::kRequired:
        qgui::ShowMessage(this, Shown(model_.RequiredTitle()), Shown(model_.RequiredText()),
                          QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
        return false;
      // The user may keep a name whose file does not exist: Yes closes the dialog, No returns to
      // it. No is the default button, so a quick Enter does not accept the name.
      case QuestionOk::kMissingFile:
        return qgui::ShowMessage(this, Shown(model_.MissingFileTitle()),
                                 Shown(model_.MissingFileText()), QMessageBox::Warning,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
    }
    return false;
  });
  resize(460, sizeHint().height());
}

void CConfigQuestionDlg::DoDataExchange(bool save) {
  QString question = QString::fromStdString(model_.Question());
  if (!save) ExchangeText(false, kQuestionTextControl, question);
  ExchangeText(save, kQuestionAnswerControl, answer_);
}

void CConfigQuestionDlg::OnBrowse() {
  QString chosen = browse(this, model_.FolderKind());
  // The model hears of a cancelled Browse too, as an empty path. The edit then shows model_.answer
  // and not the chosen path itself, so Browsed has the last word on the text.
  model_.Browsed(chosen.toStdString());
  answer_ = QString::fromStdString(model_.answer);
  ExchangeText(false, kQuestionAnswerControl, answer_);
}

}  // namespace svcagentsview
