// Stored passwords of the agent component object: the cipher library's pair over one text,
// and the security toolkit's two settings in the process.
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "cipher_library.h"
#include "qfn/bss1.h"
#include "qfn/path.h"
#include "qfn/safety.h"
#include "svcagents/agent_object.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/component_registry.h"

namespace svcagents {
namespace {

// Paths and environment values are held in 260 characters with their terminator.
constexpr size_t kPathBuffer = 260;

// The setting's value when it is set, non-empty and fits the path buffer.
bool SettingSet(const char* name, std::string* value) {
  const char* text = BSS1_LocateEnv(name);
  if (text == nullptr || *text == '\0') return false;
  std::string found(text);
  if (found.size() >= kPathBuffer) return false;
  if (value != nullptr) *value = found;
  return true;
}

bool Put(const std::string& name, const std::string& value) {
  return BSS1_PutEnv((name + "=" + value).c_str()) == 0;
}

}  // namespace

std::optional<std::string> SekvarParentDirectory(std::string directory) {
  size_t slash = directory.rfind('/');
  if (slash != std::string::npos && slash + 1 == directory.size()) {
    directory.pop_back();
    slash = directory.rfind('/');
  }
  if (slash == std::string::npos) return std::nullopt;
  directory.erase(slash);
  return directory;
}

bool CAgentObject::Cipher(bool encipher, std::string& text) const {
  const char* method = encipher ? "CAgentObject::EncryptPassword" : "CAgentObject::DecryptPassword";
  svcbase::MethodTrace trace(method);
  trace.SetExitText("false");
  if (text.empty()) return false;
  if (!FitsCipherBuffer(text)) {
    trace.Log("the text passes the cipher library's 1,023 characters");
    return false;
  }
  CipherLibrary library(cipherDirectory_);
  if (!library.loaded()) return false;
  std::string result;
  int32_t status = 0;
  if (qfn::IsCipherTag(text)) {
    // A tag counts as enciphered only when it deciphers; anything else is a plain text.
    status = library.Decrypt(text, &result);
    if (encipher) {
      WipeText(&result);
      if (status == 0)
        result = text;
      else
        status = library.Encrypt(text, &result);
    }
  } else if (encipher) {
    status = library.Encrypt(text, &result);
  } else {
    result = text;
  }
  if (status != 0) {
    WipeText(&result);
    ShowErrorBox(encipher ? "QMXCF8020E String encryption failed, rc: {0}"
                          : "QMXCF8019E String decryption failed, rc: {0}",
                 std::to_string(status));
    return false;
  }
  WipeText(&text);
  text = std::move(result);
  trace.SetExitText("true");
  return true;
}

bool CAgentObject::EncryptPassword(std::string& text) const { return Cipher(true, text); }

bool CAgentObject::DecryptPassword(std::string& text) const { return Cipher(false, text); }

bool CAgentObject::IsSekvarEnvSet() const {
  return SettingSet("PXURTE_DIR", nullptr) && SettingSet("KEYFILE_DIR", nullptr);
}

bool CAgentObject::SetSekvarEnvVar() const {
  svcbase::MethodTrace trace("CAgentObject::SetSekvarEnvVar");
  trace.SetExitText("false");
  trace.Log(std::string("reading ") + svccomponents::kSystemEnvironmentKey);
  std::string home;
  if (!svccomponents::ReadRegistryText(svccomponents::LocalMachine(),
                                       svccomponents::kSystemEnvironmentKey, "QUENDAL_HOME", &home))
    home.clear();
  if (home.size() >= kPathBuffer) {
    trace.Log("QUENDAL_HOME passes its buffer");
    return false;
  }
  if (home.empty()) {
    std::vector<char> current(kPathBuffer);
    std::optional<std::string> parent;
    if (::getcwd(current.data(), current.size()) != nullptr)
      parent = SekvarParentDirectory(current.data());
    if (!parent) {
      ShowErrorBox("QMXCF8017E Unable to locate Sekvar keyfiles directory on this machine", "");
      return false;
    }
    home = *parent;
  }
  std::string keyfiles = home + "/keyfiles";
  if (keyfiles.size() >= kPathBuffer || !Put("KEYFILE_DIR", keyfiles)) {
    trace.Log("KEYFILE_DIR cannot be set");
    return false;
  }
  trace.Log("KEYFILE_DIR=" + keyfiles);
  // The security toolkit's runtime is the suite's library directory.
  std::string runtime = qfn::LibraryDirectory();
  std::string readBack;
  if (runtime.size() >= kPathBuffer || !Put("PXURTE_DIR", runtime) ||
      !SettingSet("PXURTE_DIR", &readBack)) {
    ShowErrorBox("QMXCF8024E Sekvar environment variable PXURTE_DIR is not set, rc: {0}",
                 std::to_string(EINVAL));
    return false;
  }
  trace.Log("PXURTE_DIR=" + readBack);
  trace.SetExitText("true");
  return true;
}

}  // namespace svcagents
