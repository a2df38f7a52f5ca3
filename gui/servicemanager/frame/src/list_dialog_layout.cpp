#include "list_dialog_layout.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace svcframe {

QTreeWidget* AddListWithButtons(qgui::Dialog* dialog, int listNumber,
                                const std::vector<ListButton>& buttons) {
  auto* list = new QTreeWidget(dialog);
  list->setObjectName(qgui::ControlName(listNumber));
  list->setRootIsDecorated(false);
  list->header()->setStretchLastSection(false);
  auto* row = new QHBoxLayout;
  for (const ListButton& spec : buttons) {
    auto* button = new QPushButton(spec.text, dialog);
    button->setObjectName(qgui::ControlName(spec.number));
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, dialog, spec.onClick);
    row->addWidget(button);
  }
  row->addStretch();
  // The base dialog's column holds the controls' form and OK and Cancel.
  auto* column = static_cast<QVBoxLayout*>(dialog->layout());
  column->insertWidget(0, list, 1);
  column->insertLayout(1, row);
  return list;
}

}  // namespace svcframe
