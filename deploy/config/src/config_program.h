// The installation's configuration program (svcpanel) and the private files exchanged
// with it.
#pragma once

#include <string>

namespace QPL::detail {

// A file in a private directory of its own (mode 0700, the file 0600), both removed when
// the object goes: no other user can replace or read it meanwhile.
class PrivateFile {
 public:
  PrivateFile();
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;
  ~PrivateFile();
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // Replaces the content with exactly these bytes.
  bool write(const std::string& bytes) const;

 private:
  std::string directory_;
  std::string path_;
};

// The configuration program's path, or empty (traced) when the install home or the
// program is missing.
std::string ConfigProgram();

// Runs the program with one argument ("-ck<pc><file>" or "-zk<pc><file>"), without a
// command interpreter. False when it could not be run; its exit code otherwise.
bool RunConfigProgram(const std::string& program, const std::string& argument, int& exit_code,
                      std::string* output);

}  // namespace QPL::detail
