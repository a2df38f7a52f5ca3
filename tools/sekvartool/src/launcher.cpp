/*
 * Takes one application's value out of the registry's list and, when that leaves the list empty,
 * uninstalls the toolkit. RunSekvartool does the first part and calls LaunchProgram, which reads
 * the install path and uninstall file, runs the uninstaller, waits for it and checks that its
 * registry key has gone. With the force flag, CleanSharedDlls then deletes the shared-library
 * entries below the install path. Failures end the sequence with a number that becomes the exit
 * code, or 4 when output is off.
 */
#include "sekvartool/launcher.h"

#include <chrono>
#include <cstdarg>

#include "qfn/ras1.h"
#include "qfn/settings.h"
#include "qfn/spawn.h"
#include "qreg/registry.h"

namespace sekvartool {

namespace {

const qfn::IntSetting kUninstallTimeout{
    "SEKVARTOOL_UNINSTALL_TIMEOUT", 1800, 1, 86400,
    "seconds the toolkit's uninstaller may run before its process group is ended"};

// Longest value name and text read.
constexpr uint32_t kMaxName = 256;

// The attribute lets the compiler check the arguments against the format. The flush in the body
// puts a message out before the uninstaller starts.
void Say(std::FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Say(std::FILE* out, const char* format, ...) {
  if (out == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(out, format, arguments);
  va_end(arguments);
  std::fflush(out);
}

// Closes its handle on every return path. Open it once and do not copy it: a second Open would
// lose the first handle, and a copy would close the same one twice.
class Key {
 public:
  ~Key() {
    if (key_ != nullptr) QREG_CloseKey(key_);
  }
  int32_t Open(const char* path) {
    return QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path, QREG_KEY_ALL_ACCESS, &key_);
  }
  QREG_HKEY get() const { return key_; }

 private:
  QREG_HKEY key_ = nullptr;
};

bool ReadText(QREG_HKEY key, const char* name, std::string* text) {
  char buffer[kMaxName + 1] = {};
  // One byte less than the buffer. The returned length may count the terminating zero, which would
  // break paths put together from the text, so zeros at the end are dropped below.
  uint32_t length = kMaxName;
  uint32_t type = 0;
  if (QREG_QueryValue(key, name, &type, buffer, &length) != QREG_SUCCESS || type != QREG_SZ)
    return false;
  *text = std::string(buffer, length);
  while (!text->empty() && text->back() == '\0') text->pop_back();
  return true;
}

int32_t ValueName(QREG_HKEY key, uint32_t index, std::string* name) {
  char buffer[kMaxName + 1] = {};
  uint32_t length = kMaxName;
  uint32_t type = 0;
  uint32_t dataLength = 0;
  // The null data pointer asks for the name and the data's size alone. The name is left unchanged
  // unless the status is success.
  int32_t status = QREG_EnumValue(key, index, buffer, &length, &type, nullptr, &dataLength);
  if (status == QREG_SUCCESS) *name = std::string(buffer, length);
  return status;
}

// Removes the shared-library entries of files below the toolkit's lib directory.
int CleanSharedDlls(std::FILE* out, const std::string& installPath) {
  Key shared;
  if (shared.Open(kSharedDllsKey) != QREG_SUCCESS) {
    Say(out, "RegOpenKeyEx %s failed\n", kSharedDllsKey);
    return 2;
  }
  Say(out, "Skipping RegCloseKey %s\n", kSharedDllsKey);
  uint32_t count = 0;
  std::string name;
  int32_t status;
  // An entry reported as too large for the buffer is still an entry and counts.
  while ((status = ValueName(shared.get(), count, &name)) == QREG_SUCCESS ||
         status == QREG_MORE_DATA)
    ++count;
  if (status != QREG_NO_MORE_ITEMS) {
    Say(out, "RegQueryInfoKey %s failed with %d but NOT checked\n", kSharedDllsKey, status);
    Say(out, "Nothing more to do\n");
    return 0;
  }
  Say(out, "Checking %u enum values\n", count);
  const std::string toolkitLib = installPath + "/lib/";
  // From the highest index down, so that a deletion moves no entry still to be visited.
  for (uint32_t index = count; index-- > 0;) {
    if (ValueName(shared.get(), index, &name) != QREG_SUCCESS) {
      // Entries deleted at higher indexes stay deleted when the pass stops here.
      Say(out, "RegEnumValue index %u failed\n", index);
      return 4;
    }
    // The slash at the end keeps neighbours out: with /opt/tk installed, /opt/tk/lib/a.so matches
    // and /opt/tk/lib64/a.so does not. The path may stand anywhere in the name.
    if (name.find(toolkitLib) == std::string::npos) {
      Say(out, "Skipping %s (not SEKVAR)\n", name.c_str());
      continue;
    }
    Say(out, "Deleting %s from Registry\n", name.c_str());
    if (QREG_DeleteValue(shared.get(), name.c_str()) != QREG_SUCCESS) {
      Say(out, "RegDeleteValue %s failed\n", name.c_str());
      return 3;
    }
  }
  Say(out, "No more enum values\n");
  return 0;
}

}  // namespace

int LaunchProgram(std::FILE* out, bool force) {
  std::string installPath, uninstallFile;
  {
    // The block around these keys closes both before the uninstaller runs, because it is expected
    // to remove them.
    Key current;
    if (current.Open(kCurrentVersionKey) != QREG_SUCCESS) {
      Say(out, "RegOpenKeyEx %s failed\n", kCurrentVersionKey);
      return 2;
    }
    if (!ReadText(current.get(), "InstallPath", &installPath)) {
      Say(out, "RegQueryValueEx %s/InstallPath failed\n", kCurrentVersionKey);
      return 5;
    }
    // The uninstaller runs from there: a relative or empty path would name one of the
    // working directory, or of "/".
    if (installPath.empty() || installPath.front() != '/') {
      RAS1_DECLARE("SEKVAR");
      RAS1_TRACE(RAS1_ERROR, "InstallPath \"%s\" of %s is not an absolute path\n",
                 installPath.c_str(), kCurrentVersionKey);
      Say(out, "InstallPath \"%s\" of %s is not an absolute path: the uninstaller is not started\n",
          installPath.c_str(), kCurrentVersionKey);
      return 5;
    }
    Key uninstall;
    if (uninstall.Open(kUninstallKey) != QREG_SUCCESS) {
      Say(out, "RegOpenKeyEx %s failed\n", kUninstallKey);
      return 2;
    }
    if (!ReadText(uninstall.get(), "UninstallFile", &uninstallFile)) {
      Say(out, "RegQueryValueEx %s/UninstallFile failed\n", kUninstallKey);
      return 5;
    }
  }
  // The uninstaller is the one in the toolkit's own directory, never one found through the
  // search path, and its arguments are words of their own.
  qfn::SpawnRequest request;
  request.program = installPath + "/" + kUninstallerName;
  // The file stays a single argument even when it contains blanks; the quotes in the message below
  // are for display only.
  request.argv = {request.program, "-y", "-a", "-f" + uninstallFile};
  Say(out, "starting detached process with command %s -y -a -f\"%s\"\n", request.program.c_str(),
      uninstallFile.c_str());
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  if (child.error != 0) return 0;
  int error = 0;
  const int64_t seconds = qfn::ReadSetting(kUninstallTimeout);
  // Exceeding the time limit gives 4, and neither the key check nor the cleaning follows.
  if (!qfn::WaitForExitCodeWithin(child.pid, std::chrono::seconds(seconds), &error)) {
    Say(out, "process still running after %lld seconds, ended\n", static_cast<long long>(seconds));
    return 4;
  }
  {
    Key still;
    // The key's disappearance is the proof that the uninstall worked. If it still opens, the
    // shared-library entries are kept, since the toolkit may still need them.
    if (error == 0 && still.Open(kCurrentVersionKey) == QREG_SUCCESS) {
      Say(out, "process failed and Registry Key %s still exists\n", kCurrentVersionKey);
      return 6;
    }
  }
  if (!force) {
    // Without the force flag the shared-library entries are left alone.
    Say(out, "RegCloseKey %s\n", kSharedDllsKey);
    Say(out, "RegEnumValue index %d failed\n", 0);
    return 4;
  }
  return CleanSharedDlls(out, installPath);
}

int RunSekvartool(const std::vector<std::string>& arguments, std::FILE* out) {
  if (arguments.empty()) return 1;
  // The flag is found anywhere in the second argument, so -force turns it on as well.
  const bool force = arguments.size() > 1 && arguments[1].find("-f") != std::string::npos;
  Key apps;
  if (apps.Open(kRegAppsKey) != QREG_SUCCESS) {
    Say(out, "RegOpenKeyEx %s failed\n", kRegAppsKey);
    return 2;
  }
  // Has to come before the look at index 0, or the application's own value would count as another
  // user. An application that is not listed ends here with 3 and never starts the uninstaller.
  if (QREG_DeleteValue(apps.get(), arguments[0].c_str()) != QREG_SUCCESS) {
    Say(out, "RegDeleteValue %s failed\n", kRegAppsKey);
    return 3;
  }
  std::string other;
  int32_t status = ValueName(apps.get(), 0, &other);
  // One remaining value is enough to keep the toolkit; the status of reading it is then the
  // result.
  int result = status == QREG_NO_MORE_ITEMS ? LaunchProgram(out, force) : status;
  // Without output the detailed codes are folded: 0 stays 0 and other results become 4.
  if (out == nullptr) return result == 0 ? 0 : 4;
  Say(out, "LaunchProgram returned %d\n", result);
  Say(out, "Exit %d\n", result);
  return result;
}

}  // namespace sekvartool
