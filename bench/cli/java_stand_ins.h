// What the benchmarks of the commands that start the outside Java tools share: the JDK the
// stand-ins were built with, the environment of a run through the driver double, and the
// measured loop of one shell command. JAVATOOLS_JAVAC, OPSCTL_PLUGINS and QCL_MESSAGES
// come from the build.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace javabench {

// javac is in the JDK's bin.
inline std::string JavaHome() {
  std::error_code error;
  return std::filesystem::canonical(JAVATOOLS_JAVAC, error).parent_path().parent_path().string();
}

// The settings of a run: the driver's plug-ins and catalogues, the install home, the JDK
// and the stand-ins' fixture and record below root.
inline std::string Environment(const std::string& home, const std::string& root) {
  return std::string("OPSCTL_PLUGINS=") + OPSCTL_PLUGINS + " QCLFILEPATH=" + QCL_MESSAGES +
         " QUENDAL_HOME=" + home + " JAVA_HOME=" + JavaHome() + " JAVATOOLS_FIXTURE=" + root +
         "/fixture JAVATOOLS_RECORD=" + root + "/record ";
}

// Runs the shell command once per iteration, its output dropped; stops at its first failure.
inline void RunEach(benchmark::State& state, const std::string& command, const char* failure) {
  for (auto _ : state) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
      state.SkipWithError(failure);
      break;
    }
  }
}

}  // namespace javabench
