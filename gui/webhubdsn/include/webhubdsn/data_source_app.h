// The program's run: the cipher environment, the stored connection value, the command
// line, the log and the work of the mode chosen; dialogs only through the interface given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "webhubdsn/command_line.h"
#include "webhubdsn/data_source_log.h"
#include "webhubdsn/sql_setup_worker.h"

namespace webhubdsn {

class CDataSourceApp;

// Shown while it lives: the wait over the program's windows during the work.
class WaitIndication {
 public:
  virtual ~WaitIndication() = default;
};

// What the interactive modes show; batch runs have none.
class DataSourceDialogs {
 public:
  virtual ~DataSourceDialogs() = default;
  virtual std::unique_ptr<WaitIndication> ShowWait() = 0;
  // The options text, number 13 of the program's strings.
  virtual void ShowOptions() = 0;
  // The configuration dialog over the app's values; true when it ended with OK.
  virtual bool RunConfiguration(CDataSourceApp& app) = 0;
  // The administrator login of the uninstall; true with *user and *password on OK.
  virtual bool RunAdminLogin(std::string* user, std::string* password) = 0;
  virtual void ShowLog(const std::string& path) = 0;
  virtual void ShowSuccess(const std::string& logPath) = 0;
  // The file-error report of a log that cannot be opened; error is its errno.
  virtual void ShowLogOpenError(const std::string& path, int error) = 0;
};

// The install root: QUENDAL_HOME, else the parent of the program's directory.
std::string InstallRoot(const std::string& programDirectory);

// The language library's start-up, once per process: its status bits.
uint32_t InitLanguageSupport();

class CDataSourceApp {
 public:
  // dialogs may be null (batch, test, batch uninstall); nlsStatus is what
  // InitLanguageSupport gave.
  CDataSourceApp(std::string programDirectory, DataSourceDialogs* dialogs, uint32_t nlsStatus);
  CDataSourceApp(const CDataSourceApp&) = delete;
  CDataSourceApp& operator=(const CDataSourceApp&) = delete;

  // The whole run over the parameters (without the program name); the exit code.
  int Run(const std::vector<std::string>& parameters);

  // Configure with the values of the options; logs nothing of its outcome itself.
  bool Configure();
  // Shows the log: the dialog on the file, or its path on standard error in batch mode.
  void ShowLog();

  DataSourceOptions& options() { return options_; }
  const std::string& defaultDatabasePassword() const { return defaultPassword_; }
  DataSourceLog& log() { return log_; }

 private:
  void PrepareCipherEnvironment();
  void ApplyStoredDefaults(const std::string& text);
  bool Uninstall();
  SetupValues Values() const;
  void DeleteMigrationMarkers(bool* outcome);
  // The wait indication of the interactive modes, none in batch runs.
  std::unique_ptr<WaitIndication> Wait();

  std::string programDirectory_;
  uint32_t nlsStatus_;
  std::string root_;
  DataSourceDialogs* dialogs_;
  DataSourceOptions options_;
  std::string stored_;
  std::string storedUser_;
  std::string previousPassword_;
  std::string defaultPassword_;
  DataSourceLog log_;
  std::unique_ptr<CSqlSetupWorker> worker_;
};

}  // namespace webhubdsn
