/*
 * Shows the model's two copies in line edits and carries them back to the caller on OK. The
 * constructor builds the controls disabled and fills them, and the first show enables them. Both
 * file buttons and accept read the controls before they use the model, so they work on the text as
 * it stands. Cancel never reaches the model's Ok, which leaves the caller's texts alone.
 */
#include "svcnatview/client_nat_dialog.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "svcagentsview/window_prompts_ui.h"
#include "svcframe/edit_partition_dialog.h"

namespace svcnatview {

namespace {

// Every control starts disabled: the switches enable them.
template <typename T>
T* Named(T* widget, int number) {
  return qgui::Named(widget, number, false);
}

}  // namespace

CClientNatDlg::CClientNatDlg(std::string& partitionFile, std::string& partitionName,
                             const svcbase::DialogLaunchers& launchers, QWidget* parent)
    : qgui::Dialog(tr("NAT Settings"), {}, parent),
      model_(partitionFile, partitionName),
      launchers_(launchers) {
  setObjectName(qgui::ControlName(kClientNatDialog));
  setWindowModality(Qt::ApplicationModal);
  auto* column = new QVBoxLayout;
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(Named(new QLabel(tr("Partition File")), kClientPartitionFileLabel));
  auto* file = Named(new QLineEdit, kClientPartitionFile);
  // Every change and the focus leaving read the controls, so that the buttons use the path
  // as typed.
  connect(file, &QLineEdit::textEdited, this, [this] { UpdateData(true); });
  // The name edit has no such connections; its text is read along with the file's in whichever
  // saving exchange comes next.
  connect(file, &QLineEdit::editingFinished, this, [this] { UpdateData(true); });
  fileRow->addWidget(file);
  column->addLayout(fileRow);
  auto* buttons = new QHBoxLayout;
  auto* modify = Named(new QPushButton(tr("Modify...")), kClientModify);
  auto* editFile = Named(new QPushButton(tr("Edit File...")), kClientEditFile);
  for (QPushButton* button : {modify, editFile}) {
    // Keeps Enter with the OK button even when one of these has the focus.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  connect(modify, &QPushButton::clicked, this, [this] { OnModify(); });
  connect(editFile, &QPushButton::clicked, this, [this] { OnEditFile(); });
  column->addLayout(buttons);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(Named(new QLabel(tr("Partition Name")), kClientPartitionNameLabel));
  nameRow->addWidget(Named(new QLineEdit, kClientPartitionName));
  column->addLayout(nameRow);
  // Index 0 puts the fields above what the base dialog's layout already holds.
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertLayout(0, column);
  if (auto* ok = ControlAs<QPushButton>(1)) ok->setDefault(true);
  // Must follow the building of the controls, since DoDataExchange uses both edits without a null
  // test.
  UpdateData(false);
}

void CClientNatDlg::showEvent(QShowEvent* event) {
  // Enabling is done once, at the first show; later shows leave the controls as they are.
  if (!initialised_) {
    initialised_ = true;
    // For kClient the two switches have no effect, so all six controls are enabled.
    const svcnat::NatEnabling enabling =
        svcnat::OpeningEnabling(svcnat::NatDialog::kClient, true, true);
    for (int number :
         {kClientPartitionFileLabel, kClientPartitionFile, kClientModify, kClientEditFile})
      Control(number)->setEnabled(enabling.partitionFile);
    for (int number : {kClientPartitionNameLabel, kClientPartitionName})
      Control(number)->setEnabled(enabling.partitionName);
  }
  qgui::Dialog::showEvent(event);
}

// One table serves both directions. Showing uses setText, which does not emit textEdited;
// otherwise filling the file edit would trigger a save while the name edit is still empty and wipe
// the model's name.
void CClientNatDlg::DoDataExchange(bool save) {
  for (const auto& [number, value] :
       {std::pair<int, std::string*>{kClientPartitionFile, &model_.partitionFile},
        {kClientPartitionName, &model_.partitionName}}) {
    auto* edit = ControlAs<QLineEdit>(number);
    if (save)
      *value = edit->text().toStdString();
    else
      edit->setText(QString::fromStdString(*value));
  }
}

// The path is read first, so dialog 143 opens on what is typed now. Its result is not looked at,
// and the path edit stays as it is.
void CClientNatDlg::OnModify() {
  UpdateData(true);
  svcframe::CEditPartitionDlg partitions(model_.partitionFile, launchers_, this);
  partitions.exec();
}

void CClientNatDlg::OnEditFile() {
  UpdateData(true);
  // The wait serves events, so this window can still repaint while the editor is open.
  model_.EditFile(svcagentsview::WaitServingEvents);
}

// The copies must be current before Ok hands them over, and the hand-over comes before the dialog
// closes, so a caller returning from exec finds the new texts.
void CClientNatDlg::accept() {
  UpdateData(true);
  model_.Ok();
  QDialog::accept();
}

}  // namespace svcnatview
