#include "svcbase/module_name.h"

#include <unistd.h>

#include <fstream>
#include <new>

namespace svcbase {

namespace {

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CModuleName::CModuleName(const std::string& name)
    : baseName_(BaseName(name.substr(0, kMaxName))), fullName_(name.substr(0, kMaxName)) {}

// Both chains are unlinked node by node: a long list must not recurse once per node.
CModuleName::~CModuleName() {
  while (next) next = std::move(next->next);
  while (child_) child_ = std::move(child_->child_);
}

void CModuleName::AddModule(const std::string& name) {
  std::unique_ptr<CModuleName> node(new (std::nothrow) CModuleName(name));
  if (!node) return;
  node->child_ = std::move(child_);
  child_ = std::move(node);
}

CModuleName* CModuleName::NextEntry(const CModuleName* node) const {
  return node == nullptr ? child_.get() : node->child_.get();
}

std::string FindLoadedModule(const std::string& name) {
  if (name.empty()) {
    char path[4096] = {};
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
  }
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash);
    if (path == name || BaseName(path) == name) return path;
  }
  return {};
}

}  // namespace svcbase
