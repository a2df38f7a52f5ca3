// Dialog 112 over its model: the question, the answer and Browse, which opens the folder
// or the file dialog; OK's required checks and the missing file's question.
#pragma once

#include "qgui/dialog.h"
#include "svcagents/config_question_model.h"

namespace svcagentsview {

class CConfigQuestionDlg : public qgui::Dialog {
 public:
  explicit CConfigQuestionDlg(svcagents::CConfigQuestionModel& model, QWidget* parent = nullptr);

  // What Browse opens: the chosen path, empty when cancelled. Tests replace it.
  std::function<QString(QWidget* parent, bool folder)> browse;

 protected:
  void DoDataExchange(bool save) override;

 private:
  void OnBrowse();

  svcagents::CConfigQuestionModel& model_;
  QString answer_;
};

}  // namespace svcagentsview
