/*
 * Runs four small dialogs, each a thin window over a model that its caller owns and that must
 * outlive it. Constructors fill the controls, and DoDataExchange moves texts between the controls
 * and the dialog's members or, for the variable dialog, the model itself. The instance and
 * partition dialogs hand their texts to the model's Ok from an OK check; a refusal shows a warning
 * and keeps the dialog open. The launcher entry at the end wraps the partition dialog so that
 * other code can open it with a request.
 */
#include "svcagentsview/agent_small_dialogs.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <functional>

#include "qgui/message_box.h"
#include "svcagentsview/shown_text.h"

namespace svcagentsview {
namespace {

constexpr int kServiceInfoDialog = 106;
constexpr int kInfoList = 1017;
constexpr int kSaveAs = 1170;
constexpr int kNewInstanceDialog = 109;
constexpr int kInstanceName = 1088;
constexpr int kInstanceLabel = 1089;
constexpr int kAddVariableDialog = 127;
constexpr int kVariableList = 1002;
constexpr int kVariableValue = 1028;
constexpr int kAddPartitionDialog = 144;
constexpr int kPartitionHosts = 1130;
constexpr int kPartitionName = 1131;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The box takes its caption from the dialog it belongs to, so a title set from the model appears
// there too.
void Warn(QWidget* parent, const QString& text) {
  qgui::ShowMessage(parent, parent->windowTitle(), text, QMessageBox::Warning, QMessageBox::Ok,
                    QMessageBox::Ok);
}

void TooLong(QWidget* parent, size_t limit) {
  Warn(parent,
       QObject::tr("Please enter no more than %1 characters.").arg(static_cast<int>(limit)));
}

// A drop-down list that says when its list is dropped down.
class DropDownList : public QComboBox {
 public:
  std::function<void()> onDropDown;
  void showPopup() override {
    // The callback must come before the base call, so that the popup opens with the rebuilt items.
    if (onDropDown) onDropDown();
    QComboBox::showPopup();
  }
};

}  // namespace

CServiceInfoDlg::CServiceInfoDlg(svcagents::CServiceInfoModel& model, std::optional<QFont> font,
                                 QWidget* parent)
    : qgui::Dialog(tr("Service Information"), {{kInfoList, qgui::ControlKind::kList, QString()}},
                   parent),
      model_(model) {
  setObjectName(qgui::ControlName(kServiceInfoDialog));
  // An empty caption from the model keeps the title given to the base class.
  if (!model.Caption().empty()) setWindowTitle(Text(model.Caption()));
  auto* list = ControlAs<QListWidget>(kInfoList);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  if (font) list->setFont(*font);
  for (const std::string& line : model.Lines()) list->addItem(Text(line));
  // The base dialog's buttons are reused: control 1, its OK, becomes Close or Next, and control 2,
  // its Cancel, is hidden.
  auto* close = ControlAs<QPushButton>(1);
  close->setText(model.Wizard() ? Shown({6053, "Next", {}}) : tr("Close"));
  close->setDefault(true);
  ControlAs<QPushButton>(2)->hide();
  auto* save = new QPushButton(tr("Save As..."));
  save->setObjectName(qgui::ControlName(kSaveAs));
  // Keeps Enter on the Close or Next button, which is the default one.
  save->setAutoDefault(false);
  connect(save, &QPushButton::clicked, this, [this] { OnSaveAs(); });
  if (auto* box = findChild<QDialogButtonBox*>())
    box->addButton(save, QDialogButtonBox::ActionRole);
  save->setVisible(!model.Wizard());
  resize(640, 420);
}

// A cancelled file dialog or a failed save leaves the window open; a successful save closes it as
// accepted. With the English text the filter reads "Text Files (*.txt)|*.txt||", a name and a
// pattern parted by bars.
void CServiceInfoDlg::OnSaveAs() {
  QString path = qgui::AskSaveFileName(this, tr("Save As"),
                                       Shown({6246, "Text Files (*.txt)", {}}) + "|*.txt||",
                                       QStringLiteral("settings.txt"), QStringLiteral("txt"));
  if (path.isEmpty()) return;
  if (!model_.SaveAs(path.toStdString())) {
    qgui::ShowMessage(this, windowTitle(),
                      Shown(svcagents::CServiceInfoModel::SaveFailed(path.toStdString())),
                      QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok);
    return;
  }
  accept();
}

CNewInstanceDlg::CNewInstanceDlg(svcagents::CNewInstanceModel& model, bool silentMode,
                                 QWidget* parent)
    : qgui::Dialog(tr("Create New Agent Instance"),
                   {{kInstanceName, qgui::ControlKind::kEdit, tr("Task Name:"),
                     silentMode ? 0 : static_cast<int>(model.FieldLimit())}},
                   parent),
      model_(model),
      silentMode_(silentMode) {
  setObjectName(qgui::ControlName(kNewInstanceDialog));
  if (!model.Caption().empty()) setWindowTitle(Text(model.Caption()));
  if (auto* form = findChild<QFormLayout*>()) {
    // The base class made this label along with the edit. It gets a control number of its own
    // here, and the model's text replaces "Task Name:" if there is one.
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(Control(kInstanceName)))) {
      label->setObjectName(qgui::ControlName(kInstanceLabel));
      if (!model.Label().empty()) label->setText(Text(model.Label()));
    }
  }
  AddOkCheck([this] {
    // The check reads name_ and not the edit, so the exchange must have run before it.
    switch (model_.Ok(name_.toStdString(), silentMode_)) {
      case svcagents::CNewInstanceModel::Outcome::kAccepted:
        return true;
      case svcagents::CNewInstanceModel::Outcome::kTooLong:
        TooLong(this, model_.FieldLimit());
        return false;
      case svcagents::CNewInstanceModel::Outcome::kRefused:
        Warn(this, Shown(model_.Refusal()));
        return false;
    }
    // Reached only for an outcome without a case above; the dialog then stays open.
    return false;
  });
}

void CNewInstanceDlg::DoDataExchange(bool save) { ExchangeText(save, kInstanceName, name_); }

CAddVariableDlg::CAddVariableDlg(svcagents::CAddVariableModel& model, QWidget* parent)
    : qgui::Dialog(tr("Add Variable"), {{kVariableValue, qgui::ControlKind::kEdit, tr("Value:")}},
                   parent),
      model_(model) {
  setObjectName(qgui::ControlName(kAddVariableDialog));
  auto* list = new DropDownList;
  list->setObjectName(qgui::ControlName(kVariableList));
  list->setEditable(true);
  // Without this, Enter would add the typed text to the list, whose rows must stay those of
  // model_.Items().
  list->setInsertPolicy(QComboBox::NoInsert);
  list->onDropDown = [this] { OnRebuild(); };
  if (auto* form = findChild<QFormLayout*>()) form->insertRow(0, tr("Variable:"), list);
  // The row number goes straight to the model, so the list must show model_.Items() in the model's
  // order. The save comes first so that Choose works on the current texts, and the last call shows
  // what it made of them.
  connect(list, &QComboBox::activated, this, [this](int index) {
    if (rebuilding_) return;
    UpdateData(true);
    model_.Choose(static_cast<size_t>(index));
    ShowItems();
    UpdateData(false);
  });
  connect(list->lineEdit(), &QLineEdit::textEdited, this, [this] { OnRebuild(); });
  ShowItems();
  // Adding items to an empty combo box selects the first one, so the dialog clears the choice and
  // the text to open blank.
  list->setCurrentIndex(-1);
  list->setEditText(QString());
}

void CAddVariableDlg::OnRebuild() {
  if (rebuilding_) return;
  // The order matters: ShowItems empties the list and with it the edit text, so the text must be
  // in the model before and is put back by the UpdateData(false) at the end.
  UpdateData(true);
  model_.Rebuild();
  ShowItems();
  UpdateData(false);
}

void CAddVariableDlg::ShowItems() {
  auto* list = ControlAs<QComboBox>(kVariableList);
  // While the flag is set, the list's handlers return at once. It is a plain bool that ShowItems
  // and DoDataExchange both end by clearing, so they must run one after the other, not one inside
  // the other.
  rebuilding_ = true;
  list->clear();
  for (const std::string& item : model_.Items()) list->addItem(Text(item));
  list->setCurrentIndex(-1);
  rebuilding_ = false;
}

// Works on the model's public members directly. This dialog adds no OK check, so editText and
// value there are its result.
void CAddVariableDlg::DoDataExchange(bool save) {
  auto* list = ControlAs<QComboBox>(kVariableList);
  auto* value = ControlAs<QLineEdit>(kVariableValue);
  if (save) {
    model_.editText = list->currentText().toStdString();
    model_.value = value->text().toStdString();
  } else {
    rebuilding_ = true;
    list->setEditText(Text(model_.editText));
    rebuilding_ = false;
    value->setText(Text(model_.value));
  }
}

CAddPartitionDlg::CAddPartitionDlg(svcagents::CAddPartitionModel& model, bool silentMode,
                                   QWidget* parent)
    : qgui::Dialog(Shown(model.Caption()),
                   {{kPartitionHosts, qgui::ControlKind::kEdit, tr("Host Name(s)"),
                     silentMode ? 0 : static_cast<int>(svcagents::kPartitionHostsCap)},
                    {kPartitionName, qgui::ControlKind::kEdit, tr("Partition Name")}},
                   parent),
      model_(model),
      silentMode_(silentMode),
      hosts_(Text(model.hosts)),
      partition_(Text(model.partition)) {
  setObjectName(qgui::ControlName(kAddPartitionDialog));
  // Position 1 places the hint right after the first item of the base layout.
  if (auto* box = qobject_cast<QBoxLayout*>(layout()))
    box->insertWidget(1, new QLabel(tr("Separate several host names by blanks.")));
  // Shows the copies of the model's texts taken above, which is how an edit starts with its old
  // values.
  UpdateData(false);
  AddOkCheck([this] {
    using Outcome = svcagents::CAddPartitionModel::Outcome;
    // The length has its own message with the limit in it; the other refusals get their text from
    // the model.
    Outcome outcome = model_.Ok(hosts_.toStdString(), partition_.toStdString(), silentMode_);
    if (outcome == Outcome::kAccepted) return true;
    if (outcome == Outcome::kTooLong)
      TooLong(this, svcagents::kPartitionHostsCap);
    else
      Warn(this, Shown(svcagents::CAddPartitionModel::Message(outcome)));
    return false;
  });
}

void CAddPartitionDlg::DoDataExchange(bool save) {
  ExchangeText(save, kPartitionHosts, hosts_);
  ExchangeText(save, kPartitionName, partition_);
}

void FillAgentDialogLaunchers(svcbase::DialogLaunchers& launchers, bool silentMode) {
  // silentMode is captured by value because the entry runs long after this function has returned.
  launchers.Set(svcbase::DialogLaunchers::kAddPartitionDialog,
                [silentMode](svcbase::DialogRequest& request) {
                  // The model takes the hosts first and the partition second. A request with name
                  // "P1" and value "hostA hostB" opens with those two hosts in the first field and
                  // P1 in the second.
                  svcagents::CAddPartitionModel model(request.value, request.name);
                  CAddPartitionDlg dialog(model, silentMode, request.parent);
                  // On cancel the request is left as it came; the texts are written back only
                  // after OK, and from the model, not from the edits.
                  if (dialog.exec() != QDialog::Accepted) return svcbase::DialogAnswer::kCancel;
                  request.name = model.partition;
                  request.value = model.hosts;
                  return svcbase::DialogAnswer::kOk;
                });
}

}  // namespace svcagentsview
