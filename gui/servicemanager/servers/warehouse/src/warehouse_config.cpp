// The object of one run, its driver and data source checks, and error texts.
#include "svcwarehouse/warehouse_config.h"

#include <strings.h>

#include <vector>

#include "log_format.h"
#include "qfn/system_error.h"
#include "qnetusers/local_accounts.h"
#include "qodbc/installer.h"
#include "warehouse_settings.h"

namespace svcwarehouse {

namespace {

constexpr const char* kQuarbaseDriver = "Helmora Quarbase ODBC DRIVER";
constexpr const char* kInstallerKey = "ODBCINST.INI\\";
constexpr const char* kDataSourcesKey = "ODBC.INI\\ODBC Data Sources";

bool SameText(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool DriverListed(const std::string& name) {
  for (const std::string& driver : qodbc::InstalledDrivers())
    if (SameText(driver, name)) return true;
  return false;
}

const char* ProductName(int kind) {
  return kind == kQuarbase ? "Quarbase" : kind == kSqlServer ? "SQL Server" : "Oracle";
}

}  // namespace

CWarehouseConfig::CWarehouseConfig(const std::string& logDirectory, FileErrorReport reportFileError)
    : logDirectory_(logDirectory), reportFileError_(std::move(reportFileError)) {
  logOpen_ = OpenLog();
}

CWarehouseConfig::~CWarehouseConfig() {
  Disconnect();
  CloseLog();
  for (std::string* secret : {&adminPassword_, &userPassword_}) {
    volatile char* bytes = secret->data();
    for (std::size_t i = 0; i < secret->size(); ++i) bytes[i] = '\0';
  }
}

bool CWarehouseConfig::Terminated() {
  WriteLog("\nWarehouse configuration process terminated.\n");
  return false;
}

std::string CWarehouseConfig::DriverKey(int kind) const {
  return kind == kQuarbase ? kQuarbaseDriver : qfn::ReadSetting(kPostgresDriver);
}

bool CWarehouseConfig::CheckOdbcDriver(int kind) {
  if (kind < kQuarbase || kind > kOracle) return false;
  std::string driver;
  if (kind == kOracle) {
    for (const std::string& name : qodbc::InstalledDrivers()) {
      if (name.compare(0, 6, "Oracle") != 0) continue;
      WriteLog(Format("Verifying Registry key %s\n", (kInstallerKey + name).c_str()));
      driver = name;
      break;
    }
  } else {
    driver = DriverKey(kind);
  }
  if (!driver.empty())
    WriteLog(Format("Performing registry lookup for: %s\n", (kInstallerKey + driver).c_str()));
  if (driver.empty() || !DriverListed(driver)) {
    const std::string product = kind == kQuarbase ? "Helmora Quarbase" : ProductName(kind);
    WriteLog(Format("ERROR: %s.\n", (product + " ODBC not found in registry").c_str()));
    WriteLog(Format("Please make sure %s is installed on this machine.\n", ProductName(kind)));
    return Terminated();
  }
  WriteLog("ODBC registry lookup successful\n");
  const auto file = qodbc::DriverValue(driver, "Driver");
  if (!file || file->empty()) {
    const std::string product = kind == kQuarbase ? "Helmora Quarbase" : ProductName(kind);
    WriteLog(Format("ERROR: %s.\n", ("No ODBC driver available for " + product).c_str()));
    return false;
  }
  WriteLog(Format("Found ODBC driver: %s\n", file->c_str()));
  return true;
}

bool CWarehouseConfig::CheckDataSourceType(int kind, const std::string& dataSource) {
  WriteLog(Format("Verifying correct database type for existing Warehouse data source [%s]\n",
                  dataSource.c_str()));
  WriteLog(Format("Performing registry lookup for [%s]\n", kDataSourcesKey));
  WriteLog("ODBC registry lookup successful\n");
  const auto driver = qodbc::DataSourceValue(dataSource, "Driver");
  if (!driver) {
    WriteLog(Format("Unable to locate ODBC registry information for data source [%s]\n",
                    dataSource.c_str()));
    return true;
  }
  WriteLog(Format("ODBC data source [%s] has been configured with database type [%s]\n",
                  dataSource.c_str(), driver->c_str()));
  if (SameText(*driver, kQuarbaseDriver)) return kind == kQuarbase;
  if (SameText(*driver, DriverKey(kSqlServer))) return kind == kSqlServer;
  if (driver->compare(0, 6, "Oracle") == 0) return kind == kOracle;
  return true;
}

bool CWarehouseConfig::DataSourceExists(const std::string& dataSource) {
  return qodbc::DataSourceExists(dataSource);
}

std::string CWarehouseConfig::GetSystemErrorText(int code) {
  switch (code) {
    case qnetusers::kUserNotFound:
      return "The user name could not be found.\n";
    case qnetusers::kGroupNotFound:
      return "The group name could not be found.\n";
    case qnetusers::kAlreadyMember:
      return "The specified account name is already a member of the group.\n";
    default:
      return qfn::SystemErrorText(code) + "\n";
  }
}

}  // namespace svcwarehouse
