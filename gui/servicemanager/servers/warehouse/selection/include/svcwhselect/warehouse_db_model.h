// The warehouse database product choice without widgets: the product preselected from the
// component's stored type, the driver check of a pick, and OK opening the product's
// data-source dialog. It owns the configuration object of the run from Initialize until
// it closes, whichever way it closes.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "svcwarehouse/warehouse_config.h"

namespace svcagents {
class CAgentObject;
}

namespace svcwhselect {

inline constexpr int kDialogId = 173;
inline constexpr char kCaption[] = "Warehouse Proxy Database Selection";
// The radio buttons in table order, their captions and the kinds 1 to 4 they stand for.
inline constexpr std::array<int, 4> kButtonIds = {1451, 1452, 1142, 1143};
inline constexpr std::array<const char*, 4> kButtonCaptions = {"Quarbase", "SQL Server", "Oracle",
                                                               "Other database type"};
// The "driver not installed" strings of kinds 1 to 3.
inline constexpr int kDriverMissingString = 6345;

enum class Answer { kOk, kCancel };

class DbSelectionUi {
 public:
  virtual ~DbSelectionUi() = default;
  virtual std::string Text(int number) = 0;
  virtual void ShowError(const std::string& text) = 0;
  // The focus to the button of the kind.
  virtual void FocusButton(int kind) = 0;
  // The data-source dialog of the kind, modally; true when it ended with OK.
  virtual bool RunSourceDialog(int kind, svcagents::CAgentObject* agent,
                               svcwarehouse::CWarehouseConfig* config) = 0;
};

// The database kind of a stored type text (case ignored; empty: kind 1).
int KindOfStoredType(const std::string& type);

class WarehouseDbModel {
 public:
  // agent may be null; logDirectory as the configuration object takes it.
  explicit WarehouseDbModel(svcagents::CAgentObject* agent, std::string logDirectory = "");
  WarehouseDbModel(const WarehouseDbModel&) = delete;
  WarehouseDbModel& operator=(const WarehouseDbModel&) = delete;

  void Initialize();
  // A click on the button of the kind (1 to 4).
  void Pick(int kind, DbSelectionUi& ui);
  Answer Ok(DbSelectionUi& ui);
  Answer Cancel();

  int kind() const { return kind_; }
  bool checked(int kind) const { return checked_.at(kind - 1); }
  svcwarehouse::CWarehouseConfig* config() const { return config_.get(); }

 private:
  svcagents::CAgentObject* agent_;
  std::string logDirectory_;
  int kind_ = -1;
  std::array<bool, 4> checked_{};
  std::unique_ptr<svcwarehouse::CWarehouseConfig> config_;
};

}  // namespace svcwhselect
