// The database worker: the ODBC data source of the portal server, its PostgreSQL database
// and login role, and their removal, every step written to the program's log.
#pragma once

#include <string>

#include "webhubdsn/data_source_log.h"

namespace webhubdsn {

struct SetupValues {
  std::string dataSource;
  std::string adminUser;
  std::string adminPassword;
  std::string databaseUser;
  std::string databasePassword;
  // The database password of the stored connection: a role that exists already gets the
  // new one when they differ.
  std::string previousPassword;
};

class CSqlSetupWorker {
 public:
  explicit CSqlSetupWorker(DataSourceLog* log) : log_(log) {}
  CSqlSetupWorker(const CSqlSetupWorker&) = delete;
  CSqlSetupWorker& operator=(const CSqlSetupWorker&) = delete;
  ~CSqlSetupWorker();

  void TakeValues(const SetupValues& values) { values_ = values; }
  const SetupValues& values() const { return values_; }

  bool CreateDataSource();
  bool CreateDatabaseObjects();
  // Connects with the administrator credentials to the server's maintenance database.
  bool TestAdministrator();
  // The uninstall's statements and the data source's removal; storedUser is the role
  // to drop (none when empty). false when the first statement failed (*firstFailed) or
  // the data source could not be removed.
  bool Uninstall(const std::string& storedUser, bool* firstFailed);
  bool created() const { return created_; }
  void Disconnect();

 private:
  // The database of the connection: the data source's own when empty.
  bool Connect(const std::string& database);
  // existsState: the SQLSTATE that counts as success ("already exists"), told by *existed.
  bool Execute(const std::string& text, const std::string& logged, const std::string& existsState,
               bool* existed);
  bool Report(const char* label, int rc, int handleType, void* handle);
  void Write(const std::string& text);

  DataSourceLog* log_;
  SetupValues values_;
  bool connected_ = false;
  bool created_ = false;
  void* environment_ = nullptr;
  void* connection_ = nullptr;
  std::string lastState_;
  int lastNative_ = 0;
  std::string lastMessage_;
};

}  // namespace webhubdsn
