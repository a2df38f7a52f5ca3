/*
 * Tracks which of four database kinds is in force and which radio button shows as checked, two
 * states that differ after a refused pick. Initialize has to run first, because it creates the
 * configuration run that Pick checks drivers with and Ok lends to the source dialog. Ok and Cancel
 * both end that run, so a later pick of kinds 1 to 3 is refused until Initialize runs again.
 */
#include "svcwhselect/warehouse_db_model.h"

#include <strings.h>

#include <utility>

#include "svcagents/agent_object.h"

namespace svcwhselect {

// An empty type counts as kind 1 and an unknown name as 4: "mssql" gives 2, "DB2" gives 4.
int KindOfStoredType(const std::string& type) {
  if (type.empty() || strcasecmp(type.c_str(), "Quarbase") == 0) return 1;
  if (strcasecmp(type.c_str(), "MSSQL") == 0) return 2;
  if (strcasecmp(type.c_str(), "ORACLE") == 0) return 3;
  return 4;
}

WarehouseDbModel::WarehouseDbModel(svcagents::CAgentObject* agent, std::string logDirectory)
    : agent_(agent), logDirectory_(std::move(logDirectory)) {}

void WarehouseDbModel::Initialize() {
  config_ = std::make_unique<svcwarehouse::CWarehouseConfig>(logDirectory_);
  checked_.fill(false);
  kind_ = 1;
  if (agent_ != nullptr)
    kind_ = KindOfStoredType(agent_->GetQYSdatabaseType(agent_->GetProductCode()));
  checked_.at(kind_ - 1) = true;
}

void WarehouseDbModel::Pick(int kind, DbSelectionUi& ui) {
  if (kind < 1 || kind > 4) return;
  // Automatic radio buttons: the clicked one is the selected one.
  checked_.fill(false);
  checked_.at(kind - 1) = true;
  if (kind <= 3 && (config_ == nullptr || !config_->CheckOdbcDriver(kind))) {
    // Message numbers follow the kinds: kind 1 shows 6345, so kind 3 shows 6347. kind_ is left
    // alone, so Ok still opens the kind chosen before.
    ui.ShowError(ui.Text(kDriverMissingString + kind - 1));
    checked_.at(kind - 1) = false;
    ui.FocusButton(kind);
    return;
  }
  kind_ = kind;
}

Answer WarehouseDbModel::Ok(DbSelectionUi& ui) {
  if (kind_ >= 1 && kind_ <= 4) {
    bool accepted = false;
    try {
      accepted = ui.RunSourceDialog(kind_, agent_, config_.get());
    } catch (...) {
      // The run's log is closed and its ODBC handles freed before the error goes on.
      config_.reset();
      throw;
    }
    if (!accepted) return Cancel();
  }
  config_.reset();
  return Answer::kOk;
}

Answer WarehouseDbModel::Cancel() {
  if (agent_ != nullptr) agent_->m_bWarehouseDialogCancelled = true;
  config_.reset();
  return Answer::kCancel;
}

}  // namespace svcwhselect
