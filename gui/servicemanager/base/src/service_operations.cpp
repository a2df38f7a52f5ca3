#include "svcbase/service_operations.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "qfn/file_replace.h"
#include "svcbase/install_root.h"
#include "svcbase/log.h"

namespace svcbase {

namespace {

constexpr char kHelpServerState[] = "HELPSVR/eclipse/configuration/org.eclipse.osgi/.manager";

void AddWhenNotEmpty(std::vector<ListDirectory>* list, const std::string& directory) {
  if (!directory.empty()) list->push_back({directory, false});
}

std::string FileName(const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

bool StopAllServices(const InstallDirectories& directories) {
  std::vector<ListDirectory> from = {{directories.malvo, true},
                                     {directories.rzd, false},
                                     {directories.mudarn6, false},
                                     {directories.cindrax, false},
                                     {directories.commonBin, false}};
  AddWhenNotEmpty(&from, directories.toolkitBin);
  AddWhenNotEmpty(&from, directories.msgeditBin);
  AddWhenNotEmpty(&from, directories.helpServer);
  std::vector<ComponentView> list;
  if (!BuildComponentList(from, &list)) return false;
  LogWrite("Stopping all Services\n");
  for (ComponentView& component : list)
    if (StopService(component)) LogWrite("----Stopped:" + component.description + "\n");
  PostStopEHS(GetMovantaHome());
  LogWrite("\n");
  return true;
}

bool CreateInstanceByCode(const InstallDirectories& directories, const std::string& productCode,
                          const std::string& instanceName, const Warn& warn) {
  std::vector<ListDirectory> from;
  for (const std::string* directory :
       {&directories.rzd, &directories.mudarn6, &directories.commonBin, &directories.cindrax,
        &directories.toolkitBin, &directories.msgeditBin, &directories.helpServer})
    AddWhenNotEmpty(&from, *directory);
  std::vector<ComponentView> list;
  if (!BuildComponentList(from, &list)) return false;
  std::string descriptor = productCode + ".ini";
  for (ComponentView& component : list) {
    if (strcasecmp(component.productCode.c_str(), productCode.c_str()) != 0 &&
        strcasecmp(FileName(component.iniFile).c_str(), descriptor.c_str()) != 0)
      continue;
    if (!component.canCreateInstance) return true;
    if (!CreateInstance(component, instanceName) && warn) warn(kInstanceExistsWarning);
    return true;
  }
  return true;
}

bool WriteServicesStatus(const InstallDirectories& directories, const std::string& logFileName) {
  std::vector<ListDirectory> from = {{directories.malvo, true}};
  for (const std::string* directory :
       {&directories.rzd, &directories.mudarn6, &directories.cindrax, &directories.commonBin,
        &directories.toolkitBin, &directories.msgeditBin, &directories.helpServer})
    AddWhenNotEmpty(&from, *directory);
  std::vector<ComponentView> list;
  if (!BuildComponentList(from, &list)) return false;
  LogWrite("Getting Services Status\n");
  size_t separator = logFileName.find_last_of("/\\");
  if (separator == std::string::npos) return true;
  std::string text;
  for (const ComponentView& component : list) {
    text += component.productCode + "," +
            (component.templateInstance ? "ISINSTANCE" : "ISNOTINSTANCE") + "|" + component.task +
            ";" + component.serviceStateName + "\n";
  }
  return qfn::ReplaceFile(logFileName.substr(0, separator) + "/servicesStatus.tmp", text, 0600) ==
         0;
}

void PostStopEHS(const std::string& home) {
  std::string directory = FindSubdirectory(home, kHelpServerState);
  std::string pattern = (directory.empty() ? home + "/" + kHelpServerState : directory) + "/*.*";
  std::string text = "CQvrConfigApp::PostStopEHS: " + pattern + " removed successfuly!";
  bool failed = false;
  std::error_code error;
  if (!directory.empty()) {
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
      if (entry.symlink_status(error).type() == std::filesystem::file_type::directory) continue;
      if (::unlink(entry.path().c_str()) == 0) continue;
      if (!failed) text = "CQvrConfigApp::PostStopEHS: ";
      failed = true;
      text += "Failed to delete " + entry.path().string() + ": " + std::strerror(errno);
    }
  }
  LogWrite(text + "\n");
}

}  // namespace svcbase
