// The stand-in's settings for a test process: a socket directory of its own under the
// test's root, made before the verb layer first starts APPC.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// The settings of a process on sna.pipe over the stand-in: the driver's directory, the
// stand-in's directory and units every process of a test shares, the unit this process
// names and the transport's families.
inline std::vector<std::string> SnaPipeSettings(const std::string& library_dir,
                                                const std::string& dir, const std::string& alias,
                                                const std::string& transport) {
  return {"QUENDAL_LIB_DIR=" + library_dir, "QAPPC_DIR=" + dir,    "QAPPC_CONFIG=" + dir + ".units",
          "QRPFP_ALIAS=" + alias,           "QRPFP_TPNAME=PIPETP", "QRPFP_MODE=#ZXMOD",
          "QTR_TRANSPORT=" + transport};
}

// Puts "NAME=value" settings into this process's environment.
inline void Apply(const std::vector<std::string>& settings) {
  for (const std::string& entry : settings) {
    const size_t at = entry.find('=');
    setenv(entry.substr(0, at).c_str(), entry.substr(at + 1).c_str(), 1);
  }
}

}  // namespace appc_test
