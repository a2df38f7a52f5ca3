// The portal server's admin commands: its admin script run with a command script, hidden,
// its output captured in the install tree's logs, waited for while the caller's window
// repaints. The single sign-on keys are imported from and exported into a text file this
// way; the key file's password reaches the script only in its environment.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace svcportal {

// What the caller's thread does while the script runs, for about the given time: a
// window serves its paint events there. The default sleeps.
using WaitPump = std::function<void(std::chrono::milliseconds)>;

// One run of the admin script: the program and its words (argv[0] is the program), the
// "NAME=value" texts its environment gains, and the text logged for it (empty: the words).
struct AdminCommand {
  std::vector<std::string> argv;
  std::vector<std::string> environment;
  std::string logged;
};

enum class KeyOperation { kImport, kExport };

// The name the key scripts read the key file's password from.
constexpr char kPasswordVariable[] = "QPS_KEYFILE_PASSWORD";
// The result of a script that did not end within its time: the system's time-out code.
constexpr int kTimedOut = 1460;
constexpr std::chrono::milliseconds kPollInterval{300};

class CSingleSignOn {
 public:
  // root: the suite's install root.
  explicit CSingleSignOn(std::string root, WaitPump pump = {});

  // Runs the command to its end: its exit code (128 plus the signal's number when one
  // ended it), the system's error number when it could not start, or kTimedOut when it
  // ran past SVCPANEL_ADMIN_SCRIPT_TIMEOUT and its process group was ended.
  int ExecuteProcess(const AdminCommand& command);

  // The admin script with the key operation's command script and the chosen file.
  AdminCommand KeyCommand(KeyOperation operation, const std::string& chosenFile,
                          const std::string& password) const;

  // The key operation once the file and the password are chosen, with its log lines: the
  // script's result.
  int RunKeyScript(KeyOperation operation, const std::string& chosenFile,
                   const std::string& password);

  std::string CaptureFile() const;

 private:
  std::string root_;
  WaitPump pump_;
};

}  // namespace svcportal
