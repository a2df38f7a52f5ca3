// Object paths: "[\\server\namespace:]Class.Key=\"value\"[,Key2=5]" or "...Class=@".
#pragma once

#include <optional>
#include <string>

namespace qwbem::internal {

struct ObjectPath {
  std::string server;      // "" when the path is relative
  std::string name_space;  // "" when the path names none
  std::string class_name;
  std::string relative;  // from the class name on
};

// Nothing for a path that is not of that form (no class, an unterminated quote, a server
// without namespace, a key without value).
std::optional<ObjectPath> ParseObjectPath(const std::string& path);

}  // namespace qwbem::internal
