// Checks of the request values that reach paths and command lines, and the reader of an
// install's recorded exit code.
#include <cctype>
#include <charconv>
#include <string>

#include "service_internal.h"

namespace qpl_service {

bool IsProductCode(const std::string& product) {
  return product.size() == 2 && isalnum(static_cast<unsigned char>(product[0])) &&
         isalnum(static_cast<unsigned char>(product[1]));
}

bool IsVersionText(const std::string& version) {
  if (version.empty() || version.size() > 12) return false;
  for (char c : version)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

InstallResult ReadInstallResult(const char* content, const std::string& path) {
  if (content == nullptr) return {TASK_INSTALL_FAILED, path + ",NOTFOUND"};
  std::string text(content);
  const char* blanks = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(blanks);
  const size_t last = text.find_last_not_of(blanks);
  const std::string trimmed =
      first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  int value = 0;
  const char* begin = trimmed.data();
  const char* end = begin + trimmed.size();
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (trimmed.empty() || error != std::errc() || stop != end) {
    // Nothing readable as an exit code: the install's outcome is unknown, not a success.
    return {TASK_INSTALL_FAILED, path + "," + trimmed.substr(0, 32)};
  }
  if (value == 0) return {TASK_SUCCESS, std::string()};
  return {TASK_INSTALL_FAILED, path + "," + std::to_string(value)};
}

}  // namespace qpl_service
