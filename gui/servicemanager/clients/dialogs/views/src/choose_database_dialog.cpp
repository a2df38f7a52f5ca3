/*
 * Builds a prompt with two buttons whose clicks end the dialog as accepted or rejected. The caller
 * reads the product from that result, so both outcomes are real choices.
 */
#include "svccltdialogsview/choose_database_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "qgui/dialog.h"
#include "svccltdialogs/choose_database.h"

namespace svccltdialogsview {

namespace {
// These numbers become the buttons' object names, by which they can be found.
constexpr int kFirstButton = 1, kSecondButton = 2;
}  // namespace

CChooseDatabaseDlg::CChooseDatabaseDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(qgui::ControlName(kChooseDatabaseDialog));
  setWindowTitle(QString::fromUtf8(svccltdialogs::kChooseDatabaseCaption));
  auto* layout = new QVBoxLayout(this);
  auto* prompt = new QLabel(QString::fromUtf8(svccltdialogs::kChooseDatabasePrompt));
  prompt->setWordWrap(true);
  layout->addWidget(prompt);
  auto* buttons = new QHBoxLayout;
  auto* first = new QPushButton(QString::fromUtf8(svccltdialogs::kMsSqlButton));
  first->setObjectName(qgui::ControlName(kFirstButton));
  first->setDefault(true);
  auto* second = new QPushButton(QString::fromUtf8(svccltdialogs::kQuarbaseButton));
  second->setObjectName(qgui::ControlName(kSecondButton));
  // Buttons in a QDialog are autoDefault unless told otherwise; without this, Enter would press
  // the second button whenever it has the focus.
  second->setAutoDefault(false);
  buttons->addStretch();
  buttons->addWidget(first);
  buttons->addWidget(second);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(first, &QPushButton::clicked, this, &QDialog::accept);
  connect(second, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace svccltdialogsview
