// Starting and stopping a service's program, as the service control manager would.
//
// A started program gets no shell, a session of its own, /dev/null on its standard
// descriptors and its own directory as the working one. Its environment is built, not
// inherited: PATH, LANG, LC_*, TZ, QUENDAL_HOME, QUENDAL_LIB_DIR and QUENDAL_REGISTRY_DB
// of the starter's merged environment (qfn/environment.h), then the text values of the system
// environment key (expandable ones expanded), then QFN_ENVFILE when SOFTWARE\Quendal\QFN_ENVPATH
// maps the program's base name, and QSVC_START_PARAMETERS with the start's arguments.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "procfs/procfs.h"
#include "qfn/command_line.h"
#include "qfn/environment.h"
#include "qfn/spawn.h"
#include "qreg/registry.h"
#include "qsvc/service_control.h"
#include "service_key.h"

namespace qsvc {

namespace {

constexpr char kSystemEnvironmentKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr char kEnvironmentPathKey[] = "SOFTWARE\\Quendal\\QFN_ENVPATH";
constexpr uint32_t kMaxEnvironmentValues = 1024;

bool FromStarter(const std::string& entry) {
  static const char* const kNames[] = {
      "PATH=", "LANG=", "TZ=", "QUENDAL_HOME=", "QUENDAL_LIB_DIR=", "QUENDAL_REGISTRY_DB="};
  for (const char* name : kNames)
    if (entry.rfind(name, 0) == 0) return true;
  return entry.rfind("LC_", 0) == 0 && entry.find('=') != std::string::npos;
}

// The text values of a key, in name order; expandable ones expanded.
void AddKeyValues(const char* path, std::map<std::string, std::string>* values) {
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path, QREG_KEY_READ, &key) != QREG_SUCCESS) return;
  for (uint32_t index = 0; index < kMaxEnvironmentValues; ++index) {
    char name[257] = {};
    char data[4096] = {};
    uint32_t name_length = sizeof name, data_length = sizeof data - 1, type = 0;
    int32_t status = QREG_EnumValue(key, index, name, &name_length, &type, data, &data_length);
    if (status == QREG_NO_MORE_ITEMS) break;
    if (status != QREG_SUCCESS || (type != QREG_SZ && type != QREG_EXPAND_SZ) || name[0] == '\0' ||
        std::string(name).find('=') != std::string::npos)
      continue;
    std::string text(
        data, data_length > 0 && data[data_length - 1] == '\0' ? data_length - 1 : data_length);
    if (type == QREG_EXPAND_SZ) {
      std::vector<char> expanded(8192);
      uint32_t needed = QREG_ExpandEnvironmentStrings(text.c_str(), expanded.data(),
                                                      static_cast<uint32_t>(expanded.size()));
      if (needed == 0 || needed > expanded.size()) continue;
      text = expanded.data();
    }
    (*values)[name] = text;
  }
  QREG_CloseKey(key);
}

std::string EnvironmentFileFor(const std::string& program) {
  std::string base = program.substr(program.rfind('/') + 1);
  QREG_HKEY key = nullptr;
  if (base.empty() || QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kEnvironmentPathKey, QREG_KEY_READ,
                                   &key) != QREG_SUCCESS)
    return std::string();
  char data[4096] = {};
  uint32_t length = sizeof data - 1, type = 0;
  std::string file;
  if (QREG_QueryValue(key, base.c_str(), &type, data, &length) == QREG_SUCCESS && type == QREG_SZ)
    file = data;
  QREG_CloseKey(key);
  return file;
}

std::vector<std::string> ServiceEnvironment(const std::string& program,
                                            const std::vector<std::string>& arguments) {
  std::vector<std::string> environment;
  // The starter's merged environment: what it gave the basic services counts as its own.
  for (const std::string& entry : qfn::MergedEnvironment())
    if (FromStarter(entry)) environment.push_back(entry);
  std::map<std::string, std::string> system;
  AddKeyValues(kSystemEnvironmentKey, &system);
  for (const auto& [name, value] : system) environment.push_back(name + "=" + value);
  std::string file = EnvironmentFileFor(program);
  if (!file.empty()) environment.push_back("QFN_ENVFILE=" + file);
  std::string parameters;
  for (const std::string& argument : arguments)
    parameters += (parameters.empty() ? "" : " ") + argument;
  environment.push_back("QSVC_START_PARAMETERS=" + parameters);
  return environment;
}

// The real path of a file; "" when it cannot be resolved.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

bool SetNumber(QREG_HKEY key, const char* value, uint32_t number) {
  return QREG_SetValue(key, value, QREG_DWORD, &number, sizeof number) == QREG_SUCCESS;
}

}  // namespace

uint32_t Start(const std::string& name, const std::vector<std::string>& arguments, pid_t* started) {
  Key key(name, QREG_KEY_ALL_ACCESS);
  if (key.get() == nullptr) return kErrorServiceDoesNotExist;
  if (key.Number("Start") == kStartDisabled) return kErrorServiceDisabled;
  std::optional<ServiceStatus> status = QueryStatus(name);
  if (status && status->current_state != kStopped) return kErrorServiceAlreadyRunning;
  std::optional<std::string> image = ImagePath(name);
  std::optional<std::vector<std::string>> words =
      qfn::SplitCommandLine(image ? *image : std::string());
  if (!words) return kErrorInvalidParameter;
  if (words->empty() || (*words)[0].find('/') == std::string::npos) return kErrorFileNotFound;
  qfn::SpawnRequest request;
  request.program = (*words)[0];
  request.argv = *words;
  request.environment = ServiceEnvironment(request.program, arguments);
  request.workingDirectory = request.program.substr(0, request.program.rfind('/') + 1);
  request.ownSession = true;
  // The start-pending report goes first: the program reports its own state as soon as it
  // runs, and a report written after the start would overwrite it.
  const uint32_t zero = 0;
  SetNumber(key.get(), "CheckPoint", zero);
  SetNumber(key.get(), "WaitHint", zero);
  SetNumber(key.get(), "Win32ExitCode", zero);
  SetNumber(key.get(), "ServiceExitCode", zero);
  SetNumber(key.get(), "State", kStartPending);
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  if (child.error != 0) {
    SetNumber(key.get(), "State", kStopped);
    return kErrorFileNotFound;
  }
  if (started != nullptr) *started = child.pid;
  // The process's own numbers, the same ones its reports write.
  std::optional<procfs::ProcessStat> stat = procfs::ReadProcessStat(child.pid);
  SetNumber(key.get(), "StartTicks", stat ? static_cast<uint32_t>(stat->start_ticks) : 0);
  SetNumber(key.get(), "ProcessId", static_cast<uint32_t>(child.pid));
  return 0;
}

uint32_t Control(const std::string& name, uint32_t control) {
  Key key(name, QREG_KEY_READ);
  if (key.get() == nullptr) return kErrorServiceDoesNotExist;
  if (control != kControlStop) return kErrorInvalidParameter;
  uint32_t pid = key.Number("ProcessId");
  if (key.Number("State") == kStopped || !ProcessAlive(pid)) return kErrorServiceNotActive;
  // The recorded process only: the same start time and the service's program.
  std::optional<procfs::ProcessStat> stat = procfs::ReadProcessStat(static_cast<int>(pid));
  std::optional<std::string> image = ImagePath(name);
  std::optional<std::vector<std::string>> words =
      qfn::SplitCommandLine(image ? *image : std::string());
  if (!stat || static_cast<uint32_t>(stat->start_ticks) != key.Number("StartTicks") || !words ||
      words->empty())
    return kErrorServiceNotActive;
  std::string running = procfs::ReadExecutablePath(static_cast<int>(pid));
  std::string program = RealPath((*words)[0]);
  if (running.empty() || program.empty() || running != program) return kErrorServiceNotActive;
  if (kill(static_cast<pid_t>(pid), SIGTERM) != 0) return kErrorServiceNotActive;
  return 0;
}

}  // namespace qsvc
