/*
 * Removes an installed Java runtime by one of two routes and returns the outcome as a code.
 * UninstallJava picks the route by whether the tool's own uninstall key opens: without it,
 * UninstallHelmoraJava runs the command that the runtime's installer left in the registry; with
 * it, the keys are deleted first and the runtime's directory last. The delegated route counts as
 * done when the installer's key is gone, whatever exit code the child gave.
 */
#include <chrono>
#include <optional>

#include "jredeploy/deploy.h"
#include "jredeploy/directories.h"
#include "jredeploy_settings.h"
#include "qfn/command_line.h"
#include "qfn/settings.h"
#include "qfn/spawn.h"
#include "registry_key.h"

namespace jredeploy {

namespace {

// The GUID keeps its braces: {A1-B2} gives a key ending in InstallShield_{A1-B2}. An empty GUID is
// not rejected here; the caller finds out when the key does not open.
std::string InstallShieldKey(const std::string& guid) {
  return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\InstallShield_" + guid;
}

}  // namespace

int UninstallHelmoraJava(const std::string& responseFile) {
  MethodTrace trace("UninstallHelmoraJava");
  // Set ahead of the early returns, so that each of them is logged as a failure; the last check
  // alone changes it to RC=0.
  trace.SetExitValue("RC=4");
  trace.Write("ARG: " + responseFile);
  const std::string keyPath = InstallShieldKey(GetSetupGUID(responseFile));
  std::string command;
  {
    RegistryKey key;
    if (key.Open(keyPath.c_str()) != QREG_SUCCESS) {
      trace.Write("Unable to open registry key HKLM\\" + keyPath);
      trace.Write("Java for passed file " + responseFile + " not installed");
      return kFailed;
    }
    std::string displayName;
    // The name is used for the log alone, yet an entry without it ends the removal before anything
    // is run.
    if (!key.ReadText("DisplayName", &displayName)) {
      trace.Write("Unable to get DisplayName for key HKLM\\" + keyPath +
                  ", cannot uninstall Helmora Java");
      return kFailed;
    }
    trace.Write("Attempting to uninstall " + displayName);
    if (!key.ReadText("UninstallString", &command)) return kFailed;
  }
  trace.Write("Uninstall command from registry is " + command);
  // The command is split into words and run without a shell, so that nothing in the
  // registry value can add commands; its program must be named by an absolute path.
  std::optional<std::vector<std::string>> words = qfn::SplitCommandLine(command);
  if (!words || words->empty() || (*words)[0].empty() || (*words)[0][0] != '/') {
    trace.Write("Uninstall command " + command + " does not name a program by its absolute path");
    return kFailed;
  }
  // Added as whole words, so a response file path with spaces stays one argument. "/opt/u
  // -runfromtemp" runs as /opt/u, -runfromtemp, /s, /f1<path>.
  words->push_back("/s");
  words->push_back("/f1" + responseFile);
  trace.Write("Uninstall command modified is " + command + " /s /f1" + responseFile);
  trace.Write("Creating uninstall process");
  qfn::SpawnRequest request;
  request.program = (*words)[0];
  request.argv = *words;
  request.stdoutFd = 1;
  request.stderrFd = 2;
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  if (child.error != 0) {
    trace.Writef("CreateProcess Error: %d", child.error);
    return kFailed;
  }
  int error = 0;
  const int64_t seconds = qfn::ReadSetting(kUninstallTimeout);
  // Tests whether there is an exit code, not its value: a child that ends with an error still goes
  // on to the key check below.
  if (!qfn::WaitForExitCodeWithin(child.pid, std::chrono::seconds(seconds), &error)) {
    trace.Writef("Uninstall process still running after %lld seconds, ended",
                 static_cast<long long>(seconds));
    return kFailed;
  }
  RegistryKey again;
  if (again.Open(keyPath.c_str()) != QREG_SUCCESS) {
    trace.Write("Java at HKLM\\" + keyPath + " has been uninstalled.");
    trace.SetExitValue("RC=0");
    return kSuccess;
  }
  trace.Write("Java at HKLM\\" + keyPath + " remains.");
  trace.Write("Java must be uninstalled manually.");
  return kFailed;
}

int UninstallJava(const std::string& responseFile) {
  MethodTrace trace("UninstallJava");
  {
    RegistryKey deployKey;
    if (deployKey.Open(kDeployUninstallKey) != QREG_SUCCESS) {
      trace.Write("Java appears to be installed, but not by Deploy.");
      trace.Write("Java will uninstall current Java.");
      const int result = UninstallHelmoraJava(responseFile);
      trace.SetExitValue(std::to_string(result));
      return result;
    }
  }
  trace.SetExitValue("4");
  // Comes before the runtime key and the files, so a failure here leaves both untouched.
  if (int32_t error = QREG_DeleteTree(QREG_HKEY_LOCAL_MACHINE, kDeployUninstallKey);
      error != QREG_SUCCESS) {
    trace.Writef("Cannot delete %s ERROR: %s", kDeployUninstallKey, ErrorText(error).c_str());
    return kFailed;
  }
  std::string javaHome;
  {
    RegistryKey runtimeKey;
    if (runtimeKey.Open(kRuntimeKey) != QREG_SUCCESS) {
      trace.Write(std::string("Cannot open registry key HKLM\\") + kRuntimeKey +
                  " Java is not installed");
      return kFailed;
    }
    // The home has to be read before the runtime key is deleted below, since nothing else here
    // tells which directory to remove.
    if (!runtimeKey.ReadText("JavaHome", &javaHome)) {
      trace.Write("Java appears to be installed, but JavaHome not available");
      return kFailed;
    }
  }
  QREG_DeleteTree(QREG_HKEY_LOCAL_MACHINE, kRuntimeKey);
  // JavaHome names the jre directory, as in /opt/java/jre; the directory to delete is the one
  // above it, /opt/java.
  const std::string home = RuntimeHome(javaHome);
  trace.Write("Java installed in " + home);
  trace.Write("Delete home directory");
  DeleteDirectory(home);
  trace.SetExitValue("0");
  return kSuccess;
}

}  // namespace jredeploy
