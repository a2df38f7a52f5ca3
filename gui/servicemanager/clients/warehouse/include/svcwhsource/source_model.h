// One warehouse data-source dialog without widgets: its values, their start from the agent
// object, the checks of OK, the configuration run and the store of the settings.
#pragma once

#include <string>

#include "svcwhsource/source_kinds.h"

namespace svcagents {
class CAgentObject;
}
namespace svcwarehouse {
class CWarehouseConfig;
}

namespace svcwhsource {

// What the dialog asks of the run's configuration object.
class ConfigRun {
 public:
  virtual ~ConfigRun() = default;
  virtual bool DataSourceExists(const std::string& dataSource) = 0;
  virtual bool ConfigureDatabase(int kind, const std::string& dataSource,
                                 const std::string& database, const std::string& adminId,
                                 const std::string& adminPassword, const std::string& userId,
                                 const std::string& userPassword, bool createDatabase) = 0;
  virtual void CloseLog() = 0;
  virtual std::string GetLogPath() const = 0;
};

// The run of a configuration object.
class WarehouseConfigRun : public ConfigRun {
 public:
  explicit WarehouseConfigRun(svcwarehouse::CWarehouseConfig& config) : config_(config) {}
  bool DataSourceExists(const std::string& dataSource) override;
  bool ConfigureDatabase(int kind, const std::string& dataSource, const std::string& database,
                         const std::string& adminId, const std::string& adminPassword,
                         const std::string& userId, const std::string& userPassword,
                         bool createDatabase) override;
  void CloseLog() override;
  std::string GetLogPath() const override;

 private:
  svcwarehouse::CWarehouseConfig& config_;
};

enum class Field {
  kNone,
  kDataSource,
  kDatabase,
  kAdminId,
  kAdminPassword,
  kUserId,
  kPassword,
  kReentered
};
enum class BoxIcon { kInformation, kWarning, kError };

// What the model asks of its window.
class SourceUi {
 public:
  virtual ~SourceUi() = default;
  // A program string by number.
  virtual std::string Text(int number) = 0;
  virtual void Show(const std::string& text, BoxIcon icon) = 0;
  virtual void Focus(Field field) = 0;
};

struct SourceValues {
  SourceValues() = default;
  SourceValues(const SourceValues&) = delete;
  SourceValues& operator=(const SourceValues&) = delete;
  ~SourceValues() { Wipe(); }
  // Zeroes the three passwords.
  void Wipe();

  std::string dataSource;
  std::string database;
  std::string adminId;
  std::string adminPassword;
  std::string userId;
  std::string password;
  std::string reentered;
  bool synchronise = true;
  bool synchroniseShown = true;
};

enum class OkResult { kStayOpen, kClose };

class SourceModel {
 public:
  // agent may be null; run is the configuration run's, owned by the caller (may be null
  // without an agent).
  SourceModel(const SourceKind& kind, svcagents::CAgentObject* agent, ConfigRun* run);
  SourceModel(const SourceModel&) = delete;
  SourceModel& operator=(const SourceModel&) = delete;

  const SourceKind& kind() const { return kind_; }
  SourceValues& values() { return values_; }
  const SourceValues& values() const { return values_; }

  // When the dialog opens: the stored values over the defaults.
  void Initialize();
  void SynchroniseClicked(bool checked);
  // The values the window took from its controls.
  OkResult Ok(SourceUi& ui);
  void Cancel();
  // When the dialog closes, whichever way.
  void Close() { values_.Wipe(); }

 private:
  bool Check(SourceUi& ui);
  void Configure(SourceUi& ui);
  void Failed(SourceUi& ui, const char* messageId, bool formatBeforeClose);

  const SourceKind& kind_;
  svcagents::CAgentObject* agent_;
  ConfigRun* config_;
  SourceValues values_;
  std::string productCode_;
};

// The catalogue message of the id with the log path as its argument.
std::string FormatLogMessage(const char* messageId, const std::string& logPath);

}  // namespace svcwhsource
