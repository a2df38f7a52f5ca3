/*
 * Shows the product choice as four radio buttons and leaves every decision to the model. A click
 * goes to the model's Pick, which reports back through the nested Ui class, and Refresh then
 * copies the model's checked state onto the buttons. OK runs the product's source dialog inside
 * the model's Ok, and the result decides whether this dialog closes as accepted or rejected.
 */
#include "svcwhselectview/warehouse_db_dialog.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "qgui/strings.h"
#include "svcbase/message_box.h"
#include "svcwhsource/source_kinds.h"
#include "svcwhsourceview/source_dialog.h"

namespace svcwhselectview {

// Holds a plain pointer to the dialog that owns it, so it must not outlive that dialog.
class CWarehouseDbDlg::Ui : public svcwhselect::DbSelectionUi {
 public:
  explicit Ui(CWarehouseDbDlg* dialog) : dialog_(dialog) {}
  std::string Text(int number) override { return qgui::LoadString(number).toStdString(); }
  void ShowError(const std::string& text) override {
    svcbase::ShowMessageBox(QCoreApplication::applicationName().toStdString(), text,
                            svcbase::BoxIcon::kError);
  }
  void FocusButton(int kind) override { dialog_->buttons_.at(kind - 1)->setFocus(); }
  bool RunSourceDialog(int kind, svcagents::CAgentObject* agent,
                       svcwarehouse::CWarehouseConfig* config) override {
    const svcwhsource::SourceKind* source = svcwhsource::SourceKindOf(kind);
    // The model treats false like a cancelled source dialog, so an unknown kind or an ended run
    // closes the whole choice as cancelled.
    if (source == nullptr || config == nullptr) return false;
    svcwhsource::WarehouseConfigRun run(*config);
    svcwhsourceview::CWarehouseSourceDlg dialog(*source, agent, &run, dialog_);
    return dialog.exec() == QDialog::Accepted;
  }

 private:
  CWarehouseDbDlg* dialog_;
};

CWarehouseDbDlg::CWarehouseDbDlg(svcagents::CAgentObject* agent, QWidget* parent,
                                 std::string logDirectory)
    : qgui::Dialog(QString::fromUtf8(svcwhselect::kCaption), {}, parent),
      model_(agent, std::move(logDirectory)),
      ui_(std::make_unique<Ui>(this)) {
  setObjectName(qgui::ControlName(svcwhselect::kDialogId));
  auto* column = static_cast<QVBoxLayout*>(layout());
  column->insertWidget(
      0, new QLabel(QStringLiteral("Specify the database type to be used for the Warehouse Proxy "
                                   "data source:"),
                    this));
  auto* group = new QGroupBox(QStringLiteral("Database Type"), this);
  auto* radios = new QVBoxLayout(group);
  for (size_t i = 0; i < buttons_.size(); ++i) {
    auto* button = new QRadioButton(QString::fromUtf8(svcwhselect::kButtonCaptions.at(i)), group);
    button->setObjectName(qgui::ControlName(svcwhselect::kButtonIds.at(i)));
    // The model decides which button stays selected, none included.
    button->setAutoExclusive(false);
    // As wide as its caption: a click beside the caption is no click on the button.
    radios->addWidget(button, 0, Qt::AlignLeft);
    buttons_.at(i) = button;
    int kind = static_cast<int>(i) + 1;
    // Qt emits clicked for user clicks but not for setChecked, so Refresh does not lead back into
    // Pick.
    connect(button, &QRadioButton::clicked, this, [this, kind] {
      model_.Pick(kind, *ui_);
      Refresh();
    });
  }
  column->insertWidget(1, group);
  model_.Initialize();
  Refresh();
}

// Defined here because Ui is an incomplete type in the header, and unique_ptr needs the full type
// to delete it.
CWarehouseDbDlg::~CWarehouseDbDlg() = default;

void CWarehouseDbDlg::Refresh() {
  for (size_t i = 0; i < buttons_.size(); ++i)
    buttons_.at(i)->setChecked(model_.checked(static_cast<int>(i) + 1));
}

void CWarehouseDbDlg::accept() {
  // On refusal the model has already run Cancel, so the base class reject is called directly; this
  // class's own reject would run Cancel a second time.
  if (model_.Ok(*ui_) == svcwhselect::Answer::kOk)
    QDialog::accept();
  else
    QDialog::reject();
}

void CWarehouseDbDlg::reject() {
  model_.Cancel();
  QDialog::reject();
}

}  // namespace svcwhselectview
