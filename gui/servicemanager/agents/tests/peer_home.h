// The helpers of the agents' end-to-end tests over a test home: the settings the test
// run gives, whole files written and read, the programs a case needs (missing ones fail
// the case), and the translator's inputs for its example product x9.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace svcagents_testing {

inline std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

inline void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void Executable(const std::filesystem::path& path, const std::string& script) {
  Write(path, script);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

inline void RequireProgram(const std::string& path, const char* what) {
  ASSERT_FALSE(path.empty()) << what << " is missing";
  ASSERT_EQ(access(path.c_str(), X_OK), 0) << what << " is missing: " << path;
}

// A fresh home with the configuration program's double in its installer directory and
// the translator's agent descriptor of product x9 in the agents' directory "MUDARN6".
inline void LayTranslatorHome(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  fs::remove_all(home);
  fs::create_directories(home / "INSTALLMOVANTA");
  fs::create_directories(Env("TMPDIR"));
  fs::copy_file(Env("QUENDAL_SOURCE_DIR") + "/tests/peers/svcpanel/svcpanel",
                home / "INSTALLMOVANTA" / "svcpanel", fs::copy_options::overwrite_existing);
  fs::permissions(home / "INSTALLMOVANTA" / "svcpanel", fs::perms::owner_all);
  Write(home / "MUDARN6" / "x9_dd_062000000.xml",
        "<agentConfig><id>x9</id><productDescription>Example agent</productDescription>"
        "<section name='basic'><property name='A' type='text'/></section></agentConfig>");
}

}  // namespace svcagents_testing
