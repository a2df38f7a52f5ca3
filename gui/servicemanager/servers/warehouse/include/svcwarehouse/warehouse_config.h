// One run of the warehouse database configuration: its log, the checks of the ODBC
// driver and data source, the one ODBC connection of the run, and the set-up of the
// database, data source and user.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace svcwarehouse {

enum DatabaseKind { kQuarbase = 1, kSqlServer = 2, kOracle = 3, kOtherDatabase = 4 };

// Tells the user that the log cannot be created (the dialog shows it in a message box).
using FileErrorReport = std::function<void(const std::string& path, int error)>;

class CWarehouseConfig {
 public:
  // logDirectory empty: the directory of the running program.
  explicit CWarehouseConfig(const std::string& logDirectory = "",
                            FileErrorReport reportFileError = nullptr);
  virtual ~CWarehouseConfig();
  CWarehouseConfig(const CWarehouseConfig&) = delete;
  CWarehouseConfig& operator=(const CWarehouseConfig&) = delete;

  bool OpenLog();
  bool WriteLog(const std::string& line);
  void CloseLog();
  std::string GetLogPath() const { return logPath_; }

  bool CheckOdbcDriver(int kind);
  bool CheckDataSourceType(int kind, const std::string& dataSource);
  bool DataSourceExists(const std::string& dataSource);

  bool Connect(bool asAdministrator = true);
  bool ConnectAsUser() { return Connect(false); }
  bool ExecuteStatement(const std::string& text);
  void Disconnect();
  // handleType is an ODBC handle type (SQL_HANDLE_ENV ...), handle its handle.
  bool CheckOdbcResult(const std::string& what, int rc, int handleType, void* handle);
  static std::string GetSystemErrorText(int code);

  bool ConfigureDatabase(int kind, const std::string& dataSource, const std::string& database,
                         const std::string& adminId, const std::string& adminPassword,
                         const std::string& userId, const std::string& userPassword,
                         bool createDatabase);
  bool EnsureWarehouseUser();
  bool CreateSqlServerDatabase();

  const std::string& lastSqlState() const { return lastSqlState_; }
  int32_t lastNativeError() const { return lastNativeError_; }
  const std::string& lastDiagnostic() const { return lastDiagnostic_; }

 private:
  bool CommonOpening(int kind, bool* exists);
  bool ConfigureQuarbase(bool exists);
  bool ConfigureSqlServer(bool exists);
  bool ConfigureOracle(bool exists);
  bool ConfigureOtherDatabase(bool exists);
  bool Terminated();
  std::string DriverKey(int kind) const;
  bool ExecuteStep(const std::string& text, const std::string& existsState);

  std::string dataSource_;
  std::string database_;
  std::string userId_;
  std::string userPassword_;
  std::string adminId_;
  std::string adminPassword_;
  bool createDatabase_ = true;

  std::string logDirectory_;
  std::string logPath_;
  FileErrorReport reportFileError_;
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> log_;
  bool logOpen_ = false;

  void* environment_ = nullptr;  // SQLHENV
  void* connection_ = nullptr;   // SQLHDBC
  bool connected_ = false;
  // A database of the connection other than the data source's own (the maintenance
  // database, before the new one exists); empty for the data source's.
  std::string connectDatabase_;

  std::string lastSqlState_;
  int32_t lastNativeError_ = 0;
  std::string lastDiagnostic_;

  // The client library of the maker's database does not exist here: its entry points
  // stay missing and a run takes the "could not be loaded" path.
  bool clientEntryPointsLoaded_ = false;
};

}  // namespace svcwarehouse
