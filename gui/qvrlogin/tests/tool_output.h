// What the system's own tools print, for comparing with what the program finds.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qtest/child_process.h"

namespace qvrlogin_test {

// The tool's standard output; a tool that is missing or fails fails the test.
inline std::string Output(const std::vector<std::string>& command) {
  const auto text = qtest::RunProgram(command, "", 30);
  EXPECT_TRUE(text.has_value()) << command[0] << " is missing or failed";
  return text.value_or("");
}

inline std::string FirstWord(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  in >> word;
  return word;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first processor's "model name" in /proc/cpuinfo; empty when it names none.
inline std::string CpuModelName() {
  const std::string cpuinfo = Output({"cat", "/proc/cpuinfo"});
  const auto name = cpuinfo.find("model name");
  if (name == std::string::npos) return {};
  const auto colon = cpuinfo.find(": ", name) + 2;
  return cpuinfo.substr(colon, cpuinfo.find('\n', colon) - colon);
}

}  // namespace qvrlogin_test
