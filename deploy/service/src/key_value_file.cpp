// Reading a file of NAME=value lines, as the metafile agent's environment file is written.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "qfn/ras1.h"
#include "qpl/util.h"
#include "service_internal.h"

namespace qpl_service {

std::string ReadWholeFile(const std::string& path, bool* readable) {
  char* buffer = nullptr;
  const int result = QPL::Util::readFile(path.c_str(), &buffer);
  std::string content = result == 0 && buffer != nullptr ? std::string(buffer) : std::string();
  free(buffer);
  if (readable != nullptr) *readable = result == 0;
  return content;
}

std::vector<std::string> LinesOf(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    // A run of line feeds is one separator: no empty lines.
    if (end > start) lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::pair<std::string, std::string>> ReadKeyValueLines(const std::string& content,
                                                                   char comment) {
  const char* blanks = " \t\r\n\f\v";
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::string& raw : LinesOf(content)) {
    const size_t first = raw.find_first_not_of(blanks);
    if (first == std::string::npos) continue;
    const std::string line = raw.substr(first, raw.find_last_not_of(blanks) - first + 1);
    if (line[0] == comment) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0 || equals == line.size() - 1) continue;
    // Blanks around "=" belong to the name and the value.
    entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return entries;
}

}  // namespace qpl_service

QPL::StrStrMap populateHashMapFromFile(const QPL::String& path, char comment) {
  RAS1_DECLARE("QPL");
  const std::string file = qpl_service::Narrow(path);
  QPL::StrStrMap map;
  bool readable = false;
  const std::string content = qpl_service::ReadWholeFile(file, &readable);
  if (content.empty()) {
    RAS1_TRACE(RAS1_ERROR, "Contents of file [%s] could not be read or were empty", file.c_str());
    return map;
  }
  for (const auto& [name, value] : qpl_service::ReadKeyValueLines(content, comment))
    map.put(QPL::String(name.c_str()), QPL::String(value.c_str()));
  RAS1_TRACE(RAS1_DETAIL, "Read %u settings from file [%s]", map.getSize(), file.c_str());
  return map;
}
