// Console messages: through the framework's message table in an agent process, through
// its message command when the engine runs as a program of its own.
#include "xdpudp/console_message.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "qfn/environment.h"
#include "qfn/ras1.h"
#include "qgn/builtin_tables.h"
#include "qreg/registry.h"
#include "util_settings.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/storage.h"
#include "xdpudp/threads.h"
#include "xdpudp/trace_component.h"

namespace {

// Sends a console message by one of two routes, chosen by QAV0_GetDPstartMode: zero hands it to
// Novem_CreateMessage inside this process, nonzero starts the QGNMESG command and waits for its
// exit code. The first call builds a Facility with the on/off setting and, for the command route,
// the search directories and environment. Later calls reuse it, so a setting or PATH changed after
// that first call has no effect here. A result of -1 means the message was bypassed or the command
// did not exit normally.
RAS1_EPB console_trace = {"console_message", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr const char* kCommand = "QGNMESG";

// Read at the first call; the command's directories and environment in program mode.
struct Facility {
  bool on = false;
  std::vector<std::string> directories;  // BinPath, DllPath, then the inherited PATH
  std::vector<std::string> environment;  // the merged environment, for the command only
};

std::string RegistryText(QREG_HKEY key, const char* name) {
  char value[257] = "";
  uint32_t type = 0;
  // One byte stays back for the terminator, so a value of up to 256 bytes fits the 257-byte
  // buffer.
  uint32_t length = sizeof value - 1;
  if (QREG_QueryValue(key, name, &type, value, &length) != QREG_SUCCESS) return "";
  // The length reported by the query is checked before it serves as an index; a larger one puts
  // the terminator on the last byte instead.
  value[length < sizeof value ? length : sizeof value - 1] = '\0';
  return value;
}

// BinPath and DllPath of the instance's configuration key, then the inherited PATH
// without "." or empty parts: the command is never taken from the working directory.
void PrepareCommand(Facility& facility) {
  // A null or empty instance name falls back to Primary, so a key path is always formed.
  const char* instance = QAV0_QueryProductSpec(33);
  std::string key_path = std::string("SOFTWARE\\Quendal\\QAV\\Ver620\\") +
                         (instance != nullptr && *instance != '\0' ? instance : "Primary") +
                         "\\Configuration";
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, key_path.c_str(), QREG_KEY_READ, &key) ==
      QREG_SUCCESS) {
    for (const char* name : {"BinPath", "DllPath"}) {
      std::string value = RegistryText(key, name);
      if (!value.empty()) facility.directories.push_back(value);
    }
    QREG_CloseKey(key);
  } else {
    RAS1_Printf(&console_trace, __LINE__, "ZJ registry key {%s} not found, PATH not set\n",
                key_path.c_str());
  }
  const char* inherited = getenv("PATH");
  // Splitting at ':' turns "/usr/bin::.:/bin" into "/usr/bin" and "/bin".
  std::stringstream parts(inherited != nullptr ? inherited : "");
  for (std::string part; std::getline(parts, part, ':');)
    if (!part.empty() && part != ".") facility.directories.push_back(part);

  std::string path;
  for (const std::string& directory : facility.directories)
    path += (path.empty() ? "" : ":") + directory;
  // The inherited QFN_RAS1 and PATH entries are dropped before the new ones go in. With a name
  // present twice, it would be up to the command's runtime which value counts.
  for (std::string& entry : qfn::MergedEnvironment())
    if (entry.rfind("QFN_RAS1=", 0) != 0 && entry.rfind("PATH=", 0) != 0)
      facility.environment.push_back(entry);
  facility.environment.push_back("QFN_RAS1= ");  // the command starts without trace
  facility.environment.push_back("PATH=" + path);
}

Facility& TheFacility() {
  // The static initializer runs once even when several threads make the first call together.
  static Facility* facility = [] {
    auto* made = new Facility;  // kept to process end
    const char* pzl = xdpudp::ReadUtilSetting(xdpudp::settings::kConsoleUsesPzl);
    // Only a value starting with N or n switches messages off; other text, even an empty one,
    // leaves them on.
    made->on = pzl[0] != 'N' && pzl[0] != 'n';
    if (made->on && QAV0_GetDPstartMode() != 0) PrepareCommand(*made);
    return made;
  }();
  return *facility;
}

// The first match in directory order wins, so BinPath comes before DllPath and both before PATH.
// The regular-file test matters because a directory of that name could also pass the X_OK check.
std::string FindCommand(const Facility& facility) {
  for (const std::string& directory : facility.directories) {
    std::string candidate = directory + "/" + kCommand;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

int RunCommand(const Facility& facility, const char* category, const char* severity,
               const char* text) {
  std::string program = FindCommand(facility);
  if (program.empty()) {
    RAS1_Printf(&console_trace, __LINE__, "***** %s not found.  PZL message bypassed\n", kCommand);
    return -1;
  }
  std::vector<std::string> arguments = {program};
  if (severity != nullptr && *severity != '\0') arguments.insert(arguments.end(), {"-s", severity});
  // The category is cut at its first blank, so a padded "ABC   " is passed as "ABC".
  if (category != nullptr && *category != '\0')
    arguments.insert(arguments.end(),
                     {"-c", std::string(category).substr(0, strcspn(category, " "))});
  arguments.push_back(text);
  // argv and envp only point into the strings of arguments and environment, so neither vector may
  // change between here and the spawn.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = facility.environment;
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t child = 0;
  // The full path is started directly, without a shell, so blanks and quotes in the text reach the
  // command as one argument. posix_spawn returns its error number, which is why rc is traced and
  // not errno.
  int rc = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) {
    RAS1_Printf(&console_trace, __LINE__,
                "***** Unable to start %s, errno %d.  PZL message bypassed\n", program.c_str(), rc);
    return -1;
  }
  int status = 0;
  // A signal can interrupt the wait; trying again keeps the exit code and leaves no zombie behind.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int QAV0_JQconsoleMessage(const char* category, const char* severity, const char* text) {
  const Facility& facility = TheFacility();
  if (!facility.on) return -1;
  if (text == nullptr) {
    RAS1_Printf(&console_trace, __LINE__, "***** No message input.  PZL message bypassed\n");
    return -1;
  }
  if (QAV0_GetDPstartMode() != 0) return RunCommand(facility, category, severity, text);
  Novem_CreateMessage(severity, category, text, nullptr);
  return 0;
}
