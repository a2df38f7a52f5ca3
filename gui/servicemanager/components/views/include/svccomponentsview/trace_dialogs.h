// Dialogs 105 and 179 over their models: the filter and debug lists, the log file list
// (105) or the three digit-only rolling fields (179), and the description of the chosen
// filter.
#pragma once

#include <QDialog>

#include "svccomponents/trace_parms_model.h"

class QComboBox;
class QFormLayout;
class QLineEdit;

namespace svccomponentsview {

// What both dialogs show: description 1187, filters 1024 and debug 1023.
class TraceDialogBase : public QDialog {
 protected:
  TraceDialogBase(svccomponents::TraceParmsModelBase& model, int number, const QString& title,
                  QWidget* parent);
  // Shows the model's state; the lists' signals are held meanwhile.
  virtual void Show();
  void ShowList(QComboBox* list, const std::vector<svccomponents::TraceListEntry>& entries,
                int choice, const std::string& text);
  void AddRow(const QString& label, QWidget* field);

  svccomponents::TraceParmsModelBase& base_;
  QLineEdit* description_;
  QComboBox* filters_;
  QComboBox* debug_;
  bool showing_ = false;

 private:
  QFormLayout* form_;
};

class CLogTraceParmsDlg : public TraceDialogBase {
 public:
  explicit CLogTraceParmsDlg(svccomponents::CLogTraceParmsModel& model, QWidget* parent = nullptr);
  void accept() override;

 private:
  void Show() override;

  svccomponents::CLogTraceParmsModel& model_;
  QComboBox* logFiles_;
};

class CRollingTraceParmsDlg : public TraceDialogBase {
 public:
  explicit CRollingTraceParmsDlg(svccomponents::CRollingTraceParmsModel& model,
                                 QWidget* parent = nullptr);
  void accept() override;

 private:
  void Show() override;

  svccomponents::CRollingTraceParmsModel& model_;
  QLineEdit* size_;
  QLineEdit* perSession_;
  QLineEdit* total_;
};

}  // namespace svccomponentsview
