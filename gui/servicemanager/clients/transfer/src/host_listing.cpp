#include "svctransfer/host_listing.h"

#include <cctype>

namespace svctransfer {

namespace {

std::string Trim(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  size_t end = text.find_last_not_of(' ');
  return text.substr(start, end - start + 1);
}

}  // namespace

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool IsPartitionedDataSet(const std::vector<std::string>& entries, const std::string& name) {
  if (entries.size() <= 1) return false;
  for (size_t i = 1; i < entries.size(); ++i) {
    std::string line = Trim(entries[i]);
    size_t blank = line.rfind(' ');
    if (blank == std::string::npos) return false;
    std::string dataSet = line.substr(blank + 1);
    std::string before = Trim(line.substr(0, blank));
    size_t start = before.rfind(' ');
    std::string organisation = start == std::string::npos ? before : before.substr(start + 1);
    if (EqualNoCase(organisation, "PO") && EqualNoCase(dataSet, name)) return true;
  }
  return false;
}

std::vector<std::string> MemberNames(const std::vector<std::string>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size() > 20 ? entries.size() : 20);
  for (size_t i = 1; i < entries.size(); ++i)
    names.push_back(entries[i].substr(0, entries[i].find(' ')));
  return names;
}

}  // namespace svctransfer
