/*
 * Shows a question with Yes and No and ends with the number of the clicked button as the dialog's
 * result. The constructor copies title and question out of the model into widgets, with the text
 * at a fixed starting width. The first show measures the text and widens the label, and the layout
 * resizes the dialog to match.
 */
#include "svcagentsview/yes_no_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "qgui/dialog.h"

namespace svcagentsview {

namespace {
constexpr int kTemplateTextWidth = 300;
}

CYesNoDlg::CYesNoDlg(const svcagents::CYesNoModel& model, QWidget* parent) : QDialog(parent) {
  setObjectName(qgui::ControlName(svcagents::kYesNoDialog));
  setWindowTitle(QString::fromStdString(model.title));
  setWindowModality(Qt::ApplicationModal);
  auto* icon = new QLabel;
  icon->setObjectName(qgui::ControlName(102));
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  text_ = new QLabel(QString::fromStdString(model.question));
  text_->setObjectName(qgui::ControlName(svcagents::kYesNoText));
  text_->setFixedWidth(kTemplateTextWidth);
  text_->setWordWrap(true);
  auto* yes = new QPushButton(tr("&Yes"));
  yes->setObjectName(qgui::ControlName(svcagents::kYesAnswer));
  auto* no = new QPushButton(tr("&No"));
  no->setObjectName(qgui::ControlName(svcagents::kNoAnswer));
  connect(yes, &QPushButton::clicked, this, [this] { done(svcagents::kYesAnswer); });
  connect(no, &QPushButton::clicked, this, [this] { done(svcagents::kNoAnswer); });
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(text_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(yes);
  buttons->addWidget(no);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  // The dialog keeps to its size hint, so it grows by itself when showEvent widens the label.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  yes->setDefault(true);
}

void CYesNoDlg::showEvent(QShowEvent* event) {
  // The present width goes into the calculation, so it is done once and not again at a later show.
  if (!widened_) {
    widened_ = true;
    // The widest line of the text, in the dialog's font.
    int needed = 0;
    for (const QString& line : text_->text().split(QLatin1Char('\n')))
      needed = std::max(needed, text_->fontMetrics().horizontalAdvance(line));
    // The longest line gets 4 pixels to spare. In the tests a short text stays at 300 and a very
    // long one stops at 1000 and wraps.
    text_->setFixedWidth(svcagents::CYesNoModel::WidenedWidth(text_->width(), needed + 4));
  }
  QDialog::showEvent(event);
}

}  // namespace svcagentsview
