// One module's file name in a singly linked list; a node also heads its own sub-list.
#pragma once

#include <memory>
#include <string>

namespace svcbase {

class CModuleName {
 public:
  static constexpr std::size_t kMaxName = 259;

  explicit CModuleName(const std::string& name);
  ~CModuleName();
  CModuleName(const CModuleName&) = delete;
  CModuleName& operator=(const CModuleName&) = delete;

  // Puts a node for name at the front of this node's sub-list.
  void AddModule(const std::string& name);
  // With no node, the first of this node's sub-list; else the one after the given node.
  CModuleName* NextEntry(const CModuleName* node) const;

  const std::string& baseName() const { return baseName_; }
  const std::string& fullName() const { return fullName_; }

  // The outer list a caller keeps, linked through next; each node owns what follows it.
  std::unique_ptr<CModuleName> next;

 private:
  std::unique_ptr<CModuleName> child_;
  std::string baseName_;
  std::string fullName_;
};

// The full path of a module mapped into this process whose path or base name is name
// (the program itself for an empty name); empty when no such module is loaded.
std::string FindLoadedModule(const std::string& name);

}  // namespace svcbase
