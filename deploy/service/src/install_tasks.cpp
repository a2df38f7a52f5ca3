// INSTALL and UNINSTALL: the server's installer command, its tokens replaced by local
// directories, run without a command interpreter; success is read from the installer's
// new log files, or for the patch program from its exit code. An install that restarts
// the hosting agent reports first and runs the installer through a script that records
// its exit code for the COMPLETE_INSTALL task after the restart.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qfn/system_error.h"
#include "qpl/process.h"
#include "qpl/util.h"
#include "service_internal.h"

namespace qpl_service {
namespace {

constexpr char kScriptName[] = "runcmd.bat";
// The exit-code file while the installer runs; renamed to rc.txt once the code is in it.
constexpr char kRcPending[] = "rc.txt.new";
// The unpacked bundles of the common components, removed after a restarting install.
constexpr const char* kComponentCodes[] = {"cl", "mx", "vn", "xv", "xw", "xq", "zk", "wj", "wd"};

std::string Home() {
  std::string home = InstallationHome() != nullptr ? qfn::NativePath(InstallationHome()) : "";
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

std::string InstallerDirectory() { return Home() + "/" + QPL::kInstallerDirectory; }

std::string ReplaceAll(std::string text, const std::string& find, const std::string& with) {
  for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + with.size()))
    text.replace(at, find.size(), with);
  return text;
}

bool NamesPatchProgram(const std::string& command) {
  std::string lower(command);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(tolower(c)); });
  return lower.find("movantapatch") != std::string::npos;
}

void Fail(TaskQueueElem* task, TASK_RC code, const std::string& parameter) {
  task->setRetMsgId(getMsgId(code));
  task->setRetMsgParm(QPL::String(parameter.c_str()));
}

// Writes the script owner-only and executable for its owner, through a new file renamed
// over an older one, so that no link or other user's file is followed.
bool WriteScript(const std::string& path, const std::string& text) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  bool written = fchmod(fd, 0700) == 0;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  written = close(fd) == 0 && written;
  if (written && rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

}  // namespace

std::string MaskedCommand(const std::string& command) {
  return qfn::MaskSecretEntries(command, qfn::MaskSecret("secret"));
}

std::string ReadRcInfo(const std::string& content) {
  static const std::string kMarker = "RC_INFO:";
  const size_t at = content.find(kMarker);
  if (at == std::string::npos) return std::string();
  const char* blanks = " \t\r\n\f\v";
  const std::string rest = content.substr(at + kMarker.size());
  const size_t first = rest.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return rest.substr(first, rest.find_last_not_of(blanks) - first + 1);
}

std::string InstallScript(const std::string& depot, const std::string& product) {
  const auto in = [&](const std::string& name) { return qfn::ShellQuote(depot + name); };
  // The outcome files are the service's: the installer's output goes to the standard
  // output and error the service opened, and the exit code into the file it opened as the
  // script's standard input, which only then takes the name rc.txt (a rename replaces
  // whatever is at that name and never writes through it).
  std::string script = "#!/bin/sh\n";
  script += "umask 077\n";
  script += "\"$@\" </dev/null\n";
  script += "RETCODE=$?\n";
  script += "echo \"$RETCODE\" >&0\n";
  script += "mv -f -T " + in(kRcPending) + " " + in("rc.txt") + "\n";
  for (const char* code : kComponentCodes) script += "rm -rf " + in(code) + "\n";
  std::string directory(product);
  std::transform(directory.begin(), directory.end(), directory.begin(),
                 [](unsigned char c) { return static_cast<char>(tolower(c)); });
  script += "rm -rf " + in(directory) + "\n";
  script += "rm -f " + in(kScriptName) + "\n";
  script += "exit \"$RETCODE\"\n";
  return script;
}

OutcomeFiles::OutcomeFiles(const std::string& depot) {
  RAS1_DECLARE("QPL");
  // An earlier run's result must not be read for this one.
  unlink((depot + "rc.txt").c_str());
  const char* names[] = {kRcPending, "stdout.txt", "stderr.txt"};
  for (int i = 0; i < 3; ++i) {
    const std::string path = depot + names[i];
    unlink(path.c_str());  // a name, or a link planted there, goes; nothing it points to
    fds_[i] = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fds_[i] < 0) {
      RAS1_TRACE(RAS1_ERROR, "Unable to create the install outcome file %s: %s", path.c_str(),
                 qfn::SystemErrorText(errno).c_str());
      return;
    }
  }
}

OutcomeFiles::~OutcomeFiles() {
  for (int fd : fds_)
    if (fd >= 0) close(fd);
}

bool OutcomeFiles::ok() const { return fds_[0] >= 0 && fds_[1] >= 0 && fds_[2] >= 0; }

bool RunInstaller(const QPL::String& command, int& exitCode) {
  QPL::String out, err;
  return QPL::Util::runCommand(command, exitCode, out, err, QPL::String(), false);
}

bool RunInstallScript(const QPL::String& command, int& exitCode) {
  const OutcomeFiles files(AgentDepot());
  if (!files.ok()) return false;
  QPL::Process process(command);
  process.useStandardFiles(files.exitCode(), files.output(), files.errors());
  return process.start() && process.wait(&exitCode);
}

}  // namespace qpl_service

using qpl_service::Narrow;

QPL::String replaceTokens(const QPL::String& command, const QPL::String& product,
                          const QPL::String& version) {
  RAS1_DECLARE("QPL");
  const std::string text = Narrow(command);
  RAS1_TRACE(RAS1_DETAIL, "Received String is [%s]", qpl_service::MaskedCommand(text).c_str());
  const std::string& depot = qpl_service::AgentDepot();
  std::string deployDirectory = depot + Narrow(product);
  if (product != "mx") deployDirectory += "/" + Narrow(version);
  std::string resolved = qpl_service::ReplaceAll(text, "|DEPLOYDIR|", deployDirectory);
  resolved = qpl_service::ReplaceAll(resolved, "|QUENDALHOME|", qpl_service::Home());
  resolved = qpl_service::ReplaceAll(resolved, "|DEPOTDIR|", depot);
  RAS1_TRACE(RAS1_DETAIL, "Resolved String is [%s]", qpl_service::MaskedCommand(resolved).c_str());
  return QPL::String(resolved.c_str());
}

void findLogFiles(std::vector<QPL::String>& logs) {
  RAS1_DECLARE("QPL");
  const std::string directory = qpl_service::InstallerDirectory();
  RAS1_TRACE(RAS1_DETAIL, "Log file pattern [%s/*.log]", directory.c_str());
  DIR* listing = opendir(directory.c_str());
  size_t found = 0;
  if (listing != nullptr) {
    while (const dirent* entry = readdir(listing)) {
      if (fnmatch("*.log", entry->d_name, 0) != 0) continue;
      RAS1_TRACE(RAS1_DETAIL, "Found logfile [%s]", entry->d_name);
      logs.emplace_back(entry->d_name);
      ++found;
    }
    closedir(listing);
  }
  if (found == 0) RAS1_TRACE(RAS1_DETAIL, "No log files found");
}

TASK_RC checkInstallSuccess(TaskQueueElem* task, const QPL::String& command,
                            const std::vector<QPL::String>& before) {
  RAS1_DECLARE("QPL");
  TASK_RC result = TASK_SUCCESS;
  std::vector<QPL::String> now;
  findLogFiles(now);
  const std::string shown = qpl_service::MaskedCommand(Narrow(command));
  for (const QPL::String& name : now) {
    if (std::find(before.begin(), before.end(), name) != before.end()) continue;
    const std::string path = qpl_service::InstallerDirectory() + "/" + Narrow(name);
    RAS1_TRACE(RAS1_DETAIL, "New log file [%s]", path.c_str());
    char* buffer = nullptr;
    std::string info;
    if (QPL::Util::readFile(path.c_str(), &buffer) != 0) {
      RAS1_TRACE(RAS1_ERROR, "readFile failed for [%s]", Narrow(name).c_str());
    } else if (buffer == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "readFile returned NULL buffer for [%s]", Narrow(name).c_str());
    } else {
      const std::string content(buffer);
      info = qpl_service::ReadRcInfo(content);
      RAS1_TRACE(RAS1_DETAIL, "index:%d, length:%d",
                 static_cast<int>(content.find("RC_INFO:") == std::string::npos
                                      ? -1
                                      : static_cast<long>(content.find("RC_INFO:"))),
                 static_cast<int>(content.size()));
      if (info.empty())
        RAS1_TRACE(RAS1_DETAIL, "RC_INFO: not found in [%s]", Narrow(name).c_str());
      else
        RAS1_TRACE(RAS1_DETAIL, "Found RC_INFO:%s", info.c_str());
    }
    free(buffer);
    if (Narrow(name).rfind("Abort", 0) == 0) {
      RAS1_TRACE(RAS1_DETAIL, "Log file starts with Abort.");
      result = TASK_INSTALL_FAILED;
      qpl_service::Fail(task, result, shown + "," + (info.empty() ? "ABORT" : info));
    } else if (!info.empty()) {
      result = TASK_INSTALL_INFO;
      qpl_service::Fail(task, result, info);
    }
  }
  return result;
}

void setupForRestart(QPL::String& command, TaskQueueElem* task) {
  RAS1_DECLARE("QPL");
  const std::string& depot = qpl_service::AgentDepot();
  const std::string script = depot + qpl_service::kScriptName;
  RAS1_TRACE(RAS1_DETAIL, "Constructing install only script");
  // Started through the shell, so that the script needs no execute bit of its own.
  command = QPL::String(("/bin/sh " + qfn::ShellQuote(script) + " " + Narrow(command)).c_str());
  if (!qpl_service::WriteScript(script,
                                qpl_service::InstallScript(depot, Narrow(task->getProduct()))))
    RAS1_TRACE(RAS1_ERROR, "Unable to write the install only script %s", script.c_str());
}

TASK_RC install(TaskQueueElem* task) {
  RAS1_DECLARE("QPL");
  QPL::String command = replaceTokens(task->getContext(), task->getProduct(), task->getVersion());
  const bool restart = task->getOptional() == "REQUIRES_RESTART";
  if (restart) {
    RAS1_TRACE(RAS1_DETAIL, "Generating post install script");
    setupForRestart(command, task);
    RAS1_TRACE(RAS1_DETAIL, "Sleeping for 5 seconds...");
    std::this_thread::sleep_for(std::chrono::milliseconds(qpl_service::RestartReportPauseMs()));
    task->returnAsyncStatus(TASK_SUCCESS);
  }
  std::vector<QPL::String> before;
  findLogFiles(before);
  const std::string shown = qpl_service::MaskedCommand(Narrow(command));
  RAS1_TRACE(RAS1_DETAIL, "Install command is [%s]", shown.c_str());
  RAS1_TRACE(RAS1_DETAIL, "Executing install command %s", shown.c_str());
  int exitCode = 0;
  TASK_RC result = TASK_SUCCESS;
  const bool started = restart ? qpl_service::RunInstallScript(command, exitCode)
                               : qpl_service::RunInstaller(command, exitCode);
  if (!started) {
    result = TASK_INSTALL_NOT_STARTED;
    RAS1_TRACE(RAS1_ERROR, "%s Failed to start install command [%s]", "QPL1030E", shown.c_str());
    qpl_service::Fail(task, result, shown);
  } else {
    RAS1_TRACE(RAS1_DETAIL, "Install returned rc %d", exitCode);
    if (qpl_service::NamesPatchProgram(Narrow(command))) {
      if (exitCode != 0) {
        result = TASK_INSTALL_FAILED;
        RAS1_TRACE(RAS1_ERROR, "%s Bad return code [%d] from install command [%s]", "QPL1031E",
                   exitCode, shown.c_str());
        qpl_service::Fail(task, result, shown + "," + std::to_string(exitCode));
      }
    } else {
      result = checkInstallSuccess(task, command, before);
      // Installers end with non-zero codes on success states too; the logs decide.
      if (result == TASK_SUCCESS && exitCode != 0)
        RAS1_TRACE(RAS1_ERROR, "Warning: install command ended with rc %d and no failure log",
                   exitCode);
    }
  }
  RAS1_TRACE(RAS1_DETAIL, "Return code is %d", static_cast<int>(result));
  return result;
}

TASK_RC uninstall(TaskQueueElem* task) {
  RAS1_DECLARE("QPL");
  std::vector<QPL::String> before;
  findLogFiles(before);
  const QPL::String resolved =
      replaceTokens(task->getContext(), task->getProduct(), task->getVersion());
  const QPL::String command = QPL::String(
      qpl_service::ReplaceAll(Narrow(resolved), "_Silent_Install.txt", "_silent_uninstall.txt")
          .c_str());
  const std::string shown = qpl_service::MaskedCommand(Narrow(command));
  RAS1_TRACE(RAS1_DETAIL, "UnInstall command is [%s]", shown.c_str());
  int exitCode = 0;
  QPL::String out, err;
  TASK_RC result = TASK_SUCCESS;
  if (!QPL::Util::runCommand(command, exitCode, out, err, QPL::String(), false)) {
    result = TASK_UNINSTALL_NOT_STARTED;
    RAS1_TRACE(RAS1_ERROR, "%s Failed to start uninstall command [%s]", "QPL1033E", shown.c_str());
    qpl_service::Fail(task, result, shown);
  } else {
    RAS1_TRACE(RAS1_DETAIL, "Uninstall returned rc %d", exitCode);
    result = checkInstallSuccess(task, command, before);
  }
  RAS1_TRACE(RAS1_DETAIL, "Return code is %d", static_cast<int>(result));
  return result;
}
