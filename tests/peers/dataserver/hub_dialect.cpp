#include "hub_dialect.h"

#include <cctype>
#include <fstream>

namespace dsdouble {

namespace {

constexpr char kMark = '\x01';  // brackets the index of a literal set aside

bool NamePart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The quoted text from `at` (its opening quote) on, up to the closing quote that is not
// doubled (or the end); *end is past it. The doubled quote is one in the content.
std::string Quoted(const std::string& text, size_t at, char quote, size_t* end) {
  std::string content;
  size_t i = at + 1;
  for (; i < text.size(); ++i) {
    if (text[i] != quote) {
      content += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == quote) {
      content += quote;
      ++i;
      continue;
    }
    ++i;
    break;
  }
  *end = i;
  return content;
}

std::string SingleQuoted(const std::string& content) {
  std::string out = "'";
  for (char c : content) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

bool HubDialect::Load(const std::string& path, std::string* why) {
  std::ifstream table(path);
  if (!table) {
    *why = "cannot read " + path;
    return false;
  }
  rules_.clear();
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      *why = "not a rule: " + line;
      return false;
    }
    const std::string kind = line.substr(0, tab);
    // The literal rules describe what the scanner does.
    if (kind == "literal") continue;
    if (kind != "true" && kind != "drop" && kind != "identifier" && kind != "record") {
      *why = "unknown kind: " + kind;
      return false;
    }
    try {
      rules_.push_back({kind, std::regex(line.substr(tab + 1))});
    } catch (const std::regex_error&) {
      *why = "not a pattern: " + line;
      return false;
    }
  }
  return true;
}

std::string HubDialect::Rewrite(const std::string& statement) const {
  std::vector<std::string> literals;
  std::string text;
  for (size_t i = 0; i < statement.size();) {
    const char c = statement[i];
    const bool wide = (c == 'N' || c == 'n') && i + 1 < statement.size() &&
                      statement[i + 1] == '"' && (i == 0 || !NamePart(statement[i - 1]));
    if (c != '\'' && c != '"' && !wide) {
      text += c;
      ++i;
      continue;
    }
    size_t end = 0;
    const size_t open = wide ? i + 1 : i;
    const std::string content = Quoted(statement, open, statement[open], &end);
    literals.push_back(SingleQuoted(content));
    text += kMark + std::to_string(literals.size() - 1) + kMark;
    i = end;
  }
  for (const Rule& rule : rules_) {
    if (rule.kind == "true")
      text = std::regex_replace(text, rule.pattern, "1=1");
    else if (rule.kind == "drop")
      text = std::regex_replace(text, rule.pattern, "");
    else if (rule.kind == "identifier")
      text = std::regex_replace(text, rule.pattern, "\"$&\"");
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != kMark) {
      out += text[i];
      continue;
    }
    const size_t close = text.find(kMark, i + 1);
    if (close == std::string::npos) break;
    out += literals[std::stoul(text.substr(i + 1, close - i - 1))];
    i = close;
  }
  return out;
}

std::vector<std::string> HubDialect::Records(const std::string& statement) const {
  std::vector<std::string> found;
  for (const Rule& rule : rules_) {
    if (rule.kind != "record") continue;
    for (auto m = std::sregex_iterator(statement.begin(), statement.end(), rule.pattern);
         m != std::sregex_iterator(); ++m)
      found.push_back(m->str());
  }
  return found;
}

std::vector<std::string> HubDialect::AtNodes(const std::string& statement) {
  static const std::regex kAt(R"(\bAT\s*\(([^)]*)\))");
  std::smatch at;
  std::vector<std::string> nodes;
  if (!std::regex_search(statement, at, kAt)) return nodes;
  const std::string list = at[1].str();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != '"') continue;
    size_t end = 0;
    nodes.push_back(Quoted(list, i, '"', &end));
    i = end - 1;
  }
  return nodes;
}

}  // namespace dsdouble
