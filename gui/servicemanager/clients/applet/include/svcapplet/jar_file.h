// One jar file of a portal client: where it was listed, its name, description, version
// and whether it is to be loaded; and the check that it is installed for the browser
// client.
#pragma once

#include <cstdint>
#include <string>

namespace svcapplet {

// The use states.
inline constexpr int32_t kJarLoad = 1;
inline constexpr int32_t kJarNoLoad = 0;
inline constexpr int32_t kJarNoRequest = -1;

class CJarFile {
 public:
  CJarFile(std::string name, std::string description);
  CJarFile(std::string source, std::string name, std::string version);

  const char* GetRuntimeClassName() const { return "CJarFile"; }

  // The .inf file the entry came from; empty for a directory scan or a name.
  const std::string& GetSource() const { return source_; }
  std::string GetName() const { return name_; }
  std::string GetDescription() const { return description_; }
  std::string GetVersion() const { return version_; }
  int32_t GetUse() const { return use_; }
  void SetUse(int32_t use) { use_ = use; }

  // True when the jar is a regular file of the browser client's classes directory below
  // the install root; logged FOUND or NOT-FOUND. A name that is absolute or holds a
  // separator or ".." is never looked up: not found.
  static bool CheckJarExists(const std::string& name);

 private:
  std::string source_;
  std::string name_;
  std::string description_;
  std::string version_;
  int32_t use_ = kJarNoRequest;  // the owner sets it before the jar processing
};

// The browser client's classes directory below the install root.
std::string InstalledClassesDirectory();
// True when name is a plain file name (no separator, no "..", not absolute) of a regular
// file in directory; a link leading out of it counts as absent.
bool JarFilePresent(const std::string& directory, const std::string& name);

}  // namespace svcapplet
