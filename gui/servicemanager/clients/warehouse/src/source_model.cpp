#include "svcwhsource/source_model.h"

#include <unicode/fmtable.h>
#include <unicode/unistr.h>

#include <exception>

#include "langkit/langkit.h"
#include "svcagents/agent_object.h"
#include "svcwarehouse/warehouse_config.h"

namespace svcwhsource {

namespace {

constexpr char kPortalServerCode[] = "QPS";

// The framework's text for a field over its length limit.
std::string TooLongText(int limit) {
  return "Please enter no more than " + std::to_string(limit) + " characters.";
}

// Replaces target with value when value holds text; value is wiped either way.
void TakeIfSet(std::string* target, std::string value) {
  if (!value.empty()) *target = value;
  svcagents::WipeText(&value);
}

}  // namespace

void SourceValues::Wipe() {
  svcagents::WipeText(&adminPassword);
  svcagents::WipeText(&password);
  svcagents::WipeText(&reentered);
}

std::string FormatLogMessage(const char* messageId, const std::string& logPath) {
  icu::Formattable argument(icu::UnicodeString::fromUTF8(logPath));
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  FormatMsg(messageId, &argument, 1, text, status);
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool WarehouseConfigRun::DataSourceExists(const std::string& dataSource) {
  return config_.DataSourceExists(dataSource);
}
bool WarehouseConfigRun::ConfigureDatabase(int kind, const std::string& dataSource,
                                           const std::string& database, const std::string& adminId,
                                           const std::string& adminPassword,
                                           const std::string& userId,
                                           const std::string& userPassword, bool createDatabase) {
  return config_.ConfigureDatabase(kind, dataSource, database, adminId, adminPassword, userId,
                                   userPassword, createDatabase);
}
void WarehouseConfigRun::CloseLog() { config_.CloseLog(); }
std::string WarehouseConfigRun::GetLogPath() const { return config_.GetLogPath(); }

SourceModel::SourceModel(const SourceKind& kind, svcagents::CAgentObject* agent, ConfigRun* run)
    : kind_(kind), agent_(agent), config_(run) {
  values_.dataSource = "Movanta Warehouse";
  values_.database = kind.defaultDatabase;
  values_.adminId = kind.defaultAdminId;
  values_.userId = "MovantaUser";
  const char* password = qfn::ReadSetting(kDefaultDatabasePassword);
  values_.password = password != nullptr ? password : "";
  values_.reentered = values_.password;
}

void SourceModel::Initialize() {
  if (agent_ == nullptr) return;
  productCode_ = agent_->GetProductCode();
  TakeIfSet(&values_.database, agent_->GetQYSdatabaseName(productCode_));
  TakeIfSet(&values_.adminId, agent_->GetDBuserid(productCode_));
  TakeIfSet(&values_.adminPassword, agent_->GetDBpassword(productCode_));

  if (productCode_ == kPortalServerCode) {
    values_.synchroniseShown = false;
    std::string dsw1;
    if (agent_->CheckCindraxRegistry(&dsw1) == 0) {
      std::string dataSource, userId, password;
      if (agent_->ParseConnectString(dsw1, &dataSource, &userId, &password)) {
        values_.dataSource = dataSource;
        values_.userId = userId;
        values_.password = password;
        values_.reentered = password;
      }
      svcagents::WipeText(&userId);
      svcagents::WipeText(&password);
    }
    svcagents::WipeText(&dsw1);
    return;
  }

  agent_->m_bSyncPortalWarehouse = true;
  std::string dataSource = agent_->GetQYSdataSourceName(productCode_);
  if (dataSource.empty()) dataSource = agent_->m_sWarehouseDataSource;
  if (!dataSource.empty()) values_.dataSource = dataSource;

  std::string userId = agent_->GetQYSuserid();
  if (userId.empty()) userId = agent_->GetWarehouseUserid();
  TakeIfSet(&values_.userId, std::move(userId));

  std::string password = agent_->GetQYSpassword();
  if (password.empty() && kind_.passwordFallback) password = agent_->GetWarehousePassword();
  if (!password.empty()) {
    values_.password = password;
    values_.reentered = password;
  }
  svcagents::WipeText(&password);

  if (!agent_->m_bPortalDataSourceDefined) {
    values_.synchroniseShown = false;
    agent_->m_bSyncPortalWarehouse = false;
  }
}

void SourceModel::SynchroniseClicked(bool checked) {
  values_.synchronise = checked;
  if (agent_ != nullptr) agent_->m_bSyncPortalWarehouse = checked;
}

bool SourceModel::Check(SourceUi& ui) {
  auto refuse = [&ui](const std::string& text, Field field) {
    ui.Show(text, BoxIcon::kWarning);
    ui.Focus(field);
    return false;
  };
  auto refuseNumber = [&](int number, Field field) { return refuse(ui.Text(number), field); };
  const SourceValues& v = values_;
  if (kind_.databaseLimit > 0 && v.database.size() > static_cast<size_t>(kind_.databaseLimit))
    return refuse(TooLongText(kind_.databaseLimit), Field::kDatabase);
  if (v.dataSource.empty()) return refuseNumber(kNeedDataSource, Field::kDataSource);
  if (kind_.notRegisteredMessage != 0 &&
      (config_ == nullptr || !config_->DataSourceExists(v.dataSource)))
    return refuseNumber(kind_.notRegisteredMessage, Field::kDataSource);
  if (kind_.requireDatabase && v.database.empty())
    return refuseNumber(kNeedDatabase, Field::kDatabase);
  if (kind_.requireAdminId && v.adminId.empty()) return refuseNumber(kNeedUserId, Field::kAdminId);
  if (kind_.requireAdminPassword && v.adminPassword.empty())
    return refuseNumber(kNeedPassword, Field::kAdminPassword);
  if (v.userId.empty()) return refuseNumber(kNeedUserId, Field::kUserId);
  if (v.password.empty()) return refuseNumber(kNeedPassword, Field::kPassword);
  if (v.reentered.empty()) return refuseNumber(kNeedReentered, Field::kReentered);
  if (v.password != v.reentered) return refuseNumber(kPasswordsDiffer, Field::kReentered);
  return true;
}

void SourceModel::Failed(SourceUi& ui, const char* messageId, bool formatBeforeClose) {
  std::string text;
  if (formatBeforeClose) text = FormatLogMessage(messageId, config_->GetLogPath());
  config_->CloseLog();
  if (!formatBeforeClose) text = FormatLogMessage(messageId, config_->GetLogPath());
  ui.Show(text, BoxIcon::kError);
  agent_->m_bWarehouseDialogCancelled = true;
  agent_->m_bSyncPortalWarehouse = false;
}

void SourceModel::Configure(SourceUi& ui) {
  const SourceValues& v = values_;
  bool create =
      kind_.creationFromInstallSetting ? svcagents::IsWarehouseDatabaseCreationEnabled() : true;
  if (!config_->ConfigureDatabase(kind_.kind, v.dataSource, v.database, v.adminId, v.adminPassword,
                                  v.userId, v.password, create)) {
    Failed(ui, kind_.failureId, kind_.kind == kQuarbaseSource.kind);
    return;
  }
  if (productCode_ == kPortalServerCode) {
    agent_->UpdateDSW1info(v.dataSource, v.userId, v.password, kind_.storedType, v.database,
                           v.adminId, v.adminPassword);
  } else {
    agent_->SetWarehouseDatabaseType(kind_.storedType);
    if (kind_.storeDatabaseName) agent_->SetWarehouseDatabaseName(v.database);
    agent_->SetWarehouseDSN(v.dataSource);
    agent_->SetWarehouseUserid(v.userId);
    agent_->SetWarehousePassword(v.password);
    agent_->SetWarehouseAdminUserid(v.adminId);
    agent_->SetWarehouseAdminPassword(v.adminPassword);
  }
  std::string text = ui.Text(kind_.successMessage);
  if (kind_.successMessage == kQuarbaseSuccess && !create) text += ui.Text(kNoDatabaseCreated);
  ui.Show(text, BoxIcon::kInformation);
}

OkResult SourceModel::Ok(SourceUi& ui) {
  if (!Check(ui)) return OkResult::kStayOpen;
  if (agent_ == nullptr || config_ == nullptr) return OkResult::kClose;
  try {
    Configure(ui);
  } catch (...) {
    // Whatever the run threw, the user learns where its log is and the caller sees it failed.
    Failed(ui, kind_.exceptionId, true);
  }
  return OkResult::kClose;
}

void SourceModel::Cancel() {
  if (agent_ != nullptr) agent_->m_bWarehouseDialogCancelled = true;
}

}  // namespace svcwhsource
