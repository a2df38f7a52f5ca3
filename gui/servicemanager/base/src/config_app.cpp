#include "svcbase/config_app.h"

#include <unistd.h>

#include <atomic>
#include <ctime>

#include "svcbase/install_root.h"
#include "svcbase/log.h"
#include "svcbase/log_retention.h"
#include "svcbase/process_environment.h"
#include "svcbase/service_operations.h"

namespace svcbase {

namespace {

std::atomic<bool>& BatchModeFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& MonitoringServerModeFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace

CQvrConfigApp::CQvrConfigApp() = default;

CQvrConfigApp::~CQvrConfigApp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char line[160];
  std::strftime(line, sizeof line,
                "Exiting Manage Sarvik Monitoring Services Program on: %A, %B %d, %Y, %H:%M\n\n",
                &local);
  LogWrite(line);
  if (!directories.ylq.empty()) ::unlink((directories.ylq + "/classes/tempinf").c_str());
  if (library != nullptr) CSV1_Unload(library);
}

std::string CQvrConfigApp::GetMovantaHome() const { return svcbase::GetMovantaHome(); }

bool CQvrConfigApp::StopAllServices() const { return svcbase::StopAllServices(directories); }

bool CQvrConfigApp::CreateInstanceByCode(const std::string& productCode,
                                         const std::string& instanceName, const Warn& warn) const {
  return svcbase::CreateInstanceByCode(directories, productCode, instanceName, warn);
}

bool CQvrConfigApp::WriteServicesStatus() const {
  return svcbase::WriteServicesStatus(directories, TheServiceLog().FileName());
}

void CQvrConfigApp::PostStopEHS() const { svcbase::PostStopEHS(GetMovantaHome()); }

void CQvrConfigApp::PruneLogFiles(const std::string& logDirectory) const {
  svcbase::PruneLogFiles(logDirectory);
}

void CQvrConfigApp::SetEnv4Movanta() const { svcbase::SetEnv4Movanta(); }

void CQvrConfigApp::SetupBSSEnv() const { svcbase::SetupBSSEnv(); }

void CQvrConfigApp::CheckFixQFNENVPATH(const std::string& productCode,
                                       const std::string& instanceName) const {
  svcbase::CheckFixQFNENVPATH(productCode, instanceName, directories.rzd, directories.mudarn6);
}

void CQvrConfigApp::ProcessCallPoint(const std::string& callType, const std::string& entryType,
                                     std::string* productCode, const CallPointUi& ui) const {
  CallPointUi withFlags = ui;
  withFlags.debugStops = callPointMessageStop;
  withFlags.silentMode = silentMode;
  svcbase::ProcessCallPoint(callType, entryType, productCode, withFlags);
}

CQvrConfigApp& TheConfigApp() {
  static CQvrConfigApp application;
  return application;
}

bool IsBatchMode() { return BatchModeFlag().load(); }
void SetBatchMode(bool on) { BatchModeFlag().store(on); }
bool IsMonitoringServerMode() { return MonitoringServerModeFlag().load(); }
void SetMonitoringServerMode(bool on) { MonitoringServerModeFlag().store(on); }

}  // namespace svcbase
