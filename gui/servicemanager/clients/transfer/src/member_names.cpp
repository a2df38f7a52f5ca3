#include "svctransfer/member_names.h"

#include <algorithm>

#include "svctransfer/host_listing.h"

namespace svctransfer {

namespace {

constexpr size_t kDriveCap = 3;
constexpr size_t kPartCap = 256;

std::string Capped(std::string text, size_t cap) {
  if (text.size() >= cap) text.resize(cap - 1);
  return text;
}

}  // namespace

PathParts SplitPath(const std::string& path) {
  PathParts parts;
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    parts.drive = Capped(rest.substr(0, 2), kDriveCap);
    rest.erase(0, 2);
  }
  size_t slash = rest.find_last_of("\\/");
  if (slash != std::string::npos) {
    parts.directory = Capped(rest.substr(0, slash + 1), kPartCap);
    rest.erase(0, slash + 1);
  }
  size_t dot = rest.rfind('.');
  if (dot != std::string::npos) {
    parts.extension = Capped(rest.substr(dot), kPartCap);
    rest.erase(dot);
  }
  parts.name = Capped(rest, kPartCap);
  return parts;
}

std::string MemberName(const std::string& path) {
  PathParts parts = SplitPath(path);
  std::string name = parts.name;
  name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
  std::string extension = parts.extension.empty() ? "" : parts.extension.substr(1);
  if (parts.extension.empty() && name.size() > 6) return name.substr(0, 6);
  if (name.size() <= 5) return name + extension;
  return name.substr(name.size() - 5) + extension;
}

bool FindMemberCollision(const std::vector<std::string>& remoteNames, size_t* first,
                         size_t* second) {
  for (size_t i = 0; i < remoteNames.size(); ++i)
    for (size_t j = i + 1; j < remoteNames.size(); ++j)
      if (EqualNoCase(remoteNames[i], remoteNames[j])) {
        *first = i;
        *second = j;
        return true;
      }
  return false;
}

}  // namespace svctransfer
