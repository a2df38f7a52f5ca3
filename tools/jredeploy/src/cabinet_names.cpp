#include <mspack.h>

#include "jredeploy/cabinet.h"

namespace jredeploy {

std::optional<std::string> CabinetTargetName(std::string_view name) {
  std::string target(name);
  for (char& c : target)
    if (c == '\\') c = '/';
  if (target.empty() || target.front() == '/' || target.back() == '/') return std::nullopt;
  size_t start = 0;
  for (;;) {
    size_t slash = target.find('/', start);
    std::string_view part = std::string_view(target).substr(
        start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") return std::nullopt;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return target;
}

int CabinetErrorCode(int mspackError) {
  switch (mspackError) {
    case MSPACK_ERR_OK:
      return 0;
    case MSPACK_ERR_OPEN:
      return 1;
    case MSPACK_ERR_SIGNATURE:
      return 2;
    case MSPACK_ERR_NOMEMORY:
      return 5;
    case MSPACK_ERR_DECRUNCH:
      return 7;
    case MSPACK_ERR_WRITE:
      return 8;
    default:
      // A short read, a bad seek, a bad checksum or a bad field: the cabinet is damaged.
      return 4;
  }
}

const char* CabinetErrorText(int code) {
  static const char* const kTexts[] = {"No error",
                                       "Cabinet not found",
                                       "Not a cabinet",
                                       "Unknown cabinet version",
                                       "Corrupt cabinet",
                                       "Memory allocation failed",
                                       "Unknown compression type",
                                       "Failure decompressing data",
                                       "Failure writing to target file",
                                       "Cabinets in set have different RESERVE sizes",
                                       "Cabinet returned on fdintNEXT_CABINET is incorrect",
                                       "User aborted"};
  return code >= 0 && code < 12 ? kTexts[code] : "Unknown error";
}

}  // namespace jredeploy
