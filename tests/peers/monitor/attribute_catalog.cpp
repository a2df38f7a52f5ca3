#include "attribute_catalog.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace monitor {
namespace {

constexpr size_t kMaxValue = 129;
constexpr size_t kMaxFileBytes = 4 << 20;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

struct Line {
  std::string keyword;
  std::string value;
};

Line SplitLine(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == '\t' || text[i] == '\b')) ++i;
  Line line;
  line.keyword = text.substr(i, 4);
  i += 5;  // the keyword and the character after it
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\b')) ++i;
  if (i < text.size()) line.value = text.substr(i, kMaxValue);
  while (!line.value.empty() && (line.value.back() == ' ' || line.value.back() == '\r'))
    line.value.pop_back();
  return line;
}

// The entry being collected.
struct Entry {
  std::string name, column, type, length;
};

bool Kind(const std::string& type, ColumnKind* kind) {
  static const std::pair<const char*, ColumnKind> kKinds[] = {{"char", ColumnKind::kText},
                                                              {"ulong", ColumnKind::kUnsigned},
                                                              {"long", ColumnKind::kSigned},
                                                              {"timestamp", ColumnKind::kTimestamp}};
  for (const auto& [name, k] : kKinds)
    if (type == name) {
      *kind = k;
      return true;
    }
  return false;
}

}  // namespace

bool AttributeCatalog::AddFile(const std::string& text, std::string* error) {
  // The application carries over from file to file, the table does not.
  std::string application = last_application_, table;
  Entry entry;
  int number = 0;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  // An entry with a column and an attribute name becomes a column of its table.
  auto close = [&]() -> bool {
    if (entry.column.empty() || entry.name.empty()) return true;
    ColumnLayout c;
    c.column = entry.column;
    if (!Kind(entry.type, &c.kind)) return fail("column " + c.column + ": type \"" + entry.type + "\"");
    char* end = nullptr;
    unsigned long width = strtoul(entry.length.c_str(), &end, 10);
    if (entry.length.empty() || *end != '\0' || width == 0 || width > kMaxColumnWidth)
      return fail("column " + c.column + ": width \"" + entry.length + "\"");
    c.length = static_cast<uint32_t>(width);
    if ((c.kind == ColumnKind::kUnsigned || c.kind == ColumnKind::kSigned) && c.length != 4)
      return fail("column " + c.column + ": an integer is 4 bytes wide");
    if (c.kind == ColumnKind::kTimestamp && c.length != 16)
      return fail("column " + c.column + ": a time stamp is 16 characters wide");
    if (table.empty()) return fail("column " + c.column + " of no table");
    std::string group;
    size_t dot = entry.name.find('.');
    if (dot == std::string::npos) {
      c.attribute = Trim(entry.name);
    } else {
      group = Trim(entry.name.substr(0, dot));
      std::string rest = Trim(entry.name.substr(dot + 1));
      c.attribute = rest.substr(0, rest.find(' '));
    }
    auto found = tables_.find(Upper(table));
    if (found == tables_.end()) {
      if (tables_.size() >= kMaxTables) return fail("more than " + std::to_string(kMaxTables) + " tables");
      found = tables_.emplace(Upper(table), TableLayout{application, table, group, {}, 0}).first;
    }
    TableLayout& layout = found->second;
    if (layout.columns.size() >= kMaxTableColumns)
      return fail("table " + table + ": more than " + std::to_string(kMaxTableColumns) + " columns");
    c.offset = layout.size;
    layout.size += c.length;
    layout.columns.push_back(c);
    entry.column.clear();  // the name stays, as the format says
    entry.type.clear();
    entry.length.clear();
    return true;
  };

  std::istringstream lines(text);
  std::string raw;
  while (std::getline(lines, raw)) {
    ++number;
    Line line = SplitLine(raw);
    if (line.keyword == "entr") {
      if (!close()) return false;
    } else if (line.keyword == "name") {
      entry.name = line.value;
    } else if (line.keyword == "colu") {
      entry.column = line.value;
    } else if (line.keyword == "tabl") {
      table = line.value;
    } else if (line.keyword == "appl") {
      application = line.value;
    } else if (line.keyword == "type") {
      entry.type = line.value;
    } else if (line.keyword == "leng") {
      entry.length = line.value;
    }
  }
  ++number;
  if (!close()) return false;
  last_application_ = application;
  return true;
}

bool AttributeCatalog::AddDirectory(const std::string& directory, std::string* error) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
  if (!dir) {
    *error = "cannot list " + directory;
    return false;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(dir.get())) {
    std::string name = e->d_name;
    if (name.size() > 4 && name[0] != '.' && name.compare(name.size() - 4, 4, ".atr") == 0)
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = directory + "/" + name;
    std::ifstream in(path, std::ios::binary);
    std::string text(kMaxFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (!in.is_open() || in.bad() || in.gcount() > static_cast<std::streamsize>(kMaxFileBytes)) {
      *error = path + ": cannot be read or is too big";
      return false;
    }
    text.resize(static_cast<size_t>(in.gcount()));
    std::string why;
    if (!AddFile(text, &why)) {
      *error = path + ": " + why;
      return false;
    }
  }
  return true;
}

const TableLayout* AttributeCatalog::Find(const std::string& table) const {
  auto found = tables_.find(Upper(table));
  return found == tables_.end() ? nullptr : &found->second;
}

}  // namespace monitor
