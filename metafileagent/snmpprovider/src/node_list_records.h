// The records of managed node list files: what each record says, and the rewrites of a
// list file's text when a node is added or removed. A node is found in a node record
// only as a whole blank-delimited token ("name", "name[port]", "-name", "-name[port]").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xdpudp::snmp {

enum class ListRecordKind { kSkipped, kListName, kFilter, kNodes };

struct ListFilter {
  int32_t mode = 0;
  std::string value;
  std::string typeWord;
};

struct ListNode {
  std::string name;  // with its leading "-" for a removed node
  uint16_t port = 0;
};

ListRecordKind ClassifyListRecord(std::string_view record);
// The list name of a LISTNAME record: after the "=", leading blanks skipped, at most 16
// characters.
std::string ListNameOfRecord(std::string_view record);
// The filter of a FILTER record; mode 0 when the type is unknown or the record malformed.
ListFilter FilterOfRecord(std::string_view record);
// The node names of a node record with their ports.
std::vector<ListNode> NodesOfRecord(std::string_view record);

// The list file's text with the node made present: a "-" before a whole-token match is
// removed; without a match a record holding the node is appended. *changed tells
// whether the text differs.
std::string AddNodeToListText(std::string_view text, std::string_view node, bool* changed);
// The list file's text with "-" put before every whole-token match not already removed.
std::string RemoveNodeFromListText(std::string_view text, std::string_view node, bool* changed);

// The names of a configuration file's text: "*" records are comments, names blank-separated.
std::vector<std::string> NamesOfConfigText(std::string_view text);

// The list name ("LIST=" to the next blank) and node names ("NODE=" to the end, ","-separated,
// at most 1,024 names of at most 255 characters) of an MNLADD or MNLREMOVE parameter; false
// without either keyword.
bool ParseNodeRequest(const std::string& parameter, std::string* listName,
                      std::vector<std::string>* nodes);

}  // namespace xdpudp::snmp
