#include "svccomponents/shared_utilities.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "qfn/path.h"
#include "svcbase/log.h"
#include "svccomponents/service_config_array.h"
#include "svccomponents/service_config_object.h"

namespace svccomponents {

bool IsNumericIPAddress(const std::string& text) {
  int dots = 0;
  for (char c : text) {
    if (c == '.')
      ++dots;
    else if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  }
  return dots == 3;
}

void CServiceConfigObject::CreateDirectoryPath(const std::string& path) {
  std::string native = qfn::NativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  struct stat status {};
  if (native.empty() || stat(native.c_str(), &status) == 0) return;
  size_t slash = native.rfind('/');
  if (slash != std::string::npos && slash > 0) CreateDirectoryPath(native.substr(0, slash));
  if (mkdir(native.c_str(), 0755) != 0 && errno != EEXIST)
    svcbase::LogWrite("Directory " + native + " cannot be created: " + std::strerror(errno) + "\n");
}

bool FindFiles(int kind, const std::string& directory, std::vector<std::string>* list,
               const std::string& pattern, bool clearFirst) {
  if (clearFirst) list->clear();
  std::string native = qfn::NativePath(directory);
  for (const std::string& name : SearchFiles(native, pattern)) {
    if (kind == kFindFileNames)
      list->push_back(name);
    else if (kind == kFindFileTitles)
      list->push_back(name.substr(0, name.rfind('.')));
    else
      list->push_back(native.empty() || native.back() == '/' ? native + name : native + "/" + name);
  }
  return !list->empty();
}

}  // namespace svccomponents
