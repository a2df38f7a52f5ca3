#include "src/object_path.h"

namespace qwbem::internal {

namespace {

bool NameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool Separator(char c) { return c == '\\' || c == '/'; }

// The key list after "Class.": Name=value pairs, values quoted (with backslash escapes)
// or bare up to the next comma.
bool ValidKeys(const std::string& text, size_t at) {
  while (true) {
    size_t name = at;
    while (at < text.size() && NameCharacter(text[at])) ++at;
    if (at == name || at >= text.size() || text[at] != '=') return false;
    ++at;
    if (at < text.size() && text[at] == '"') {
      ++at;
      while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
      if (at >= text.size()) return false;
      ++at;
    } else {
      size_t value = at;
      while (at < text.size() && text[at] != ',') ++at;
      if (at == value) return false;
    }
    if (at == text.size()) return true;
    if (text[at] != ',') return false;
    ++at;
  }
}

}  // namespace

std::optional<ObjectPath> ParseObjectPath(const std::string& path) {
  ObjectPath out;
  size_t at = 0;
  size_t colon = std::string::npos;
  // The namespace part ends at the first colon outside quotes.
  for (size_t i = 0; i < path.size() && path[i] != '"'; ++i)
    if (path[i] == ':') {
      colon = i;
      break;
    }
  if (colon != std::string::npos) {
    std::string prefix = path.substr(0, colon);
    if (prefix.size() >= 2 && Separator(prefix[0]) && Separator(prefix[1])) {
      size_t end = 2;
      while (end < prefix.size() && !Separator(prefix[end])) ++end;
      out.server = prefix.substr(2, end - 2);
      if (out.server.empty() || end + 1 >= prefix.size()) return std::nullopt;
      out.name_space = prefix.substr(end + 1);
    } else {
      out.name_space = prefix;
    }
    if (out.name_space.empty()) return std::nullopt;
    at = colon + 1;
  }
  size_t start = at;
  while (at < path.size() && NameCharacter(path[at])) ++at;
  if (at == start) return std::nullopt;
  out.class_name = path.substr(start, at - start);
  out.relative = path.substr(start);
  if (at == path.size()) return out;  // the class itself
  if (path.compare(at, std::string::npos, "=@") == 0) return out;
  if (path[at] != '.' || !ValidKeys(path, at + 1)) return std::nullopt;
  return out;
}

}  // namespace qwbem::internal
