#include "webhubdsn/data_source_app.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "langkit/langkit.h"
#include "qfn/bss1.h"
#include "qfn/path.h"
#include "qodbc/installer.h"
#include "qreg/registry.h"
#include "webhubdsn/stored_connection.h"
#include "webhubdsn_settings.h"

namespace webhubdsn {

namespace {

constexpr uint32_t kNlsFlags = 0x402;
constexpr const char* kToolkitKey = "SOFTWARE\\Helmora\\WDX7\\CurrentVersion";

std::string ReadToolkitInstallPath() {
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kToolkitKey, QREG_KEY_READ, &key) != QREG_SUCCESS)
    return "";
  char data[1024] = {};
  uint32_t type = 0;
  uint32_t length = sizeof data - 1;
  const bool read =
      QREG_QueryValue(key, "InstallPath", &type, data, &length) == QREG_SUCCESS && type == QREG_SZ;
  QREG_CloseKey(key);
  return read ? std::string(data) : "";
}

// The password of a switch not given: from the environment the caller set for this run,
// never from a command line every local user can read.
void PasswordFromEnvironment(bool given, const char* name, std::string* password) {
  if (given) return;
  if (const char* value = std::getenv(name); value != nullptr && *value != '\0') *password = value;
}

}  // namespace

std::string InstallRoot(const std::string& programDirectory) {
  if (const char* home = BSS1_GetEnv("QUENDAL_HOME", nullptr); home != nullptr && *home != '\0')
    return home;
  return std::filesystem::path(programDirectory).parent_path().string();
}

uint32_t InitLanguageSupport() {
  uint32_t status = 0;
  InitThreadNLS(nullptr, kNlsFlags, &status);
  return status;
}

CDataSourceApp::CDataSourceApp(std::string programDirectory, DataSourceDialogs* dialogs,
                               uint32_t nlsStatus)
    : programDirectory_(std::move(programDirectory)),
      nlsStatus_(nlsStatus),
      root_(InstallRoot(programDirectory_)),
      dialogs_(dialogs),
      defaultPassword_(qfn::ReadSetting(kDefaultDatabasePassword)) {}

void CDataSourceApp::PrepareCipherEnvironment() {
  const std::string keyFiles = root_ + "/keyfiles";
  std::error_code error;
  std::filesystem::create_directories(keyFiles, error);
  std::filesystem::permissions(keyFiles, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  log_.Line("Environment set KEYFILE_DIR=" + keyFiles + "\n");
  std::string toolkit = ReadToolkitInstallPath();
  if (toolkit.empty()) {
    toolkit = qfn::LibraryDirectory();
  } else {
    log_.Line("Environment set PXURTE_DIR=" + toolkit + "\n");
  }
  // The base library is linked here, not loaded from a directory of its own.
  for (const auto& [name, value] :
       {std::pair<std::string, std::string>{"PXURTE_DIR", toolkit}, {"KEYFILE_DIR", keyFiles}}) {
    BSS1_PutEnv((name + "=").c_str());
    BSS1_SetEnv(name.c_str(), static_cast<int>(name.size()), value.c_str(),
                static_cast<int>(value.size()));
  }
  log_.Line("BSS1 Environment setup for processing.\n");
}

void CDataSourceApp::ApplyStoredDefaults(const std::string& text) {
  const StoredDefaults stored = ParseConnectionText(text);
  if (stored.hasDataSource) options_.dataSource = stored.dataSource;
  if (stored.hasUser) {
    options_.databaseUser = stored.user;
    storedUser_ = stored.user;
  }
  if (stored.hasPassword) {
    options_.databasePassword = stored.password;
    previousPassword_ = stored.password;
  }
}

SetupValues CDataSourceApp::Values() const {
  SetupValues values;
  values.dataSource = options_.dataSource.empty() ? "portava" : options_.dataSource;
  values.adminUser = options_.adminUser.empty() ? kDefaultAdministrator : options_.adminUser;
  values.adminPassword = options_.adminPassword;
  values.databaseUser = options_.databaseUser;
  values.databasePassword = options_.databasePassword;
  values.previousPassword = previousPassword_;
  return values;
}

void CDataSourceApp::DeleteMigrationMarkers(bool* outcome) {
  const std::filesystem::path directory = root_ + "/CINDRAX/SQLLIB";
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("migrate-done", 0) != 0) continue;
    std::error_code removeError;
    if (!std::filesystem::remove(it->path(), removeError)) {
      *outcome = false;
      log_.Line("Unable to delete " + it->path().string() + "\n");
    }
  }
}

std::unique_ptr<WaitIndication> CDataSourceApp::Wait() {
  return dialogs_ == nullptr ? nullptr : dialogs_->ShowWait();
}

bool CDataSourceApp::Configure() {
  const auto waiting = Wait();
  worker_->TakeValues(Values());
  bool outcome = worker_->CreateDataSource() && worker_->CreateDatabaseObjects();
  if (worker_->created()) DeleteMigrationMarkers(&outcome);
  return outcome;
}

void CDataSourceApp::ShowLog() {
  if (dialogs_ == nullptr || options_.batch) {
    std::fprintf(stderr, "webhubdsn: the operation encountered errors; see %s\n",
                 log_.path().c_str());
    return;
  }
  // Shown from the file itself, closed while the dialog reads it.
  log_.Close();
  dialogs_->ShowLog(log_.path());
  log_.Reopen();
}

bool CDataSourceApp::Uninstall() {
  SetupValues values = Values();
  if (qodbc::DataSourceExists(values.dataSource)) {
    log_.Line("Successfully located datasource " + values.dataSource + " in registry.\n");
  } else if (strcasecmp(values.dataSource.c_str(), "PORTAVA") == 0) {
    log_.Line("Could not locate PORTAVA datasource, searching for CINDRAX datasource...\n\n");
    if (qodbc::DataSourceExists("CINDRAX")) {
      log_.Line("Uninstalling datasource CINDRAX\n");
      values.dataSource = "CINDRAX";
    } else {
      log_.Line("Unable to locate datasource CINDRAX\n");
    }
  } else {
    log_.Line("Could not locate datasource " + values.dataSource +
              " in registry, attempting the uninstall under that name.\n");
  }
  if (!options_.batch && dialogs_ != nullptr) {
    std::string user = kDefaultAdministrator;
    std::string password;
    if (dialogs_->RunAdminLogin(&user, &password)) {
      options_.adminUser = values.adminUser = user;
      options_.adminPassword = values.adminPassword = password;
    } else {
      // Cancelled: no credentials, so the first statement fails.
      values.adminUser.clear();
      values.adminPassword.clear();
    }
  }
  bool firstFailed = false;
  bool removed = false;
  {
    const auto waiting = Wait();
    worker_->TakeValues(values);
    removed = worker_->Uninstall(storedUser_, &firstFailed);
  }
  if (firstFailed) ShowLog();
  return removed;
}

int CDataSourceApp::Run(const std::vector<std::string>& parameters) {
  if (nlsStatus_ > 3)
    log_.Line("Initialization of the Native Language Support has failed.\n");
  else if ((nlsStatus_ & 0x001) != 0)
    log_.Line("Native language unsupported - using default language.\n");
  PrepareCipherEnvironment();
  stored_ = ReadStoredConnection(log_);
  ApplyStoredDefaults(stored_);
  CDataSourceCommandLine commandLine(&options_);
  const int helps = commandLine.ParseAll(parameters);
  if (helps > 0) {
    if (dialogs_ != nullptr)
      dialogs_->ShowOptions();
    else
      std::fprintf(stdout, "%s\n", kOptionsText);
  }
  if (!options_.goOn) return 0;
  PasswordFromEnvironment(options_.adminPasswordGiven, "WEBHUBDSN_ADMIN_PASSWORD",
                          &options_.adminPassword);
  PasswordFromEnvironment(options_.databasePasswordGiven, "WEBHUBDSN_DB_PASSWORD",
                          &options_.databasePassword);

  const std::string logPath = LogPath(options_.logPath, programDirectory_);
  if (!log_.Open(logPath)) {
    const int error = errno;
    if (!options_.batch && dialogs_ != nullptr)
      dialogs_->ShowLogOpenError(logPath, error);
    else
      std::fprintf(stderr, "webhubdsn: cannot open the log %s\n", logPath.c_str());
    return 1;
  }
  if (options_.dataSource.empty()) {
    log_.Line("DataSourceName is empty, assigning default PORTAVA.\n");
    options_.dataSource = "PORTAVA";
  } else {
    log_.Line("Using DataSourceName: " + options_.dataSource + "\n");
  }
  if (options_.databasePassword.empty()) options_.databasePassword = defaultPassword_;
  if (options_.databaseUser.empty()) options_.databaseUser = "portava";
  log_.Line("FLUSH");

  int exitCode = 0;
  try {
    worker_ = std::make_unique<CSqlSetupWorker>(&log_);
    if (options_.uninstall) {
      if (Uninstall()) {
        log_.Line("PortavaDataSource: Uninstall operation completed without errors.\n\n");
        WriteStoredConnection(stored_, root_, log_);
      } else {
        log_.Line("PortavaDataSource: Uninstall operation completed with errors.\n\n");
        exitCode = 1;
      }
    } else if (options_.test) {
      worker_->TakeValues(Values());
      const bool reached = worker_->CreateDataSource() && worker_->TestAdministrator();
      WriteStoredConnection(stored_, root_, log_);
      exitCode = reached ? 0 : 1;
    } else {
      if (options_.batch || dialogs_ == nullptr) {
        if (Configure()) {
          log_.Line("PortavaDataSource: Operation completed successfully.\n");
        } else {
          log_.Line("PortavaDataSource: Operation completed with errors.\n");
          ShowLog();
          exitCode = 1;
        }
      } else if (!dialogs_->RunConfiguration(*this)) {
        log_.Line("Note: PORTAVA Data Source configuration cancelled.\n\n");
      }
      WriteStoredConnection(
          ConnectionString(options_.dataSource, options_.databaseUser, options_.databasePassword),
          root_, log_);
    }
  } catch (const std::exception& error) {
    log_.Line(std::string("ERROR: ") + error.what() + "\n");
    WriteStoredConnection(stored_, root_, log_);
    exitCode = 1;
  }
  log_.Close();
  worker_.reset();
  return exitCode;
}

}  // namespace webhubdsn
