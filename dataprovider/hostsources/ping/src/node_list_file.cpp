/*
 * Turns the text of a node list file into a list name, a filter and a set of node names with
 * optional ports. Records are read one at a time, stripped of line ends, and then treated as a
 * comment, a LISTNAME statement, a FILTER statement or a line of names. Keywords are matched on an
 * upper-case copy, while values are taken from the line as written. Faulty entries are traced and
 * bypassed, so that one bad word does not lose the rest of the list.
 */
#include "gnxhost_ping/node_list_file.h"

#include <algorithm>
#include <cctype>

#include "gnxhost_runtime/trace.h"
#include "qfn/bss1.h"

namespace gnxhost {
namespace {

std::string Upper(std::string text) {
  BSS1_ToUpper(text.data(), text.size());
  return text;
}

// Only the space character counts as blank; a tab is kept as part of the text. A start beyond the
// end gives an empty string.
std::string SkipBlanks(const std::string& text, size_t from) {
  size_t start = text.find_first_not_of(' ', std::min(from, text.size()));
  return start == std::string::npos ? "" : text.substr(start);
}

// The decimal port between "[" and "]"; false for anything else or above 65535.
bool ParsePort(const std::string& text, int32_t* port) {
  // Five digits at most keep the value at or below 99999, so the sum cannot overflow. That still
  // lets 70000 through to the range test below.
  if (text.empty() || text.size() > 5) return false;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return false;
  *port = value;
  return true;
}

// FILTER=(type value): the filter mode and the text kept for it.
bool ParseFilter(const std::string& line, NodeListText* list, std::string* type_out,
                 std::string* value_out) {
  GNX_TRACE_BLOCK();
  size_t open = line.find('(');
  if (open == std::string::npos) return false;
  std::string inner = SkipBlanks(line, open + 1);
  // The last ")" ends the statement, so a value may contain parentheses itself. If there is none,
  // the rest of the line is used.
  size_t close = inner.rfind(')');
  if (close != std::string::npos) inner.resize(close);
  size_t blank = inner.find(' ');
  if (blank == std::string::npos) return false;
  std::string type = Upper(inner.substr(0, blank));
  std::string value = SkipBlanks(inner, blank);
  if (type.empty() || value.empty()) return false;
  *type_out = type;
  *value_out = value;
  GNX_TRACE(trace::kDetail, "Filter Type <%s> Value <%s>\n", type.c_str(), value.c_str());
  if (type == "NAME") {
    // Stars decide the match: "*web*" gives contains "web", "*web" gives suffix "web", and both
    // "web*" and "web" give prefix "web". A value of stars only has no first character to find,
    // which counts as leading and leaves an empty text.
    size_t first = value.find_first_not_of('*');
    bool leading = first != 0;
    std::string rest = first == std::string::npos ? "" : value.substr(first);
    size_t star = rest.find('*');
    if (leading) {
      list->filter_mode = star != std::string::npos ? kNameFilterContains : kNameFilterSuffix;
    } else {
      list->filter_mode = kNameFilterPrefix;
    }
    list->filter_text = star != std::string::npos ? rest.substr(0, star) : rest;
  } else if (type == "TYPE") {
    static const struct {
      char letter;
      const char* word;
    } kTypes[] = {{'A', "Applications "},
                  {'H', "Hosts "},
                  {'G', "Gateways "},
                  {'B', "Bridges "},
                  {'R', "Repeaters "}};
    // Words follow the order of the table, not of the input: a value of "GH" gives "Hosts Gateways
    // ". Each word carries its own trailing blank.
    std::string upper = Upper(value), words;
    for (const auto& t : kTypes)
      if (upper.find(t.letter) != std::string::npos) words += t.word;
    GNX_TRACE(trace::kDetail, "Using TypeString <%s>\n", words.c_str());
    list->filter_mode = kTypeFilter;
    list->filter_text = words;
  } else if (type == "DESC") {
    // One leading quote is dropped and the text is cut at the last remaining one, so 'Main router'
    // becomes Main router and quotes in between are kept.
    if (!value.empty() && value[0] == '\'') value.erase(0, 1);
    size_t quote = value.rfind('\'');
    if (quote != std::string::npos) value.resize(quote);
    list->filter_mode = kDescFilter;
    list->filter_text = value;
  } else if (type == "EOID") {
    list->filter_mode = kEoidFilter;
    list->filter_text = value.substr(0, value.find(' '));
  }
  // True means that a type and a value were found. A type other than the four above leaves the
  // filter mode and text as they were.
  return true;
}

}  // namespace

// For each selected character only the first occurrence is treated: near the end it cuts the text,
// further inside it becomes a blank. In "abc\r\n" the CR is at 3 of 5, so 5 - 3 = 2 characters
// remain and both line ends go at once.
std::string removeCRandLF(std::string text, char mode) {
  auto treat = [&text](char c) {
    size_t at = text.find(c);
    if (at == std::string::npos) return;
    if (text.size() - at > 2)
      text[at] = ' ';
    else
      text.resize(at);
  };
  if (mode == 'R' || mode == 'B') treat('\r');
  if (mode == 'F' || mode == 'B') treat('\n');
  return text;
}

// The newline stays in the record, so an empty line yields "\n" and is not mistaken for the end of
// input. A line longer than max continues in the next record; the size is tested before the read,
// so no character is lost between the two.
bool ReadRecord(std::istream& in, size_t max, std::string* record) {
  record->clear();
  for (int c; record->size() < max && (c = in.get()) != std::char_traits<char>::eof();) {
    record->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !record->empty();
}

void ParseNodeNames(const std::string& line, std::vector<NodeName>* names) {
  GNX_TRACE_BLOCK();
  for (size_t at = 0; at < line.size();) {
    size_t start = line.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    std::string word = line.substr(start, end - start);
    // The position moves on before the word is examined; otherwise the continue below would meet
    // the same word forever.
    at = end;
    NodeName node{word, 0};
    // For "gw1[8080]" the name is gw1 and the port 8080. A word without a complete pair of
    // brackets is kept whole with port 0.
    size_t open = word.rfind('[');
    size_t close = open == std::string::npos ? std::string::npos : word.find(']', open);
    if (close != std::string::npos) {
      if (!ParsePort(word.substr(open + 1, close - open - 1), &node.port)) {
        GNX_TRACE(trace::kError, "***** Input node name <%s> has no valid port. Bypassed\n",
                  word.c_str());
        continue;
      }
      node.name = word.substr(0, open);
    }
    // A word such as "[80]" has a valid port but no name left, and is dropped here.
    if (!node.name.empty()) names->push_back(node);
  }
}

// The length limit applies first, then the cut at the first dot: "routers.lst" gives "routers". A
// name without a dot is used whole.
std::string DefaultListName(const std::string& input_file_name) {
  std::string name = input_file_name.substr(0, kMaxListNameLength);
  return name.substr(0, name.find('.'));
}

NodeListText ParseNodeList(std::istream& in, const std::string& file_name) {
  GNX_TRACE_BLOCK();
  NodeListText list;
  int32_t listname_lines = 0, filter_lines = 0;
  for (std::string record; ReadRecord(in, kMaxNodeListRecord, &record);) {
    ++list.records;
    GNX_TRACE(trace::kDetail, "Managed Node List Rec %d ->%s", list.records, record.c_str());
    // Reading the first character needs no length test, because ReadRecord succeeds only with a
    // non-empty record. Comment records still count in list.records.
    if (record[0] == '*') continue;
    std::string line = removeCRandLF(record, 'B');
    if (line.empty()) continue;
    std::string upper = Upper(line);
    if (upper.find("LISTNAME=") != std::string::npos) {
      GNX_TRACE(trace::kState, "Found LISTNAME= keyword in <%s>\n", line.c_str());
      // The value starts after the first "=" of the line and keeps its case and any trailing
      // blanks. A later statement overwrites an earlier one.
      list.list_name = SkipBlanks(line, line.find('=') + 1).substr(0, kMaxListNameLength);
      if (++listname_lines > 1)
        GNX_TRACE(trace::kError,
                  "Warning: More than one LISTNAME statement found in input file %s.  Only the "
                  "last LISTNAME will be used: %s\n",
                  file_name.c_str(), list.list_name.c_str());
    } else if (upper.find("FILTER=") != std::string::npos) {
      GNX_TRACE(trace::kState, "Found FILTER= keyword\n");
      std::string type, value;
      bool complete = ParseFilter(line, &list, &type, &value);
      // The count goes up before complete is tested, so an incomplete statement counts as well.
      if (++filter_lines > 1 && complete)
        GNX_TRACE(trace::kError,
                  "Warning: More than one FILTER statement found in input file %s.  Only the last "
                  "FILTER will be used: Type <%s> Value <%s>\n",
                  file_name.c_str(), type.c_str(), value.c_str());
      else if (filter_lines > 1)
        GNX_TRACE(trace::kError,
                  "Warning: More than one FILTER statement found in input file %s.  Only the last "
                  "FILTER will be used.\n",
                  file_name.c_str());
    } else {
      ParseNodeNames(line, &list.nodes);
      // The limit is tested after a whole line has been added, so the surplus is cut off again.
      // Reading stops here too, and LISTNAME or FILTER statements further down are not seen.
      if (list.nodes.size() > kMaxNodesPerList) {
        GNX_TRACE(trace::kError,
                  "***** Node list file %s holds more than %zu nodes; the rest is bypassed\n",
                  file_name.c_str(), kMaxNodesPerList);
        list.nodes.resize(kMaxNodesPerList);
        break;
      }
    }
  }
  return list;
}

}  // namespace gnxhost
