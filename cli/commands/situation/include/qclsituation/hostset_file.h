// The managed-system list export file: one list as one ROW of NODELIST, AFFINITIES and
// NODE (the members joined by ","), read by newhostset and alterhostset and rewritten in
// place by alterhostset.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qcl::hostset {

inline constexpr size_t kNameLength = 32;      // list and system names
inline constexpr size_t kAffinityLength = 44;  // what a list affinity may hold
inline constexpr size_t kStaticAffinityLength = 32;
// The most bytes a list file may hold; a longer one is no list export.
inline constexpr size_t kListFileLimit = 1 << 20;

enum class FileStatus { kRead, kCannotOpen, kEmpty, kUnparsable, kNotAList };

// The whole text of the file at path, a regular file only (no FIFO, device or directory
// is waited on). kUnparsable for a file over kListFileLimit.
FileStatus ReadListFileText(const std::string& path, std::string* text);

// The file's one list: the root TABLE, its first child ROW with exactly the three
// elements NODELIST, AFFINITIES and NODE in any order.
struct ListFile {
  std::vector<std::string> order;  // the three element names as the file has them
  std::string nodelist, affinities, node;
};
FileStatus ReadList(const std::string& text, ListFile* list);
// The two above: the file at path read and its list taken.
FileStatus ReadListFile(const std::string& path, ListFile* list);

// newhostset's checks of the values: a list name and members that the command's
// validation rules take, members of at most kNameLength characters, an affinity of at
// least kStaticAffinityLength. The members when they pass.
bool ImportValues(const ListFile& list, std::vector<std::string>* members);

// The text cut to at most length bytes, never inside a UTF-8 sequence.
std::string CutText(std::string text, size_t length);

// The members of a NODE text: split at ",", empty names left out.
std::vector<std::string> SplitMembers(const std::string& node);

// The NODE text after the edit: the old members without those deleted, then the added
// ones, joined by ",".
std::string EditedMembers(const std::string& node, const std::vector<std::string>& deletes,
                          const std::vector<std::string>& adds);

// The list as a one-line document, elements in the file's order, node as the NODE text;
// a value that holds '&', '<' or '>' as CDATA.
std::string ListText(const ListFile& list, const std::string& node);

}  // namespace qcl::hostset
