// The plain-text node list files of the ping source: "*" comment lines, a "LISTNAME="
// line naming the list, a "FILTER=" line kept with the list, and lines of node names
// separated by blanks, each optionally followed by "[port]".
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace gnxhost {

// Filter modes of a node list.
enum NodeListFilterMode : int32_t {
  kNoFilter = 0,
  kNameFilterPrefix = 1,    // NAME(abc*): the text before the first "*"
  kNameFilterSuffix = 2,    // NAME(*abc)
  kNameFilterContains = 3,  // NAME(*abc*)
  kTypeFilter = 4,
  kDescFilter = 5,
  kEoidFilter = 6,
};

inline constexpr size_t kMaxListNameLength = 16;
// Longest record of a node list file and of the configuration file; longer lines are
// read as several records.
inline constexpr size_t kMaxNodeListRecord = 1023;
inline constexpr size_t kMaxConfigRecord = 511;
// Most nodes one list keeps.
inline constexpr size_t kMaxNodesPerList = 65536;
// Most node lists one ping source keeps (each has a worker thread of its own).
inline constexpr size_t kMaxNodeLists = 256;

// mode 'R' treats the first carriage return, 'F' the first line feed, 'B' both: a treated
// character followed by at least two more characters becomes a blank, one nearer the end
// ends the text.
std::string removeCRandLF(std::string text, char mode);

// The next record: up to max characters, through the line end when it comes first. False
// at the end of the input.
bool ReadRecord(std::istream& in, size_t max, std::string* record);

struct NodeName {
  std::string name;
  int32_t port = 0;
};

struct NodeListText {
  std::string list_name;  // from LISTNAME=, at most 16 characters; empty without one
  std::string filter_text;
  int32_t filter_mode = kNoFilter;
  std::vector<NodeName> nodes;  // in file order, before resolution
  int32_t records = 0;
};

// Reads a node list file; file_name names it in the traces.
NodeListText ParseNodeList(std::istream& in, const std::string& file_name);
// The node names of one line (after its line end was removed). A name with a bad port is
// left out with an error trace.
void ParseNodeNames(const std::string& line, std::vector<NodeName>* names);
// The name of a list without LISTNAME=: the first 16 characters of the file name, cut at
// its first ".".
std::string DefaultListName(const std::string& input_file_name);

}  // namespace gnxhost
