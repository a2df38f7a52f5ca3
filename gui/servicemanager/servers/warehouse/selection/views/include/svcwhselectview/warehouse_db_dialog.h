// Dialog 173 in the window: the database product of the warehouse proxy's data source,
// over the product choice's model; OK opens the product's data-source dialog.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "qgui/dialog.h"
#include "svcwhselect/warehouse_db_model.h"

class QRadioButton;

namespace svcwhselectview {

class CWarehouseDbDlg : public qgui::Dialog {
 public:
  // agent may be null; logDirectory as the configuration object takes it.
  CWarehouseDbDlg(svcagents::CAgentObject* agent, QWidget* parent = nullptr,
                  std::string logDirectory = "");
  ~CWarehouseDbDlg() override;

  void accept() override;
  void reject() override;

  const svcwhselect::WarehouseDbModel& model() const { return model_; }

 private:
  class Ui;
  void Refresh();

  svcwhselect::WarehouseDbModel model_;
  std::unique_ptr<Ui> ui_;
  std::array<QRadioButton*, 4> buttons_{};
};

}  // namespace svcwhselectview
