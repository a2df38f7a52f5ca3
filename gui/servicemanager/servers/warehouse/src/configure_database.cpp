// One configuration run: the data source checked or created, and for the products the
// run can set up itself the database, the warehouse user and the user's rights.
#include <algorithm>

#include "log_format.h"
#include "qnetusers/local_accounts.h"
#include "qodbc/installer.h"
#include "qodbc/postgres_statements.h"
#include "svcwarehouse/warehouse_config.h"
#include "warehouse_settings.h"

namespace svcwarehouse {

namespace {

constexpr const char* kDescription = "Warehouse Database";
constexpr const char* kAccountComment = "Warehouse Database user";
constexpr const char* kAdministrators = "Administrators";

// Strips blanks and tabs at both ends: for "  a b " first is 2 and the last kept position 4, so 3
// characters remain, "a b". A text of blanks alone returns early, as there is no position to count
// from.
std::string Trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Copies the request into members, which the helpers read instead of taking parameters, and then
// runs two stages: the opening common to all kinds and the setup for the one kind. The && matters
// twice: a refused opening skips the setup, and exists is filled by the first call before the
// second one reads it.
bool CWarehouseConfig::ConfigureDatabase(int kind, const std::string& dataSource,
                                         const std::string& database, const std::string& adminId,
                                         const std::string& adminPassword,
                                         const std::string& userId, const std::string& userPassword,
                                         bool createDatabase) {
  dataSource_ = dataSource;
  database_ = database;
  adminId_ = adminId;
  adminPassword_ = adminPassword;
  userId_ = userId;
  userPassword_ = userPassword;
  createDatabase_ = createDatabase;
  bool exists = false;
  switch (kind) {
    case kQuarbase:
      return CommonOpening(kind, &exists) && ConfigureQuarbase(exists);
    case kSqlServer:
      // Filled in before the opening, so every later step sees the default. The other kinds keep
      // an empty administrator id as it is.
      if (adminId_.empty()) adminId_ = "sa";
      return CommonOpening(kind, &exists) && ConfigureSqlServer(exists);
    case kOracle:
      return CommonOpening(kind, &exists) && ConfigureOracle(exists);
    case kOtherDatabase:
      return CommonOpening(kind, &exists) && ConfigureOtherDatabase(exists);
    // Stops an unknown kind before CommonOpening, which uses the kind as an index into its table
    // of refusals.
    default:
      WriteLog(Format("Received request to configure unknown database type [%d]\n", kind));
      return Terminated();
  }
}

// A true result covers two situations that exists tells apart: the data source is not there yet,
// or it is there and fits the kind. An existing source of another database type ends the run, so
// it is not overwritten.
bool CWarehouseConfig::CommonOpening(int kind, bool* exists) {
  WriteLog(Format("Attempting to locate data source [%s]\n", dataSource_.c_str()));
  *exists = qodbc::DataSourceExists(dataSource_);
  if (!*exists) {
    WriteLog(Format("Warehouse data source [%s] does not exist.\n", dataSource_.c_str()));
    return true;
  }
  WriteLog(Format("Warehouse data source [%s] already exists\n", dataSource_.c_str()));
  if (CheckDataSourceType(kind, dataSource_)) return true;
  static const char* const kRefusals[] = {
      "It cannot be reconfigured to use Quarbase.",
      "It cannot be reconfigured to use SQL Server.",
      "It cannot be reconfigured to use Oracle.",
      "The database type cannot be reconfigured.",
  };
  // The refusals stand in the order of the kinds, so kind 2 takes entry 1, the SQL Server
  // sentence.
  WriteLog(
      Format("Warehouse data source [%s] is already defined to use a different database "
             "type.  %s\n",
             dataSource_.c_str(), kRefusals[kind - 1]));
  return Terminated();
}

// The user account comes first, because the run ends by connecting through the data source as that
// user. An existing data source is not changed, only tested with that connection.
bool CWarehouseConfig::ConfigureQuarbase(bool exists) {
  if (!EnsureWarehouseUser()) return false;
  // With creation switched off the run succeeds once the account is in order: no data source is
  // added and no connection is tried.
  if (!createDatabase_) {
    WriteLog(
        "Registry Entry Quarbase_WHDatabase_Creation controls Quarbase warehouse database "
        "creation\n");
    WriteLog("The value is set to N, skipping warehouse database creation\n");
    return true;
  }
  if (!exists) {
    if (!clientEntryPointsLoaded_)
      WriteLog(
          Format("Unable to create database [%s], one or more functions could not be "
                 "loaded from QUARBASEAPP.DLL\n",
                 database_.c_str()));
    else if (database_.empty())
      WriteLog(
          Format("Database name not specified for data source [%s], skipping database "
                 "creation\n",
                 dataSource_.c_str()));
    // No password attribute: it would stand in odbc.ini in the clear; the proxy gives it
    // at connect time.
    const qodbc::Attributes attributes = {{"DATABASE", database_},
                                          {"DBALIAS", database_},
                                          {"UID", userId_},
                                          {"Server", "(local)"},
                                          {"Description", kDescription}};
    WriteLog(Format("Attempting to create data source: %s\n", ("DSN=" + dataSource_).c_str()));
    std::string error;
    if (!qodbc::AddSystemDataSource(dataSource_, DriverKey(kQuarbase), attributes, &error)) {
      WriteLog(Format(
          "ERROR: %s.\n",
          ("Unable to create ODBC data source: " + dataSource_ + " - " + error + " - ").c_str()));
      return Terminated();
    }
    WriteLog(Format("Data source [%s] successfully created\n", dataSource_.c_str()));
  }
  // A failed connection ends the run here, whereas the SQL Server setup only logs a warning.
  // Disconnect is called on both paths.
  if (!ConnectAsUser()) {
    WriteLog(Format("Data source connection failed for userid: %s\n", userId_.c_str()));
    Disconnect();
    return Terminated();
  }
  WriteLog(Format("Data source connection successful for userid: %s\n", userId_.c_str()));
  Disconnect();
  return true;
}

// Makes sure the account exists with the given password. LookUpUser has three outcomes: not found
// creates the account and adds it to the group, 0 means it exists and only its password is reset,
// and anything else is an error code that ends the run.
bool CWarehouseConfig::EnsureWarehouseUser() {
  const char* user = userId_.c_str();
  WriteLog(Format("Attempting to locate userid: %s\n", user));
  const int found = qnetusers::LookUpUser(userId_);
  if (found == qnetusers::kUserNotFound) {
    WriteLog(Format("Userid [%s] not defined on this machine\n", user));
    if (const int error = qnetusers::AddUser(userId_, userPassword_, kAccountComment); error != 0) {
      WriteLog(
          Format("Unable to create user account, error: %s", GetSystemErrorText(error).c_str()));
      return Terminated();
    }
    WriteLog(Format("Successfully created userid: %s\n", user));
    WriteLog(Format("Adding userid [%s] to \"Administrators\" group\n", user));
    // Only an account made just now is added to the group; the membership of an existing one is
    // left alone.
    const int added = qnetusers::AddToGroup(userId_, kAdministrators);
    if (added == 0) {
      WriteLog(Format("Userid [%s] successfully added to \"Administrators\" group\n", user));
      return true;
    }
    // A machine without this group is no failure: the account itself was made, so the run goes on
    // with a note in the log.
    if (added == qnetusers::kGroupNotFound) {
      WriteLog(
          Format("Note: Userid [%s] not added to group.  \"Administrators\" group not "
                 "found.\n",
                 user));
      return true;
    }
    if (added == qnetusers::kAlreadyMember) return true;
    WriteLog(Format("Unable to add userid [%s] domain[%s] to \"Administrators\" group: %s", user,
                    user, GetSystemErrorText(added).c_str()));
    return Terminated();
  }
  if (found == 0) {
    WriteLog(Format("Userid [%s] already defined on this machine\n", user));
    // The connection made later uses the password of this request, so an existing account has to
    // be brought in line with it.
    if (const int error = qnetusers::SetPassword(userId_, userPassword_); error != 0) {
      WriteLog(Format("Unable to reset password for userid %s: %s\n", user,
                      GetSystemErrorText(error).c_str()));
      return Terminated();
    }
    WriteLog(Format("Successfully reset password for userid: %s\n", user));
    return true;
  }
  WriteLog(Format("Unable to add userid [%s] to \"Administrators\" group: %s", user,
                  GetSystemErrorText(found).c_str()));
  return Terminated();
}

// An existing data source is only reported in the log: nothing is created and no connection is
// tried. Otherwise the names are checked, the data source is registered, and the database and role
// are made through CreateSqlServerDatabase.
bool CWarehouseConfig::ConfigureSqlServer(bool exists) {
  if (exists) {
    const auto server = qodbc::DataSourceValue(dataSource_, "Servername");
    if (server && !server->empty())
      WriteLog(Format("Warehouse data source [%s] is associated with server [%s]\n",
                      dataSource_.c_str(), server->c_str()));
    else
      WriteLog(
          Format("Could not locate server name associated with Warehouse data source [%s] "
                 "defaulting to (local) server\n",
                 dataSource_.c_str()));
    if (const auto user = qodbc::DataSourceValue(dataSource_, "Username"); user && !user->empty())
      WriteLog(Format("Warehouse data source [%s] was last accessed by user [%s]\n",
                      dataSource_.c_str(), user->c_str()));
    return true;
  }
  // Names that cannot be written into the statements end the run before anything is made.
  std::string refused;
  // Only the success of building the statements counts here; the steps themselves are built again
  // when they are run. Checking before AddSystemDataSource means a refused name leaves no data
  // source behind.
  if (!qodbc::WarehouseDatabaseSteps(database_, userId_, userPassword_, &refused)) {
    WriteLog(Format("ERROR: The %s cannot be used in an SQL statement.\n", refused.c_str()));
    return Terminated();
  }
  const std::string server = qfn::ReadSetting(kPostgresServer);
  const std::size_t colon = server.rfind(':');
  const std::string host = colon == std::string::npos ? server : server.substr(0, colon);
  const std::string port = colon == std::string::npos ? "5432" : server.substr(colon + 1);
  WriteLog(Format("Connecting to MSSQL server: %s\n", server.c_str()));
  const qodbc::Attributes attributes = {
      {"Servername", host}, {"Port", port}, {"Database", database_}, {"Description", kDescription}};
  WriteLog(Format("Attempting to create datasource: %s\n", ("DSN=" + dataSource_).c_str()));
  std::string error;
  if (!qodbc::AddSystemDataSource(dataSource_, DriverKey(kSqlServer), attributes, &error)) {
    WriteLog(Format(
        "ERROR: %s.\n",
        ("Unable to create ODBC data source: " + dataSource_ + " - " + error + " - ").c_str()));
    return Terminated();
  }
  WriteLog(Format("Datasource [%s] successfully created\n", dataSource_.c_str()));
  // A failed statement changes only the line logged: the data source stays registered and the run
  // still returns true.
  if (CreateSqlServerDatabase())
    WriteLog(Format("Datasource connection successful for userid: %s\n", userId_.c_str()));
  else
    WriteLog(Format("Warning: Data source connection failed for userid: %s\n", userId_.c_str()));
  Disconnect();
  return true;
}

// Runs the prepared statements in order and moves from the maintenance database to the new one at
// the step that asks for it. It stops at the first failure, and what earlier steps made is not
// undone here.
bool CWarehouseConfig::CreateSqlServerDatabase() {
  std::string refused;
  const auto steps = qodbc::WarehouseDatabaseSteps(database_, userId_, userPassword_, &refused);
  if (!steps) return false;
  // The new database does not exist yet: the first statements run in the maintenance one.
  Disconnect();
  // Set after Disconnect, since a connection that is already open would stay on its old database.
  connectDatabase_ = kMaintenanceDatabase;
  bool succeeded = true;
  for (const qodbc::DatabaseStep& step : *steps) {
    // A PostgreSQL connection is tied to one database and cannot switch, so this step closes it
    // and clears the override; the statements after it no longer go to the maintenance database.
    if (step.kind == qodbc::StepKind::kUseDatabase) {
      Disconnect();
      connectDatabase_.clear();
      continue;
    }
    if (step.kind == qodbc::StepKind::kNothing) {
      WriteLog(Format("Data source [%s] names database [%s]: no default database statement\n",
                      dataSource_.c_str(), database_.c_str()));
      continue;
    }
    // Writes the step's logged form and not its text, because the statements are built with the
    // user's password and that must not reach the log.
    WriteLog(Format("Issuing the following SQL statement to MSSQL: [%s]\n", step.logged.c_str()));
    if (!ExecuteStep(step.text, step.existsState)) {
      succeeded = false;
      break;
    }
  }
  // Needed when a statement fails before the switch: the override would otherwise still point
  // later connections at the maintenance database.
  connectDatabase_.clear();
  return succeeded;
}

// Creates nothing: a missing data source ends the run with a hint on where to set it up, and an
// existing one has its server and last user logged.
bool CWarehouseConfig::ConfigureOracle(bool exists) {
  if (!exists) {
    WriteLog(
        "Please use the Windows ODBC Data Sources dialog to configure the Oracle warehouse "
        "data source.\n");
    return Terminated();
  }
  const auto server = qodbc::DataSourceValue(dataSource_, "ServerName");
  // A server name of blanks alone counts as missing, hence the trimming before the test.
  if (server && !Trimmed(*server).empty())
    WriteLog(Format("Warehouse data source [%s] is associated with server [%s]\n",
                    dataSource_.c_str(), Trimmed(*server).c_str()));
  else
    WriteLog(Format("Could not locate server name associated with Warehouse data source [%s]\n",
                    dataSource_.c_str()));
  if (const auto user = qodbc::DataSourceValue(dataSource_, "UserID"))
    WriteLog(Format("Warehouse data source [%s] was last accessed by user [%s]\n",
                    dataSource_.c_str(), Trimmed(*user).c_str()));
  return true;
}

bool CWarehouseConfig::ConfigureOtherDatabase(bool exists) {
  // CommonOpening has already checked the type of an existing source, so nothing is left to do for
  // it.
  if (exists) return true;
  WriteLog(
      "Please use the Windows ODBC Data Sources dialog to configure the Warehouse data "
      "source.\n");
  return Terminated();
}

}  // namespace svcwarehouse
