// A component with an Environment key and ENV files in a test install: its descriptor,
// the key's values written as the configuration would, and the files read back.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "qreg/registry.h"
#include "svccomponents/component_registry.h"

namespace svccomponents_testing {

inline void SetRegistryText(const std::string& path, const std::string& name,
                            const std::string& value, uint32_t type = QREG_SZ) {
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), &key), 0);
  ASSERT_EQ(QREG_SetValue(key, name.c_str(), type, value.c_str(),
                          static_cast<uint32_t>(value.size() + 1)),
            0);
  QREG_CloseKey(key);
}

inline bool RegistryKeyExists(const std::string& path) {
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), QREG_KEY_READ, &key) != 0) return false;
  QREG_CloseKey(key);
  return true;
}

inline bool RegistryValueExists(const std::string& path, const std::string& name) {
  std::string value;
  return svccomponents::ReadRegistryText(svccomponents::LocalMachine(), path, name, &value);
}

inline std::string Joined(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// Runs body in a child whose files cannot grow past limit bytes (a write past it fails
// with EFBIG); the child's exit status: body's result, or -1 when it did not end normally.
inline int RunWithFileLimit(rlim_t limit, const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit cap{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0) _exit(99);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class EnvComponentTest : public ComponentTest {
 protected:
  static constexpr char kKey[] = "SOFTWARE\\Quendal\\QXA\\V610\\Primary\\Environment";

  // A descriptor in <root>/tmaitm6 with the identity QXA, V610, Primary and the extra
  // sections; the ENV file beside it is <root>/tmaitm6/QXAENV.
  std::unique_ptr<TestComponent> Component(const std::string& sections,
                                           const std::string& name = "qxarzd.ini") {
    std::string descriptor = Write(
        "tmaitm6/" + name, "[Identity]\nZelTask=Primary\nZelProd=QXA\nZelVers=V610\n" + sections);
    auto component = std::make_unique<TestComponent>(descriptor);
    component->SetEnvFile((root_ / "tmaitm6" / "QXAENV").string());
    return component;
  }
  std::string EnvPath() const { return (root_ / "tmaitm6" / "QXAENV").string(); }
};

}  // namespace svccomponents_testing
