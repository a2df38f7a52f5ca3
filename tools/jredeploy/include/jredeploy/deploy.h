// jredeploy: installs the Java runtime from the cabinet beside the program and records it
// in the registry, or removes it again. Each routine logs through MethodTrace.
#pragma once

#include <string>
#include <vector>

#include "jredeploy/method_trace.h"

namespace jredeploy {

// Registry keys below HKEY_LOCAL_MACHINE.
inline constexpr const char* kRuntimeKey = "Software\\Helmora\\Java2 Runtime Environment\\1.5.0";
inline constexpr const char* kDeployUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Helmora Java 1.5.0 Deploy";
inline constexpr const char* kDisplayName = "Helmora Java 1.5.0 Deploy";

// Exit codes of a run.
enum : int {
  kSuccess = 0,
  kNoResponseFile = 1,
  kNoInstallDirectory = 2,
  kFailed = 4,
  kStartupFailure = -1,
};

struct Switches {
  std::string responseFile;  // f1
  std::string trueLog;       // f2
  std::string unknown;       // the first switch the program does not know, if any
};

// The arguments after the program name; unknown ones are logged.
Switches ReadSwitches(const std::vector<std::string>& arguments, const MethodTrace& trace);

// The set-up GUID from the first line of an installer response file ("[{GUID}-DlgOrder]"
// gives "{GUID}"); empty when the file cannot be read or the line has no "-DlgOrder".
std::string GetSetupGUID(const std::string& responseFile);
// The set-up GUID of a first line, or nothing when it lacks "-DlgOrder".
std::string SetupGUIDOfLine(const std::string& line, bool* found);
// szDir of the section "<GUID>-SdAskDestPath-0"; "NONE" when missing or too long.
std::string ReadInstallDirectory(const std::string& responseFile, const std::string& guid);

// The runtime's home below a JavaHome value: the text before "/jre" when it holds one.
std::string RuntimeHome(const std::string& javaHome);
// The directory to create for a true log path; empty when there is none to create (a name
// without "/" or one directly in "/"), and noDirectory is set for a name without "/".
std::string TrueLogDirectory(const std::string& trueLog, bool* noDirectory);

std::string GetJavaInstallPath();
bool CheckRegistry();
int InstallJava(const std::string& filesDirectory, const std::string& installDirectory,
                const std::string& ownFile);
int CreateJavaRegKeys(const std::string& installDirectory);
int CreateJavaUninstallKeys(const std::string& uninstallerPath);
int UninstallJava(const std::string& responseFile);
int UninstallHelmoraJava(const std::string& responseFile);

// The whole run: arguments after the program name, the program's own file.
int RunJreDeploy(const std::vector<std::string>& arguments, const std::string& ownFile);

}  // namespace jredeploy
