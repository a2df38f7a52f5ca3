/*
 * Edits one network interface: name, host, port, proxy host and port, and an SSL check box, under
 * a short help text. The constructor lays out the controls, and the first showing fills them from
 * the model, which the caller has set up by then. The five texts go through DoDataExchange, while
 * the check box reports to the model by itself on each click. OK depends on the model's checks.
 */
#include "svcsrvdialogsview/portava_interface_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QListWidget>
#include <QPalette>
#include <algorithm>
#include <string>
#include <utility>

#include "svcbase/message_box.h"

namespace svcsrvdialogsview {

namespace {

// Must equal the number of lines HelpLines returns: the list has a fixed height and no scroll
// bars, so a further line would be out of sight.
constexpr int kHelpLines = 2;

}  // namespace

CPortavaInterfaceDlg::CPortavaInterfaceDlg(const svcsrvdialogs::InterfaceAddressMap& addresses,
                                           QWidget* parent)
    : qgui::Dialog(
          QStringLiteral("Define Portava Interface"),
          {{kInterfaceHelpList, qgui::ControlKind::kList, QString()},
           {kInterfaceNameEdit, qgui::ControlKind::kEdit, QStringLiteral("Interface name:")},
           {kInterfaceHostEdit, qgui::ControlKind::kEdit, QStringLiteral("Hostname or IP address")},
           {kInterfacePortEdit, qgui::ControlKind::kEdit, QStringLiteral("Port:")},
           {kProxyHostEdit, qgui::ControlKind::kEdit, QStringLiteral("Proxy host:")},
           {kProxyPortEdit, qgui::ControlKind::kEdit, QStringLiteral("Proxy port:")},
           {kSslCheck,
            qgui::ControlKind::kCheckBox,
            QString(),
            0,
            {QStringLiteral("Enable SSL for Portrim Clients")}}},
          parent),
      model_(addresses) {
  setObjectName(qgui::ControlName(kPortavaInterfaceDialog));
  auto* help = ControlAs<QListWidget>(kInterfaceHelpList);
  help->setSelectionMode(QAbstractItemView::NoSelection);
  help->setFocusPolicy(Qt::NoFocus);
  // The tooltip colours: the list reads as help, not as something to pick from.
  QPalette palette = help->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
  palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
  help->setPalette(palette);
  help->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  help->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The list is made as wide as its longest line, plus the frame on both sides and a little slack,
  // because it cannot scroll sideways.
  int widest = 0;
  for (const std::string& line : svcsrvdialogs::CPortavaInterfaceModel::HelpLines())
    widest = std::max(widest, help->fontMetrics().horizontalAdvance(QString::fromStdString(line)));
  help->setMinimumWidth(widest + 2 * help->frameWidth() + 12);
  help->setFixedHeight(help->fontMetrics().lineSpacing() * kHelpLines + 2 * help->frameWidth() + 6);
  // Across the whole dialog, above the fields.
  auto* form = findChild<QFormLayout*>();
  // The help list is the first control and so sits in row 0. takeRow removes the row without
  // deleting anything, which leaves its parts to be freed here.
  QFormLayout::TakeRowResult row = form->takeRow(0);
  // The label goes with its layout item, but of the field only the layout item is deleted: the
  // list widget itself lives on and is inserted again below. A row may have no label item, hence
  // the test.
  if (row.labelItem != nullptr) delete row.labelItem->widget();
  delete row.labelItem;
  delete row.fieldItem;
  // Inserted without a label, the widget spans both columns.
  form->insertRow(0, help);
  // clicked comes from the user only, so the setChecked call in OnInitDialog does not set the SSL
  // texts again.
  connect(ControlAs<QCheckBox>(kSslCheck), &QCheckBox::clicked, this,
          [this](bool checked) { model_.SetSsl(checked); });
  AddOkCheck([this] { return CheckOk(); });
}

void CPortavaInterfaceDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  qgui::Dialog::showEvent(event);
}

void CPortavaInterfaceDlg::OnInitDialog() {
  auto* help = ControlAs<QListWidget>(kInterfaceHelpList);
  for (const std::string& line : svcsrvdialogs::CPortavaInterfaceModel::HelpLines())
    help->addItem(QString::fromStdString(line));
  // Read here and not in the constructor, because the caller sets the SSL text through Model()
  // after construction. The call also brings the flag in line with the text.
  bool checked = model_.TakeSslText();
  UpdateData(false);
  ControlAs<QCheckBox>(kSslCheck)->setChecked(checked);
  // The default interface keeps its name, so its name edit is disabled.
  Control(kInterfaceNameEdit)->setEnabled(model_.NameEditable());
}

void CPortavaInterfaceDlg::DoDataExchange(bool save) {
  // Pointers into the model let one loop serve both directions: when saving, the edit's text
  // replaces the value, and when loading, the value comes back unchanged. A further text field
  // needs only an entry here and a control in the constructor.
  std::pair<int, std::string*> fields[] = {{kInterfaceNameEdit, &model_.name},
                                           {kInterfaceHostEdit, &model_.host},
                                           {kInterfacePortEdit, &model_.port},
                                           {kProxyHostEdit, &model_.proxyHost},
                                           {kProxyPortEdit, &model_.proxyPort}};
  for (auto& [number, text] : fields) {
    QString value = QString::fromStdString(*text);
    ExchangeText(save, number, value);
    *text = value.toStdString();
  }
}

bool CPortavaInterfaceDlg::CheckOk() {
  // The check may rewrite the model's texts, such as trimming the name, so the caller reads the
  // cleaned form after OK.
  svcsrvdialogs::CPortavaInterfaceModel::Outcome outcome = model_.Ok();
  if (outcome == svcsrvdialogs::CPortavaInterfaceModel::Outcome::kAccepted) return true;
  svcbase::ShowMessageBox(windowTitle().toStdString(),
                          svcsrvdialogs::CPortavaInterfaceModel::Message(outcome),
                          svcbase::BoxIcon::kInformation);
  return false;
}

}  // namespace svcsrvdialogsview
