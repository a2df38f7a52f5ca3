// The four warehouse data-source dialogs (174 to 177) in the window: one dialog over the
// family's model, its controls by the kind's table, masked password edits whose text is
// cleared when the dialog closes.
#pragma once

#include <memory>

#include "qgui/dialog.h"
#include "svcwhsource/source_model.h"

class QCheckBox;
class QLineEdit;

namespace svcwhsourceview {

class CWarehouseSourceDlg : public qgui::Dialog {
 public:
  CWarehouseSourceDlg(const svcwhsource::SourceKind& kind, svcagents::CAgentObject* agent,
                      svcwhsource::ConfigRun* run, QWidget* parent = nullptr);
  ~CWarehouseSourceDlg() override;

  void reject() override;
  void done(int result) override;

 protected:
  void DoDataExchange(bool save) override;

 private:
  class Ui;
  QLineEdit* AddEdit(QWidget* group, int number, const char* label, bool masked, int limit = 0);
  QLineEdit* FieldEdit(svcwhsource::Field field) const;

  svcwhsource::SourceModel model_;
  std::unique_ptr<Ui> ui_;
  QLineEdit* dataSource_ = nullptr;
  QLineEdit* database_ = nullptr;
  QLineEdit* adminId_ = nullptr;
  QLineEdit* adminPassword_ = nullptr;
  QLineEdit* userId_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* reentered_ = nullptr;
  QCheckBox* synchronise_ = nullptr;
};

}  // namespace svcwhsourceview
