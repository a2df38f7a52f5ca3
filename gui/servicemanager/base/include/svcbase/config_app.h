// The service manager's application object: the installation's directories, the flags the
// command line sets, and the members that work on the whole installation. The program has
// one, TheConfigApp(); tests make their own.
#pragma once

#include <string>
#include <vector>

#include "qfn/csv1.h"
#include "svcbase/call_point.h"
#include "svcbase/dialog_launchers.h"
#include "svcbase/help_server.h"
#include "svcbase/install_directories.h"

namespace svcbase {

class CQvrConfigApp {
 public:
  CQvrConfigApp();
  // Logs the exit time, removes the jar options' "classes/tempinf" below the browser
  // client's directory and frees a library the object holds.
  ~CQvrConfigApp();
  CQvrConfigApp(const CQvrConfigApp&) = delete;
  CQvrConfigApp& operator=(const CQvrConfigApp&) = delete;

  bool IsWindows9x() const { return false; }

  std::string GetMovantaHome() const;
  bool StopAllServices() const;
  bool CreateInstanceByCode(const std::string& productCode, const std::string& instanceName,
                            const Warn& warn) const;
  bool WriteServicesStatus() const;
  void PostStopEHS() const;
  void PruneLogFiles(const std::string& logDirectory) const;
  void SetEnv4Movanta() const;
  void SetupBSSEnv() const;
  void CheckFixQFNENVPATH(const std::string& productCode, const std::string& instanceName) const;
  void ProcessCallPoint(const std::string& callType, const std::string& entryType,
                        std::string* productCode, const CallPointUi& ui) const;

  InstallDirectories directories;
  std::string title = "Manage Sarvik Enterprise Monitoring Services";
  bool batch = false;  // the object's own batch flag, read at exit
  bool silentMode = false;
  bool launcherMode = false;
  bool skipPortal = false;
  bool reconfigure = false;
  bool launchScript = false;
  bool callPointMessageStop = false;
  bool servicePreserve = false;
  bool presentationFiles = true;
  bool createDatabase = true;
  std::string BackupDirectory;
  std::string portalDatabaseType;
  std::vector<std::string> jarLoadList;
  std::vector<std::string> jarUnloadList;
  CSV1_Handle library = nullptr;  // owned: freed by the destructor
  // The dialogs other rooms build, filled by the program's start-up.
  DialogLaunchers dialogs;
};

CQvrConfigApp& TheConfigApp();

// The program-wide batch-mode and monitoring-server mode flags.
bool IsBatchMode();
void SetBatchMode(bool on);
bool IsMonitoringServerMode();
void SetMonitoringServerMode(bool on);

}  // namespace svcbase
