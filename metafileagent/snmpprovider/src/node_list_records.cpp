// The records of managed node list files and their rewrites.
#include "node_list_records.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "xdpudp/snmp_node_lists.h"

namespace xdpudp::snmp {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr size_t kConfigRecordSize = 512;

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::string_view SkipBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The blank-separated words of the text.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  for (size_t at = 0; at < text.size();) {
    size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

// A token's name without its port suffix (the last "[" with a "]" behind it).
std::string_view WithoutPort(std::string_view token, uint16_t* port) {
  *port = 0;
  size_t open = token.rfind('[');
  if (open == std::string_view::npos) return token;
  size_t close = token.find(']', open);
  if (close == std::string_view::npos) return token;
  std::string digits(token.substr(open + 1, close - open - 1));
  char* end = nullptr;
  long value = strtol(digits.c_str(), &end, 10);
  if (!digits.empty() && *end == '\0' && value > 0 && value <= 65535)
    *port = static_cast<uint16_t>(value);
  return token.substr(0, open);
}

// Whether the token names the node: "node", "node[port]", with or without a leading "-".
bool TokenNames(std::string_view token, std::string_view node, bool* removed) {
  *removed = !token.empty() && token[0] == '-';
  if (*removed) token.remove_prefix(1);
  uint16_t port = 0;
  return !node.empty() && WithoutPort(token, &port) == node;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

bool IsNodeRecord(std::string_view line, bool first) {
  if (first && line.substr(0, kBom.size()) == kBom) line.remove_prefix(kBom.size());
  if (line.size() > QAVP_MNL_RECORD_SIZE) return false;
  return ClassifyListRecord(SkipBlanks(line)) == ListRecordKind::kNodes;
}

// Applies edit to every whole token naming the node in the node records; the text is
// rebuilt with one line end a record.
template <typename Edit>
std::string EditNodeTokens(std::string_view text, std::string_view node, Edit edit, bool* found,
                           bool* changed) {
  std::vector<std::string> lines = SplitLines(text);
  *found = false;
  *changed = false;
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    if (IsNodeRecord(line, i == 0)) {
      for (size_t at = 0; at < line.size();) {
        size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        bool removed = false;
        if (TokenNames(std::string_view(line).substr(start, end - start), node, &removed)) {
          *found = true;
          int delta = edit(&line, start, removed);
          if (delta != 0) *changed = true;
          end = static_cast<size_t>(static_cast<long>(end) + delta);
        }
        at = end;
      }
    }
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace

ListRecordKind ClassifyListRecord(std::string_view record) {
  if (record.empty() || record[0] == '*') return ListRecordKind::kSkipped;
  std::string upper = Upper(record);
  if (upper.find("LISTNAME=") != std::string::npos) return ListRecordKind::kListName;
  if (upper.find("FILTER=") != std::string::npos) return ListRecordKind::kFilter;
  if (SkipBlanks(record).empty()) return ListRecordKind::kSkipped;
  return ListRecordKind::kNodes;
}

std::string ListNameOfRecord(std::string_view record) {
  size_t at = Upper(record).find("LISTNAME=");
  if (at == std::string::npos) return {};
  std::string_view name = SkipBlanks(record.substr(at + 9));
  return std::string(name.substr(0, QAVP_MNL_LISTNAME_SIZE));
}

ListFilter FilterOfRecord(std::string_view record) {
  ListFilter filter;
  size_t open = record.find('(');
  size_t close = record.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return filter;
  std::string_view inside = record.substr(open + 1, close - open - 1);
  std::vector<std::string_view> words = Words(inside);
  if (words.size() < 2) return filter;
  filter.typeWord = Upper(words[0]);
  std::string_view value = words[1];
  if (filter.typeWord == "NAME") {
    if (value[0] == '*') {
      value.remove_prefix(std::min(value.find_first_not_of('*'), value.size()));
      size_t star = value.find('*');
      filter.mode = star != std::string_view::npos ? QAVP_MNL_FILTER_NAME_CONTAINS
                                                   : QAVP_MNL_FILTER_NAME_ENDS;
      filter.value = std::string(value.substr(0, star));
    } else {
      filter.mode = QAVP_MNL_FILTER_NAME_BEGINS;
      filter.value = std::string(value.substr(0, value.find('*')));
    }
  } else if (filter.typeWord == "TYPE") {
    static constexpr std::pair<char, const char*> kTypes[] = {{'A', "Applications "},
                                                              {'H', "Hosts "},
                                                              {'G', "Gateways "},
                                                              {'B', "Bridges "},
                                                              {'R', "Repeaters "}};
    std::string letters = Upper(value);
    filter.mode = QAVP_MNL_FILTER_TYPE;
    for (const auto& [letter, word] : kTypes)
      if (letters.find(letter) != std::string::npos) filter.value += word;
  } else if (filter.typeWord == "DESC") {
    // A quoted description may hold blanks: it runs to the last quote inside the brackets.
    std::string_view rest =
        SkipBlanks(inside.substr(words[0].size() + (words[0].data() - inside.data())));
    if (!rest.empty() && rest[0] == '\'') {
      rest.remove_prefix(1);
      size_t quote = rest.rfind('\'');
      value = quote == std::string_view::npos ? rest : rest.substr(0, quote);
    }
    filter.mode = QAVP_MNL_FILTER_DESC;
    filter.value = std::string(value);
  } else if (filter.typeWord == "EOID") {
    filter.mode = QAVP_MNL_FILTER_EOID;
    filter.value = std::string(value);
  }
  if (filter.value.empty()) filter.mode = QAVP_MNL_FILTER_NONE;
  return filter;
}

std::vector<ListNode> NodesOfRecord(std::string_view record) {
  std::vector<ListNode> nodes;
  for (std::string_view word : Words(record)) {
    ListNode node;
    node.name = std::string(WithoutPort(word, &node.port));
    if (!node.name.empty()) nodes.push_back(std::move(node));
  }
  return nodes;
}

std::string AddNodeToListText(std::string_view text, std::string_view node, bool* changed) {
  bool found = false;
  std::string out = EditNodeTokens(
      text, node,
      [](std::string* line, size_t start, bool removed) {
        if (!removed) return 0;
        line->erase(start, 1);
        return -1;
      },
      &found, changed);
  if (!found) {
    out += node;
    out += '\n';
    *changed = true;
  }
  return out;
}

std::string RemoveNodeFromListText(std::string_view text, std::string_view node, bool* changed) {
  bool found = false;
  return EditNodeTokens(
      text, node,
      [](std::string* line, size_t start, bool removed) {
        if (removed) return 0;
        line->insert(start, 1, '-');
        return 1;
      },
      &found, changed);
}

std::vector<std::string> NamesOfConfigText(std::string_view text) {
  std::vector<std::string> names;
  for (const std::string& line : SplitLines(text)) {
    if (line.size() > kConfigRecordSize) continue;
    std::string_view record = SkipBlanks(line);
    if (record.empty() || record[0] == '*') continue;
    for (std::string_view word : Words(record)) names.emplace_back(word);
  }
  return names;
}

}  // namespace xdpudp::snmp
