#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "jredeploy/deploy.h"
#include "jredeploy/directories.h"
#include "qfn/owner_only_file.h"
#include "qfn/program_usage.h"
#include "qfn/regular_file.h"

namespace jredeploy {

namespace {

constexpr const char* kFirstLog = "./jredeploy.log";
constexpr const char* kUsage =
    "usage: jredeploy -f1<response file> [-f2<log file>] [-s] [-SMS] [-verbose]";

// A reason the run ends for, in the log and on standard error, so that a user who runs
// the program by hand learns it without looking for the log.
void Refuse(const MethodTrace& trace, const std::string& reason) {
  trace.Write(reason);
  qfn::Failure("jredeploy", reason);
}

// Appends the first log to the true log (created 0600), then removes the first log.
void MoveLog(const std::string& trueLog) {
  qfn::RegularStream from(qfn::OpenRegularStream(kFirstLog, qfn::LinkRule::kRefuse));
  if (from) {
    std::unique_ptr<std::FILE, qfn::StreamCloser> to(qfn::OpenOwnerOnly(trueLog.c_str(), "w"));
    if (to) {
      std::vector<char> buffer(1 << 14);
      for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), from.get())) > 0;)
        std::fwrite(buffer.data(), 1, got, to.get());
    }
  }
  unlink(kFirstLog);
}

}  // namespace

std::string TrueLogDirectory(const std::string& trueLog, bool* noDirectory) {
  const size_t slash = trueLog.rfind('/');
  *noDirectory = slash == std::string::npos;
  if (slash == std::string::npos || slash == 0) return "";
  return trueLog.substr(0, slash);
}

int RunJreDeploy(const std::vector<std::string>& arguments, const std::string& ownFile) {
  // A help request is answered before the first log is written.
  if (!arguments.empty() && qfn::IsHelpOption(arguments[0])) return qfn::PrintUsage(kUsage);
  Switches switches;
  std::string installDirectory;
  std::string programDirectory;
  {
    MethodTrace trace(kFirstLog, "_tmain");
    const size_t slash = ownFile.rfind('/');
    if (ownFile.empty() || slash == std::string::npos) {
      qfn::Failure("jredeploy", "Cannot obtain operating path!");
      return kStartupFailure;
    }
    programDirectory = ownFile.substr(0, slash);
    switches = ReadSwitches(arguments, trace);
    if (!switches.unknown.empty()) {
      trace.SetExitValue(std::to_string(qfn::kUsageStatus));
      return qfn::UsageError("jredeploy", switches.unknown + " is no switch of this program",
                             kUsage);
    }
    if (switches.responseFile.empty()) {
      qfn::UsageError("jredeploy", "no response file (-f1) given", kUsage);
      trace.Write("Cannot locate iss file, f1 switch null");
      trace.SetExitValue("1");
      return kNoResponseFile;
    }
    if (switches.responseFile.find("setup.iss") != std::string::npos) {
      trace.Write("Java Install Requested!");
      const std::string guid = GetSetupGUID(switches.responseFile);
      installDirectory = ReadInstallDirectory(switches.responseFile, guid);
      if (installDirectory == "NONE") {
        Refuse(trace, "Cannot locate Java install target directory from " + switches.responseFile);
        trace.SetExitValue("2");
        return kNoInstallDirectory;
      }
    } else {
      trace.Write("Java Uninstall Requested!");
      installDirectory = GetJavaInstallPath();
      if (installDirectory.empty()) {
        Refuse(trace, "Cannot locate install directory from registry");
        trace.SetExitValue("2");
        return kNoInstallDirectory;
      }
    }
    trace.Write("True LogFile is " + switches.trueLog);
    bool noDirectory = false;
    const std::string logDirectory = TrueLogDirectory(switches.trueLog, &noDirectory);
    if (noDirectory)
      trace.Write("Logging may fail, cannot isolate the directory from the True LogFile above.");
    else if (!logDirectory.empty())
      CreateDirectoryTree(logDirectory);
  }
  if (!switches.trueLog.empty()) MoveLog(switches.trueLog);
  MethodTrace trace(switches.trueLog.empty() ? kFirstLog : switches.trueLog, "_tmain");
  trace.Write("Files Path ..... " + programDirectory);
  trace.Write("Install Path ... " + installDirectory);
  int result;
  const bool removing = CheckRegistry();
  if (removing) {
    trace.Write("Java is installed, will be uninstalled");
    result = UninstallJava(switches.responseFile);
    // The program removes itself once it has removed the runtime: the copy in the system
    // directory that the removal list starts.
    if (result == kSuccess) unlink(ownFile.c_str());
  } else {
    result = InstallJava(programDirectory, installDirectory, ownFile);
  }
  if (result != kSuccess)
    qfn::Failure("jredeploy",
                 "the Java runtime's " + std::string(removing ? "removal" : "install") +
                     " failed (status " + std::to_string(result) + "); its steps are in " +
                     (switches.trueLog.empty() ? std::string(kFirstLog) : switches.trueLog));
  trace.SetExitValue(std::to_string(result));
  return result;
}

}  // namespace jredeploy
