/*
 * Builds the two location dialogs in code and copies their buttons into plain members through
 * DoDataExchange, so the getters give the last saved state and not the live widgets. The
 * svcsupport functions decide which buttons start checked or enabled. The data dialog is built on
 * the location dialog: the protected constructor puts the location group in place, then the
 * derived one adds its own group and an OK check that refuses an empty choice.
 */
#include "svcsupportview/support_location_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "qgui/strings.h"
#include "svcbase/message_box.h"
#include "svcsupport/support_location.h"

namespace svcsupportview {

namespace {

constexpr char kTemplateCaption[] = "Add application support to the Halvex";

// setChecked also works on a disabled button, so a choice can be cleared and locked whatever the
// order of the two calls.
void Apply(QAbstractButton* button, const svcsupport::ChoiceState& state) {
  button->setChecked(state.checked);
  button->setEnabled(state.enabled);
}

// A titled group of controls placed above the dialog's OK and Cancel.
QVBoxLayout* AddGroup(QDialog* dialog, const QString& title, int position) {
  auto* group = new QGroupBox(title, dialog);
  auto* column = new QVBoxLayout(group);
  static_cast<QVBoxLayout*>(dialog->layout())->insertWidget(position, group);
  return column;
}

// The button is created without a parent; adding it to the group box's layout makes the group box
// its owner.
template <typename T>
T* AddButton(QVBoxLayout* column, int number, const QString& text) {
  auto* button = new T(text);
  button->setObjectName(qgui::ControlName(number));
  column->addWidget(button);
  return button;
}

}  // namespace

CSupportLocationDlg::CSupportLocationDlg(bool thisComputerAllowed, const QString& caption,
                                         QWidget* parent)
    : CSupportLocationDlg(svcsupport::kSupportLocationDialog, thisComputerAllowed, caption,
                          parent) {}

CSupportLocationDlg::CSupportLocationDlg(int number, bool thisComputerAllowed,
                                         const QString& caption, QWidget* parent)
    : qgui::Dialog(caption.isEmpty() ? QString(kTemplateCaption) : caption, {}, parent) {
  setObjectName(qgui::ControlName(number));
  QVBoxLayout* location = AddGroup(this, QStringLiteral("Halvex Location"), 0);
  thisComputer_ = AddButton<QRadioButton>(location, svcsupport::kOnThisComputer,
                                          QStringLiteral("On this computer"));
  differentComputer_ = AddButton<QRadioButton>(location, svcsupport::kOnDifferentComputer,
                                               QStringLiteral("On a different computer"));
  // Either radio button clears the other.
  auto* radios = new QButtonGroup(this);
  radios->addButton(thisComputer_);
  radios->addButton(differentComputer_);
  // With true, "On this computer" starts checked and enabled; with false it is disabled and "On a
  // different computer" is checked.
  svcsupport::LocationChoice choice = svcsupport::InitialLocation(thisComputerAllowed);
  Apply(thisComputer_, choice.thisComputer);
  Apply(differentComputer_, choice.differentComputer);
}

void CSupportLocationDlg::DoDataExchange(bool save) {
  // Nothing is loaded when save is false, because the constructor has already set the buttons.
  if (save) onThisComputer_ = thisComputer_->isChecked();
}

CSupportDataDlg::CSupportDataDlg(bool thisComputerAllowed, bool noMonitoringDefinitions,
                                 bool noPortalDefinitions, const QString& caption, QWidget* parent)
    : CSupportLocationDlg(svcsupport::kSupportDataDialog, thisComputerAllowed, caption, parent) {
  QVBoxLayout* data = AddGroup(this, QStringLiteral("Support Data to Use"), 1);
  monitoringBox_ = AddButton<QCheckBox>(data, svcsupport::kMonitoringDefinitions,
                                        QStringLiteral("Monitoring and automation definitions"));
  portalBox_ = AddButton<QCheckBox>(data, svcsupport::kPortalDefinitions,
                                    QStringLiteral("Sarvik Enterprise Portal definitions"));
  // The flags are negative: true means the kind is not available, which leaves its box cleared and
  // disabled.
  Apply(monitoringBox_, svcsupport::InitialDataChoice(noMonitoringDefinitions));
  Apply(portalBox_, svcsupport::InitialDataChoice(noPortalDefinitions));
  AddOkCheck([this] { return CheckChoice(); });
}

void CSupportDataDlg::DoDataExchange(bool save) {
  // The base call saves the location; without it onThisComputer_ would stay false whatever the
  // user chose.
  CSupportLocationDlg::DoDataExchange(save);
  if (!save) return;
  monitoring_ = monitoringBox_->isChecked();
  portal_ = portalBox_->isChecked();
}

// Reads the saved members and not the boxes, so the exchange has to run before this check. A
// result of 0 from CheckSupportData lets OK go on; any other is the number of the string to show.
// Focus then goes to the monitoring box, or to the portal box when the first is disabled.
bool CSupportDataDlg::CheckChoice() {
  int message = svcsupport::CheckSupportData(monitoring_, portal_);
  if (message == 0) return true;
  svcbase::ShowMessageBox(windowTitle().toStdString(), qgui::LoadString(message).toStdString(),
                          svcbase::BoxIcon::kWarning);
  (monitoringBox_->isEnabled() ? monitoringBox_ : portalBox_)->setFocus();
  return false;
}

}  // namespace svcsupportview
