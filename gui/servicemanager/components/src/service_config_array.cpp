#include "svccomponents/service_config_array.h"

#include <dirent.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "qfn/path.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_operations.h"

namespace svccomponents {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

bool CaseLess(const std::string& a, const std::string& b) {
  int order = strcasecmp(a.c_str(), b.c_str());
  return order != 0 ? order < 0 : a < b;
}

std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool IsDatabaseAgent(const std::string& name) {
  std::string code = UpperCase(name.substr(0, 3));
  return code == "QBV" || code == "QYL" || code == "XJN" || code == "QXR";
}

// The instance entry of an instance file's "Add=" line.
std::string InstanceEntry(const std::string& line) {
  size_t separator = line.find_last_of("\\/");
  std::string entry =
      separator != std::string::npos ? line.substr(separator + 1) : line.substr(line.find('=') + 1);
  size_t first = entry.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return entry.substr(first, entry.find_last_not_of(' ') - first + 1);
}

// A database agent's instance is listed only while its product's instance file names it.
bool InstanceActive(const std::string& directory, const std::string& name) {
  std::string file = FindFileNoCase(directory, UpperCase(name.substr(0, 3)) + "inc.ini");
  std::vector<std::string> lines;
  if (!ReadDescriptorLines(file, &lines)) return false;
  for (const std::string& line : lines)
    if (line.find("Add=") != std::string::npos && SameText(InstanceEntry(line), name)) return true;
  return false;
}

}  // namespace

std::vector<std::string> SearchFiles(const std::string& directory, const std::string& pattern) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.empty() ? "." : directory.c_str()));
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
    if (names.size() == kSearchNamesCap) {
      svcbase::LogWrite("Search " + Join(directory, pattern) + ": more than " +
                        std::to_string(kSearchNamesCap) + " names, the rest left out\n");
      break;
    }
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), CaseLess);
  return names;
}

std::string FindFileNoCase(const std::string& directory, const std::string& name) {
  std::string exact = Join(directory, name);
  if (access(exact.c_str(), F_OK) == 0) return exact;
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.empty() ? "." : directory.c_str()));
  if (dir == nullptr) return exact;
  while (dirent* entry = readdir(dir.get()))
    if (strcasecmp(entry->d_name, name.c_str()) == 0) return Join(directory, entry->d_name);
  return exact;
}

bool IsSuiteService(const std::string& keyName, const std::string& displayName) {
  static const char* const kDisplayParts[] = {"QUENDAL",
                                              "SARVIK ENTERPRISE PORTAL",
                                              "SARVIK ENTERPRISE MONITORING",
                                              "SARVIK WAREHOUSE PROXY",
                                              "SARVIK QUILLAX",
                                              "WAREHOUSE SUMMARIZATION AND PRUNING AGENT",
                                              "MONITORING AGENT FOR ",
                                              "ECLIPSE HELPER SERVICE FOR PORTRIM",
                                              "APMORA FOR "};
  std::string display = UpperCase(displayName);
  std::string key = UpperCase(keyName);
  for (const char* part : kDisplayParts)
    if (display.find(part) != std::string::npos) return true;
  if (key.rfind("MOVANTA_", 0) == 0 || key.rfind("MOVANTA-", 0) == 0) return true;
  if (key.size() < 6) return false;
  if (key[0] == 'Q' && key.compare(3, 3, "RZD") == 0) return true;
  for (const char* prefix : {"XRY", "XPD", "XGU", "XTF"})
    if (key.rfind(prefix, 0) == 0) return true;
  return false;
}

CServiceConfigArray::CServiceConfigArray(ComponentConstructors constructors)
    : constructors_(std::move(constructors)) {}

bool CServiceConfigArray::IsListed(const std::string& descriptor) {
  std::vector<std::string> lines;
  DescriptorRead read = ReadDescriptor(descriptor, &lines);
  // In batch mode every descriptor is listed, unless it is too large to be read at all.
  if (svcbase::IsBatchMode()) return read != DescriptorRead::kTooLarge;
  return read == DescriptorRead::kRead && !HasLine(lines, "[Invisible]");
}

void CServiceConfigArray::Append(ComponentPointer object, const char* kind,
                                 const std::string& from) {
  if (object == nullptr) {
    svcbase::LogWrite(std::string("No ") + kind + " made from " + from + "\n");
    return;
  }
  objects_.push_back(std::move(object));
}

void CServiceConfigArray::AppendFile(
    const std::function<ComponentPointer(const std::string&)>& make, const char* kind,
    const std::string& descriptor) {
  if (!make) {
    svcbase::LogWrite(std::string("No constructor for ") + kind + ": " + descriptor + " skipped\n");
    return;
  }
  Append(make(descriptor), kind, descriptor);
}

bool CServiceConfigArray::Listed(const std::string& descriptor) const {
  std::string resolved = Resolved(descriptor);
  for (const ComponentPointer& object : objects_)
    if (!object->GetINIFile().empty() && Resolved(object->GetINIFile()) == resolved) return true;
  return false;
}

bool CServiceConfigArray::BuildArray(const std::string& directory, bool scanServerDirectory,
                                     bool allServerDescriptors) {
  svcbase::MethodTrace trace("CServiceConfigArray::BuildArray", directory);
  const std::string dir = qfn::NativePath(directory);
  try {
    if (scanServerDirectory) {
      for (const std::string& name :
           SearchFiles(dir, allServerDescriptors ? "*malvo.ini" : "qhbmalvo.ini")) {
        if (SameText(name, "qhbmalvo.ini") || SameText(name, "qvrmalvo.ini")) continue;
        std::string path = Join(dir, name);
        if (IsListed(path)) AppendFile(constructors_.agentFile, "agent", path);
      }
      // Batch mode lists every descriptor there is; a server directory without the server's
      // descriptor holds no monitoring server (its constructor would end the scan).
      const std::string serverDescriptor = FindFileNoCase(dir, "qhbmalvo.ini");
      if (access(serverDescriptor.c_str(), F_OK) == 0 && IsListed(serverDescriptor)) {
        if (constructors_.malvoDirectory)
          Append(constructors_.malvoDirectory(dir), "monitoring server", dir);
        else
          svcbase::LogWrite("No constructor for monitoring server: " + dir + " skipped\n");
      }
    }
    for (const std::string& name : SearchFiles(dir, "*rzd*.ini")) {
      if (SameText(name, "Qvrrzd.ini")) continue;
      if (IsDatabaseAgent(name) && name.find('_') != std::string::npos &&
          !InstanceActive(dir, name))
        continue;
      std::string path = Join(dir, name);
      if (IsListed(path)) AppendFile(constructors_.agentFile, "agent", path);
    }
    for (const std::string& name : SearchFiles(dir, "*app.ini")) {
      std::string path = Join(dir, name);
      if (!IsListed(path)) continue;
      if (SameText(name, "qjnapp.ini"))
        AppendFile(constructors_.browserClient, "browser client", path);
      else
        AppendFile(constructors_.javaApp, "Java application", path);
    }
    if (directory.find("LDAP") != std::string::npos ||
        directory.find("ldap") != std::string::npos ||
        directory.find("COMMON") != std::string::npos ||
        directory.find("common") != std::string::npos) {
      for (const std::string& name : SearchFiles(dir, "*malvo.ini")) {
        std::string path = Join(dir, name);
        // The first scan of a server directory may have taken it already.
        if (Listed(path)) continue;
        if (IsListed(path)) AppendFile(constructors_.agentFile, "agent", path);
      }
    }
  } catch (...) {
    trace.Log("a component could not be made; the scan ends");
    trace.SetExitText("false");
    return false;
  }
  trace.SetExitText("true");
  return true;
}

bool CServiceConfigArray::AddToArray(const std::string& machine, uint32_t* error) {
  svcbase::MethodTrace trace("CServiceConfigArray::AddToArray", machine);
  std::vector<std::unique_ptr<CServiceNT>> services;
  size_t count = kMachineServicesCap;
  if (!ObtainServices(machine, &services, &count, error)) {
    trace.SetExitText("false");
    return false;
  }
  for (std::unique_ptr<CServiceNT>& service : services) {
    std::string name = service->GetName();
    if (!IsSuiteService(name, service->GetDisplayName())) {
      trace.Log("not the suite's: " + name + " " + service->GetDisplayName());
      continue;
    }
    // The program's name comes without its ".EXE": compared with it put back.
    bool server = SameText(service->GetExecutableName() + ".EXE", "malvo.exe");
    const auto& make = server ? constructors_.malvoService : constructors_.agentService;
    const char* kind = server ? "monitoring server" : "agent";
    if (!make) {
      svcbase::LogWrite(std::string("No constructor for ") + kind + ": service " + name +
                        " skipped\n");
      continue;
    }
    Append(make(std::move(service)), kind, "service " + name);
  }
  trace.SetExitText("true");
  return true;
}

ComponentPointer CServiceConfigArray::RemoveObject(const CServiceConfigObject* object) {
  auto found =
      std::find_if(objects_.begin(), objects_.end(),
                   [object](const ComponentPointer& held) { return held.get() == object; });
  if (found == objects_.end()) return nullptr;
  ComponentPointer taken = std::move(*found);
  objects_.erase(found);
  return taken;
}

CServiceConfigObject* CServiceConfigArray::FindByProductCode(const std::string& productCode) const {
  for (const ComponentPointer& object : objects_)
    if (SameText(object->GetProductCode(), productCode)) return object.get();
  return nullptr;
}

}  // namespace svccomponents
