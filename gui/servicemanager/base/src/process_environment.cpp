#include "svcbase/process_environment.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "qfn/bss1.h"
#include "qreg/registry.h"
#include "svcbase/ini_section.h"
#include "svcbase/install_root.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"

namespace svcbase {

namespace {

constexpr size_t kMaxVariable = 1023;
constexpr uint32_t kMaxToolkitPath = 512;
constexpr size_t kMaxSection = 4095;
constexpr size_t kMaxEntry = 259;
constexpr uint32_t kMaxValue = 260;
constexpr char kKeyLabel[] = "DPNBXES_Jyiyke_Gbtcodwwpf_Szxnmzwihgb";
constexpr char kEnvPathKey[] = "Software\\Quendal\\QFN_ENVPATH";
constexpr char kSection[] = "REG:QFN_ENVPATH";

// The variables are the basic services' (the process environment, then what the program
// gave them): the process environment is never changed once threads may run, and the
// children get the merged environment.
std::string Variable(const char* name) {
  const char* value = BSS1_GetEnv(name, nullptr);
  if (value == nullptr) return std::string();
  return std::string(value, strnlen(value, kMaxVariable));
}

// The variable, set to byDefault first when it is not set or empty.
std::string Settle(const char* name, const std::string& byDefault) {
  std::string value = Variable(name);
  if (value.empty()) {
    BSS1_PutEnv((std::string(name) + "=" + byDefault).c_str());
    value = byDefault;
  }
  return value;
}

bool EqualNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The descriptor file of directory, its name matched exactly or else ignoring case.
std::string FindFile(const std::string& directory, const std::string& name) {
  if (directory.empty()) return std::string();
  struct stat status {};
  std::string exact = directory + "/" + name;
  if (::stat(exact.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return exact;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (strcasecmp(entry.path().filename().c_str(), name.c_str()) == 0 &&
        entry.is_regular_file(error))
      return entry.path().string();
  }
  return std::string();
}

bool ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  bool replaced = false;
  for (size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
    replaced = true;
  }
  return replaced;
}

void WriteText(QREG_HKEY key, const std::string& name, uint32_t type, const std::string& text) {
  QREG_SetValue(key, name.c_str(), type, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// One "name=default" entry of the descriptor's section applied to the key.
void ApplyEntry(QREG_HKEY key, const std::string& entry, const std::string& productCode,
                const std::string& instanceName, const std::string& binaryDirectory) {
  std::string line = entry.substr(0, std::min(entry.size(), kMaxEntry));
  size_t equals = line.find('=');
  if (equals == std::string::npos) return;
  std::string name = line.substr(0, equals);
  std::string byDefault = line.substr(equals + 1);
  bool shared = EqualNoCase(productCode, "xjn") || EqualNoCase(productCode, "qbv") ||
                EqualNoCase(productCode, "qxr");
  if (!shared && !instanceName.empty()) name += "_" + instanceName;

  char value[kMaxValue] = {};
  uint32_t type = 0;
  uint32_t length = sizeof value - 1;
  if (QREG_QueryValue(key, name.c_str(), &type, value, &length) != 0) {
    if (!ReplaceAll(&byDefault, "@BinPath@", binaryDirectory)) {
      LogWrite("CheckFixQFNENVPATH - value for " + name + " decode error found " + byDefault +
               ", nothing done.\n");
      return;
    }
    LogWrite("CheckFixQFNENVPATH - value for " + name + " created as to " + byDefault + ".\n");
    WriteText(key, name, QREG_SZ, byDefault);
    return;
  }
  std::string text(value, strnlen(value, std::min<size_t>(length, sizeof value - 1)));
  // The agents' directory in either separator becomes the binary directory's.
  bool changed = ReplaceAll(&text, "\\RZD\\", "\\MUDARN6\\");
  changed = ReplaceAll(&text, "/RZD/", "/MUDARN6/") || changed;
  if (!changed) {
    LogWrite("CheckFixQFNENVPATH - value for " + name + " not changed " + text + ".\n");
    return;
  }
  LogWrite("CheckFixQFNENVPATH - value for " + name + " changed to " + text + ".\n");
  WriteText(key, name, type, text);
}

}  // namespace

void SetEnv4Movanta() {
  MethodTrace trace("QvrConfigApp::SetEnv4Movanta");
  if (Variable("PXURTE_DIR").empty()) {
    QREG_HKEY key = nullptr;
    if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "Software\\HELMORA\\WDX7\\CurrentVersion",
                     QREG_KEY_READ, &key) != 0) {
      trace.Log("Cannot locage Sekvar, PXURTE_DIR not set.");
    } else {
      char path[kMaxToolkitPath] = {};
      uint32_t type = 0;
      uint32_t length = sizeof path - 1;
      if (QREG_QueryValue(key, "InstallPath", &type, path, &length) != 0)
        trace.Log("cannot access value of InstallPath, PXURTE_DIR not set");
      else
        BSS1_PutEnv(("PXURTE_DIR=" + std::string(path, strnlen(path, sizeof path - 1))).c_str());
      QREG_CloseKey(key);
    }
  }
  trace.Log("PXURTE_DIR=" + Variable("PXURTE_DIR"));
  std::string home = GetMovantaHome();
  std::string keyFiles = Settle("KEYFILE_DIR", home + "/keyfiles");
  trace.Log("KEYFILE_DIR=" + keyFiles);
  trace.Log("QTRBE_KEYRING_FILE=" + Settle("QTRBE_KEYRING_FILE", keyFiles + "/keyfile.kdb"));
  trace.Log("QTRBE_KEYRING_STASH=" + Settle("QTRBE_KEYRING_STASH", keyFiles + "/keyfile.sth"));
  trace.Log("QTRBE_KEY_LABEL=" + Settle("QTRBE_KEY_LABEL", kKeyLabel));
  trace.Log("QUENDAL_HOME=" + Settle("QUENDAL_HOME", home));
}

void SetupBSSEnv() {
  MethodTrace trace("QvrConfigApp::SetupBSSEnv");
  // The basic-services library is this process's own; its texts are UTF-8 already.
  for (const char* name : {"PXURTE_DIR", "KEYFILE_DIR"}) {
    std::string value = Variable(name);
    BSS1_PutEnv((std::string(name) + "=").c_str());
    BSS1_PutEnv((std::string(name) + "=" + value).c_str());
    LogWrite(std::string("BSS1 Set ") + name + "=" + value + "\n");
  }
  LogWrite("BSS1 Environment setup for processing.\n\n");
}

void CheckFixQFNENVPATH(const std::string& productCode, const std::string& instanceName,
                        const std::string& agentsDirectory,
                        const std::string& agentsBinaryDirectory) {
  LogWrite("CheckFixQFNENVPATH - PC(" + productCode + ") Instance(" + instanceName + ")\n");
  if (EqualNoCase(productCode, "qbh")) {
    LogWrite("CheckFixQFNENVPATH - Agent (" + productCode +
             ") excluded from QFN_ENVPATH processing.\n");
    return;
  }
  std::string fileName = productCode + "rzd.ini";
  std::string inAgents = FindFile(agentsDirectory, fileName);
  if (!inAgents.empty()) {
    LogWrite("CheckFixQFNENVPATH - " + inAgents + " found in RZD directory, no action taken.\n");
    return;
  }
  std::string descriptor = FindFile(agentsBinaryDirectory, fileName);
  if (descriptor.empty()) return;
  std::vector<std::string> entries = ReadIniSection(descriptor, kSection, kMaxSection);
  if (entries.empty()) {
    LogWrite(std::string("CheckFixQFNENVPATH - ") + kSection + " not found in " + descriptor +
             ", cannot continue.\n");
    return;
  }
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kEnvPathKey, QREG_KEY_ALL_ACCESS, &key) != 0) {
    LogWrite("CheckFixQFNENVPATH - Cannot find QFN_ENVPATH, cannot continue.\n");
    return;
  }
  for (const std::string& entry : entries)
    ApplyEntry(key, entry, productCode, instanceName, agentsBinaryDirectory);
  QREG_CloseKey(key);
  LogWrite("CheckFixQFNENVPATH - processing complete.\n");
}

}  // namespace svcbase
