// Follows the import tables of a program and of every module found for it, recording the
// imported modules that cannot be found under their importer. PE modules are looked for
// in the program's directory, then in the product's library directory, names compared
// without regard to case; ELF libraries along the program's run path, LD_LIBRARY_PATH and
// the loader's directories. An import name that is a path is never searched for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "svcbase/module_name.h"

namespace svcimage {

class CExecutableImage;

class CPEImportWalker {
 public:
  // Modules walked at most: a walk past it records no further modules.
  static constexpr int kMaxModules = 4096;

  explicit CPEImportWalker(const std::string& path);
  ~CPEImportWalker();
  CPEImportWalker(const CPEImportWalker&) = delete;
  CPEImportWalker& operator=(const CPEImportWalker&) = delete;

  // The result of the program's own walk: 0 also when modules are missing.
  int result() const { return result_; }
  int count() const { return count_; }

  // "No error", "File not found", "Not a PE file", "General failure", else "<Error ?}".
  static const char* GetErrorText(int code);

  // The module after entry, newest first; the first for none.
  const svcbase::CModuleName* NextModule(const svcbase::CModuleName* entry) const;
  // The module whose base name (by path: full path) equals name without regard to case.
  const svcbase::CModuleName* FindModule(const std::string& name, bool byPath) const;

 private:
  int Walk(const std::string& path);
  int WalkPE(const std::string& path, CExecutableImage& image);
  int WalkElf(const std::string& path, const CExecutableImage& image);
  // Records the module and follows name when it is new: found, walked; else missing.
  void Follow(svcbase::CModuleName* importer, const std::string& name,
              const std::vector<std::string>& directories);
  svcbase::CModuleName* AddModule(const std::string& path);

  std::unique_ptr<svcbase::CModuleName> head_;
  int count_ = 0;
  int result_ = 3;
  std::string programDirectory_;
};

}  // namespace svcimage
