// Dialogs 107 and 125 over their models: the start-type radios, the account controls and
// the password placeholder; the startup parameters.
#pragma once

#include <QDialog>

#include "qgui/dialog.h"
#include "svccomponents/startup_dialog_model.h"

class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace svccomponentsview {

class CStartupDialog : public QDialog {
 public:
  explicit CStartupDialog(svccomponents::CStartupModel& model, QWidget* parent = nullptr);

  void accept() override;
  // The result of the last OK.
  const svccomponents::StartupResult& Result() const { return result_; }

 private:
  void OnChangeAccount(svccomponents::LogOnAs choice);
  void Show();

  svccomponents::CStartupModel& model_;
  svccomponents::StartupResult result_;
  QRadioButton* types_[3];
  QRadioButton* system_;
  QRadioButton* thisAccount_;
  QCheckBox* interact_;
  QLineEdit* account_;
  QLineEdit* password_;
  QWidget* accountGroup_;
  bool showing_ = false;
};

class CStartupParmsDlg : public qgui::Dialog {
 public:
  explicit CStartupParmsDlg(svccomponents::CStartupParmsModel& model, QWidget* parent = nullptr);

 protected:
  void DoDataExchange(bool save) override;

 private:
  svccomponents::CStartupParmsModel& model_;
};

}  // namespace svccomponentsview
