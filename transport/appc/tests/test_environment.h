// The stand-in's settings for a test process: a socket directory of its own under the
// test's root, made before the verb layer first starts APPC.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace appc_test {

inline std::string TestRoot() {
  const char* root = getenv("QUENDAL_TEST_ROOT");
  std::string path = root != nullptr ? root : "/tmp/qtrappc-test";
  std::string partial;
  for (size_t at = 0; at != std::string::npos;) {
    at = path.find('/', at + 1);
    partial = path.substr(0, at);
    mkdir(partial.c_str(), 0755);
  }
  return path;
}

// Points the stand-in at dir (created 0700) and the local-unit file holding units.
inline void UseStack(const std::string& dir, const std::string& units) {
  mkdir(dir.c_str(), 0700);
  chmod(dir.c_str(), 0700);
  const std::string config = dir + ".units";
  FILE* file = fopen(config.c_str(), "w");
  if (file != nullptr) {
    fputs(units.c_str(), file);
    fclose(file);
  }
  setenv("QAPPC_DIR", dir.c_str(), 1);
  setenv("QAPPC_CONFIG", config.c_str(), 1);
}

}  // namespace appc_test
