#include <string>

#include "jredeploy/deploy.h"
#include "jredeploy/directories.h"
#include "registry_key.h"

namespace jredeploy {

namespace {

int32_t WriteText(QREG_HKEY key, const char* name, uint32_t type, const std::string& text) {
  return QREG_SetValue(key, name, type, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

std::string WithSlash(const std::string& directory) {
  return !directory.empty() && directory.back() == '/' ? directory : directory + "/";
}

// The runtime key's JavaHome, logging why there is none; false then.
bool ReadJavaHome(const MethodTrace& trace, std::string* javaHome) {
  RegistryKey key;
  if (key.Open(kRuntimeKey) != QREG_SUCCESS) {
    trace.Write(std::string("Cannot open registry key HKLM\\") + kRuntimeKey +
                " Java is not installed");
    return false;
  }
  if (!key.ReadText("JavaHome", javaHome)) {
    trace.Write("Java appears to be installed, but JavaHome not available");
    return false;
  }
  return true;
}

}  // namespace

std::string RuntimeHome(const std::string& javaHome) {
  // Only a whole "jre" part counts: "/opt/jre1/jre" is the runtime of "/opt/jre1".
  std::string home = javaHome;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home.size() >= 4 && home.compare(home.size() - 4, 4, "/jre") == 0)
    return home.substr(0, home.size() - 4);
  const size_t inner = home.find("/jre/");
  return inner == std::string::npos ? home : home.substr(0, inner);
}

std::string GetJavaInstallPath() {
  MethodTrace trace("GetJavaInstallPath");
  std::string javaHome;
  if (!ReadJavaHome(trace, &javaHome)) {
    trace.SetExitValue("NULL");
    return "";
  }
  std::string home = RuntimeHome(javaHome);
  trace.Write("Java installed, home is " + home);
  trace.SetExitValue(home);
  return home;
}

bool CheckRegistry() {
  MethodTrace trace("CheckRegistry");
  std::string javaHome;
  if (!ReadJavaHome(trace, &javaHome)) {
    trace.SetExitValue("false");
    return false;
  }
  trace.Write("Java installed, home is " + javaHome);
  trace.SetExitValue("true");
  return true;
}

int CreateJavaRegKeys(const std::string& installDirectory) {
  MethodTrace trace("CreateJavaRegKeys");
  trace.SetExitValue("1");
  RegistryKey key;
  if (int32_t error = key.Create(kRuntimeKey); error != QREG_SUCCESS) {
    trace.Writef("Cannot create key %s ERROR: %s", kRuntimeKey, ErrorText(error).c_str());
    return 1;
  }
  const std::string base = WithSlash(installDirectory);
  const std::pair<const char*, std::string> values[] = {
      {"JavaHome", base + "jre"},
      {"MicroVersion", "0"},
      {"RuntimeLib", base + "jre/bin/classic/libjvm.so"}};
  for (const auto& [name, text] : values) {
    if (int32_t error = WriteText(key.get(), name, QREG_SZ, text); error != QREG_SUCCESS) {
      trace.Writef("Cannot add value %s to key %s ERROR: %s", name, kRuntimeKey,
                   ErrorText(error).c_str());
      return 1;
    }
  }
  trace.SetExitValue("0");
  return 0;
}

int CreateJavaUninstallKeys(const std::string& uninstallerPath) {
  MethodTrace trace("CreateJavaUninstallKeys");
  RegistryKey key;
  if (int32_t error = key.Create(kDeployUninstallKey); error != QREG_SUCCESS) {
    trace.Writef("Cannot create key %s ERROR: %s", kDeployUninstallKey, ErrorText(error).c_str());
    trace.SetExitValue("1");
    return 1;
  }
  const std::string command =
      uninstallerPath + " -f1%SystemRoot%/uninstall.iss -f2%SystemDrive%/Uninstall_DeployJava.log";
  const std::pair<const char*, std::pair<uint32_t, std::string>> values[] = {
      {"UninstallString", {QREG_EXPAND_SZ, command}}, {"DisplayName", {QREG_SZ, kDisplayName}}};
  for (const auto& [name, value] : values) {
    if (int32_t error = WriteText(key.get(), name, value.first, value.second);
        error != QREG_SUCCESS) {
      trace.Writef("Cannot add value %s to key %s ERROR: %s", name, kDeployUninstallKey,
                   ErrorText(error).c_str());
      trace.SetExitValue("1");
      return 1;
    }
  }
  trace.SetExitValue("0");
  return 0;
}

}  // namespace jredeploy
