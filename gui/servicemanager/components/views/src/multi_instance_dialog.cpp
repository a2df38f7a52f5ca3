#include "svccomponentsview/multi_instance_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "svcviews/extent_list_box.h"

namespace svccomponentsview {

namespace {

std::vector<std::string> Picked(const svcviews::CExtentListBox* box) {
  std::vector<std::string> names;
  for (int row = 0; row < box->count(); ++row)
    if (box->item(row)->isSelected()) names.push_back(box->item(row)->text().toStdString());
  return names;
}

svcviews::CExtentListBox* MakeList(int number) {
  auto* box = new svcviews::CExtentListBox;
  box->setObjectName(qgui::ControlName(number));
  box->setSortingEnabled(true);
  box->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Scroll bars that come and go with the extent would change the viewport the extent is
  // measured against.
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return box;
}

QPushButton* MakeButton(int number, const QString& text) {
  auto* button = new QPushButton(text);
  button->setObjectName(qgui::ControlName(number));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

CMultiInstanceDlg::CMultiInstanceDlg(const std::string& namesFile, QWidget* parent)
    : qgui::Dialog(QStringLiteral("Create Multi-instance ..."),
                   {{kInstancesFilter, qgui::ControlKind::kEdit, tr("Instances Filter:"), 0}},
                   parent),
      model_(namesFile) {
  setObjectName(qgui::ControlName(svccomponents::kMultiInstanceDialog));
  available_ = MakeList(kAvailableInstances);
  selected_ = MakeList(kSelectedInstances);
  QPushButton* add = MakeButton(kAddInstances, tr("Add"));
  QPushButton* remove = MakeButton(kRemoveInstances, tr("Remove"));
  auto* lists = new QGridLayout;
  lists->addWidget(new QLabel(tr("Available Instances:")), 0, 0);
  lists->addWidget(new QLabel(tr("Selected Instances:")), 0, 2);
  lists->addWidget(available_, 1, 0, 2, 1);
  lists->addWidget(add, 1, 1, Qt::AlignBottom);
  lists->addWidget(remove, 2, 1, Qt::AlignTop);
  lists->addWidget(selected_, 1, 2, 2, 1);
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertLayout(0, lists);
  connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
  if (auto* filter = ControlAs<QLineEdit>(kInstancesFilter))
    connect(filter, &QLineEdit::textChanged, this,
            [this](const QString& text) { OnFilterChanged(text); });
  AddOkCheck([this] {
    model_.Ok();
    return true;
  });
  resize(560, 360);
}

void CMultiInstanceDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  qgui::Dialog::showEvent(event);
}

void CMultiInstanceDlg::OnInitDialog() {
  model_.Open();
  Fill(available_, model_.Shown());
  selected_->clear();
  // Both lists scroll to the widest name.
  for (const std::string& name : model_.Shown()) {
    available_->AdjustHorizontalExtent(QString::fromStdString(name));
    selected_->AdjustHorizontalExtent(QString::fromStdString(name));
  }
}

void CMultiInstanceDlg::Fill(svcviews::CExtentListBox* box, const std::vector<std::string>& names) {
  box->clear();
  for (const std::string& name : names) box->addItem(QString::fromStdString(name));
}

void CMultiInstanceDlg::OnFilterChanged(const QString& text) {
  model_.SetFilter(text.toStdString());
  Fill(available_, model_.Shown());
}

void CMultiInstanceDlg::OnAdd() {
  model_.Add(Picked(available_));
  Fill(available_, model_.Shown());
  Fill(selected_, model_.Selected());
}

void CMultiInstanceDlg::OnRemove() {
  model_.Remove(Picked(selected_));
  Fill(available_, model_.Shown());
  Fill(selected_, model_.Selected());
}

}  // namespace svccomponentsview
