// Dialog 180: a question with the question icon, Yes (6) and No (7); on opening, the text
// and the dialog widen to the text's width in the dialog's font, up to 1,000 pixels.
#pragma once

#include <QDialog>

#include "svcagents/yes_no_model.h"

class QLabel;

namespace svcagentsview {

class CYesNoDlg : public QDialog {
 public:
  explicit CYesNoDlg(const svcagents::CYesNoModel& model, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* text_;
  bool widened_ = false;
};

}  // namespace svcagentsview
