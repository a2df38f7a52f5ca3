#include "svcportal/single_sign_on.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "qfn/environment.h"
#include "qfn/owner_only_file.h"
#include "qfn/path.h"
#include "qfn/safety.h"
#include "qfn/settings.h"
#include "qfn/spawn.h"
#include "svcbase/log.h"

namespace svcportal {

namespace {

constexpr qfn::IntSetting kScriptTimeout{
    "SVCPANEL_ADMIN_SCRIPT_TIMEOUT", 600, 1, 86400,
    "seconds an admin script of the portal server may run before its process group is ended"};
constexpr std::chrono::seconds kKillGrace{3};

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

// The host's environment with the command's texts in place of those of the same names.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (std::string& entry : qfn::MergedEnvironment()) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& own : extra) replaced = replaced || own.rfind(name, 0) == 0;
    if (!replaced) out.push_back(std::move(entry));
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// The descriptor closed when the run ends.
class Capture {
 public:
  explicit Capture(const std::string& path)
      : fd_(qfn::OpenOwnerOnlyDescriptor(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC)) {}
  ~Capture() {
    if (fd_ >= 0) ::close(fd_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

CSingleSignOn::CSingleSignOn(std::string root, WaitPump pump)
    : root_(std::move(root)), pump_(std::move(pump)) {
  if (!pump_) pump_ = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
}

std::string CSingleSignOn::CaptureFile() const {
  return qfn::NativePath(root_ + "/logs/in_out.log");
}

int CSingleSignOn::ExecuteProcess(const AdminCommand& command) {
  svcbase::LogWrite("Entering CSingleSignOn::ExecuteProcess\n");
  svcbase::LogWrite("Command: " + (command.logged.empty() ? Joined(command.argv) : command.logged) +
                    "\n");
  int result = ENOENT;
  {
    // A capture file that cannot be made leaves the script's output to /dev/null.
    Capture capture(CaptureFile());
    qfn::SpawnRequest request;
    request.program = command.argv.empty() ? std::string() : command.argv[0];
    request.argv = command.argv;
    request.stdoutFd = capture.fd();
    request.stderrFd = capture.fd();
    request.environment = ChildEnvironment(command.environment);
    request.ownProcessGroup = true;
    const qfn::SpawnedProcess child = qfn::SpawnProcess(request);
    // The child has its own copy now; a password handed in the environment is wiped here.
    for (std::string& entry : *request.environment) qfn::WipeSecret(&entry);
    if (child.error != 0) {
      result = child.error;
    } else {
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::seconds(qfn::ReadSetting(kScriptTimeout));
      for (;;) {
        int error = 0;
        const std::optional<int32_t> code = qfn::PollExitCode(child.pid, &error);
        if (code) {
          result = *code;
          break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
          // Its group gets the termination signal, then the kill signal; it is reaped.
          qfn::WaitForExitCodeWithin(child.pid, std::chrono::milliseconds(0), &error, kKillGrace);
          result = kTimedOut;
          break;
        }
        pump_(kPollInterval);
      }
    }
  }
  char line[64];
  std::snprintf(line, sizeof line, "Return: %d \n", result);
  svcbase::LogWrite(line);
  svcbase::LogWrite("Leaving CSingleSignOn::ExecuteProcess\n");
  return result;
}

AdminCommand CSingleSignOn::KeyCommand(KeyOperation operation, const std::string& chosenFile,
                                       const std::string& password) const {
  const char* script = operation == KeyOperation::kImport ? "/CINDRAXJ/scripts/importKeys.jacl"
                                                          : "/CINDRAXJ/scripts/exportKeys.jacl";
  AdminCommand command;
  command.argv = {qfn::NativePath(root_ + "/CINDRAXJ/bin/gantadm.bat"),
                  "-conntype",
                  "SOAP",
                  "-f",
                  qfn::NativePath(root_ + script),
                  qfn::NativePath(chosenFile)};
  command.environment = {std::string(kPasswordVariable) + "=" + password};
  command.logged = Joined(command.argv);
  return command;
}

int CSingleSignOn::RunKeyScript(KeyOperation operation, const std::string& chosenFile,
                                const std::string& password) {
  svcbase::LogWrite("Password entered.\n");
  const int result = ExecuteProcess(KeyCommand(operation, chosenFile, password));
  const char* name = operation == KeyOperation::kImport ? "ImportKeys" : "ExportKeys";
  svcbase::LogWrite(std::string("Execution script ") + name +
                    (result != 0 ? " failed.\n" : " succeed.\n"));
  return result;
}

}  // namespace svcportal
